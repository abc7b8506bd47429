// The signature decoder. Every read stays before the reader's end; nested decodings (type
// specifications that name further type specifications) are limited in depth.
#include <cstring>
#include "signature.hpp"
#include "support/support.hpp"

namespace {
// Deeper nesting than any real signature has; a blob that refers to itself stops here.
constexpr int max_type_depth = 64;
// Nesting of parse_type across readers: an enum's field or a TypeSpec row may name the
// type being decoded again.
int type_depth = 0;
// Nodes one outermost decoding may still make: type specifications that name one another many
// times over would otherwise multiply the work at every level.
uint32_t type_budget = 0;
constexpr uint32_t max_type_nodes = 1u << 16;
} // namespace

signature_read_exception_t::signature_read_exception_t(int bytes)
{
  char buf[128];
  format_bounded(buf, sizeof(buf), "Failed reading %d bytes from signature", bytes);
  str_from_cstr(message, buf);
}

signature_read_exception_t::signature_read_exception_t(const signature_read_exception_t &o)
{
  str_from_cstr(message, o.text());
}

signature_read_exception_t::~signature_read_exception_t() { array_free(message); }

cli_type_holder_t::cli_type_holder_t() { memset(&node, 0, sizeof(node)); }

cli_type_holder_t::~cli_type_holder_t() { destroy_type(node); }

void read_signature_bytes(cli_signature_reader &r, uint32_t *out, int n)
{
  if ( r.cursor == nullptr || r.end == nullptr || r.cursor > r.end || r.end - r.cursor < n )
    throw signature_read_exception_t(n);
  *out = uint32_t(load_le(r.cursor, size_t(n)));
  r.cursor += n;
}

uint32_t read_signature_compressed(cli_signature_reader &r)
{
  // The bytes of a short form are taken before the read of the first missing one fails.
  if ( r.cursor == nullptr || r.end == nullptr || r.cursor >= r.end )
    throw signature_read_exception_t(1);
  cli_compressed_t n = decode_compressed_u32(r.cursor, size_t(r.end - r.cursor));
  if ( n.status != cli_compressed_ok )
  {
    r.cursor = r.end;
    throw signature_read_exception_t(1);
  }
  r.cursor += n.length;
  return n.value;
}

void skip_custom_modifiers(cli_signature_reader &r)
{
  while ( r.cursor != nullptr && r.cursor < r.end && (*r.cursor == elem_cmod_reqd || *r.cursor == elem_cmod_opt) )
  {
    r.cursor++;
    read_signature_compressed(r);
  }
}

uint32_t type_token_from_coded(uint32_t value)
{
  static const uint32_t bits[4] = {0x02000000, 0x01000000, 0x1B000000, 0};
  return (value >> 2) | bits[value & 3];
}

void destroy_type(cli_type_node_t &n)
{
  if ( n.element_type == elem_array )
  {
    mem_free(n.sizes);
    mem_free(n.lobounds);
  }
  else if ( (n.element_type == elem_genericinst || n.element_type == elem_fnptr) && n.arguments != nullptr )
  {
    for ( int i = 0; i < n.count; i++ )
      destroy_type(n.arguments[i]);
    mem_free(n.arguments);
  }
  else if ( n.element_type == elem_ptr && n.pointee != nullptr )
  {
    destroy_type(*n.pointee);
    mem_free(n.pointee);
  }
  if ( n.element != nullptr )
  {
    destroy_type(*n.element);
    mem_free(n.element);
  }
  memset(&n, 0, sizeof(n));
}

namespace {

cli_type_node_t *new_nodes(size_t count)
{
  void *p = alloc_or_throw(count * sizeof(cli_type_node_t));
  memset(p, 0, count * sizeof(cli_type_node_t));
  return static_cast<cli_type_node_t *>(p);
}

int *copy_ints(const int *src, int count)
{
  if ( src == nullptr || count <= 0 )
    return nullptr;
  int *p = static_cast<int *>(alloc_or_throw(size_t(count) * sizeof(int)));
  memcpy(p, src, size_t(count) * sizeof(int));
  return p;
}

} // namespace

void copy_type(cli_type_node_t &dst, const cli_type_node_t &src)
{
  destroy_type(dst);
  dst = src;
  dst.element = nullptr;
  dst.pointee = nullptr;
  dst.sizes = nullptr;
  dst.arguments = nullptr;
  dst.lobounds = nullptr;
  if ( src.element_type == elem_array )
  {
    dst.sizes = copy_ints(src.sizes, src.count);
    dst.lobounds = copy_ints(src.lobounds, src.lobound_count);
  }
  else if ( (src.element_type == elem_genericinst || src.element_type == elem_fnptr) && src.arguments != nullptr &&
            src.count > 0 )
  {
    dst.arguments = new_nodes(size_t(src.count));
    for ( int i = 0; i < src.count; i++ )
      copy_type(dst.arguments[i], src.arguments[i]);
  }
  else if ( src.element_type == elem_ptr && src.pointee != nullptr )
  {
    dst.pointee = new_nodes(1);
    copy_type(*dst.pointee, *src.pointee);
  }
  if ( src.element != nullptr )
  {
    dst.element = new_nodes(1);
    copy_type(*dst.element, *src.element);
  }
}

