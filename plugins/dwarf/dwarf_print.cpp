// CU, DIE and attribute output; location lists and location expressions.
#include "dwarf_print.hpp"
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include "dwarf_context.hpp"
#include "dwarf_die_bytes.hpp"
#include "dwarf_messages.hpp"
#include "dwarf_object.hpp"
#include "dwarf_section_check.hpp"
#include "driver/handler.hpp"
#include "support/byte_cursor.hpp"
#include "support/support.hpp"
#include "driver/option_switches.hpp"

namespace {
// The indentation of depth d: 2 x d blanks. A DIE nested deeper than 64 levels keeps the
// indentation of level 64, so that a damaged tree of hundreds of levels still prints lines of
// a bounded length.
size_t indentation_width(uint32_t depth)
{
  constexpr uint32_t deepest_indented_level = 64;
  return size_t(2) * std::min(depth, deepest_indented_level);
}

void write_indentation(uint32_t depth)
{
  static const char blanks[64] = "                                                               ";
  for ( size_t n = indentation_width(depth); n != 0; )
  {
    size_t k = std::min(n, sizeof(blanks) - 1);
    fwrite(blanks, 1, k, stdout);
    n -= k;
  }
}
} // namespace

void dwarf_printer_t::print_indented(const char *fmt, ...) const
{
  write_indentation(depth);
  if ( strchr(fmt, '%') == nullptr )
  {
    fputs(fmt, stdout);
    return;
  }
  va_list va;
  va_start(va, fmt);
  vprint_stdout(fmt, va);
  va_end(va);
}

namespace {

// "0x%08llx"
void append_hex8(std::string &out, uint64_t v)
{
  out += "0x";
  append_hex(out, v, 8);
}

// "[0x%08llx -> 0x%08llx]"
void append_range(std::string &out, uint64_t lo, uint64_t hi)
{
  out += "[0x";
  append_hex(out, lo, 8);
  out += " -> 0x";
  append_hex(out, hi, 8);
  out += ']';
}

// "#%-2d: "
void append_entry_number(std::string &out, int n)
{
  out += '#';
  size_t before = out.size();
  append_signed(out, n);
  if ( out.size() - before < 2 )
    out += ' ';
  out += ": ";
}

// The text padded with blanks to width (as "%-*s" pads it).
void append_padded(std::string &out, const char *text, size_t width)
{
  size_t n = strlen(text);
  out.append(text, n);
  if ( n < width )
    out.append(width - n, ' ');
}

// The buffer one line of the listing is built in, starting with the printer's indentation:
// kept from line to line so that its storage is allocated once (the printing of an attribute
// never prints another attribute). write_buffered_line writes it as it is.
std::string &line_buffer(const dwarf_printer_t &printer)
{
  static std::string line;
  line.assign(indentation_width(printer.depth), ' ');
  return line;
}

void write_buffered_line(const std::string &line) { fwrite_unlocked(line.data(), 1, line.size(), stdout); }

// The short name of a form, kept per form: every attribute line prints one.
const char *cached_form_short_name(Dwarf_Half form)
{
  static const char *cache[0x40] = {};
  if ( form >= std::size(cache) )
    return form_short_name(get_form_name(form));
  if ( cache[form] == nullptr )
    cache[form] = form_short_name(get_form_name(form));
  return cache[form];
}

std::string fmt_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string fmt_text(const char *fmt, ...)
{
  // The printer's own formats hold no "%a": the system formatter takes them as they are.
  char buf[1024];
  va_list va;
  va_start(va, fmt);
  int n = vsnprintf(buf, sizeof(buf), fmt, va);
  va_end(va);
  if ( n < 0 )
    return std::string();
  return std::string(buf, std::min(size_t(n), sizeof(buf) - 1));
}

struct form_short_name_t {
  const char *name, *short_name;
};
const form_short_name_t form_short_names[] = {
    {"addr", "addr"},  {"block", "blck"},        {"block1", "blk1"},   {"block2", "blk2"},   {"block4", "blk4"},
    {"data1", "dat1"}, {"data2", "dat2"},        {"data4", "dat4"},    {"data8", "dat8"},    {"exprloc", "expl"},
    {"flag", "flag"},  {"flag_present", "flap"}, {"indirect", "indi"}, {"ref1", "ref1"},     {"ref2", "ref2"},
    {"ref4", "ref4"},  {"ref8", "ref8"},         {"ref_addr", "refa"}, {"ref_sig8", "rsi8"}, {"ref_udata", "refu"},
    {"sdata", "sdat"}, {"sec_offset", "soff"},   {"string", "strn"},   {"strp", "strp"},     {"udata", "udat"},
};

std::map<std::string, std::string> &dummy_names()
{
  static std::map<std::string, std::string> names;
  return names;
}
int dummy_counter = 0;

} // namespace

const char *form_short_name(const char *name)
{
  if ( name == nullptr || strncmp(name, "DW_FORM_", 8) != 0 )
    return "UNK";
  const char *rest = name + 8;
  auto it = std::lower_bound(std::begin(form_short_names), std::end(form_short_names), rest,
                             [](const form_short_name_t &e, const char *k) { return strcmp(e.name, k) < 0; });
  if ( it != std::end(form_short_names) && strcmp(it->name, rest) == 0 )
    return it->short_name;
  return rest;
}

const char *dummy_name_for(const std::string &text)
{
  auto &names = dummy_names();
  auto it = names.find(text);
  if ( it == names.end() )
    it = names.emplace(text, fmt_text("$n%d", dummy_counter++)).first;
  return it->second.c_str();
}

