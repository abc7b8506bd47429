// The SIS version 9 field walker, its visitors and -x extraction.
#include <cstring>
#include <map>
#include <string>
#include "epoc_dump.hpp"
#include "sis9.hpp"

namespace {

// Decodes the headers, lengths, strings and packed data of package fields, and walks the field
// tree to write out the members. walk_sis_field drives it: it keeps the open types on the
// visitor's stack, calls visit, then walks the children if descend agrees, then calls leave, and a
// non-zero answer stops the walk. sis_extractor_t collects names from file descriptions and pairs
// them with file data by data unit and index, so a member gets its name only if its description
// was walked first. Two small visitors read single fields along the way.
const char *const field_type_names[sis_last_type + 1] = {
    "Invalid",
    "String",
    "Array",
    "Compressed",
    "Version",
    "VersionRange",
    "Date",
    "Time",
    "DateTime",
    "Uid",
    "Unused",
    "Language",
    "Contents",
    "Controller",
    "Info",
    "SupportedLanguages",
    "SupportedOptions",
    "Prerequisites",
    "Dependency",
    "Properties",
    "Property",
    "Signatures",
    "CertificateChain",
    "Logo",
    "FileDescription",
    "Hash",
    "If",
    "ElseIf",
    "InstallBlock",
    "Expression",
    "Data",
    "DataUnit",
    "FileData",
    "SupportedOption",
    "ControllerChecksum",
    "DataChecksum",
    "Signature",
    "Blob",
    "SignatureAlgorithm",
    "SignatureCertificateChain",
    "DataIndex",
    "Capabilities",
};

} // namespace

const char *sis_field_type_name(uint32_t type) { return type <= sis_last_type ? field_type_names[type] : nullptr; }

uint64_t sis_read_length(epoc_buffer_t &buf, bool *read)
{
  uint32_t first;
  bool there = buf.u32(&first);
  if ( read != nullptr )
    *read = there;
  if ( !there )
    return 0;
  if ( (first & 0x80000000u) == 0 )
    return first;
  // The low 31 bits become the high half: words 0x80000001 and 0x00000010 give 0x100000010. If the
  // second word is missing, the low half stays 0.
  uint64_t v = uint64_t(first & 0x7FFFFFFF) << 32;
  uint32_t second;
  if ( buf.u32(&second) )
    v |= second;
  return v;
}

void sis_align(epoc_buffer_t &buf)
{
  // Rounding up this close to the maximum would wrap to 0 and send the reader back to the start,
  // so it rounds down; elsewhere 5 becomes 8 and 8 stays.
  if ( buf.pos > UINT64_MAX - 3 )
    buf.pos = UINT64_MAX & ~uint64_t(3);
  else
    buf.pos = (buf.pos + 3) & ~uint64_t(3);
}

bool sis_read_field_header(epoc_buffer_t &buf, sis_field_header_t &h)
{
  sis_align(buf);
  bool whole;
  h.type = epoc_try_u32(buf, &whole);
  // A zero type ends the sequence but its 4 bytes are consumed, so the loops over fields watch the
  // position to see whether to go on.
  if ( !whole || h.type == 0 )
    return false;
  h.length = sis_read_length(buf);
  return true;
}

void sis_utf16_text(str_t &out, const uint8_t *field, uint64_t units)
{
  array_t<uint16_t> u;
  array_scope_t<uint16_t> g(u);
  array_resize(u, size_t(units), uint16_t(0));
  for ( size_t i = 0; i < units; i++ )
    u.data[i] = load_le16(field + 2 * i);
  utf16_to_utf8(out, u.data, ssize_t(units));
}

bool sis_take_field_header(epoc_buffer_t &buf, const sis_field_header_t *given, sis_field_header_t &h)
{
  if ( given == nullptr )
    return sis_read_field_header(buf, h);
  h = *given;
  return true;
}

uint64_t sis_field_end(const epoc_buffer_t &buf, uint64_t start, uint64_t length)
{
  uint64_t size = buf.size();
  // A start past the end is its own end, so the position is not pulled back; below, comparing with
  // size - start avoids an overflowing sum.
  if ( start >= size )
    return start > size ? start : size;
  return length > size - start ? size : start + length;
}

