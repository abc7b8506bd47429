// The PlayStation handlers: executable images ("PSX"), BIOS images ("PSX BIOS"), object
// libraries ("PSX LIB") and object files ("PSX OBJ"). Little-endian throughout.
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/support.hpp"

// Recognises four kinds of file by their leading bytes and prints them. Executables and BIOS
// images need a single step, while object files and version 1 libraries share
// psx_obj_dump_records, which reads a type byte, decodes that record and repeats until record 0.
// Records carry no common length, so a decoder must consume exactly its own fields or the next
// type byte is read from the wrong place; for the same reason an unknown type ends the run. A
// version 2 library has only its directory printed, not its objects.
bool psx_probe(const input_file_t &f);
void psx_dump(const input_file_t &f);
bool psx_bios_probe(const input_file_t &f);
void psx_bios_dump(const input_file_t &f);
bool psx_lib_probe(const input_file_t &f);
void psx_lib_dump(const input_file_t &f);
bool psx_obj_probe(const input_file_t &f);
void psx_obj_dump(const input_file_t &f);
void psx_obj_dump_records(const input_file_t &f, uint64_t offset);

extern const format_handler_t psx_exe_handler, psx_bios_handler, psx_lib_handler, psx_obj_handler;
const format_handler_t psx_exe_handler = {
    "PSX", psx_probe, brief_unsupported, psx_dump, nullptr, nullptr, nullptr, nullptr,
};
const format_handler_t psx_bios_handler = {
    "PSX BIOS", psx_bios_probe, brief_unsupported, psx_bios_dump, nullptr, nullptr, nullptr, nullptr,
};
const format_handler_t psx_lib_handler = {
    "PSX LIB", psx_lib_probe, brief_unsupported, psx_lib_dump, nullptr, nullptr, nullptr, nullptr,
};
const format_handler_t psx_obj_handler = {
    "PSX OBJ", psx_obj_probe, brief_unsupported, psx_obj_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

// The dump uses the magic and the twelve words up to byte 56, but a file shorter than 76 bytes is
// not recognised.
constexpr size_t psx_exe_header_size = 76;
// Expressions nest through their binary operators; deeper ones are refused.
constexpr int psx_expr_depth_limit = 200;

const uint8_t psx_bios_start[16] = {
    0x13, 0x00, 0x08, 0x3C, 0x3F, 0x24, 0x08, 0x35, 0x80, 0x1F, 0x01, 0x3C, 0x10, 0x10, 0x28, 0xAC,
};

// Each of these opcodes is followed by two complete expressions, the left one first.
const value_name_t psx_expr_operators[] = {
    {32, "="},          {34, "<>"},
    {36, "<="},         {38, "<"},
    {40, ">="},         {42, ">"},
    {44, "+"},          {46, "-"},
    {48, "*"},          {50, "/"},
    {52, "&"},          {54, "!"},
    {56, "^"},          {58, "<<"},
    {60, ">>"},         {62, "%"},
    {64, "---"},        {66, "-revword-"},
    {68, "-check0-"},   {70, "-check1-"},
    {72, "-bitrange-"}, {74, "-arshift_chk-"},
};

// The texts are used as printf formats, so each must hold exactly one conversion for the 16-bit
// value that follows the opcode.
const value_name_t psx_expr_operands[] = {
    {2, "symbol(%04X)"},
    {4, "segbase(%04X)"},
    {12, "segstart(%04X)"},
    {22, "segend(%04X)"},
};

// The order is the file layout: line i prints the word at 8 + 4 * i, so "Stack size", with i = 11,
// comes from byte 52.
const char *const psx_exe_lines[] = {
    "Text offset   : %08X\n", "Data offset   : %08X\n", "Entry point   : %08X\n", "Global pointer: %08X\n",
    "Text address  : %08X\n", "Text size     : %08X\n", "Data address  : %08X\n", "Data size     : %08X\n",
    "BSS address   : %08X\n", "BSS size      : %08X\n", "Stack address : %08X\n", "Stack size    : %08X\n",
};

// The object records of plain fields: a label, up to three little-endian fields of 1, 2 or 4
// bytes in file order and, where named, a name after them.
struct psx_field_t {
  // In bytes; 0 ends the list, which is what the fields left out of an initializer hold.
  uint8_t width;
  const char *name;
};

struct psx_plain_record_t {
  // The record's type byte, by which the table is searched.
  uint32_t value;
  const char *label;
  psx_field_t fields[3];
  bool named;
};

constexpr psx_plain_record_t psx_plain_records[] = {
    {6, "seguse", {{2, "secnum"}}, false},
    {8, "bss", {{4, "nbytes"}}, false},
    {12, "pubdef", {{2, "index"}, {2, "secnum"}, {4, "offset"}}, true},
    {14, "extdef", {{2, "index"}}, true},
    {16, "segdef", {{2, "secnum"}, {2, "group"}, {1, "align"}}, true},
    {18, "locdef", {{2, "secnum"}, {4, "offset"}}, true},
    {28, "file", {{2, "index"}}, true},
    {46, "procsr", {{1, "type"}}, false},
    {48, "comdef", {{2, "index"}, {2, "secnum"}, {4, "nbytes"}}, true},
};
// The lookup by record type needs ascending values; an entry added out of order stops the build
// here.
static_assert(table_sorted_by_value(psx_plain_records));

// "SCE EXE" has seven characters, so its eighth compared byte is the literal's NUL, which the file
// must have too.
bool psx_is_exe_magic(const uint8_t *h) { return memcmp(h, "PS-X EXE", 8) == 0 || memcmp(h, "SCE EXE", 8) == 0; }

uint8_t psx_u8(const input_file_t &f)
{
  uint8_t b;
  read_exact(f, &b, 1);
  return b;
}


// A width other than 1 or 2 reads four bytes, so the tables may name no other size than 1, 2 and
// 4.
uint32_t psx_read_field(const input_file_t &f, uint8_t width)
{
  return width == 1 ? psx_u8(f) : width == 2 ? read_u16(f, false) : read_u32(f, false);
}

// The position relative to start, FFFFFFFF when the stream cannot tell.
uint32_t psx_position(const input_file_t &f, uint64_t start)
{
  int64_t pos = linput_tell(f.li);
  if ( pos < 0 || uint64_t(pos) < start )
    return 0xFFFFFFFF;
  // With start 0x200, stream position 0x210 is shown as 00000010.
  return uint32_t(uint64_t(pos) - start);
}

// Shows up to 256 bytes from behind the type byte, or behind the fields already read, and ends the
// run. A failed read counts as no bytes.
[[noreturn]] void psx_unknown_record(const input_file_t &f)
{
  uint8_t buf[256];
  ssize_t got = linput_read(f.li, buf, sizeof(buf));
  show_hex(buf, got > 0 ? size_t(got) : 0, "UNKNOWN RECORD TYPE\n");
  fatal_text(nullptr);
}

} // namespace