namespace {

// Reads count compressed numbers into a new array (none for a count of 0).
int *read_int_array(cli_signature_reader &r, uint32_t count)
{
  if ( count == 0 )
    return nullptr;
  // Every number takes at least one byte: a count beyond the bytes left cannot be read.
  if ( r.end - r.cursor < int64_t(count) )
    throw signature_read_exception_t(1);
  mem_owner_t<int[]> p(static_cast<int *>(alloc_or_throw(size_t(count) * sizeof(int))));
  for ( uint32_t i = 0; i < count; i++ )
    p[i] = int(read_signature_compressed(r));
  return p.release();
}

// The TypeSpec row's signature decoded into a temporary, for its underlying type.
bool typespec_underlying(cli_signature_reader &r, uint32_t token, int *underlying)
{
  const cli_metadata_tables &t = *r.tables;
  uint32_t sig = 0;
  if ( cli_token_row(token) == 0 || !decode_row(t, &sig, t.tables[cli_tbl_typespec], cli_token_row(token) - 1, 0) )
    return true;
  const uint8_t *p = nullptr, *e = nullptr;
  if ( !get_blob(t, sig, &p, nullptr, &e) )
    return false;
  cli_signature_reader sub{&t, p, e};
  cli_type_holder_t tmp;
  if ( !parse_type(sub, tmp.node) )
    return false;
  *underlying = tmp.node.underlying;
  return true;
}

// The method signature of a function pointer: its calling convention into token, the return
// type and the parameters into arguments (count of them, the return type first). The forms are
// those the declaration printer reads as a parameter list; a sentinel before a parameter (the
// variable part of a vararg call) is passed over as the printer does.
bool parse_method_pointer(cli_signature_reader &r, cli_type_node_t &node)
{
  uint32_t cc = 0;
  read_signature_bytes(r, &cc, 1);
  uint32_t kind = cc & 0xF;
  if ( kind > 5 && kind != 8 && kind != 9 )
    return false;
  node.token = cc;
  if ( (cc & 0x10) != 0 )
    read_signature_compressed(r);
  uint32_t n = read_signature_compressed(r);
  // The return type and every parameter take at least one byte.
  if ( r.end - r.cursor < int64_t(n) + 1 )
    throw signature_read_exception_t(1);
  node.arguments = new_nodes(size_t(n) + 1);
  node.count = int(n + 1);
  for ( uint32_t i = 0; i <= n; i++ )
  {
    if ( i != 0 && r.cursor < r.end && *r.cursor == elem_sentinel )
      r.cursor++;
    cli_type_holder_t tmp;
    if ( !parse_type(r, tmp.node) )
      return false;
    copy_type(node.arguments[i], tmp.node);
  }
  return true;
}

} // namespace