bool sis_inflate(epoc_buffer_t &buf, uint64_t s, epoc_buffer_t &out)
{
  out.resize(0);
  out.pos = 0;
  if ( s == 0 )
    return true;
  // Has to come before the resize, so that a size from the file is checked before memory is taken
  // for it. A yes also spends budget, so ask once per inflation.
  if ( !epoc_inflate_size_plausible(buf, s) )
    return false;
  out.resize(size_t(s));
  if ( epoc_inflate(buf, out.writable(), size_t(s)) != s )
  {
    out.resize(0);
    return false;
  }
  return true;
}

namespace {

// Walks fields from the position until limit, or until one answers non-zero.
int walk_sequence(sis_field_visitor_t &v, epoc_buffer_t &buf, uint64_t limit)
{
  while ( buf.pos < limit )
  {
    uint64_t before = buf.pos;
    int r = walk_sis_field(v, buf, nullptr);
    if ( r != 0 )
      return r;
    if ( buf.pos <= before )
      break;
  }
  return 0;
}

struct sis_string_collector_t : sis_field_visitor_t {
  std::string text;
  uint32_t last_type = 0;
  int visit(epoc_buffer_t &buf, const sis_field_header_t &h, uint64_t end) override
  {
    last_type = h.type;
    if ( h.type != sis_string )
      return 0;
    if ( end > buf.size() || buf.pos > end )
      epoc_corrupt_file();
    uint64_t units = h.length / 2;
    // end is already cut to the buffer, so the stored length itself is checked: a truncated string
    // fails here, while the printer shows the part that is there.
    if ( !buf.holds(buf.pos, 2 * units) )
      epoc_corrupt_file();
    const uint8_t *field = buf.here();
    str_t s;
    array_scope_t<char> gs(s);
    sis_utf16_text(s, field, units);
    text = str_cstr(s);
    return 0;
  }
  bool descend(const sis_field_header_t &) override { return false; }
};

// Finds the first DataIndex among the fields it is walked over: visit answers 1 to stop there, and
// descend keeps it out of nested fields. value stays 0 when there is none.
struct sis_data_index_reader_t : sis_field_visitor_t {
  uint32_t value = 0;
  int visit(epoc_buffer_t &buf, const sis_field_header_t &h, uint64_t) override
  {
    if ( h.type != sis_data_index )
      return 0;
    value = epoc_try_u32(buf);
    return 1;
  }
  bool descend(const sis_field_header_t &) override { return false; }
};

int walk_file_description(sis_field_visitor_t &v, epoc_buffer_t &buf)
{
  sis_string_collector_t c;
  walk_sis_field(c, buf, nullptr);
  // Copied now because the next string field replaces the collector's text.
  std::string name = c.text;
  walk_sis_field(c, buf, nullptr);
  walk_sis_field(c, buf, nullptr);
  if ( c.last_type == sis_capabilities )
    walk_sis_field(c, buf, nullptr);
  uint32_t op = epoc_try_u32(buf);
  uint32_t options = epoc_try_u32(buf);
  uint64_t length = epoc_try_u64(buf);
  uint64_t ulength = epoc_try_u64(buf);
  uint32_t index = epoc_try_u32(buf);
  return v.file_description(name.c_str(), op, options, length, ulength, index);
}

int walk_compressed(sis_field_visitor_t &v, epoc_buffer_t &buf, const sis_field_header_t &h, uint64_t end)
{
  uint32_t algorithm = epoc_try_u32(buf);
  uint64_t s = epoc_try_u64(buf);
  // The top of the stack is this compressed field itself, so the type below it tells whether the
  // bytes are a member's content or more fields.
  bool in_file_data = v.enclosing_type() == sis_file_data;
  if ( algorithm == 1 )
  {
    epoc_buffer_t inner;
    if ( !sis_inflate(buf, s, inner) )
      return 0;
    if ( in_file_data )
      return v.file_data(inner.data(), inner.size());
    return walk_sequence(v, inner, inner.size());
  }
  if ( algorithm == 0 )
  {
    if ( in_file_data )
    {
      if ( h.length < 12 || !buf.holds(buf.pos, h.length - 12) )
        epoc_corrupt_file();
      return v.file_data(buf.here(), size_t(h.length - 12));
    }
    (void)end;
    uint64_t limit = s > UINT64_MAX - buf.pos ? UINT64_MAX : buf.pos + s;
    return walk_sequence(v, buf, limit);
  }
  return 0;
}

} // namespace