// A length byte and that many characters; false for length 0 (no name). A name whose first
// character is NUL shows as "*".
bool psx_read_name(const input_file_t &f, char *buf)
{
  // The length goes up to 255 and a NUL is added, so buf must have room for 256 characters.
  uint8_t len = psx_u8(f);
  buf[0] = '\0';
  // The buffer already holds an empty string, so callers that ignore the result can still print
  // it.
  if ( len == 0 )
    return false;
  read_exact(f, buf, len);
  buf[len] = '\0';
  if ( buf[0] == '\0' )
  {
    buf[0] = '*';
    buf[1] = '\0';
  }
  return true;
}

// Prints one prefix-form expression whose opcode has been read; false when it holds an
// opcode of no meaning.
bool psx_print_reloc_expr_op(const input_file_t &f, uint8_t op, int depth)
{
  // A leaf: a 32-bit constant without an opcode name. Together with the 16-bit operands below it
  // ends the recursion.
  if ( op == 0 )
  {
    print_stdout("%08X", read_u32(f, false));
    return true;
  }
  const char *operand = find_value_name(psx_expr_operands, op, nullptr);
  if ( operand != nullptr )
  {
    print_stdout(operand, read_u16(f, false));
    return true;
  }
  const char *oper = find_value_name(psx_expr_operators, op, nullptr);
  // An operator at depth 200 is refused with the same message as an unknown opcode, which bounds
  // the recursion on long operator chains.
  if ( oper == nullptr || depth >= psx_expr_depth_limit )
  {
    print_stdout("UNKNOWN RELOC TYPE %2X!!!", op);
    return false;
  }
  // The bytes 2C 00 10 00 00 00 02 05 00 are "+" (44), the constant 0x10 and symbol 5, and print
  // as 00000010+symbol(0005). The left side is printed while it is read, so a failure further on
  // leaves the part before it in the output.
  if ( !psx_print_reloc_expr_op(f, psx_u8(f), depth + 1) )
    return false;
  print_stdout("%s", oper);
  return psx_print_reloc_expr_op(f, psx_u8(f), depth + 1);
}