bool parse_type(cli_signature_reader &r, cli_type_node_t &node)
{
  nesting_scope_t<int> depth(type_depth);
  if ( type_depth == 1 )
    type_budget = max_type_nodes;
  if ( type_depth > max_type_depth || type_budget == 0 )
    return false;
  type_budget--;
  skip_custom_modifiers(r);
  if ( r.cursor != nullptr && r.cursor < r.end && *r.cursor == elem_byref )
  {
    r.cursor++;
    node.byref = 1;
  }
  uint32_t t = 0;
  read_signature_bytes(r, &t, 1);
  node.element_type = int(t);
  node.underlying = int(t);
  switch ( t )
  {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case elem_i:
    case elem_u:
    case elem_object:
      return true;
    case elem_ptr:
      node.pointee = new_nodes(1);
      return parse_type(r, *node.pointee);
    case elem_valuetype:
    case elem_class: {
      node.token = type_token_from_coded(read_signature_compressed(r));
      cli_enum_ref_t ref{};
      uint32_t table = cli_token_table(node.token);
      if ( table == cli_tbl_typedef || table == cli_tbl_typeref || table == cli_tbl_typespec )
      {
        if ( is_enum_type(*r.tables, node.token, &ref) )
        {
          node.underlying = enum_underlying_type(ref);
          return true;
        }
      }
      if ( table == cli_tbl_typespec )
        return typespec_underlying(r, node.token, &node.underlying);
      return true;
    }
    case elem_var:
    case elem_mvar:
      node.token = read_signature_compressed(r);
      return true;
    case elem_array: {
      cli_type_holder_t tmp;
      if ( !parse_type(r, tmp.node) )
        return false;
      node.underlying = tmp.node.element_type;
      if ( tmp.node.element_type == elem_array )
      {
        if ( node.element == nullptr )
          node.element = new_nodes(1);
        copy_type(*node.element, tmp.node);
      }
      node.token = read_signature_compressed(r);
      uint32_t nsizes = read_signature_compressed(r);
      node.sizes = read_int_array(r, nsizes);
      node.count = int(nsizes);
      uint32_t nlo = read_signature_compressed(r);
      node.lobounds = read_int_array(r, nlo);
      node.lobound_count = int(nlo);
      return true;
    }
    case elem_genericinst: {
      uint32_t kind = 0;
      read_signature_bytes(r, &kind, 1);
      node.underlying = int(kind);
      node.token = type_token_from_coded(read_signature_compressed(r));
      uint32_t count = read_signature_compressed(r);
      if ( count == 0 )
        return true;
      // Every argument takes at least one byte.
      if ( r.end - r.cursor < int64_t(count) )
        throw signature_read_exception_t(1);
      node.arguments = new_nodes(count);
      node.count = int(count);
      for ( uint32_t i = 0; i < count; i++ )
      {
        cli_type_holder_t tmp;
        if ( !parse_type(r, tmp.node) )
          return false;
        copy_type(node.arguments[i], tmp.node);
      }
      return true;
    }
    case elem_fnptr:
      return parse_method_pointer(r, node);
    case elem_szarray: {
      cli_type_holder_t tmp;
      bool ok = parse_type(r, tmp.node);
      if ( ok )
        node.underlying = tmp.node.element_type;
      return ok;
    }
    default:
      return false;
  }
}

namespace {

// True for a TypeRef row naming System.Enum.
bool typeref_is_system_enum(const cli_metadata_tables &t, uint32_t row_index)
{
  uint32_t values[cli_max_columns];
  if ( !decode_row(t, t.tables[cli_tbl_typeref], row_index, values) )
    return false;
  if ( strcmp(get_heap_string(t, values[1]), "Enum") != 0 )
    return false;
  return strcmp(get_heap_string(t, values[2]), "System") == 0;
}

} // namespace

bool is_enum_type(const cli_metadata_tables &t, uint32_t token, cli_enum_ref_t *ref)
{
  uint32_t table = cli_token_table(token);
  uint32_t row = cli_token_row(token);
  bool yes = false;
  if ( table == cli_tbl_typedef )
  {
    uint32_t extends = 0;
    if ( row == 0 || !decode_row(t, &extends, t.tables[cli_tbl_typedef], row - 1, 3) )
      return false;
    if ( extends == 0 || (extends & 3) != 1 || (extends >> 2) == 0 )
      return false;
    yes = typeref_is_system_enum(t, (extends >> 2) - 1);
  }
  else if ( table == cli_tbl_typeref || table == cli_tbl_typespec )
  {
    // A TypeRef names a type of another assembly, whose fields (and so whose underlying type)
    // this file does not hold; System.Enum itself is no enum either.
    return false;
  }
  else
  {
    throw_loader_failure("Unexpected token %x.", token);
  }
  if ( yes && ref != nullptr )
  {
    ref->tables = &t;
    ref->token = token;
  }
  return yes;
}

int enum_underlying_type(const cli_enum_ref_t &ref)
{
  const cli_metadata_tables &t = *ref.tables;
  cli_token_pair_t pair{0, 0};
  get_typedef_children(t, ref.token, cli_children_fields, pair);
  const cli_table_t &fields = t.tables[cli_tbl_field];
  for ( uint32_t row = cli_token_row(pair.first); row != 0 && row < cli_token_row(pair.end) && row <= fields.rows;
        row++ )
  {
    uint32_t values[cli_max_columns];
    if ( !decode_row(t, fields, row - 1, values) )
      continue;
    if ( strcmp(get_heap_string(t, values[1]), "value__") != 0 )
      continue;
    const uint8_t *p = nullptr, *e = nullptr;
    if ( !get_blob(t, values[2], &p, nullptr, &e) || p == nullptr )
      continue;
    if ( p >= e || *p != 0x06 )
      throw_loader_failure("Expected field signature for field %x", ref.token);
    cli_signature_reader r{&t, p + 1, e};
    cli_type_holder_t tmp;
    if ( !parse_type(r, tmp.node) )
      return 0;
    return tmp.node.underlying;
  }
  return 0;
}