int walk_sis_field(sis_field_visitor_t &v, epoc_buffer_t &buf, const sis_field_header_t *given)
{
  sis_field_header_t h;
  if ( !sis_take_field_header(buf, given, h) )
    return 0;
  uint64_t start = buf.pos;
  uint64_t end = sis_field_end(buf, start, h.length);
  // The stack carries on through inflated data, as the same visitor walks it, so this bounds
  // nesting of both kinds.
  if ( v.types.size >= sis_max_depth )
    throw_loader_failure("Corrupted file");
  array_push(v.types, h.type);
  int r = v.visit(buf, h, end);
  if ( r == 0 )
  {
    if ( v.descend(h) )
    {
      // visit may have moved the position; the children start at the first data byte.
      buf.pos = start;
      switch ( h.type )
      {
        case sis_array: {
          sis_align(buf);
          sis_field_header_t element = {epoc_try_u32(buf), 0};
          while ( r == 0 && buf.pos < end )
          {
            sis_align(buf);
            bool read;
            element.length = sis_read_length(buf, &read);
            if ( !read )
              break;
            r = walk_sis_field(v, buf, &element);
          }
          break;
        }
        case sis_compressed:
          r = walk_compressed(v, buf, h, end);
          break;
        case 12:
        case 13:
        case 23:
        case 26:
        case 27:
        case 28:
        case 30:
        case 31:
        case 32:
          r = walk_sequence(v, buf, end);
          break;
        case sis_file_description:
          if ( v.enclosing_type() != sis_logo )
            r = walk_file_description(v, buf);
          break;
        default:
          break;
      }
    }
    if ( r == 0 )
      r = v.leave(buf, h);
  }
  if ( v.types.size != 0 )
    v.types.size--;
  // Done for a stopped walk too, and whatever was consumed, so the next field is found from the
  // length alone.
  buf.pos = end;
  return r;
}

namespace {

struct sis_extractor_t : sis_field_visitor_t {
  std::map<uint32_t, std::string> names;
  // The first data unit's increment wraps this to 0.
  uint32_t data_unit = uint32_t(-1);
  uint32_t file_counter = 0;
  uint32_t controller_base = 0;
  array_t<uint32_t> controller_stack;
  int written = 0; // members met so far, each written as soon as it is met
  ~sis_extractor_t() override { array_free(controller_stack); }
  int visit(epoc_buffer_t &buf, const sis_field_header_t &h, uint64_t end) override
  {
    if ( h.type == sis_controller )
    {
      array_push(controller_stack, controller_base);
      // The index is needed before the file descriptions are walked, so the controller's fields
      // are scanned for it first. It is added to the enclosing base: an embedded controller with
      // index 1 under base 0 gives its file 2 the key 0x10002, which is the third member of the
      // second data unit.
      sis_data_index_reader_t reader;
      uint64_t saved = buf.pos;
      walk_sequence(reader, buf, end);
      buf.pos = saved;
      controller_base += reader.value;
    }
    else if ( h.type == sis_data_unit )
    {
      data_unit++;
      file_counter = 0;
    }
    return 0;
  }
  int leave(epoc_buffer_t &, const sis_field_header_t &h) override
  {
    // Puts back the enclosing controller's base for the files that follow in it.
    if ( h.type == sis_controller && controller_stack.size != 0 )
      controller_base = controller_stack.data[--controller_stack.size];
    return 0;
  }
  bool descend(const sis_field_header_t &) override { return true; }
  int file_description(const char *name, uint32_t op, uint32_t, uint64_t, uint64_t, uint32_t index) override
  {
    if ( (op & 3) == 0 )
      return 0;
    names[(controller_base << 16) | index] = name;
    return 0;
  }
  // Members are matched by order, with file_counter restarting in each data unit. An unknown key
  // makes an empty name, which is written as "file_%d" with the running number.
  int file_data(const uint8_t *bytes, size_t count) override
  {
    // written from where the bytes lie: a packed member's buffer lasts only for this call
    write_extracted_member(names[(data_unit << 16) | file_counter].c_str(), written++, bytes, count);
    file_counter++;
    return 0;
  }
};

} // namespace

void extract_sis9(epoc_buffer_t &buf)
{
  buf.pos = 16;
  sis_extractor_t x;
  walk_sis_field(x, buf, nullptr);
}