const char *signature8_text(const uint8_t b[8])
{
  static char buf[48];
  format_bounded(buf, sizeof(buf), "0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X", b[0], b[1], b[2],
                 b[3], b[4], b[5], b[6], b[7]);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Names

const char *get_attribute_name(Dwarf_Half attr)
{
  const char *n = nullptr;
  if ( dwl().dwarf_get_AT_name(attr, &n) == DW_DLV_OK && n != nullptr )
    return n;
  static const char *const apple[] = {
      "DW_AT_APPLE_optimized",
      "DW_AT_APPLE_flags",
      "DW_AT_APPLE_isa",
      "DW_AT_APPLE_block",
      "DW_AT_APPLE_major_runtime_vers",
      "DW_AT_APPLE_runtime_class",
      "DW_AT_APPLE_omit_frame_ptr",
      "DW_AT_APPLE_property_name",
      "DW_AT_APPLE_property_getter",
      "DW_AT_APPLE_property_setter",
      "DW_AT_APPLE_property_attribute",
  };
  if ( attr >= 0x3fe1 && attr <= 0x3feb )
    return apple[attr - 0x3fe1];
  return "<failed to retrieve attribute name>";
}

const char *get_form_name(Dwarf_Half form)
{
  const char *n = nullptr;
  return dwl().dwarf_get_FORM_name(form, &n) == DW_DLV_OK ? n : nullptr;
}

namespace {
#define ZUP_NAME_GETTER(fn, lib)                                                                                       \
  const char *fn(unsigned v)                                                                                           \
  {                                                                                                                    \
    const char *n = nullptr;                                                                                           \
    return dwl().lib(v, &n) == DW_DLV_OK ? n : nullptr;                                                                \
  }
ZUP_NAME_GETTER(get_dsc_name, dwarf_get_DSC_name)
ZUP_NAME_GETTER(get_cc_name, dwarf_get_CC_name)
ZUP_NAME_GETTER(get_ord_name, dwarf_get_ORD_name)
ZUP_NAME_GETTER(get_ate_name, dwarf_get_ATE_name)
ZUP_NAME_GETTER(get_inl_name, dwarf_get_INL_name)
ZUP_NAME_GETTER(get_id_name, dwarf_get_ID_name)
ZUP_NAME_GETTER(get_virtuality_name, dwarf_get_VIRTUALITY_name)
ZUP_NAME_GETTER(get_vis_name, dwarf_get_VIS_name)
ZUP_NAME_GETTER(get_access_name, dwarf_get_ACCESS_name)
ZUP_NAME_GETTER(get_lang_name, dwarf_get_LANG_name)
#undef ZUP_NAME_GETTER

const char *tag_name(uint16_t tag)
{
  const char *n = nullptr;
  if ( dwl().dwarf_get_TAG_name(tag, &n) == DW_DLV_OK && n != nullptr )
    return n;
  if ( tag == 0x4200 )
    return "DW_TAG_APPLE_property";
  static char buf[32];
  format_bounded(buf, sizeof(buf), "Unknown tag 0x%x", tag);
  return buf;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Constants

namespace {
bool is_implicit_const(Dwarf_Attribute attr)
{
  Dwarf_Half form = 0;
  dwarf_error_t err;
  return dwl().dwarf_whatform(attr, &form, &err) == DW_DLV_OK && form == DW_FORM_implicit_const;
}

// The unsigned value of a data form; an implicit constant gives its bits.
int read_unsigned(Dwarf_Attribute attr, Dwarf_Unsigned *u, Dwarf_Error *err)
{
  int res = dwl().dwarf_formudata(attr, u, err);
  if ( res != DW_DLV_OK && is_implicit_const(attr) )
  {
    Dwarf_Signed s = 0;
    dwarf_error_t e;
    if ( dwl().dwarf_formsdata(attr, &s, &e) == DW_DLV_OK )
    {
      *u = Dwarf_Unsigned(s);
      return DW_DLV_OK;
    }
  }
  return res;
}
} // namespace

int append_named_constant(Dwarf_Attribute attr, constant_name_fn *getter, uint64_t *value, std::string *out,
                          Dwarf_Error *err)
{
  dwarf_lib_t &L = dwl();
  uint64_t v = 0;
  Dwarf_Unsigned u = 0;
  Dwarf_Signed s = 0;
  Dwarf_Off o = 0;
  // The reads that fail first for these forms are skipped: a failed read costs an error record.
  Dwarf_Half form = 0;
  if ( L.dwarf_whatform(attr, &form, err) != DW_DLV_OK )
    form = 0;
  int res = DW_DLV_ERROR;
  // Each read after a failed one first releases the failed one's error.
  auto next = [err]() {
    dwarf_error_t::release_dwarf_error(err);
    return err;
  };
  if ( form == DW_FORM_implicit_const && (res = L.dwarf_formsdata(attr, &s, next())) == DW_DLV_OK )
    v = uint64_t(s);
  else if ( form == DW_FORM_sec_offset && (res = L.dwarf_global_formref(attr, &o, next())) == DW_DLV_OK )
    v = o;
  else if ( (res = L.dwarf_formudata(attr, &u, next())) == DW_DLV_OK )
    v = u;
  else if ( (res = L.dwarf_formsdata(attr, &s, next())) == DW_DLV_OK )
    v = uint64_t(s);
  else if ( (res = L.dwarf_global_formref(attr, &o, next())) == DW_DLV_OK )
    v = o;
  else
  {
    if ( out != nullptr )
      *out += "bad form!";
    return res;
  }
  if ( value != nullptr )
    *value = v;
  if ( out != nullptr )
  {
    if ( getter == nullptr )
      interr(2057);
    const char *n = getter(unsigned(v & 0xFFFF));
    if ( n != nullptr )
      *out += n;
  }
  return DW_DLV_OK;
}

namespace {
// A constant's unsigned value (in hex or decimal), and its signed reading when there is one that
// differs.
void append_constant_value(std::string &out, uint64_t u, bool has_signed, int64_t s, bool hex)
{
  if ( hex )
    append_hex8(out, u);
  else
    append_dec(out, u);
  if ( has_signed && (s < 0 || uint64_t(s) != u) )
    out += fmt_text("(as signed = %lld)", (long long)s);
}
} // namespace

int append_constant(std::string &out, dwarf_context_t *, Dwarf_Attribute attr, Dwarf_Error *, bool hex)
{
  dwarf_lib_t &L = dwl();
  Dwarf_Unsigned u = 0;
  Dwarf_Signed s = 0;
  dwarf_error_t e1, e2;
  int ru = L.dwarf_formudata(attr, &u, &e1);
  int rs = L.dwarf_formsdata(attr, &s, &e2);
  if ( e1 != nullptr )
    e1.release();
  if ( e2 != nullptr )
    e2.release();
  // An implicit constant is read only as signed; it prints like the same bits in a data form.
  if ( ru != DW_DLV_OK && rs == DW_DLV_OK && is_implicit_const(attr) )
  {
    u = Dwarf_Unsigned(s);
    ru = DW_DLV_OK;
  }
  if ( ru == DW_DLV_OK )
  {
    append_constant_value(out, u, rs == DW_DLV_OK, s, hex);
    return DW_DLV_OK;
  }
  if ( rs == DW_DLV_OK )
  {
    out += fmt_text("%lld", (long long)s);
    return DW_DLV_OK;
  }
  return ru == DW_DLV_NO_ENTRY && rs == DW_DLV_NO_ENTRY ? DW_DLV_NO_ENTRY : DW_DLV_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Location lists and expressions

const dw_op_operand_t dw_op_operand_table[] = {
    {0x03, 1, "addr"}, {0x06, 0, ""},     {0x08, 1, "1u"},   {0x09, 1, "1s"},   {0x0a, 1, "2u"},   {0x0b, 1, "2s"},
    {0x0c, 1, "4u"},   {0x0d, 1, "4s"},   {0x0e, 1, "8u"},   {0x0f, 1, "8s"},   {0x10, 1, "uleb"}, {0x11, 1, "sleb"},
    {0x12, 0, ""},     {0x13, 0, ""},     {0x14, 0, ""},     {0x15, 1, "1u"},   {0x16, 0, ""},     {0x17, 0, ""},
    {0x18, 0, ""},     {0x19, 0, ""},     {0x1a, 0, ""},     {0x1b, 0, ""},     {0x1c, 0, ""},     {0x1d, 0, ""},
    {0x1e, 0, ""},     {0x1f, 0, ""},     {0x20, 0, ""},     {0x21, 0, ""},     {0x22, 0, ""},     {0x23, 1, "uleb"},
    {0x24, 0, ""},     {0x25, 0, ""},     {0x26, 0, ""},     {0x27, 0, ""},     {0x28, 1, "2s"},   {0x29, 0, ""},
    {0x2a, 0, ""},     {0x2b, 0, ""},     {0x2c, 0, ""},     {0x2d, 0, ""},     {0x2e, 0, ""},     {0x2f, 1, "2s"},
    {0x90, 1, "uleb"}, {0x91, 1, "sleb"}, {0x92, 2, "uleb"}, {0x93, 1, "uleb"}, {0x94, 1, "1u"},   {0x95, 1, "1u"},
    {0x96, 0, ""},     {0x97, 0, ""},     {0x98, 1, "2u"},   {0x99, 1, "4u"},   {0x9a, 1, "off"},  {0x9b, 0, ""},
    {0x9c, 0, ""},     {0x9d, 2, "uleb"}, {0x9e, 2, "uleb"}, {0x9f, 0, ""},     {0xf0, 0, ""},     {0xf1, 1, "addr"},
    {0xf2, 1, "addr"}, {0xf3, 1, "val"},
};
const size_t dw_op_operand_count = sizeof(dw_op_operand_table) / sizeof(dw_op_operand_table[0]);
static_assert(sizeof(dw_op_operand_table) / sizeof(dw_op_operand_table[0]) == 62);

bool dw_op_operand_table_sorted()
{
  for ( size_t i = 1; i < dw_op_operand_count; i++ )
    if ( dw_op_operand_table[i - 1].opcode >= dw_op_operand_table[i].opcode )
      return false;
  return true;
}

namespace {
// The line program's reads over the support cursor: a read that cannot be whole clears ok and
// leaves the position at the end, so a loop over the program stops there.
struct line_reader_t {
  byte_cursor_t bytes;
  bool ok = true;

  // What is left; the position never passes the end (a failed read stops at it).
  uint64_t left() const { return bytes.length - bytes.pos; }
  // A failed read leaves the position at the end, so the end alone stops a walk.
  bool more() const { return bytes.pos < bytes.length; }
  void fail()
  {
    ok = false;
    bytes.pos = bytes.length;
  }
  // The byte at the position, which more() said is there.
  uint8_t next() { return bytes.base[bytes.pos++]; }
  __attribute__((always_inline)) uint64_t uleb()
  {
    uint64_t v = 0;
    for ( unsigned shift = 0; more(); shift += 7 )
    {
      uint8_t b = next();
      if ( shift < 64 )
        v |= uint64_t(b & 0x7f) << shift;
      if ( (b & 0x80) == 0 )
        return v;
    }
    fail();
    return 0;
  }
  uint64_t sleb()
  {
    uint64_t v = 0;
    for ( unsigned shift = 0; more(); shift += 7 )
    {
      uint8_t b = next();
      if ( shift < 64 )
        v |= uint64_t(b & 0x7f) << shift;
      if ( (b & 0x80) == 0 )
      {
        if ( shift + 7 < 64 && (b & 0x40) != 0 )
          v |= ~uint64_t(0) << (shift + 7);
        return v;
      }
    }
    fail();
    return 0;
  }
  __attribute__((always_inline)) uint64_t fixed(unsigned n)
  {
    if ( left() < n )
    {
      fail();
      return 0;
    }
    const uint8_t *q = bytes.base + bytes.pos;
    bytes.pos += n;
    return load_le(q, n);
  }
};

} // namespace

namespace {
// Entry-value operations nest expressions; a hostile block could nest them without end.
constexpr unsigned max_expression_nesting = 8;

// What a walk over the operations of an expression found: every operand fits (libdwarf may
// decode it), one does not fit (a broken expression: libdwarf would fail, and it loses track of
// what it allocated when it does), or an operation this walk does not know.
enum class expression_shape_t { fits, broken, unknown };

// What the walk gives besides the shape: the operations with their operands, and whether one is
// DW_OP_GNU_variable_value (whose DIE reference libdwarf reads as a LEB128 number, so it cannot
// decode the expression).
struct expression_walk_t {
  std::vector<location_op_t> ops;
  bool variable_value = false;
};

// Walks the operations of an expression by their operand encodings, nested expressions
// (entry values) included.
expression_shape_t expression_shape(const uint8_t *bytes, uint64_t length, const location_decoder_t &dec,
                                    unsigned nesting = 0, expression_walk_t *walk = nullptr)
{
  line_reader_t r{byte_cursor_t(bytes, size_t(length), 0)};
  // A DIE reference of DW_OP_call_ref and the implicit pointers: address-sized in DWARF 2.
  const unsigned ref_size = dec.version <= 2 ? dec.address_size : dec.offset_size;
  auto signed_fixed = [&r](unsigned n) {
    uint64_t v = r.fixed(n);
    return n < 8 && (v >> (8 * n - 1)) != 0 ? v | ~uint64_t(0) << (8 * n) : v;
  };
  while ( r.more() )
  {
    location_op_t op;
    uint8_t atom = op.atom = r.next();
    if ( (atom >= DW_OP_lit0 && atom <= DW_OP_reg31) || (atom >= DW_OP_dup && atom <= DW_OP_over) ||
         (atom >= DW_OP_swap && atom <= DW_OP_plus) || (atom >= DW_OP_shl && atom <= DW_OP_xor) ||
         (atom >= DW_OP_eq && atom <= DW_OP_ne) || atom == DW_OP_deref || atom == DW_OP_nop ||
         atom == DW_OP_push_object_address || atom == DW_OP_form_tls_address || atom == DW_OP_call_frame_cfa ||
         atom == DW_OP_stack_value || atom == DW_OP_GNU_push_tls_address || atom == DW_OP_GNU_uninit )
    {
      // no operand
    }
    else if ( atom >= DW_OP_breg0 && atom <= DW_OP_breg31 )
      op.op1 = r.sleb();
    else
    {
      switch ( atom )
      {
        case DW_OP_addr:
          op.op1 = r.fixed(dec.address_size);
          break;
        case DW_OP_const1u:
        case DW_OP_pick:
        case DW_OP_deref_size:
        case DW_OP_xderef_size:
          op.op1 = r.fixed(1);
          break;
        case DW_OP_const1s:
          op.op1 = signed_fixed(1);
          break;
        case DW_OP_const2u:
        case DW_OP_call2:
          op.op1 = r.fixed(2);
          break;
        case DW_OP_const2s:
        case DW_OP_bra:
        case DW_OP_skip:
          op.op1 = signed_fixed(2);
          break;
        case DW_OP_const4u:
        case DW_OP_call4:
        case DW_OP_GNU_parameter_ref:
          op.op1 = r.fixed(4);
          break;
        case DW_OP_const4s:
          op.op1 = signed_fixed(4);
          break;
        case DW_OP_const8u:
        case DW_OP_const8s:
          op.op1 = r.fixed(8);
          break;
        case DW_OP_consts:
        case DW_OP_fbreg:
          op.op1 = r.sleb();
          break;
        case DW_OP_constu:
        case DW_OP_plus_uconst:
        case DW_OP_regx:
        case DW_OP_piece:
        case DW_OP_addrx:
        case DW_OP_constx:
        case DW_OP_convert:
        case DW_OP_reinterpret:
        case DW_OP_GNU_convert:
        case DW_OP_GNU_reinterpret:
        case DW_OP_GNU_addr_index:
        case DW_OP_GNU_const_index:
          op.op1 = r.uleb();
          break;
        case DW_OP_bregx:
          op.op1 = r.uleb();
          op.op2 = r.sleb();
          break;
        case DW_OP_bit_piece:
        case DW_OP_regval_type:
        case DW_OP_GNU_regval_type:
          op.op1 = r.uleb();
          op.op2 = r.uleb();
          break;
        case DW_OP_call_ref:
          op.op1 = r.fixed(ref_size);
          break;
        case DW_OP_GNU_variable_value:
          op.op1 = r.fixed(ref_size);
          if ( walk != nullptr )
            walk->variable_value = true;
          break;
        case DW_OP_implicit_pointer:
        case DW_OP_GNU_implicit_pointer:
          op.op1 = r.fixed(ref_size);
          op.op2 = r.sleb();
          break;
        case DW_OP_deref_type:
        case DW_OP_xderef_type:
        case DW_OP_GNU_deref_type:
          op.op1 = r.fixed(1);
          op.op2 = r.uleb();
          break;
        case DW_OP_implicit_value:
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value: {
          uint64_t n = r.uleb();
          if ( !r.ok || n > r.left() )
            return expression_shape_t::broken;
          if ( atom != DW_OP_implicit_value )
          {
            if ( nesting >= max_expression_nesting )
              return expression_shape_t::unknown;
            expression_shape_t inner = expression_shape(r.bytes.here(), n, dec, nesting + 1, walk);
            if ( inner != expression_shape_t::fits )
              return inner;
          }
          op.op1 = n;
          op.op2 = uint64_t(uintptr_t(r.bytes.here()));
          r.bytes.pos += n;
          break;
        }
        case DW_OP_const_type:
        case DW_OP_GNU_const_type: {
          op.op1 = r.uleb();
          uint64_t n = r.fixed(1);
          if ( !r.ok || n > r.left() )
            return expression_shape_t::broken;
          op.op2 = n;
          op.op3 = uint64_t(uintptr_t(r.bytes.here()));
          r.bytes.pos += n;
          break;
        }
        default:
          return expression_shape_t::unknown;
      }
    }
    if ( !r.ok )
      return expression_shape_t::broken;
    if ( walk != nullptr && nesting == 0 )
      walk->ops.push_back(op);
  }
  return expression_shape_t::fits;
}

// One entry of a location head of libdwarf's newer interface.
struct loc_entry_t {
  Dwarf_Small lle = 0, source = 0;
  Dwarf_Unsigned rawlo = 0, rawhi = 0, ops = 0, expr_off = 0, desc_off = 0;
  Dwarf_Bool unavailable = 0;
  Dwarf_Addr lo = 0, hi = 0;
  Dwarf_Locdesc_c desc = nullptr;
};

int read_loc_entry(Dwarf_Loc_Head_c head, Dwarf_Unsigned i, loc_entry_t &e, dwarf_error_t &err)
{
  return dwl5()->dwarf_get_locdesc_entry_d(head, i, &e.lle, &e.rawlo, &e.rawhi, &e.unavailable, &e.lo, &e.hi, &e.ops,
                                           &e.desc, &e.source, &e.expr_off, &e.desc_off, &err);
}

// The operations of one description of the newer interface; false when one cannot be read.
bool read_locdesc_c_ops(Dwarf_Locdesc_c desc, Dwarf_Unsigned count, std::vector<location_op_t> &ops)
{
  const dwarf5_lib_t *L5 = dwl5();
  for ( Dwarf_Unsigned i = 0; i < count; i++ )
  {
    Dwarf_Small atom = 0;
    Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, branch = 0;
    dwarf_error_t err;
    if ( L5->dwarf_get_location_op_value_c(desc, i, &atom, &op1, &op2, &op3, &branch, &err) != DW_DLV_OK )
      return false;
    location_op_t op;
    op.atom = atom;
    op.op1 = op1;
    op.op2 = op2;
    op.op3 = op3;
    ops.push_back(op);
  }
  return true;
}

// The operations of one expression of a DWARF 5 description, each as format_location_op prints it.
void append_locdesc_c_ops(std::string &out, Dwarf_Locdesc_c desc, Dwarf_Unsigned count, const location_decoder_t *dec)
{
  const dwarf5_lib_t *L5 = dwl5();
  for ( Dwarf_Unsigned i = 0; i < count; i++ )
  {
    Dwarf_Small atom = 0;
    Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, branch = 0;
    dwarf_error_t err;
    if ( L5->dwarf_get_location_op_value_c(desc, i, &atom, &op1, &op2, &op3, &branch, &err) != DW_DLV_OK )
      break;
    location_op_t op;
    op.atom = atom;
    op.op1 = op1;
    op.op2 = op2;
    op.op3 = op3;
    format_location_op(out, op, i != 0, dec);
  }
}

// The expression of a head that holds one (an exprloc, a block form); false when its entry
// cannot be read.
bool append_head_expression(std::string &out, Dwarf_Loc_Head_c head, Dwarf_Unsigned count,
                            const location_decoder_t *dec)
{
  if ( count == 0 )
    return false;
  loc_entry_t e;
  dwarf_error_t err;
  if ( read_loc_entry(head, 0, e, err) != DW_DLV_OK )
    return false;
  append_locdesc_c_ops(out, e.desc, e.ops, dec);
  return true;
}

// The operations of the expression inside an entry-value operation; false when it cannot be decoded.
bool append_nested_expression(std::string &out, const location_op_t &op, const location_decoder_t *dec)
{
  const dwarf5_lib_t *L5 = dwl5();
  if ( L5 == nullptr || dec == nullptr || dec->dbg == nullptr || dec->nesting >= max_expression_nesting ||
       op.op1 == 0 || op.op2 == 0 )
    return false;
  Dwarf_Loc_Head_c head = nullptr;
  Dwarf_Unsigned count = 0;
  dwarf_error_t err;
  void *bytes = reinterpret_cast<void *>(uintptr_t(op.op2));
  expression_walk_t walk;
  if ( expression_shape(static_cast<const uint8_t *>(bytes), op.op1, *dec, dec->nesting, &walk) !=
       expression_shape_t::fits )
    return false;
  if ( walk.variable_value )
  {
    location_decoder_t inner = *dec;
    inner.nesting++;
    out += " ";
    for ( size_t i = 0; i < walk.ops.size(); i++ )
      format_location_op(out, walk.ops[i], i != 0, &inner);
    return true;
  }
  if ( L5->dwarf_loclist_from_expr_c(dec->dbg, bytes, op.op1, dec->address_size, dec->offset_size,
                                     Dwarf_Small(dec->version), &head, &count, &err) != DW_DLV_OK )
  {
    if ( err != nullptr )
      err.release();
    return false;
  }
  location_decoder_t inner = *dec;
  inner.nesting++;
  std::string text;
  bool ok = append_head_expression(text, head, count, &inner);
  L5->dwarf_loc_head_c_dealloc(head);
  if ( ok )
  {
    out += " ";
    out += text;
  }
  return ok;
}

// Said once per file: entries that name addresses by their .debug_addr index, or by an offset
// from a base the file does not hold, show what they store.
void report_unresolved_addresses(dwarf_context_t *ctx)
{
  if ( ctx == nullptr || ctx->reported_unresolved_addresses )
    return;
  ctx->reported_unresolved_addresses = true;
  dwarf_warning("a split unit read without its skeleton: what its skeleton's file holds (.debug_addr, the unit's "
                "base address, DWARF 4 range lists) is not at hand; indices and offsets are shown as they are stored");
}

// The address or constant at index of the unit's .debug_addr entries.
bool resolve_address_index(const location_decoder_t *dec, uint64_t index, uint64_t &value)
{
  const dwarf5_lib_t *L5 = dwl5();
  Dwarf_Die die = dec == nullptr          ? nullptr
                  : dec->die != nullptr   ? dec->die
                  : dec->owner != nullptr ? dec->owner->raw()
                                          : nullptr;
  if ( L5 == nullptr || die == nullptr )
    return false;
  Dwarf_Unsigned a = 0;
  dwarf_error_t err;
  if ( L5->dwarf_debug_addr_index_to_addr(die, index, &a, &err) == DW_DLV_OK )
  {
    value = a;
    return true;
  }
  report_unresolved_addresses(dec->context);
  return false;
}
} // namespace

int format_location_op(std::string &out, const Dwarf_Loc &loc, bool separate, const location_decoder_t *dec)
{
  location_op_t op;
  op.atom = loc.lr_atom;
  op.op1 = loc.lr_number;
  op.op2 = loc.lr_number2;
  return format_location_op(out, op, separate, dec);
}

int format_location_op(std::string &out, const location_op_t &op, bool separate, const location_decoder_t *dec)
{
  char buf[1024];
  size_t len = 0;
  buf[0] = '\0';
  auto add_text = [&](const char *t, size_t size) {
    size_t room = sizeof(buf) - 1 - len;
    size_t n = std::min(room, size);
    memcpy(buf + len, t, n);
    len += n;
    buf[len] = '\0';
  };
  auto add = [&](const std::string &t) { add_text(t.data(), t.size()); };
  // At most 12 bytes of a constant's value, each "%02x", after " contents 0x".
  auto add_contents = [&](uint64_t length, uint64_t pointer) {
    if ( uint32_t(length) == 0 || pointer == 0 )
      return;
    add(fmt_text(" contents 0x"));
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(uintptr_t(pointer));
    for ( unsigned long long i = 0; i < std::min<unsigned long long>(length, 12ULL); i++ )
      add(fmt_text("%02x", bytes[i]));
  };
  add_text(separate ? " (" : "(", separate ? 2 : 1);
  const char *name = nullptr;
  uint8_t atom = op.atom;
  if ( dwl().dwarf_get_OP_name(atom, &name) == DW_DLV_OK && name != nullptr )
    add_text(name, std::min(strlen(name), size_t(1023)));
  bool operands = !(atom >= DW_OP_lit0 && atom <= DW_OP_reg31);
  if ( operands )
  {
    auto it = std::lower_bound(dw_op_operand_table, dw_op_operand_table + dw_op_operand_count, int32_t(atom),
                               [](const dw_op_operand_t &e, int32_t k) { return e.opcode < k; });
    if ( it != dw_op_operand_table + dw_op_operand_count && it->opcode == atom && it->count == 0 )
      operands = false;
  }
  if ( operands )
  {
    unsigned long long n1 = op.op1, n2 = op.op2;
    // A DIE of the unit named by its offset in the unit (0 names the generic type).
    auto unit_die = [dec](unsigned long long offset) {
      return offset != 0 && dec != nullptr ? offset + dec->unit_offset : offset;
    };
    std::string number;
    if ( atom >= DW_OP_breg0 && atom <= DW_OP_breg31 )
    {
      append_signed(number, int64_t(n1), true);
      add(number);
    }
    else
    {
      switch ( atom )
      {
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value: {
          // DW_OP_entry_value, DW_OP_GNU_entry_value: the operations of their block, else its length.
          std::string nested;
          if ( append_nested_expression(nested, op, dec) )
            add(nested);
          else
            add(fmt_text(" 0x%08llx", n1));
          break;
        }
        case DW_OP_addr:
        case DW_OP_call2:
        case DW_OP_call4:
        case DW_OP_call_ref:
        case DW_OP_GNU_encoded_addr:
          number = " ";
          append_hex8(number, n1);
          add(number);
          break;
        case DW_OP_const1u:
        case DW_OP_const2u:
        case DW_OP_const4u:
        case DW_OP_const8u:
        case DW_OP_constu:
        case DW_OP_pick:
        case DW_OP_plus_uconst:
        case DW_OP_regx:
        case DW_OP_piece:
        case DW_OP_deref_size:
        case DW_OP_xderef_size:
          number = " ";
          append_dec(number, n1);
          add(number);
          break;
        case DW_OP_const1s:
        case DW_OP_const2s:
        case DW_OP_const4s:
        case DW_OP_const8s:
        case DW_OP_consts:
        case DW_OP_bra:
        case DW_OP_skip:
        case DW_OP_fbreg:
          number = " ";
          append_signed(number, int64_t(n1));
          add(number);
          break;
        case DW_OP_bregx:
          add(fmt_text("0x%08llx+%lld", n1, (long long)n2));
          break;
        case DW_OP_bit_piece:
          add(fmt_text(" 0x%08llx offset 0x%llx", n1, n2));
          break;
        case DW_OP_implicit_value:
          add(fmt_text(" 0x%08llx", n1));
          add_contents(n1, n2);
          break;
        case DW_OP_implicit_pointer:
        case DW_OP_GNU_implicit_pointer:
          // DW_OP_implicit_pointer: the DIE (its .debug_info offset) and the offset into its value.
          add(fmt_text(" 0x%08llx offset %lld", n1, (long long)n2));
          break;
        case DW_OP_addrx:
        case DW_OP_constx:
        case DW_OP_GNU_addr_index:
        case DW_OP_GNU_const_index: {
          // DW_OP_addrx, DW_OP_constx and their GNU forms: the .debug_addr index, then what is
          // there when the unit's entries are at hand.
          number = " ";
          append_dec(number, n1);
          uint64_t value = 0;
          if ( resolve_address_index(dec, n1, value) )
          {
            number += atom == DW_OP_addrx || atom == DW_OP_GNU_addr_index ? " address " : " value ";
            append_hex8(number, value);
          }
          add(number);
          break;
        }
        case DW_OP_const_type:
        case DW_OP_GNU_const_type:
          // DW_OP_const_type: the type, the constant's length and bytes.
          add(fmt_text(" 0x%08llx 0x%08llx", unit_die(n1), n2));
          add_contents(n2, op.op3);
          break;
        case DW_OP_regval_type:
        case DW_OP_deref_type:
        case DW_OP_xderef_type:
        case DW_OP_GNU_regval_type:
        case DW_OP_GNU_deref_type:
          // DW_OP_regval_type (register), DW_OP_deref_type and DW_OP_xderef_type (size), then the type.
          add(fmt_text(" %llu 0x%08llx", n1, unit_die(n2)));
          break;
        case DW_OP_convert:
        case DW_OP_reinterpret:
        case DW_OP_GNU_convert:
        case DW_OP_GNU_reinterpret:
        case DW_OP_GNU_parameter_ref:
          // DW_OP_convert, DW_OP_reinterpret (a type, 0 for the generic one), DW_OP_GNU_parameter_ref
          // (a DIE of the unit)
          add(fmt_text(" 0x%08llx", unit_die(n1)));
          break;
        case DW_OP_GNU_variable_value:
          // DW_OP_GNU_variable_value: a DIE by its .debug_info offset
          add(fmt_text(" 0x%08llx", n1));
          break;
        case DW_OP_stack_value:
        case DW_OP_GNU_push_tls_address:
        case DW_OP_HP_is_value:
        case DW_OP_HP_fltconst4:
        case DW_OP_HP_fltconst8:
        case DW_OP_HP_mod_range:
        case DW_OP_HP_unmod_range:
        case DW_OP_HP_tls:
        case DW_OP_INTEL_bit_piece:
        case DW_OP_GNU_uninit:
          break;
        default:
          add(fmt_text(" dwarf_op unknown 0x%x", atom));
          break;
      }
    }
  }
  add_text(")", 1);
  out.append(buf, len);
  return 0;
}

int print_locdesc(std::string &out, const Dwarf_Locdesc &desc, bool without_range, const location_decoder_t *dec)
{
  if ( !without_range && desc.ld_from_loclist != 0 )
    append_range(out, desc.ld_lopc, desc.ld_hipc);
  for ( unsigned i = 0; i < desc.ld_cents; i++ )
    format_location_op(out, desc.ld_s[i], i != 0, dec);
  return 0;
}

namespace {

// The address size, offset size and version of the DIE's unit for decoding its expressions.
location_decoder_t decoder_for(dwarf_context_t *ctx, die_t *die)
{
  location_decoder_t dec;
  dec.dbg = ctx->dbg;
  dec.context = ctx;
  const cu_info_t *info = nullptr;
  if ( die != nullptr )
  {
    dec.die = die->raw();
    const die_t *cu = die->get_cu_die();
    info = cu != nullptr ? cu->cu_info_ref.get() : nullptr;
  }
  if ( info == nullptr && !ctx->info_cus.empty() )
    info = ctx->info_cus.front().cu_info_ref.get();
  if ( info != nullptr )
  {
    dec.address_size = info->address_size;
    dec.offset_size = info->offset_size;
    dec.version = info->version;
    dec.unit_offset = info->cu_offset;
  }
  return dec;
}

// The kinds of list entries that name addresses by .debug_addr index or by offset from the
// unit's base (DW_LLE_*, DW_RLE_* and the GNU kinds of split DWARF 4 share these codes).
const char *stored_entry_kind(unsigned code)
{
  switch ( code )
  {
    case 1:
      return "base_addressx";
    case 2:
      return "startx_endx";
    case 3:
      return "startx_length";
    case 4:
      return "offset_pair";
    default:
      return nullptr;
  }
}

// "[kind 0x%08llx, 0x%08llx]": an entry with the values it stores (a base-address entry holds one).
void append_stored_entry(std::string &out, unsigned code, uint64_t v1, uint64_t v2)
{
  out += '[';
  out += stored_entry_kind(code);
  out += ' ';
  append_hex8(out, v1);
  if ( code != 1 )
  {
    out += ", ";
    append_hex8(out, v2);
  }
  out += ']';
}

// A list of .debug_loclists (or of the GNU .debug_loc.dwo of split DWARF 4). Base-address
// entries only move the base (libdwarf has applied it to the addresses it hands out) and the
// end-of-list entry ends the list: neither is counted. An entry whose addresses libdwarf cannot
// make (a split unit without its skeleton) shows what it stores, base-address entries included.
void print_loclists_entries(std::string &out, Dwarf_Loc_Head_c head, Dwarf_Unsigned count,
                            const location_decoder_t &dec)
{
  std::string body;
  int n = 0;
  for ( Dwarf_Unsigned i = 0; i < count; i++ )
  {
    loc_entry_t e;
    dwarf_error_t err;
    if ( read_loc_entry(head, i, e, err) != DW_DLV_OK )
    {
      dwarf_warning("a location list cannot be read: %s", dwarf_error_text(err));
      note_input_failure();
      break;
    }
    bool stored = e.unavailable != 0 && stored_entry_kind(e.lle) != nullptr;
    if ( e.lle == DW_LLE_end_of_list )
      continue;
    if ( !stored && (e.lle == DW_LLE_base_addressx || e.lle == DW_LLE_base_address) )
      continue;
    body += "\n\t\t\t";
    append_entry_number(body, n++);
    if ( stored )
    {
      report_unresolved_addresses(dec.context);
      append_stored_entry(body, e.lle, e.rawlo, e.rawhi);
    }
    else
      append_range(body, e.lo, e.hi);
    append_locdesc_c_ops(body, e.desc, e.ops, &dec);
  }
  if ( n > 0 )
  {
    out += "[loclist with ";
    append_signed(out, n);
    out += " entries]:";
  }
  out += body;
}

// The base address of the DIE's unit: its DW_AT_low_pc, 0 without one.
uint64_t unit_base_address(die_t *die)
{
  const die_t *cu = die != nullptr ? die->get_cu_die() : nullptr;
  if ( cu == nullptr )
    return 0;
  Dwarf_Addr low = 0;
  dwarf_error_t err;
  if ( dwl().dwarf_lowpc(cu->raw(), &low, &err) == DW_DLV_OK )
    return low;
  if ( err != nullptr )
    err.release();
  return 0;
}

// The operations of the entries of a .debug_loc list as the newer interface reads them (it
// gives the bytes of a DW_OP_const_type constant, the older one does not), in the order of the
// older interface's location entries.
void collect_loclist_ops(Dwarf_Loc_Head_c head, Dwarf_Unsigned count, std::vector<std::vector<location_op_t>> &out)
{
  for ( Dwarf_Unsigned i = 0; i < count; i++ )
  {
    loc_entry_t e;
    dwarf_error_t err;
    if ( read_loc_entry(head, i, e, err) != DW_DLV_OK )
    {
      out.clear();
      return;
    }
    if ( e.lle == DW_LLE_end_of_list || e.lle == DW_LLE_base_address || e.lle == DW_LLE_base_addressx )
      continue;
    out.emplace_back();
    if ( !read_locdesc_c_ops(e.desc, e.ops, out.back()) )
    {
      out.clear();
      return;
    }
  }
}

// Whether the operations of the newer interface are those of the description.
bool same_operations(const Dwarf_Locdesc &desc, const std::vector<location_op_t> &ops)
{
  if ( ops.size() != desc.ld_cents )
    return false;
  for ( size_t i = 0; i < ops.size(); i++ )
    if ( ops[i].atom != desc.ld_s[i].lr_atom )
      return false;
  return true;
}

// A DWARF 5 unit names a list of .debug_loclists by its offset, which no offset table lists:
// libdwarf reads its entries without checking them against the section, so the list is walked
// first. False when it does not fit (reported: the list is not read).
bool loclist_by_offset_fits(dwarf_printer_t &printer, Dwarf_Attribute attr, const location_decoder_t &dec)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Half form = 0;
  Dwarf_Off offset = 0;
  if ( printer.object == nullptr || dec.version < 5 || L.dwarf_whatform(attr, &form, &err) != DW_DLV_OK ||
       form != DW_FORM_sec_offset || L.dwarf_global_formref(attr, &offset, &err) != DW_DLV_OK )
    return true;
  const dwarf_loaded_section_t *sec = printer.object->load_as_read(".debug_loclists");
  if ( sec == nullptr || sec->data == nullptr )
    return true;
  const dwarf_unit_fault_t f = check_dwarf_loclist_at(sec->data, sec->length, printer.object->is_big_endian, offset);
  if ( !f.found )
    return true;
  dwarf_warning(".debug_loclists: the unit at offset 0x%" PRIx64 " %s; the list is not read.\n", f.offset,
                f.reason.c_str());
  note_input_failure();
  return false;
}

} // namespace

void print_loclist(std::string &out, dwarf_printer_t &printer, Dwarf_Attribute attr, die_t *die)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  location_decoder_t dec = decoder_for(printer.context, die);
  // The operations of a .debug_loc list, read by the newer interface.
  std::vector<std::vector<location_op_t>> newer_ops;
  // DWARF 5 lists (.debug_loclists, DW_FORM_loclistx), the GNU lists of split DWARF 4 and
  // expressions are read by the newer interface; .debug_loc lists keep the classic one.
  if ( const dwarf5_lib_t *L5 = dwl5() )
  {
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    if ( !loclist_by_offset_fits(printer, attr, dec) )
      return;
    int res = L5->dwarf_get_loclist_c(attr, &head, &count, &err);
    if ( res == DW_DLV_ERROR )
    {
      // A damaged section was reported once when it was withheld from libdwarf.
      if ( printer.object == nullptr ||
           (!printer.object->is_withheld(".debug_loclists") && !printer.object->is_withheld(".debug_loclists.dwo")) )
      {
        dwarf_warning("a location list cannot be read: %s", dwarf_error_text(err));
        note_input_failure();
      }
      return;
    }
    if ( res == DW_DLV_NO_ENTRY )
      return;
    unsigned kind = DW_LKIND_unknown;
    if ( L5->dwarf_get_loclist_head_kind(head, &kind, &err) != DW_DLV_OK )
      kind = DW_LKIND_unknown;
    if ( kind == DW_LKIND_loclists || kind == DW_LKIND_GNU_exp_list )
    {
      print_loclists_entries(out, head, count, dec);
      L5->dwarf_loc_head_c_dealloc(head);
      return;
    }
    if ( kind == DW_LKIND_expression )
    {
      // A block form holds one expression (DWARF 2 and 3, and Go's DWARF 4), not a list.
      append_head_expression(out, head, count, &dec);
      L5->dwarf_loc_head_c_dealloc(head);
      return;
    }
    if ( kind == DW_LKIND_loclist )
      collect_loclist_ops(head, count, newer_ops);
    L5->dwarf_loc_head_c_dealloc(head);
  }
  Dwarf_Locdesc **list = nullptr;
  Dwarf_Signed count = 0;
  int res = L.dwarf_loclist_n(attr, &list, &count, &err);
  if ( res == DW_DLV_ERROR )
  {
    dwarf_warning("a location list cannot be read: %s", dwarf_error_text(err));
    note_input_failure();
    return;
  }
  if ( res != DW_DLV_OK )
    return;
  dwarf_dealloc_list_t releases(printer.context);
  releases.add(list, DW_DLA_LIST);
  for ( Dwarf_Signed i = 0; i < count; i++ )
  {
    releases.add(list[i], DW_DLA_LOCDESC);
    releases.add(list[i]->ld_s, DW_DLA_LOC_BLOCK);
  }
  // The entries of a .debug_loc list are offsets from the unit's base address (its
  // DW_AT_low_pc) until a base-address selection entry (low address all ones) names another;
  // a selection entry is not a location.
  uint64_t base = unit_base_address(die);
  const uint64_t selection = dec.address_size == 4 ? 0xffffffffULL : ~0ULL;
  int entries = 0;
  for ( Dwarf_Signed i = 0; i < count; i++ )
    if ( list[i]->ld_from_loclist == 0 || list[i]->ld_lopc != selection )
      entries++;
  // The newer interface's operations are taken only when they line up with these entries.
  bool use_newer = newer_ops.size() == size_t(entries);
  for ( Dwarf_Signed i = 0, k = 0; use_newer && i < count; i++ )
    if ( list[i]->ld_from_loclist == 0 || list[i]->ld_lopc != selection )
      use_newer = same_operations(*list[i], newer_ops[size_t(k++)]);
  int n = 0;
  for ( Dwarf_Signed i = 0; i < count; i++ )
  {
    Dwarf_Locdesc desc = *list[i];
    if ( desc.ld_from_loclist != 0 )
    {
      if ( desc.ld_lopc == selection )
      {
        base = desc.ld_hipc;
        continue;
      }
      desc.ld_lopc += base;
      desc.ld_hipc += base;
      if ( n == 0 )
      {
        out += "[loclist with ";
        append_signed(out, entries);
        out += " entries]:";
      }
      out += "\n\t\t\t";
      append_entry_number(out, n);
    }
    if ( use_newer )
    {
      if ( desc.ld_from_loclist != 0 )
        append_range(out, desc.ld_lopc, desc.ld_hipc);
      const std::vector<location_op_t> &ops = newer_ops[size_t(n)];
      for ( size_t j = 0; j < ops.size(); j++ )
        format_location_op(out, ops[j], j != 0, &dec);
    }
    else
      print_locdesc(out, desc, false, &dec);
    n++;
  }
}

void print_exprloc(std::string &out, dwarf_printer_t &, die_t &die, Dwarf_Attribute attr)
{
  dwarf_lib_t &L = dwl();
  Dwarf_Unsigned len = 0;
  Dwarf_Ptr bytes = nullptr;
  dwarf_error_t err;
  if ( L.dwarf_formexprloc(attr, &len, &bytes, &err) != DW_DLV_OK )
  {
    // Its length runs past the end of the section: the value is not shown.
    report_invalid_attribute(die.context(), attr, "%s\n", dwarf_error_text(err));
    note_input_failure();
    return;
  }
  print_exprloc_bytes(out, die, static_cast<const uint8_t *>(bytes), len);
}

void print_exprloc_bytes(std::string &out, die_t &die, const uint8_t *bytes, uint64_t len)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  out += "len 0x";
  append_hex(out, len, 4);
  out += ": ";
  for ( uint64_t i = 0; i < len; i++ )
    append_hex(out, bytes[i], 2);
  out += ": ";
  dwarf_context_t *ctx = die.context();
  const cu_info_t *info = nullptr;
  if ( die.is_info() )
  {
    const die_t *cu = die.get_cu_die();
    info = cu != nullptr ? cu->cu_info_ref.get() : nullptr;
  }
  else if ( !ctx->info_cus.empty() )
  {
    info = ctx->info_cus.front().cu_info_ref.get();
  }
  else
  {
    // No .debug_info unit to take the address size from: the DIE's own type unit.
    const die_t *cu = die.get_cu_die();
    info = cu != nullptr ? cu->cu_info_ref.get() : nullptr;
  }
  if ( info == nullptr )
    interr(30238);
  location_decoder_t dec;
  dec.dbg = ctx->dbg;
  dec.address_size = info->address_size;
  dec.offset_size = info->offset_size;
  dec.version = info->version;
  // A DIE found in the unit's bytes has its libdwarf DIE loaded only when an operation needs it.
  dec.die = die.from_bytes() ? nullptr : die.raw();
  dec.owner = &die;
  dec.context = ctx;
  // The unit of the DIE (not the first .debug_info unit whose address size a type unit takes).
  const die_t *own_cu = die.get_cu_die();
  if ( own_cu != nullptr && own_cu->cu_info_ref )
    dec.unit_offset = own_cu->cu_info_ref->cu_offset;
  expression_walk_t walk;
  expression_shape_t shape = expression_shape(bytes, len, dec, 0, &walk);
  if ( shape == expression_shape_t::broken )
  {
    dwarf_warning("dwarf_get_loclist_from_expr_a failed.\n");
    note_input_failure();
    return;
  }
  if ( shape == expression_shape_t::fits && walk.variable_value )
  {
    // libdwarf cannot decode this one: the operations as the walk read them.
    for ( size_t i = 0; i < walk.ops.size(); i++ )
      format_location_op(out, walk.ops[i], i != 0, &dec);
    return;
  }
  const dwarf5_lib_t *L5 = dwl5();
  if ( L5 != nullptr && shape == expression_shape_t::fits )
  {
    // The newer interface reads the operations with the unit's own offset size and version
    // (the size of a DIE reference depends on them) and gives every operand. An expression
    // with an operation the walk does not know is left to the older interface.
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    int res = L5->dwarf_loclist_from_expr_c(ctx->dbg, const_cast<uint8_t *>(bytes), len, dec.address_size,
                                            dec.offset_size, Dwarf_Small(dec.version), &head, &count, &err);
    if ( res == DW_DLV_ERROR )
    {
      dwarf_warning("dwarf_get_loclist_from_expr_a failed.\n");
      note_input_failure();
      return;
    }
    if ( res != DW_DLV_OK )
      return;
    append_head_expression(out, head, count, &dec);
    L5->dwarf_loc_head_c_dealloc(head);
    return;
  }
  Dwarf_Locdesc *desc = nullptr;
  Dwarf_Signed count = 0;
  int res =
      L.dwarf_loclist_from_expr_a(ctx->dbg, const_cast<uint8_t *>(bytes), len, info->address_size, &desc, &count, &err);
  if ( res == DW_DLV_ERROR )
  {
    dwarf_warning("dwarf_get_loclist_from_expr_a failed.\n");
    note_input_failure();
    return;
  }
  if ( res != DW_DLV_OK )
    return;
  print_locdesc(out, *desc, true, &dec);
  L.dwarf_dealloc(ctx->dbg, desc->ld_s, DW_DLA_LOC_BLOCK);
  L.dwarf_dealloc(ctx->dbg, desc, DW_DLA_LOCDESC);
}

namespace {
// A split-DWARF .dwo file (its units live in .debug_info.dwo).
bool is_split_file(const dwarf_object_t *object)
{
  if ( object == nullptr )
    return false;
  for ( const dwarf_section_t &sec : object->sections )
    if ( sec.name == ".debug_info.dwo" )
      return true;
  return false;
}

// The list at index of a split unit's .debug_rnglists.dwo, which libdwarf reads only with the
// skeleton's file: the unit's table is the first (the only one of a .dwo file), its offsets
// follow its header. Entries that name addresses by index or by offset from the unit's base
// show what they store; a base-address entry moves the base for the offsets that follow.
// False when the section is not there or the list does not fit it.
bool split_rnglist(std::vector<std::string> &entries, const dwarf_object_t *object, uint64_t index,
                   unsigned address_size, bool &stored)
{
  const dwarf_loaded_section_t *sec = object != nullptr ? object->find_loaded(".debug_rnglists.dwo") : nullptr;
  if ( sec == nullptr || sec->data == nullptr || (address_size != 4 && address_size != 8) )
    return false;
  line_reader_t r{byte_cursor_t(sec->data, sec->length, 0)};
  unsigned offset_size = 4;
  uint64_t unit_length = r.fixed(4);
  if ( unit_length == 0xffffffff )
  {
    offset_size = 8;
    unit_length = r.fixed(8);
  }
  if ( !r.ok || unit_length > r.left() )
    return false;
  r.bytes.length = size_t(r.bytes.pos + unit_length);
  r.fixed(2 + 1 + 1); // version, address size, segment selector size
  uint64_t offset_count = r.fixed(4);
  uint64_t offsets = r.bytes.pos;
  if ( !r.ok || index >= offset_count || index > r.left() / offset_size )
    return false;
  r.bytes.seek(offsets + index * offset_size);
  uint64_t list = r.fixed(offset_size);
  if ( !r.ok || list > r.bytes.length - offsets )
    return false;
  r.bytes.seek(offsets + list);
  bool have_base = false;
  uint64_t base = 0;
  // Every entry takes at least one byte: the list cannot hold more entries than it has bytes.
  while ( r.more() )
  {
    unsigned code = r.next();
    uint64_t v1 = 0, v2 = 0;
    std::string text;
    switch ( code )
    {
      case DW_RLE_end_of_list:
        return r.ok;
      case DW_RLE_base_addressx:
        v1 = r.uleb();
        have_base = false;
        append_stored_entry(text, code, v1, 0);
        break;
      case DW_RLE_startx_endx:
      case DW_RLE_startx_length:
        v1 = r.uleb();
        v2 = r.uleb();
        append_stored_entry(text, code, v1, v2);
        break;
      case DW_RLE_offset_pair:
        v1 = r.uleb();
        v2 = r.uleb();
        if ( have_base )
          append_range(text, base + v1, base + v2);
        else
          append_stored_entry(text, code, v1, v2);
        break;
      case DW_RLE_base_address:
        base = r.fixed(address_size);
        have_base = true;
        continue;
      case DW_RLE_start_end:
        v1 = r.fixed(address_size);
        v2 = r.fixed(address_size);
        append_range(text, v1, v2);
        break;
      case DW_RLE_start_length:
        v1 = r.fixed(address_size);
        v2 = r.uleb();
        append_range(text, v1, v1 + v2);
        break;
      default:
        return false;
    }
    if ( !r.ok )
      return false;
    // a range prints "[0x", an entry as it is stored its kind
    if ( text.compare(0, 3, "[0x") != 0 )
      stored = true;
    entries.push_back(text);
  }
  return false;
}
} // namespace

void print_ranges(std::string &out, dwarf_printer_t &printer, die_t &die, Dwarf_Attribute attr)
{
  dwarf_lib_t &L = dwl();
  const dwarf5_lib_t *L5 = dwl5();
  dwarf_context_t *ctx = die.context();
  dwarf_error_t err;
  Dwarf_Half form = 0, version = 0, offset_size = 0;
  if ( L5 == nullptr || L.dwarf_whatform(attr, &form, &err) != DW_DLV_OK )
    return;
  if ( L.dwarf_get_version_of_die(die.raw(), &version, &offset_size) != DW_DLV_OK )
    version = 0;
  uint64_t value = 0;
  if ( form == DW_FORM_rnglistx )
  {
    Dwarf_Unsigned u = 0;
    if ( L.dwarf_formudata(attr, &u, &err) != DW_DLV_OK )
      return;
    value = u;
  }
  else if ( append_named_constant(attr, nullptr, &value, nullptr, &err) != DW_DLV_OK )
  {
    return;
  }
  std::string body;
  int n = 0;
  auto add_range = [&](uint64_t lo, uint64_t hi) {
    body += "\n\t\t\t";
    append_entry_number(body, n++);
    append_range(body, lo, hi);
  };
  if ( form == DW_FORM_rnglistx || version >= 5 )
  {
    // A damaged section was reported once when it was withheld from libdwarf.
    if ( printer.object != nullptr &&
         (printer.object->is_withheld(".debug_rnglists") || printer.object->is_withheld(".debug_rnglists.dwo")) )
      return;
    // .debug_rnglists: libdwarf applies the base address; base-address entries and the end of
    // the list are not ranges.
    Dwarf_Rnglists_Head head = nullptr;
    Dwarf_Unsigned count = 0, global_offset = 0;
    if ( L5->dwarf_rnglists_get_rle_head(attr, form, value, &head, &count, &global_offset, &err) != DW_DLV_OK )
    {
      // An index into the rnglists of a split unit read on its own.
      std::vector<std::string> entries;
      bool stored = false;
      const die_t *cu = die.get_cu_die();
      unsigned address_size = cu != nullptr && cu->cu_info_ref ? cu->cu_info_ref->address_size : 8;
      if ( form != DW_FORM_rnglistx || !split_rnglist(entries, printer.object, value, address_size, stored) )
      {
        if ( form == DW_FORM_rnglistx && printer.object->find_loaded(".debug_rnglists.dwo") != nullptr )
        {
          dwarf_warning(".debug_rnglists.dwo: the range list at index %llu does not fit the section; it is not "
                        "shown",
                        (unsigned long long)value);
          note_input_failure();
        }
        else
        {
          dwarf_warning("a range list cannot be read: %s", dwarf_error_text(err));
          note_input_failure();
        }
        return;
      }
      if ( stored )
        report_unresolved_addresses(ctx);
      for ( const std::string &e : entries )
      {
        body += "\n\t\t\t";
        append_entry_number(body, n++);
        body += e;
      }
    }
    else
    {
      for ( Dwarf_Unsigned i = 0; i < count; i++ )
      {
        unsigned len = 0, code = 0;
        Dwarf_Unsigned raw1 = 0, raw2 = 0, lo = 0, hi = 0;
        Dwarf_Bool unavailable = 0;
        if ( L5->dwarf_get_rnglists_entry_fields_a(head, i, &len, &code, &raw1, &raw2, &unavailable, &lo, &hi, &err) !=
             DW_DLV_OK )
        {
          dwarf_warning("a range list cannot be read: %s", dwarf_error_text(err));
          note_input_failure();
          break;
        }
        if ( code == DW_RLE_end_of_list || code == DW_RLE_base_addressx || code == DW_RLE_base_address )
          continue;
        add_range(lo, hi);
      }
      L5->dwarf_dealloc_rnglists_head(head);
    }
  }
  else
  {
    // .debug_ranges: offsets from the unit's base address (its DW_AT_low_pc) until an
    // address-selection entry names another base.
    Dwarf_Ranges *ranges = nullptr;
    Dwarf_Signed count = 0;
    Dwarf_Unsigned bytes = 0;
    Dwarf_Off real_offset = 0;
    int res = L5->dwarf_get_ranges_b(ctx->dbg, value, die.raw(), &real_offset, &ranges, &count, &bytes, &err);
    if ( res != DW_DLV_OK )
    {
      // The range lists of a DWARF 4 split unit lie in its skeleton's file: the offset stands.
      if ( is_split_file(printer.object) && printer.object->find_loaded(".debug_ranges") == nullptr )
        report_unresolved_addresses(ctx);
      else
      {
        // libdwarf finds no entry (and gives no error) at an offset past the section's end
        if ( res == DW_DLV_NO_ENTRY )
          dwarf_warning("a range list cannot be read: there is none at offset 0x%llx of .debug_ranges",
                        (unsigned long long)value);
        else
          dwarf_warning("a range list cannot be read: %s", dwarf_error_text(err));
        note_input_failure();
      }
      return;
    }
    uint64_t base = unit_base_address(&die);
    for ( Dwarf_Signed i = 0; i < count; i++ )
    {
      if ( ranges[i].dwr_type == DW_RANGES_END )
        break;
      if ( ranges[i].dwr_type == DW_RANGES_ADDRESS_SELECTION )
        base = ranges[i].dwr_addr2;
      else
        add_range(base + ranges[i].dwr_addr1, base + ranges[i].dwr_addr2);
    }
    L.dwarf_ranges_dealloc(ctx->dbg, ranges, count);
  }
  out += " [rangelist with ";
  append_signed(out, n);
  out += " entries]:";
  out += body;
}

// ---------------------------------------------------------------------------------------------
// Attribute values

namespace {

Dwarf_Half direct_form_of(Dwarf_Half form)
{
  switch ( form )
  {
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
    case DW_FORM_GNU_str_index:
      return DW_FORM_strp;
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
    case DW_FORM_GNU_addr_index:
      return DW_FORM_addr;
    case DW_FORM_implicit_const:
      return DW_FORM_data1;
    default:
      return form;
  }
}

bool in_hex_group(Dwarf_Half a)
{
  switch ( a )
  {
    case 0x09:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x10:
    case 0x13:
    case 0x17:
    case 0x20:
    case 0x2c:
    case 0x2e:
    case 0x32:
    case 0x33:
    case 0x36:
    case 0x37:
    case 0x39:
    case 0x3a:
    case 0x3d:
    case 0x3e:
    case 0x42:
    case 0x4c:
    case 0x51:
    case 0x57:
    case 0x58:
    case 0x2001:
    case 0x2005:
    case 0x2006:
      return true;
    default:
      return false;
  }
}

// How a constant in a data form is shown, by its attribute (the same for a value read through
// libdwarf and one read from the bytes).
enum class data_constant_t : uint8_t {
  hex_group,   // in hex (append_hex_group_constant)
  const_value, // a constant (a failed read has a message of its own)
  line_number, // the unsigned value in decimal
  number,      // a constant
  hex_number,  // a constant in hex
};

data_constant_t data_constant_of(Dwarf_Half a)
{
  if ( in_hex_group(a) )
    return data_constant_t::hex_group;
  if ( a == DW_AT_const_value )
    return data_constant_t::const_value;
  if ( a == DW_AT_decl_line || a == DW_AT_call_line )
    return data_constant_t::line_number;
  return a == DW_AT_ranges ? data_constant_t::hex_number : data_constant_t::number;
}

// A constant of an attribute of the hex group, in hex; a file number with its file's name.
void append_hex_group_constant(std::string &out, die_t &die, Dwarf_Half a, uint64_t v)
{
  append_hex8(out, v);
  if ( a == DW_AT_decl_file || a == DW_AT_call_file )
  {
    die_t *cu = const_cast<die_t *>(die.get_cu_die());
    const char *name = cu != nullptr ? cu->source_file_name(cu->file_index(v)) : nullptr;
    // A file number without an entry prints an empty name.
    out += ' ';
    if ( name != nullptr )
      append_printable(out, name, std::min(strlen(name), size_t(1022)));
  }
}

} // namespace

// The number a libdwarf form getter answers, in hex; a failure is reported, no value is not.
template <class T, class Getter>
void append_form_hex(std::string &out, dwarf_context_t *ctx, Dwarf_Attribute attr, Getter get)
{
  T v = 0;
  dwarf_error_t err;
  int res = get(attr, &v, &err);
  if ( res == DW_DLV_OK )
    append_hex8(out, uint64_t(v));
  else if ( res == DW_DLV_ERROR )
    report_invalid_attribute(ctx, attr, "cannot retrieve value");
}

void format_attribute_value(std::string &out, dwarf_printer_t &printer, die_t &die, Dwarf_Attribute attr)
{
  dwarf_lib_t &L = dwl();
  dwarf_context_t *ctx = die.context();
  dwarf_error_t err;
  Dwarf_Half form = 0;
  if ( L.dwarf_whatform(attr, &form, &err) != DW_DLV_OK )
    dwarf_impossible(err);
  // The DWARF 5 index forms carry the same values as their direct counterparts.
  const Dwarf_Half stored_form = form;
  form = direct_form_of(form);
  switch ( form )
  {
    case DW_FORM_addr: {
      Dwarf_Addr a = 0;
      Dwarf_Unsigned index = 0;
      const dwarf5_lib_t *L5 = dwl5();
      if ( L.dwarf_formaddr(attr, &a, &err) == DW_DLV_OK )
        append_hex8(out, uint64_t(a));
      else if ( stored_form != DW_FORM_addr && L5 != nullptr &&
                L5->dwarf_get_debug_addr_index(attr, &index, &err) == DW_DLV_OK )
      {
        // The unit's .debug_addr entries are not at hand (a split unit read on its own): the
        // index as it is stored, and one warning for the file on a line of its own.
        report_unresolved_addresses(ctx);
        out += "<.debug_addr index ";
        append_dec(out, uint64_t(index));
        out += '>';
      }
      else
        report_invalid_attribute(ctx, attr, "missing addr");
      break;
    }
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    case DW_FORM_block1: {
      Dwarf_Block *b = nullptr;
      if ( L.dwarf_formblock(attr, &b, &err) != DW_DLV_OK )
      {
        dwarf_warning("DW_FORM_blockn cannot get block\n");
        note_input_failure();
        break;
      }
      for ( Dwarf_Unsigned i = 0; i < b->bl_len; i++ )
        append_hex(out, static_cast<const uint8_t *>(b->bl_data)[i], 2);
      L.dwarf_dealloc(ctx->dbg, b, DW_DLA_BLOCK);
      break;
    }
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_data1: {
      Dwarf_Half a = 0;
      if ( L.dwarf_whatattr(attr, &a, &err) != DW_DLV_OK )
      {
        report_invalid_attribute(ctx, attr, "cannot get attr");
        break;
      }
      const data_constant_t shown = data_constant_of(a);
      switch ( shown )
      {
        case data_constant_t::hex_group: {
          uint64_t v = 0;
          if ( append_named_constant(attr, nullptr, &v, nullptr, &err) != DW_DLV_OK )
          {
            report_invalid_attribute(ctx, attr, "cannot get encoding attribute");
            break;
          }
          append_hex_group_constant(out, die, a, v);
          break;
        }
        case data_constant_t::const_value:
          if ( append_constant(out, ctx, attr, &err, false) == DW_DLV_ERROR )
            report_invalid_attribute(ctx, attr, "cannot get value ");
          break;
        case data_constant_t::line_number: {
          Dwarf_Unsigned u = 0;
          if ( read_unsigned(attr, &u, &err) == DW_DLV_OK )
            append_dec(out, uint64_t(u));
          break;
        }
        case data_constant_t::number:
        case data_constant_t::hex_number:
          if ( append_constant(out, ctx, attr, &err, shown == data_constant_t::hex_number) == DW_DLV_ERROR )
            report_invalid_attribute(ctx, attr, "cannot retrieve value");
          break;
      }
      break;
    }
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_strp_sup:
    case DW_FORM_line_strp:
    case DW_FORM_GNU_strp_alt: {
      attr_holder_t h; // borrowed: the caller releases the attribute
      h.attr = attr;
      h.context = ctx;
      const char *s = nullptr;
      try
      {
        s = die.attr_string(h);
      }
      catch ( ... )
      {
        h.attr = nullptr;
        throw;
      }
      h.attr = nullptr;
      if ( s != nullptr )
        append_printable(out, s, strlen(s));
      else
        report_invalid_attribute(ctx, attr, "cannot retrieve value");
      break;
    }
    case DW_FORM_flag: {
      Dwarf_Bool b = 0;
      int res = L.dwarf_formflag(attr, &b, &err);
      if ( res == DW_DLV_OK )
        out += b != 0 ? fmt_text("yes(%d)", int(b)) : std::string("no");
      else if ( res == DW_DLV_ERROR )
        report_invalid_attribute(ctx, attr, "cannot retrieve value");
      break;
    }
    case DW_FORM_sdata:
      append_form_hex<Dwarf_Signed>(out, ctx, attr, L.dwarf_formsdata);
      break;
    case DW_FORM_udata:
      append_form_hex<Dwarf_Unsigned>(out, ctx, attr, L.dwarf_formudata);
      break;
    case DW_FORM_ref_addr: {
      Dwarf_Off o = 0;
      if ( L.dwarf_global_formref(attr, &o, &err) != DW_DLV_OK )
      {
        report_invalid_attribute(ctx, attr, "missing reference");
        break;
      }
      uint64_t b = die.is_info() ? printer.object->iar_debug_info_base : printer.object->iar_debug_types_base;
      if ( b != 0 )
        out += fmt_text("<global die offset 0x%08llx (%lld (== %lld - %lld))>", (unsigned long long)o,
                        (long long)(o - b), (long long)o, (long long)b);
      else
        out += fmt_text("<global die offset 0x%08llx (%lld)>", (unsigned long long)o, (long long)o);
      break;
    }
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_GNU_ref_alt: {
      Dwarf_Half a = 0;
      if ( L.dwarf_whatattr(attr, &a, &err) != DW_DLV_OK )
        dwarf_impossible(err);
      // The attribute in hand is resolved (fetching it again by number costs a second record).
      out += format_die_ref(ctx->resolve_reference(die.raw(), attr, die.is_info()));
      break;
    }
    case DW_FORM_indirect: {
      const char *n = get_form_name(DW_FORM_indirect);
      out += n != nullptr ? n : "";
      break;
    }
    case DW_FORM_sec_offset: {
      uint64_t v = 0;
      int res = append_named_constant(attr, nullptr, &v, nullptr, &err);
      if ( res == DW_DLV_OK )
        append_hex8(out, uint64_t(v));
      else if ( res == DW_DLV_ERROR )
        report_invalid_attribute(ctx, attr, "cannot retrieve value");
      break;
    }
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx: {
      // The index of the list in the unit's offset table.
      Dwarf_Unsigned u = 0;
      int res = L.dwarf_formudata(attr, &u, &err);
      if ( res == DW_DLV_OK )
        out += fmt_text("0x%08llx", (unsigned long long)u);
      else if ( res == DW_DLV_ERROR )
        report_invalid_attribute(ctx, attr, "cannot retrieve value");
      break;
    }
    case DW_FORM_exprloc:
      print_exprloc(out, printer, die, attr);
      break;
    case DW_FORM_flag_present:
      out += "yes(1)";
      break;
    case DW_FORM_ref_sig8: {
      Dwarf_Sig8 s = {};
      if ( L.dwarf_formsig8(attr, &s, &err) == DW_DLV_OK )
        out += signature8_text(reinterpret_cast<const uint8_t *>(s.signature));
      else
        report_invalid_attribute(ctx, attr, "cannot retrieve value");
      break;
    }
    default:
      report_invalid_attribute(ctx, attr, "dwarf_whatform unexpected value");
      break;
  }
}

namespace {

// The attributes whose value is a named constant, and the names it takes.
struct attribute_value_names_t {
  uint32_t attribute;
  constant_name_fn *names;
};
constexpr attribute_value_names_t attribute_value_names_table[] = {
    {DW_AT_ordering, get_ord_name},         {DW_AT_language, get_lang_name},
    {DW_AT_visibility, get_vis_name},       {DW_AT_inline, get_inl_name},
    {DW_AT_accessibility, get_access_name}, {DW_AT_calling_convention, get_cc_name},
    {DW_AT_discr_list, get_dsc_name},       {DW_AT_encoding, get_ate_name},
    {DW_AT_identifier_case, get_id_name},   {DW_AT_virtuality, get_virtuality_name},
};
static_assert(table_sorted_by_key(attribute_value_names_table, std::size(attribute_value_names_table),
                                  &attribute_value_names_t::attribute));

constant_name_fn *attribute_value_names(Dwarf_Half attribute)
{
  const attribute_value_names_t *e =
      find_sorted_entry(attribute_value_names_table, std::size(attribute_value_names_table), attribute,
                        &attribute_value_names_t::attribute);
  return e != nullptr ? e->names : nullptr;
}

// How the value of an attribute is shown, by the attribute's number: the one place that
// decides it for both the DIEs printed through libdwarf (print_die_attribute) and those printed
// from their bytes (print_attribute_from_bytes, printed_from_bytes); each of them switches over
// every shape.
enum class attribute_shape_t : uint8_t {
  value,            // as its form gives it (format_attribute_value)
  name,             // a name (-dDD: a dummy name in its place)
  named_constant,   // a number named by attribute_value_names
  pc,               // an address, or "<offset-from-lowpc>" and the value of another form
  maybe_expression, // a value; a block is an expression or location list
  member_location,  // a constant (by the form's class in the unit's version), else a location
  location,         // an expression or a location list; other forms show no value
  ranges,           // the value and the ranges it names
  sun_func_offsets, // a compressed block of 32-bit offsets
  sun_cf_kind,      // a number named by dwarf_get_ATCF_name
};

constexpr attribute_shape_t attribute_shape(Dwarf_Half number)
{
  switch ( number )
  {
    case DW_AT_name:
    case DW_AT_GNU_template_name:
      return attribute_shape_t::name;
    case DW_AT_ordering:
    case DW_AT_language:
    case DW_AT_visibility:
    case DW_AT_inline:
    case DW_AT_accessibility:
    case DW_AT_calling_convention:
    case DW_AT_discr_list:
    case DW_AT_encoding:
    case DW_AT_identifier_case:
    case DW_AT_virtuality:
      return attribute_shape_t::named_constant;
    case DW_AT_low_pc:
    case DW_AT_high_pc:
      return attribute_shape_t::pc;
    case DW_AT_upper_bound:
    case DW_AT_lower_bound:
    case DW_AT_count:
    case DW_AT_byte_size:
    case DW_AT_bit_size:
    case DW_AT_byte_stride:
    case DW_AT_bit_stride:
    case DW_AT_data_location:
    case DW_AT_allocated:
    case DW_AT_associated:
    case DW_AT_rank:
    case DW_AT_call_value:
    case DW_AT_call_target:
    case DW_AT_call_target_clobbered:
    case DW_AT_call_data_location:
    case DW_AT_call_data_value:
    case DW_AT_GNU_call_site_value:
    case DW_AT_GNU_call_site_data_value:
    case DW_AT_GNU_call_site_target:
    case DW_AT_GNU_call_site_target_clobbered:
      return attribute_shape_t::maybe_expression;
    case DW_AT_data_member_location:
      return attribute_shape_t::member_location;
    case DW_AT_location:
    case DW_AT_string_length:
    case DW_AT_return_addr:
    case DW_AT_frame_base:
    case DW_AT_segment:
    case DW_AT_static_link:
    case DW_AT_use_location:
    case DW_AT_vtable_elem_location:
      return attribute_shape_t::location;
    case DW_AT_ranges:
      return attribute_shape_t::ranges;
    case 0x2211:
      return attribute_shape_t::sun_func_offsets;
    case 0x2212:
      return attribute_shape_t::sun_cf_kind;
    default:
      return attribute_shape_t::value;
  }
}

// The named constants are exactly the attributes that have names for their values.
constexpr bool named_constants_have_names()
{
  for ( const attribute_value_names_t &e : attribute_value_names_table )
    if ( attribute_shape(Dwarf_Half(e.attribute)) != attribute_shape_t::named_constant )
      return false;
  size_t named = 0;
  for ( uint32_t a = 0; a < 0x4000; a++ )
    named += attribute_shape(Dwarf_Half(a)) == attribute_shape_t::named_constant;
  return named == std::size(attribute_value_names_table);
}
static_assert(named_constants_have_names());

} // namespace

namespace {

// Starts the line of an attribute, "%-20s (%02X;%s) %s\n", in the printer's line buffer up to
// its value; answers where the value starts. The part up to the form, "%-20s (%02X;", is kept
// per attribute (the standard attributes and the GNU ones from 0x2101).
size_t start_attribute_line(std::string &line, Dwarf_Half number, const char *short_name)
{
  static std::string prefixes[0x100];
  size_t slot = number < 0x80 ? number : number >= 0x2100 && number < 0x2180 ? number - 0x2100 + 0x80 : 0;
  std::string *prefix = slot != 0 ? &prefixes[slot] : nullptr;
  if ( prefix == nullptr || prefix->empty() )
  {
    size_t before = line.size();
    append_padded(line, get_attribute_name(number), 20);
    line += " (";
    append_hex(line, number, 2, true);
    line += ';';
    if ( prefix != nullptr )
      prefix->assign(line, before, std::string::npos);
  }
  else
    line += *prefix;
  line += short_name;
  line += ") ";
  return line.size();
}

// The value ends at its first NUL; writes the line.
void finish_attribute_line(std::string &line, size_t value_start)
{
  size_t nul = line.find('\0', value_start);
  if ( nul != std::string::npos )
    line.resize(nul);
  line += '\n';
  write_buffered_line(line);
}

// One attribute line: its heading, the value write_value appends (a name replaced by its dummy
// with -dDD; a DIE that cannot be loaded on the way shows "<couldn't retrieve attribute>").
template <class WriteValue>
void write_attribute_line(dwarf_printer_t &printer, Dwarf_Half number, const char *short_name, attribute_shape_t shape,
                          WriteValue &&write_value)
{
  std::string &line = line_buffer(printer);
  const size_t value_start = start_attribute_line(line, number, short_name);
  try
  {
    write_value(line);
    if ( shape == attribute_shape_t::name && opt_debug_variant == 1 )
    {
      std::string value = line.substr(value_start);
      line.resize(value_start);
      line += dummy_name_for(value);
    }
  }
  catch ( const die_t::load_failure_t & )
  {
    line.resize(value_start);
    line += "<couldn't retrieve attribute>";
  }
  finish_attribute_line(line, value_start);
}

} // namespace

void print_die_attribute(dwarf_printer_t &printer, die_t &die, Dwarf_Half number, Dwarf_Attribute attr)
{
  dwarf_lib_t &L = dwl();
  dwarf_context_t *ctx = die.context();
  dwarf_error_t err;
  Dwarf_Half form = 0;
  const char *short_name = "UNK";
  if ( L.dwarf_whatform(attr, &form, &err) == DW_DLV_OK )
    short_name = cached_form_short_name(form);
  const attribute_shape_t shape = attribute_shape(number);
  // The value is written into the line behind its heading.
  write_attribute_line(printer, number, short_name, shape, [&](std::string &v) {
    switch ( shape )
    {
      case attribute_shape_t::name:
        format_attribute_value(v, printer, die, attr);
        break;
      case attribute_shape_t::named_constant:
        append_named_constant(attr, attribute_value_names(number), nullptr, &v, &err);
        break;
      case attribute_shape_t::pc: {
        int res = L.dwarf_whatform(attr, &form, &err);
        if ( res == DW_DLV_NO_ENTRY )
          break;
        if ( res != DW_DLV_OK )
          report_invalid_attribute(ctx, attr, "dwarf_whatform cannot Find attr form");
        if ( res != DW_DLV_OK || direct_form_of(form) != DW_FORM_addr )
          v += "<offset-from-lowpc>";
        format_attribute_value(v, printer, die, attr);
        break;
      }
      // Attributes whose value may be an expression (their exprloc form prints as one): in a
      // block form (DWARF 2 and 3 have no exprloc) the block is the expression.
      case attribute_shape_t::maybe_expression: {
        int res = L.dwarf_whatform(attr, &form, &err);
        if ( res == DW_DLV_NO_ENTRY )
          break;
        if ( res != DW_DLV_OK )
          report_invalid_attribute(ctx, attr, "cannot retrieve data");
        if ( res == DW_DLV_OK &&
             (form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block) )
          print_loclist(v, printer, attr, &die);
        else
          format_attribute_value(v, printer, die, attr);
        break;
      }
      case attribute_shape_t::member_location: {
        Dwarf_Half version = 0, offset_size = 0;
        if ( L.dwarf_get_version_of_die(die.raw(), &version, &offset_size) != DW_DLV_OK )
        {
          dwarf_warning("Cannot get DIE context version number");
          note_input_failure();
          break;
        }
        if ( L.dwarf_whatform(attr, &form, &err) != DW_DLV_OK )
          dwarf_impossible(err);
        if ( L.dwarf_get_form_class(version, DW_AT_data_member_location, offset_size, form) == DW_FORM_CLASS_CONSTANT )
        {
          if ( append_constant(v, ctx, attr, &err, false) != DW_DLV_OK )
            report_invalid_attribute(ctx, attr, "Cannot get DW_AT_data_member_location");
          break;
        }
      }
        [[fallthrough]];
      case attribute_shape_t::location: {
        if ( L.dwarf_whatform(attr, &form, &err) != DW_DLV_OK )
          dwarf_impossible(err);
        switch ( form )
        {
          case DW_FORM_block2:
          case DW_FORM_block4:
          case DW_FORM_block:
          case DW_FORM_block1:
          case DW_FORM_data4:
          case DW_FORM_data8:
          case DW_FORM_sec_offset:
          case DW_FORM_loclistx:
            print_loclist(v, printer, attr, &die);
            break;
          case DW_FORM_exprloc:
            print_exprloc(v, printer, die, attr);
            break;
          default:
            break;
        }
        break;
      }
      case attribute_shape_t::ranges:
        if ( L.dwarf_whatform(attr, &form, &err) == DW_DLV_ERROR )
          dwarf_impossible(err);
        format_attribute_value(v, printer, die, attr);
        print_ranges(v, printer, die, attr);
        break;
      case attribute_shape_t::sun_func_offsets: {
        Dwarf_Block *b = nullptr;
        if ( L.dwarf_formblock(attr, &b, &err) != DW_DLV_OK )
        {
          dwarf_warning("DW_FORM_blockn cannot get block\n");
          note_input_failure();
          break;
        }
        Dwarf_Unsigned n = 0;
        void *vals = L.dwarf_uncompress_integer_block(ctx->dbg, 1, 32, b->bl_data, b->bl_len, &n, &err);
        L.dwarf_dealloc(ctx->dbg, b, DW_DLA_BLOCK);
        if ( vals == nullptr || vals == reinterpret_cast<void *>(DW_DLV_BADADDR) )
        {
          dwarf_warning("DW_AT_SUN_func_offsets cannot uncompress data\n");
          note_input_failure();
          break;
        }
        if ( n == 0 )
          dwarf_warning("DW_AT_SUN_func_offsets has no data\n");
        const uint32_t *w = static_cast<const uint32_t *>(vals);
        Dwarf_Unsigned i = 0;
        for ( ; n - i > 8; i += 8 )
          v += fmt_text("\n  0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x 0x%08x", w[i], w[i + 1], w[i + 2],
                        w[i + 3], w[i + 4], w[i + 5], w[i + 6], w[i + 7]);
        if ( i < n )
        {
          v += "\n ";
          for ( ; i < n; i++ )
            v += fmt_text(" 0x%08x", w[i]);
        }
        L.dwarf_dealloc_uncompressed_block(ctx->dbg, vals);
        break;
      }
      case attribute_shape_t::sun_cf_kind: {
        Dwarf_Unsigned u = 0;
        int res = L.dwarf_formudata(attr, &u, &err);
        if ( res == DW_DLV_NO_ENTRY )
          v += "?";
        else if ( res == DW_DLV_ERROR )
          report_invalid_attribute(ctx, attr, "cannot retrieve data");
        else
        {
          const char *n = nullptr;
          if ( L.dwarf_get_ATCF_name(unsigned(u & 0xFFFF), &n) == DW_DLV_OK && n != nullptr )
            v += n;
        }
        break;
      }
      case attribute_shape_t::value:
        format_attribute_value(v, printer, die, attr);
        break;
    }
  });
}

// ---------------------------------------------------------------------------------------------
// DIEs and CUs

namespace {

bool is_data_form(uint16_t form)
{
  return form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 || form == DW_FORM_data8;
}

bool is_block_form(uint16_t form)
{
  return form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block;
}

// Whether an attribute of this form is written from its bytes (by print_attribute_from_bytes)
// as print_die_attribute writes it through libdwarf. The forms are those read_die_bytes reads.
bool printed_from_bytes(uint16_t attr, uint16_t form)
{
  if ( attr == DW_AT_sibling )
    return true;
  switch ( attribute_shape(attr) )
  {
    case attribute_shape_t::named_constant:
      return is_data_form(form) || form == DW_FORM_udata || form == DW_FORM_implicit_const;
    case attribute_shape_t::member_location:
      // data1 and data2 are constants in every version (data4 and data8 are not in DWARF 2 and 3)
      return form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_exprloc;
    case attribute_shape_t::location:
      // an expression; location lists are read through libdwarf; other forms print no value
      return form == DW_FORM_exprloc ||
             !(is_block_form(form) || form == DW_FORM_data4 || form == DW_FORM_data8 || form == DW_FORM_sec_offset);
    case attribute_shape_t::ranges:
    case attribute_shape_t::sun_func_offsets:
    case attribute_shape_t::sun_cf_kind:
      return false;
    case attribute_shape_t::maybe_expression:
      if ( is_block_form(form) )
        return false;
      break;
    case attribute_shape_t::value:
    case attribute_shape_t::name:
    case attribute_shape_t::pc:
      break;
  }
  // the value as format_attribute_value writes it (a section offset is read through libdwarf)
  return form != DW_FORM_sec_offset;
}

// The value of v as format_attribute_value writes it.
void append_value_from_bytes(std::string &out, die_t &die, const die_bytes_unit_t &unit, const die_bytes_value_t &v)
{
  switch ( v.form )
  {
    case DW_FORM_addr:
    case DW_FORM_sdata:
    case DW_FORM_udata:
      append_hex8(out, v.u);
      break;
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
      for ( uint64_t i = 0; i < v.length; i++ )
        append_hex(out, v.data[i], 2);
      break;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_implicit_const: {
      // An implicit constant is read as signed only: it prints like the same bits in data8.
      const unsigned shift = 64 - 8 * unsigned(v.size);
      const int64_t s = int64_t(v.u << shift) >> shift;
      const data_constant_t shown = data_constant_of(v.attr);
      switch ( shown )
      {
        case data_constant_t::hex_group:
          append_hex_group_constant(out, die, v.attr, v.u);
          break;
        case data_constant_t::line_number:
          append_dec(out, v.u);
          break;
        case data_constant_t::const_value:
        case data_constant_t::number:
        case data_constant_t::hex_number:
          append_constant_value(out, v.u, true, s, shown == data_constant_t::hex_number);
          break;
      }
      break;
    }
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
      append_printable(out, reinterpret_cast<const char *>(v.data), size_t(v.length));
      break;
    case DW_FORM_flag:
      if ( v.u != 0 )
        out += fmt_text("yes(%d)", int(v.u));
      else
        out += "no";
      break;
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
      out += format_die_ref(die_ref_t(unit.unit_start + v.u, die.ref.is_info(), die.context()));
      break;
    case DW_FORM_exprloc:
      print_exprloc_bytes(out, die, v.data, v.length);
      break;
    case DW_FORM_flag_present:
      out += "yes(1)";
      break;
    case DW_FORM_ref_sig8:
      out += signature8_text(v.data);
      break;
    default:
      interr(30236);
  }
}

// One attribute line of a DIE read from its bytes, as print_die_attribute writes it.
void print_attribute_from_bytes(dwarf_printer_t &printer, die_t &die, const die_bytes_unit_t &unit,
                                const die_bytes_value_t &v)
{
  const attribute_shape_t shape = attribute_shape(v.attr);
  write_attribute_line(printer, v.attr, cached_form_short_name(v.form), shape, [&](std::string &line) {
    switch ( shape )
    {
      case attribute_shape_t::named_constant:
        if ( const char *n = attribute_value_names(v.attr)(unsigned(v.u & 0xFFFF)) )
          line += n;
        break;
      case attribute_shape_t::pc:
        if ( v.form != DW_FORM_addr )
          line += "<offset-from-lowpc>";
        append_value_from_bytes(line, die, unit, v);
        break;
      case attribute_shape_t::member_location:
        if ( v.form != DW_FORM_exprloc )
        {
          const unsigned shift = 64 - 8 * unsigned(v.size);
          append_constant_value(line, v.u, true, int64_t(v.u << shift) >> shift, false);
          break;
        }
        [[fallthrough]];
      case attribute_shape_t::location:
        if ( v.form == DW_FORM_exprloc )
          print_exprloc_bytes(line, die, v.data, v.length);
        break;
      case attribute_shape_t::name:
      case attribute_shape_t::maybe_expression:
      case attribute_shape_t::value:
        append_value_from_bytes(line, die, unit, v);
        break;
      case attribute_shape_t::ranges:
      case attribute_shape_t::sun_func_offsets:
      case attribute_shape_t::sun_cf_kind:
        interr(30237); // fetched from libdwarf (printed_from_bytes)
    }
  });
}

void print_die_attributes(dwarf_printer_t &printer, die_t &die)
{
  // The values of the DIE printed now (printing one DIE's attributes prints no other DIE).
  static std::vector<die_bytes_value_t> values;
  dwarf_lib_t &L = dwl();
  if ( const die_bytes_abbrev_t *a = read_die_bytes(die, values, printed_from_bytes) )
  {
    const die_bytes_unit_t &unit = *die.get_cu_die()->cu_info_ref->die_bytes;
    dwarf_context_t *ctx = die.context();
    // The attributes written through libdwarf are fetched before anything is printed: a DIE
    // whose attributes libdwarf does not hand out goes the old way.
    struct fetched_t {
      dwarf_context_t *ctx;
      std::vector<Dwarf_Attribute> attrs;
      ~fetched_t()
      {
        for ( Dwarf_Attribute x : attrs )
          if ( x != nullptr )
            dwl().dwarf_dealloc(ctx->dbg, x, DW_DLA_ATTR);
      }
    } fetched{ctx, {}};
    bool whole = true;
    if ( a->partly_libdwarf )
    {
      fetched.attrs.assign(values.size(), nullptr);
      for ( size_t i = 0; whole && i < values.size(); i++ )
      {
        if ( a->attrs[i].printable )
          continue;
        dwarf_error_t err;
        Dwarf_Half form = 0;
        whole = L.dwarf_attr(die.raw(), values[i].attr, &fetched.attrs[i], &err) == DW_DLV_OK &&
                L.dwarf_whatform(fetched.attrs[i], &form, &err) == DW_DLV_OK && form == values[i].form;
      }
    }
    if ( whole )
    {
      for ( size_t i = 0; i < values.size(); i++ )
      {
        const die_bytes_value_t &v = values[i];
        if ( v.attr == DW_AT_sibling )
          continue;
        if ( a->attrs[i].printable )
          print_attribute_from_bytes(printer, die, unit, v);
        else
          print_die_attribute(printer, die, v.attr, fetched.attrs[i]);
      }
      return;
    }
  }
  dwarf_context_t *ctx = die.context();
  Dwarf_Attribute *list = nullptr;
  Dwarf_Signed count = 0;
  dwarf_error_t err;
  int res = L.dwarf_attrlist(die.raw(), &list, &count, &err);
  if ( res == DW_DLV_ERROR )
  {
    // attributes that run off their section come from a broken file: say so, print none
    dwarf_message("ERROR: %s\n", dwarf_error_text(err));
    return;
  }
  if ( res != DW_DLV_OK )
    return;
  struct release_t {
    dwarf_context_t *ctx;
    Dwarf_Attribute *list;
    Dwarf_Signed count, next = 0;
    ~release_t()
    {
      for ( Dwarf_Signed i = next; i < count; i++ )
        dwl().dwarf_dealloc(ctx->dbg, list[i], DW_DLA_ATTR);
      dwl().dwarf_dealloc(ctx->dbg, list, DW_DLA_LIST);
    }
  } release{ctx, list, count};
  for ( Dwarf_Signed i = 0; i < count; i++ )
  {
    Dwarf_Half num = 0;
    if ( L.dwarf_whatattr(list[i], &num, &err) != DW_DLV_OK )
      dwarf_impossible(err);
    if ( num != DW_AT_sibling )
      print_die_attribute(printer, die, num, list[i]);
    L.dwarf_dealloc(ctx->dbg, list[i], DW_DLA_ATTR);
    release.next = i + 1;
  }
}

struct die_print_visitor_t : die_visitor_t {
  dwarf_printer_t &printer;
  explicit die_print_visitor_t(dwarf_printer_t &p) : printer(p) { steps_in_bytes = true; }
  int visit(die_t &die) override;
};

void print_one_die(dwarf_printer_t &printer, die_t &die, uint32_t extra_depth)
{
  uint16_t tag = die.die_tag();
  if ( tag == 0 )
    return;
  printer.depth += extra_depth;
  struct restore_t {
    dwarf_printer_t &p;
    uint32_t d;
    ~restore_t() { p.depth -= d; }
  } restore{printer, extra_depth};
  // An indented empty line, then "%-25s %s\n", in one write (with the line's storage kept)
  std::string &line = line_buffer(printer);
  line += '\n';
  line.append(indentation_width(printer.depth), ' ');
  append_padded(line, tag_name(tag), 25);
  line += ' ';
  line += die_offset_text(die);
  line += '\n';
  write_buffered_line(line);
  print_die_attributes(printer, die);
}

int die_print_visitor_t::visit(die_t &die)
{
  print_one_die(printer, die, depth);
  return 0;
}

} // namespace


bool line_row_files(const uint8_t *data, size_t length, uint64_t offset, std::vector<uint64_t> &files)
{
  if ( data == nullptr || offset >= length )
    return false;
  line_reader_t r{byte_cursor_t(data, length, offset)};
  unsigned offset_size = 4;
  uint64_t unit_length = r.fixed(4);
  if ( unit_length == 0xffffffff )
  {
    offset_size = 8;
    unit_length = r.fixed(8);
  }
  if ( !r.ok || unit_length > r.left() )
    return false;
  r.bytes.length = size_t(r.bytes.pos + unit_length);
  if ( r.fixed(2) != 5 )
    return false;
  r.fixed(2); // address size, segment selector size
  uint64_t header_length = r.fixed(offset_size);
  if ( !r.ok || header_length > r.left() )
    return false;
  uint64_t program = r.bytes.pos + header_length;
  r.fixed(5); // instruction length, ops, is_stmt, line base, line range
  unsigned opcode_base = unsigned(r.fixed(1));
  if ( !r.ok || opcode_base == 0 || r.bytes.pos > program || opcode_base - 1 > program - r.bytes.pos )
    return false;
  const uint8_t *standard = r.bytes.here();
  std::vector<uint8_t> lengths(standard, standard + (opcode_base - 1));
  r.bytes.seek(program);
  uint64_t file = 1;
  while ( r.more() )
  {
    unsigned op = r.next();
    if ( op >= opcode_base )
    {
      files.push_back(file);
      continue;
    }
    switch ( op )
    {
      case 0: {
        uint64_t len = r.uleb();
        if ( !r.ok || len == 0 || len > r.left() )
          return false;
        // The operation's len bytes (at least one) are there.
        if ( r.bytes.base[r.bytes.pos] == DW_LNE_end_sequence )
        {
          files.push_back(file);
          file = 1;
        }
        r.bytes.pos += len;
        break;
      }
      case DW_LNS_copy:
        files.push_back(file);
        break;
      case DW_LNS_set_file:
        file = r.uleb();
        break;
      case DW_LNS_fixed_advance_pc:
        r.fixed(2);
        break;
      default:
        for ( unsigned i = 0; i < lengths[op - 1]; i++ )
          r.uleb();
        break;
    }
  }
  return r.ok;
}

namespace {

bool is_shared_table_unit(uint16_t tag) { return tag == DW_TAG_type_unit || tag == DW_TAG_partial_unit; }

// The .debug_line offset of the unit's statement list.
bool stmt_list_offset(die_t &cu, uint64_t &offset)
{
  attr_holder_t h;
  dwarf_error_t err;
  return cu.get_attr(h, DW_AT_stmt_list) && append_named_constant(h.attr, nullptr, &offset, nullptr, &err) == DW_DLV_OK;
}

// A line context of libdwarf, released when the printing of the unit ends.
struct line_context_t {
  Dwarf_Line_Context lc = nullptr;
  ~line_context_t()
  {
    if ( lc != nullptr )
      dwl5()->dwarf_srclines_dealloc_b(lc);
  }
};

bool files_of_rows(const dwarf_loaded_section_t *sec, uint64_t offset, std::vector<uint64_t> &files)
{
  return sec != nullptr && line_row_files(sec->data, sec->length, offset, files);
}

void print_line_rows(die_t &cu, dwarf_printer_t &printer, Dwarf_Line *lines, Dwarf_Signed count)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  std::vector<uint64_t> files;
  uint64_t table = 0;
  bool own_files = cu.line_version == 5 && stmt_list_offset(cu, table) &&
                   files_of_rows(printer.object->find_loaded(".debug_line"), table, files) &&
                   files.size() == uint64_t(count);
  std::string row;
  // The path of each file list entry, made on its first row (1: made, 2: no path).
  std::vector<std::string> paths;
  std::vector<uint8_t> path_state;
  for ( Dwarf_Signed i = 0; i < count; i++ )
  {
    // "\nLine info entry #%4u: ", then the row's facts on an indented line of their own; the
    // two are written in one piece
    const size_t indent = indentation_width(printer.depth);
    row.assign(indent, ' ');
    row += "\nLine info entry #";
    size_t before = row.size();
    append_dec(row, unsigned(i));
    size_t digits = row.size() - before;
    if ( digits < 4 )
      row.insert(before, 4 - digits, ' ');
    row += ": ";
    Dwarf_Unsigned fileno = 0, lineno = 0;
    Dwarf_Addr addr = 0;
    if ( L.dwarf_line_srcfileno(lines[i], &fileno, &err) != DW_DLV_OK ||
         L.dwarf_lineno(lines[i], &lineno, &err) != DW_DLV_OK || L.dwarf_lineaddr(lines[i], &addr, &err) != DW_DLV_OK )
    {
      write_buffered_line(row);
      printer.print_indented("...FAILED\n");
      continue;
    }
    if ( own_files )
      fileno = files[i];
    int64_t index = cu.file_index(fileno);
    const char *p = nullptr;
    // The file list and a file's path are made on first need, which may print a message: the
    // heading goes out before.
    auto heading_out = [&row]() {
      write_buffered_line(row);
      row.clear();
    };
    if ( (cu.flags & die_t::flag_source_files) == 0 )
      heading_out();
    if ( index >= 0 && index < int64_t(cu.source_files().size()) )
    {
      if ( paths.empty() )
      {
        paths.resize(cu.source_files().size());
        path_state.resize(cu.source_files().size(), 0);
      }
      if ( path_state[size_t(index)] == 0 )
      {
        heading_out();
        path_state[size_t(index)] = cu.source_file_path(index, paths[size_t(index)]) != nullptr ? 1 : 2;
      }
      if ( path_state[size_t(index)] == 1 )
        p = paths[size_t(index)].c_str();
    }
    // "ea: %a, fileno: %u, lineno: %u (%s:%u)", the address in upper-case hex
    row.append(indent, ' ');
    row += "ea: ";
    append_hex(row, addr, 1, true);
    row += ", fileno: ";
    append_dec(row, unsigned(fileno));
    row += ", lineno: ";
    append_dec(row, unsigned(lineno));
    row += " (";
    if ( p != nullptr )
      append_printable(row, p, strlen(p));
    row += ':';
    append_dec(row, unsigned(lineno));
    row += ')';
    write_buffered_line(row);
  }
}

} // namespace