// Reads one record of psx_plain_records whole, then prints its line.
void psx_print_plain_record(const input_file_t &f, const psx_plain_record_t &rec)
{
  uint32_t values[3] = {0, 0, 0};
  for ( size_t i = 0; i < 3 && rec.fields[i].width != 0; i++ )
    values[i] = psx_read_field(f, rec.fields[i].width);
  // Sized for the longest name psx_read_name can store, 255 characters and the NUL.
  char name[256];
  if ( rec.named )
    psx_read_name(f, name);
  print_stdout("%-6s", rec.label);
  // Two hex digits per byte: a 2-byte secnum of 3 prints as 0003, a 4-byte offset as eight digits.
  for ( size_t i = 0; i < 3 && rec.fields[i].width != 0; i++ )
    print_stdout(" %s=%0*X", rec.fields[i].name, int(2 * rec.fields[i].width), values[i]);
  if ( rec.named )
    print_stdout(" name=%s", printable(name).c_str());
  print_stdout("\n");
}

// For a caller that has not read the opcode yet. The fixup record already holds it in f1 and
// enters at psx_print_reloc_expr_op.
bool psx_print_reloc_expr(const input_file_t &f) { return psx_print_reloc_expr_op(f, psx_u8(f), 0); }

bool psx_probe(const input_file_t &f)
{
  uint8_t h[psx_exe_header_size];
  // The whole header is required although only its first 8 bytes decide.
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  return psx_is_exe_magic(h);
}

void psx_dump(const input_file_t &f)
{
  uint8_t h[psx_exe_header_size];
  seek_in_object(f, 0);
  read_exact(f, h, sizeof(h));
  print_stdout("PSX Sony playstation image file\n\n");
  print_stdout("Image type    : %-8s\n", printable_field(h, 8).c_str());
  for ( size_t i = 0; i < sizeof(psx_exe_lines) / sizeof(psx_exe_lines[0]); i++ )
    print_stdout(psx_exe_lines[i], load_le32(h + 8 + 4 * i));
}

bool psx_bios_probe(const input_file_t &f)
{
  uint8_t h[16];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  return memcmp(h, psx_bios_start, sizeof(h)) == 0;
}

void psx_bios_dump(const input_file_t &) { print_stdout("Sony Playstation BIOS file\n\n"); }

bool psx_lib_probe(const input_file_t &f)
{
  uint8_t h[4];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  // The fourth byte is the format version, which later selects the layout psx_lib_dump walks.
  return memcmp(h, "LIB", 3) == 0 && (h[3] == 1 || h[3] == 2);
}

