// SIS version 9 packages printed as an indented tree of their fields.
#include <cstring>
#include "epoc_dump.hpp"
#include "sis9.hpp"
#include "support/printable.hpp"

namespace {

// Nesting across fields, inflated data and embedded packages together.
size_t print_depth = 0;

// One more level of nesting; past the limit the package is corrupt.
struct depth_guard_t : nesting_scope_t<size_t> {
  depth_guard_t() : nesting_scope_t(enter()) {}
  // Runs as the argument of the base constructor, so the limit is tested before the level is
  // taken; when it throws, there is no level to give back.
  static size_t &enter()
  {
    if ( print_depth >= sis_max_depth )
      throw_loader_failure("Corrupted file");
    return print_depth;
  }
};

uint32_t print_sis_field(epoc_buffer_t &buf, int d, const char *name, const sis_field_header_t *given);

// Works on its own copy, so printing a package found inside another leaves the outer buffer's
// position alone. The depth count is not restarted for it, which bounds packages nested in
// packages. Bytes that fail either test are shown as hex under title.
void dump_embedded_sis(const uint8_t *bytes, size_t count, const char *title)
{
  epoc_buffer_t inner;
  inner.assign(bytes, count);
  if ( count >= 156 && is_epoc_file(inner) )
  {
    print_stdout("\n\nSIS MODULE: ");
    epoc_dump_memory(inner, false);
  }
  else
    show_hex(bytes, count, "%s\n", title);
}

// The bytes from the position to end (both within the buffer).
void dump_raw_to_end(const epoc_buffer_t &buf, uint64_t count, uint64_t end, const char *title)
{
  // Both ends are held to the buffer before subtracting, so a position past the end gives 0 bytes:
  // at size 100, position 90, end 120 and count 50, n is 10.
  uint64_t from = buf.pos < buf.size() ? buf.pos : buf.size();
  uint64_t stop = end < buf.size() ? end : buf.size();
  uint64_t n = stop > from ? stop - from : 0;
  if ( count < n )
    n = count;
  dump_embedded_sis(buf.here(), size_t(n), title);
}

// Fields from the position up to limit, each at depth d with no name.
void print_sequence(epoc_buffer_t &buf, int d, uint64_t limit)
{
  while ( buf.pos < limit )
  {
    // limit may lie far past the buffer, since print_compressed adds a size from the file to the
    // position; once no bytes are left the reads stop moving and the check below ends the loop. A
    // zero type word still moves the position by 4, so the loop steps over it.
    uint64_t before = buf.pos;
    print_sis_field(buf, d, nullptr, nullptr);
    if ( buf.pos <= before )
      break;
  }
}

// The data opens with a 4-byte algorithm and an 8-byte unpacked size, which is why raw is the
// length less 12 (20 leaves 8). With block set the content is printed as child fields; without it,
// as under a FileData field, it is one run of bytes or an embedded package.
void print_compressed(epoc_buffer_t &buf, int d, bool block, const sis_field_header_t &h, uint64_t end)
{
  uint32_t algorithm = epoc_try_u32(buf);
  uint64_t s = epoc_try_u64(buf);
  print_stdout("uncompressed_size=%llx algorithm=", (unsigned long long)s);
  uint64_t raw = h.length >= 12 ? h.length - 12 : 0;
  if ( algorithm == 0 )
  {
    print_stdout("none");
    if ( !block )
      dump_raw_to_end(buf, s, end, "");
    else
    {
      print_stdout("\n");
      uint64_t limit = s > UINT64_MAX - buf.pos ? UINT64_MAX : buf.pos + s;
      print_sequence(buf, d + 1, limit);
    }
    return;
  }
  if ( algorithm == 1 )
  {
    print_stdout("deflate");
    // A failed inflate may already have moved the position, so the raw bytes are dumped from the
    // saved one.
    uint64_t data_pos = buf.pos;
    epoc_buffer_t inner;
    if ( !sis_inflate(buf, s, inner) )
    {
      print_stdout(" [uncompression failed!]\n");
      buf.pos = data_pos;
      dump_raw_to_end(buf, raw, end, "");
      if ( block )
        print_stdout("\n");
      return;
    }
    if ( !block )
      dump_embedded_sis(inner.data(), inner.size(), "");
    else
    {
      print_stdout("\n");
      print_sequence(inner, d + 1, inner.size());
    }
    return;
  }
  char title[64];
  format_bounded(title, sizeof(title), "unknown method(%d)", int(algorithm));
  dump_raw_to_end(buf, raw, end, title);
  if ( block )
    print_stdout("\n");
}

const char *const install_types[] = {
    "SA(Installation)", "SP(Augmentation)", "PU(PartialUpgrade)", "PA(PreInstalledApp)", "PP(PreInstalledPatch)",
};

// These two bytes have no field header of their own, so print_sis_field calls this right after the
// DateTime child of an Info field. The lines imitate a child field of length 1 at depth d + 1,
// hence d - 24 for the width.
void print_install_lines(epoc_buffer_t &buf, int d)
{
  print_stdout("%*c%*s %08X ", d + 1, ' ', d - 24, "Install type", 1);
  bool there;
  uint8_t type = epoc_try_u8(buf, &there);
  if ( !there || type < 5 )
    print_stdout("%s\n", install_types[there ? type : 0]);
  else
    print_stdout("? %d\n", int(type));
  print_stdout("%*c%*s %08X ", d + 1, ' ', d - 24, "Install flags", 1);
  uint8_t flags = epoc_try_u8(buf);
  print_stdout("%02X", flags);
  if ( (flags & 1) != 0 )
    print_stdout(" ShutdownApps");
  print_stdout("\n");
}

const value_name_t operator_names[] = {
    {1, "=="},        {2, "!="},        {3, ">"},           {4, "<"},
    {5, ">="},        {6, "<="},        {7, "&&"},          {8, "||"},
    {9, "!"},         {10, "EXISTS"},   {11, "APPPROP"},    {12, "PACKAGE"},
    {13, "isString"}, {14, "isOption"}, {15, "isVariable"}, {16, "is_numopber"},
};

// The operator decides which operand fields follow, and they must be read in this order: 1 to 8,
// 11 and 12 take Left and Right, 10 and 13 only StrValue, 14 to 16 only the number, and the rest,
// 9 included, only Right.
void print_expression(epoc_buffer_t &buf, int d, bool block)
{
  bool there;
  uint32_t op = epoc_try_u32(buf, &there);
  if ( !there )
  {
    print_stdout("? 0");
    if ( block )
      print_stdout("\n");
    print_sis_field(buf, d + 1, "Right", nullptr);
    return;
  }
  // Read whatever the operator is, though only 14 to 16 print it, because the operand fields start
  // after it.
  uint32_t value = epoc_try_u32(buf);
  if ( const char *name = find_value_name(operator_names, op) )
    print_stdout("%s", name);
  else
    print_stdout("? %d", int(op));
  if ( op >= 14 && op <= 16 )
    print_stdout(" val=0x%08X", value);
  if ( block )
    print_stdout("\n");
  if ( op == 10 || op == 13 )
    print_sis_field(buf, d + 1, "StrValue", nullptr);
  if ( (op >= 1 && op <= 8) || op == 11 || op == 12 )
    print_sis_field(buf, d + 1, "Left", nullptr);
  if ( op != 10 && op != 13 && op != 14 && op != 15 && op != 16 )
    print_sis_field(buf, d + 1, "Right", nullptr);
}

void print_file_description(epoc_buffer_t &buf, int d)
{
  print_sis_field(buf, d + 1, "Target", nullptr);
  print_sis_field(buf, d + 1, "MimeType", nullptr);
  // The capabilities field is optional: the returned type tells whether this was it, in which case
  // one more field comes before the plain numbers.
  if ( print_sis_field(buf, d + 1, nullptr, nullptr) == sis_capabilities )
    print_sis_field(buf, d + 1, nullptr, nullptr);
  uint32_t op = epoc_try_u32(buf);
  uint32_t options = epoc_try_u32(buf);
  uint64_t length = epoc_try_u64(buf);
  uint64_t ulength = epoc_try_u64(buf);
  uint32_t index = epoc_try_u32(buf);
  print_stdout("\t\t\t  Fileop:");
  static const value_name_t op_names[] = {{0x1, " install"}, {0x2, " run"}, {0x4, " display"}, {0x8, " remove"}};
  print_flag_names(op_names, op);
  if ( (options & 0x8000) != 0 )
    print_stdout(" verify_on_restore");
  print_stdout(" Len=%llx Ulen=%llx IDX=%d", (unsigned long long)length, (unsigned long long)ulength, int(index));
}

// Types whose data is just a run of child fields. Types with a case of their own in
// print_sis_field never get here; a type in neither place gets its header line and its data is
// skipped.
bool is_container(uint32_t type)
{
  switch ( type )
  {
    case 12:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
    case 21:
    case 22:
    case 23:
    case 26:
    case 27:
    case 28:
    case 30:
    case 31:
    case 36:
    case 39:
      return true;
    default:
      return false;
  }
}

// Fields nest up to sis_max_depth deep, each level one column further in; past this depth the
// lines keep its indent, so that a file of nested headers does not print a line as long as the
// nesting for each of them.
constexpr int max_indent = 64;

// Takes a header, prints a label chosen by name, prints the data by type, and finally puts the
// position at the field's end whatever the case consumed, so a short or odd field cannot displace
// its siblings. The returned type lets callers react to the child just printed; 0 means there was
// no field. given serves array elements, whose type is stored once for the whole array.
uint32_t print_sis_field(epoc_buffer_t &buf, int d, const char *name, const sis_field_header_t *given)
{
  depth_guard_t guard;
  if ( d > max_indent )
    d = max_indent;
  sis_field_header_t h;
  if ( !sis_take_field_header(buf, given, h) )
    return 0;
  char unknown[32];
  if ( name == nullptr )
  {
    name = sis_field_type_name(h.type);
    if ( name == nullptr )
    {
      format_bounded(unknown, sizeof(unknown), "? %d", int(h.type));
      name = unknown;
    }
  }
  // A null name was replaced above. A name starting with '#' prints only its rest, so "# " is a
  // separating space, and an empty one prints nothing; both keep the value on the caller's line.
  // Any other name sets block, and the field gets its own line.
  bool block = false;
  if ( name[0] == '#' )
    print_stdout("%s", name + 1);
  else if ( name[0] != '\0' )
  {
    block = true;
    if ( d > 0 )
      print_stdout("%*c", d, ' ');
    // The negative width left-justifies the name in 25 - d columns, so indent and a short name
    // fill 25 together: at d = 3, 3 and 22.
    print_stdout("%*s %08llX ", d - 25, name, (unsigned long long)h.length);
  }
  uint64_t end = sis_field_end(buf, buf.pos, h.length);
  uint64_t clamped = end > buf.pos ? end - buf.pos : 0;
  const uint8_t *field = buf.here(); // clamped bytes lie there
  switch ( h.type )
  {
    case 0:
      break;
    case 1: {
      uint64_t units = clamped / 2;
      str_t s;
      array_scope_t<char> gs(s);
      sis_utf16_text(s, field, units);
      print_stdout("\"%s\"", printable(str_cstr(s)).c_str());
      break;
    }
    case 2: {
      if ( block )
        print_stdout("\n");
      // The element type is stored once and each element has only a length, so a header is made up
      // for it. Each pass consumes a length word or stops, so no progress check is needed.
      sis_field_header_t element = {epoc_try_u32(buf), 0};
      bool first = true;
      while ( buf.pos < end )
      {
        sis_align(buf);
        bool read;
        element.length = sis_read_length(buf, &read);
        if ( !read )
          break;
        print_sis_field(buf, d + 1, block ? nullptr : first ? "" : "# ", &element);
        first = false;
      }
      buf.pos = end;
      return h.type;
    }
    case 3:
      print_compressed(buf, d, block, h, end);
      break;
    case 4: {
      uint32_t a = epoc_try_u32(buf), b = epoc_try_u32(buf), c = epoc_try_u32(buf);
      print_stdout("%d.%d.%d", int(a), int(b), int(c));
      break;
    }
    case 5:
    case 15:
    case 16:
    case 32:
    case 33:
    case 38: {
      bool first = true;
      while ( buf.pos < end )
      {
        uint64_t before = buf.pos;
        if ( !first )
          print_stdout(" ");
        print_sis_field(buf, d + 1, "", nullptr);
        first = false;
        if ( buf.pos <= before )
          break;
      }
      break;
    }
    case 6: {
      // Months are stored from 0: the bytes E4 07 01 0F print as 2020-02-15.
      uint16_t year = epoc_try_u16(buf);
      uint8_t month = epoc_try_u8(buf), day = epoc_try_u8(buf);
      print_stdout("%04d-%02d-%02d", int(year), int(month) + 1, int(day));
      break;
    }
    case 7: {
      uint8_t a = epoc_try_u8(buf), b = epoc_try_u8(buf), c = epoc_try_u8(buf);
      print_stdout("%02d:%02d:%02d", int(a), int(b), int(c));
      break;
    }
    case 8:
      print_sis_field(buf, d + 1, "", nullptr);
      print_sis_field(buf, d + 1, "# ", nullptr);
      break;
    case 9:
    case 40:
      print_stdout("%08X", epoc_try_u32(buf));
      break;
    case 10:
    case 37:
      if ( !block )
      {
        for ( uint64_t i = 0; i < clamped; i++ )
          print_stdout("%02X", field[i]);
      }
      else
      {
        show_hex(field, size_t(clamped), "\n");
        print_stdout("\n");
      }
      buf.pos = end;
      return h.type;
    case 11: {
      uint32_t code = epoc_try_u32(buf);
      const char *lang = sis_language_name(code & 0xFFFF);
      if ( lang != nullptr )
        print_stdout("%s", lang);
      else
        print_stdout("?(%d)", int(code));
      break;
    }
    case 20: {
      uint32_t a = epoc_try_u32(buf), b = epoc_try_u32(buf);
      print_stdout("(0x%X,0x%X)", a, b);
      break;
    }
    case sis_file_description:
      if ( block )
        print_stdout("\n");
      print_file_description(buf, d);
      break;
    case 25: {
      bool there;
      uint32_t alg = epoc_try_u32(buf, &there);
      if ( !there || alg != 1 )
        print_stdout("alg?(%d) ", int(alg));
      print_sis_field(buf, d + 1, "", nullptr);
      break;
    }
    case sis_expression:
      print_expression(buf, d, block);
      // The expression has ended its own lines, so this returns before the newline below.
      buf.pos = end;
      return h.type;
    case 34:
    case 35:
      print_stdout("%04X", epoc_try_u16(buf));
      break;
    case sis_capabilities:
      for ( uint64_t i = 0; i < clamped; i++ )
      {
        uint8_t byte = field[i];
        // Lowest bit first: 0x05 prints as 10100000.
        for ( int bit = 0; bit < 8; bit++ )
          print_stdout((byte >> bit & 1) != 0 ? "1" : "0");
      }
      break;
    default:
      if ( is_container(h.type) )
      {
        if ( block )
          print_stdout("\n");
        while ( buf.pos < end )
        {
          uint64_t before = buf.pos;
          uint32_t child = print_sis_field(buf, d + 1, nullptr, nullptr);
          if ( child == 8 && h.type == sis_info )
            print_install_lines(buf, d);
          if ( buf.pos <= before )
            break;
        }
        buf.pos = end;
        return h.type;
      }
      break;
  }
  if ( block )
    print_stdout("\n");
  buf.pos = end;
  return h.type;
}

} // namespace

void dump_sis9(epoc_buffer_t &buf)
{
  uint32_t uid1 = 0, uid2 = 0, uid3 = 0, check = 0;
  epoc_peek_u32(buf, 0, &uid1);
  epoc_peek_u32(buf, 4, &uid2);
  epoc_peek_u32(buf, 8, &uid3);
  epoc_peek_u32(buf, 12, &check);
  print_stdout("EPOC SIS v9.x Format\n\n");
  print_stdout("uid1 (application): %08X\n", uid1);
  print_stdout("uid2              : %08X\n", uid2);
  print_stdout("uid3              : %08X\n", uid3);
  print_stdout("checksum          : %08X\n\n", check);
  // The four header words take 16 bytes; what is printed after them is one outermost field with
  // its children.
  buf.pos = 16;
  print_sis_field(buf, 0, nullptr, nullptr);
}