void collect_unit_line_tables(dwarf_printer_t &printer, dwarf_context_t *ctx)
{
  for ( std::deque<die_t> *list : {&ctx->info_cus, &ctx->types_cus} )
    for ( die_t &cu : *list )
    {
      uint64_t offset = 0;
      if ( cu.cu_info_ref && !is_shared_table_unit(cu.die_tag()) && stmt_list_offset(cu, offset) )
        printer.unit_line_tables.insert(offset);
    }
}

void print_cu(die_t &cu, dwarf_printer_t &printer, bool is_info)
{
  if ( !cu.cu_info_ref )
    interr(30238);
  const cu_info_t &info = *cu.cu_info_ref;
  printer.print_indented("\n");
  printer.print_indented("Header length  : 0x%016llX\n", (unsigned long long)info.header_length);
  printer.print_indented("Version        : %d\n", info.version);
  printer.print_indented("Abbrev. offset : 0x%016llX\n", (unsigned long long)info.abbrev_offset);
  printer.print_indented("Address size   : %d\n", info.address_size);
  printer.print_indented("Offset size    : %d\n", info.offset_size);
  printer.print_indented("Extension size : %d\n", info.extension_size);
  // A type unit of .debug_info (DWARF 5) has the same signature and type offset.
  if ( !is_info || cu.die_tag() == DW_TAG_type_unit )
  {
    printer.print_indented("Signature      : %s\n", signature8_text(info.signature));
    printer.print_indented("Type offset    : 0x%016llX\n", (unsigned long long)info.type_offset);
  }
  printer.print_indented("Next header    : 0x%016llX\n", (unsigned long long)info.next_cu_offset);
  // A line table is printed once: a type unit or partial unit shares the table of a compile
  // unit and prints only a table no compile unit owns.
  uint64_t table = 0;
  bool has_table = stmt_list_offset(cu, table);
  bool print_rows =
      !has_table || ((!is_shared_table_unit(cu.die_tag()) || printer.unit_line_tables.count(table) == 0) &&
                     printer.printed_line_tables.count(table) == 0);
  // The line table is read before the DIEs: its version numbers the file list that
  // DW_AT_decl_file and DW_AT_call_file index. A table whose rows are not printed here is not
  // read whole: the version comes from its header when a file is named.
  line_context_t lines_of_unit;
  const dwarf5_lib_t *L5 = print_rows ? dwl5() : nullptr;
  if ( L5 != nullptr )
  {
    Dwarf_Unsigned version = 0;
    Dwarf_Small tables = 0;
    dwarf_error_t err;
    if ( L5->dwarf_srclines_b(cu.raw(), &version, &tables, &lines_of_unit.lc, &err) == DW_DLV_OK )
      cu.line_version = int(version);
    else
    {
      lines_of_unit.lc = nullptr;
      cu.line_version = 0;
      if ( err != nullptr )
        err.release();
    }
  }
  print_one_die(printer, cu, 0);
  printer.depth++;
  {
    struct restore_t {
      dwarf_printer_t &p;
      ~restore_t() { p.depth--; }
    } restore{printer};
    die_print_visitor_t v(printer);
    walk_children(cu, v, true);
  }
  printer.print_indented("\n\n** lines information\n");
  if ( !print_rows )
    return;
  if ( has_table )
    printer.printed_line_tables.insert(table);
  dwarf_lib_t &L = dwl();
  Dwarf_Line *lines = nullptr;
  Dwarf_Signed count = 0;
  dwarf_error_t err;
  if ( lines_of_unit.lc != nullptr )
  {
    if ( dwl5()->dwarf_srclines_from_linecontext(lines_of_unit.lc, &lines, &count, &err) == DW_DLV_OK )
      print_line_rows(cu, printer, lines, count);
    return;
  }
  if ( L.dwarf_srclines(cu.raw(), &lines, &count, &err) != DW_DLV_OK )
    return;
  print_line_rows(cu, printer, lines, count);
  L.dwarf_srclines_dealloc(cu.context()->dbg, lines, count);
}