// The object at offset of the input's object starts with "LNK" and version 2.
bool psx_check_lnk(const input_file_t &f, uint64_t offset)
{
  uint8_t h[4];
  // Success leaves the stream behind the four bytes, at the first record, where
  // psx_obj_dump_records goes on reading.
  if ( !seek_in_object(f, offset) || linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  return memcmp(h, "LNK", 3) == 0 && h[3] == 2;
}

bool psx_obj_probe(const input_file_t &f) { return psx_check_lnk(f, 0); }

void psx_obj_dump(const input_file_t &f)
{
  print_stdout("Sony Playstation object file\n\n");
  psx_obj_dump_records(f, 0);
}

void psx_obj_dump_records(const input_file_t &f, uint64_t offset)
{
  if ( !psx_check_lnk(f, offset) )
  {
    fatal_text("Not an object file!\n");
  }
  // Positions are counted from the "LNK" header, so the first record is shown at 00000004, also
  // for an object inside a library.
  uint64_t start = f.base + offset;
  char name[256];
  for ( ;; )
  {
    uint32_t pos = psx_position(f, start);
    uint8_t type = psx_u8(f);
    print_stdout("%08X %2d ", pos, type);
    // The table takes the records made of plain fields; the switch below has those with data, an
    // expression or a layout of their own.
    if ( const psx_plain_record_t *rec = find_sorted_entry(psx_plain_records, std::size(psx_plain_records), type) )
    {
      psx_print_plain_record(f, *rec);
      continue;
    }
    switch ( type )
    {
      // Record 0 is the normal way out of the loop; the other exits end the run.
      case 0:
        print_stdout("modend\n");
        return;
      case 2: {
        uint16_t size = read_u16(f, false);
        // The buffer is owned, so a short read that ends the run frees it on the way out.
        bytevec_t code;
        array_scope_t<uint8_t> guard(code);
        // Gives show_hex a valid address when the record has no bytes.
        uint8_t empty = 0;
        read_block(f, code, size);
        show_hex(size != 0 ? code.data : &empty, size, "text size=%04X\n", size);
      }
      break;
      case 10: {
        uint8_t ftype = psx_u8(f);
        uint16_t off = read_u16(f, false);
        uint8_t f1 = psx_u8(f);
        bool known = ftype == 16 || ftype == 26 || ftype == 30 || ftype == 74 || ftype == 82 || ftype == 84;
        // f1 is the first opcode of the expression. A fixup that is a lone constant (opcode 0) is
        // refused, though constants may stand deeper inside.
        if ( !known || f1 == 0 )
          psx_unknown_record(f);
        print_stdout("fixup type=%2d off=%04X f1=%02X ", ftype, off, f1);
        if ( !psx_print_reloc_expr_op(f, f1, 0) )
          fatal_text(nullptr);
        print_stdout("\n");
      }
      break;
      case 60:
        print_stdout("end SLD info at offset %04X\n", read_u16(f, false));
        break;
      case 74: {
        // Each field is read in its own statement: the order in which call arguments are evaluated
        // is not fixed, and the name, last in the file, is printed first.
        uint16_t sec = read_u16(f, false);
        uint32_t off = read_u32(f, false);
        uint16_t file = read_u16(f, false);
        uint32_t line = read_u32(f, false);
        uint16_t frreg = read_u16(f, false);
        uint32_t frsize = read_u32(f, false);
        uint16_t retreg = read_u16(f, false);
        uint32_t mask = read_u32(f, false);
        uint32_t maskoff = read_u32(f, false);
        psx_read_name(f, name);
        print_stdout(
            "proc   name=%-16s secnum=%04X offset=%08X file=%04X line=%d frreg=%d frsize=%2u retpcrg=%d mask=%08X maskoff=%d\n",
            printable(name).c_str(), sec, off, file, int(line), frreg, frsize, retreg, mask, int(maskoff));
      }
      break;
      case 76: {
        uint16_t sec = read_u16(f, false);
        uint32_t off = read_u32(f, false);
        uint32_t line = read_u32(f, false);
        // The gap stands where a proc line has its name, so the columns of both lines match.
        print_stdout("endp                         secnum=%04X offset=%08X       end line=%d\n", sec, off, int(line));
      }
      break;
      default:
        psx_unknown_record(f);
    }
  }
}

void psx_lib_dump(const input_file_t &f)
{
  print_stdout("Sony Playstation library of object files\n\n");
  uint8_t h[4];
  seek_in_object(f, 0);
  // Leaves the stream at byte 4, where version 2 has the position and size of its directory.
  read_exact(f, h, sizeof(h));
  print_stdout("Format version: %d\n", h[3]);
  uint64_t object_size = f.size;
  char name[256];
  if ( h[3] == 1 )
  {
    print_stdout(" Offset    Name     Size      Exported names\n-------- -------- -------- ------------------------\n");
    // Each module header names the size that leads to the next one; a size of 0 could not
    // move on, so the walk stops there.
    for ( int pass = 0; pass < 2; pass++ )
    {
      // Modules start right behind the 4-byte header. The first pass prints the table of names,
      // the second walks the same chain and dumps the objects, so the table is out before an
      // unknown record can end the run.
      uint64_t mod = 4;
      while ( mod < object_size )
      {
        uint8_t mh[20];
        // Reading names or object records moves the stream, so each round seeks to its module
        // anew.
        seek_in_object(f, mod);
        read_exact(f, mh, sizeof(mh));
        // Both values count from the module's own header: a module at 4 with size 0x120 puts the
        // next one at 0x124.
        uint32_t obj_off = load_le32(mh + 12);
        uint32_t mod_size = load_le32(mh + 16);
        if ( pass == 0 )
        {
          print_stdout("%08X %-8s %08X ", uint32_t(mod), printable_field(mh, 8).c_str(), mod_size);
          // The exported names follow the 20-byte header directly and end with a zero length byte.
          while ( psx_read_name(f, name) )
            print_stdout(" %s", printable(name).c_str());
          print_stdout("\n");
        }
        else
        {
          print_stdout("\n------------------------------------------------\nModule: %-8s  Size: %08X\n\n",
                       printable_field(mh, 8).c_str(), mod_size);
          psx_obj_dump_records(f, mod + obj_off);
        }
        if ( mod_size == 0 )
          break;
        mod += mod_size;
      }
    }
    return;
  }
  if ( h[3] == 2 )
  {
    uint32_t dir_off = read_u32(f, false);
    uint32_t dir_size = read_u32(f, false);
    seek_in_object(f, dir_off);
    print_stdout(
        " Offset    Name       Size      Exported names\n-------- ---------- -------- ------------------------\n");
    // Widened before adding, so the sum of two 32-bit values cannot wrap. The end is relative to
    // the object, which is why f.base is taken off the position below.
    uint64_t dir_end = uint64_t(dir_off) + dir_size;
    for ( ;; )
    {
      int64_t pos = linput_tell(f.li);
      if ( pos < 0 || uint64_t(pos) - f.base >= dir_end )
        break;
      // An entry is two words, four skipped bytes, a name and one more byte, then its exports.
      // Nothing gives the entry's length, so the next entry is found only by reading this one to
      // its end.
      uint32_t obj_off = read_u32(f, false);
      uint32_t obj_size = read_u32(f, false);
      uint8_t skip[4];
      read_exact(f, skip, sizeof(skip));
      if ( !psx_read_name(f, name) )
      {
        print_stdout("%08X %-10s %08X", obj_off, "<error!>", obj_size);
        psx_u8(f);
        print_stdout("\n");
        return;
      }
      print_stdout("%08X %-10s %08X", obj_off, printable(name).c_str(), obj_size);
      psx_u8(f);
      bool verbose = (f.flags & input_flag_verbose) != 0;
      for ( ;; )
      {
        // An export is a nonzero flag byte, a 16-bit value, a name and one closing byte; a zero
        // flag ends the list. The value is read in either mode but shown only when verbose.
        uint8_t flag = psx_u8(f);
        if ( flag == 0 )
          break;
        uint16_t value = read_u16(f, false);
        bool named = psx_read_name(f, name);
        const char *shown = named ? name : "<error!>";
        if ( verbose )
          print_stdout(" %s[%04X]", printable(shown).c_str(), value);
        else
          print_stdout(" %s", printable(shown).c_str());
        // The position of what follows a missing name is unknown, so the listing stops here.
        if ( !named )
        {
          print_stdout("\n");
          return;
        }
        psx_u8(f);
      }
      print_stdout("\n");
    }
    return;
  }
  print_stdout("Unhandled format version %d!\n", h[3]);
}
