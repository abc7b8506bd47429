// The load-command listing: every command field by field, with its size rule and the
// offsets checked against the size of the image.
#include "macho_dump.hpp"
#include <bit>
#include <cstddef>
#include <span>
#include "support/fixed_text.hpp"
#include "support/format.hpp"
#include "support/name_table.hpp"
#include "support/record_print.hpp"

namespace {

// Ends a line left open after the command size, so the text before it must not carry a newline of
// its own.
void verdict(bool ok) { print_stdout(ok ? "\n" : " Incorrect size\n"); }

// The text of an lc_str inside the command, cut at the end of the command.
std::string lc_string(const uint8_t *raw, const uint8_t *end, uint32_t offset)
{
  // The caller must have checked that offset lies before end. Otherwise the subtraction in the
  // next statement wraps to a huge size_t and strnlen reads far outside the command. A string that
  // lacks its terminating NUL ends at the last byte of the command.
  const char *p = reinterpret_cast<const char *>(raw + offset);
  return std::string(p, strnlen(p, size_t(end - raw) - offset));
}

// "<label> %s (offset %u)\n" or "<label> ?(bad offset %u)\n".
void print_name(const char *label, const uint8_t *raw, const uint8_t *end, uint32_t cmdsize, uint32_t offset)
{
  // Both bounds are needed: cmdsize is what the command claims about itself, end - raw is what is
  // really at hand, and either can be the smaller. An offset equal to one of them is already bad,
  // so lc_string has at least one byte to look at. With cmdsize 24, offset 23 is accepted and 24
  // is reported.
  if ( offset < cmdsize && offset < uint64_t(end - raw) )
    print_stdout("%s %s (offset %u)\n", label, printable(lc_string(raw, end, offset)).c_str(), offset);
  else
    print_stdout("%s ?(bad offset %u)\n", label, offset);
}

// Ordered by numeric value for the lookup in print_cmd_name. The commands that carry the
// 0x80000000 "required by dyld" bit come last, which is why the weak one (0x80000018) stands after
// the lazy one (0x20).
constexpr value_name_t dylib_headings[] = {
    {LC_LOAD_DYLIB, "LC_LOAD_DYLIB"},           {LC_ID_DYLIB, "LC_ID_DYLIB"},
    {LC_LAZY_LOAD_DYLIB, "LC_LAZY_LOAD_DYLIB"}, {LC_LOAD_WEAK_DYLIB, "LC_LOAD_WEAK_DYLIB"},
    {LC_REEXPORT_DYLIB, "LC_REEXPORT_DYLIB"},   {LC_LOAD_UPWARD_DYLIB, "LC_LOAD_UPWARD_DYLIB"},
};
static_assert(table_sorted_by_value(dylib_headings));
// Order is by value here too, so the two dyld commands with the high bit set close the table. A
// new entry has to go to its numeric place or the static_assert stops the build.
constexpr value_name_t linkedit_headings[] = {
    {LC_CODE_SIGNATURE, "LC_CODE_SIGNATURE"},           {LC_SEGMENT_SPLIT_INFO, "LC_SEGMENT_SPLIT_INFO"},
    {LC_FUNCTION_STARTS, "LC_FUNCTION_STARTS"},         {LC_DATA_IN_CODE, "LC_DATA_IN_CODE"},
    {LC_DYLIB_CODE_SIGN_DRS, "LC_DYLIB_CODE_SIGN_DRS"}, {LC_DYLD_EXPORTS_TRIE, "LC_DYLD_EXPORTS_TRIE"},
    {LC_DYLD_CHAINED_FIXUPS, "LC_DYLD_CHAINED_FIXUPS"},
};
static_assert(table_sorted_by_value(linkedit_headings));
constexpr value_name_t version_min_headings[] = {
    {LC_VERSION_MIN_MACOSX, "LC_VERSION_MIN_MACOSX"},
    {LC_VERSION_MIN_IPHONEOS, "LC_VERSION_MIN_IPHONEOS"},
    {LC_VERSION_MIN_WATCHOS, "LC_VERSION_MIN_WATCHOS"},
};
static_assert(table_sorted_by_value(version_min_headings));
// A platform number that is absent here is still listed by visit_build_version, with "<unknown>"
// in place of the name.
constexpr value_name_t platforms[] = {
    {1, "PLATFORM_MACOS"}, {2, "PLATFORM_IOS"}, {3, "PLATFORM_TVOS"}, {4, "PLATFORM_WATCHOS"}, {5, "PLATFORM_BRIDGEOS"},
};
static_assert(table_sorted_by_value(platforms));
constexpr value_name_t tools[] = {{1, "TOOL_CLANG"}, {2, "TOOL_SWIFT"}, {3, "TOOL_LD"}};
static_assert(table_sorted_by_value(tools));

// Indexed directly by the section type, the low byte of the section flags, so the position of a
// string is its meaning: entry 8 is the symbol stubs. Entries can only be appended, and none may
// be left out. Each string ends its own output line. The table covers types 0 to 21; section_tail
// prints a larger type as a hex number.
const char *const section_types[] = {
    " S_REGULAR\n",
    " S_ZEROFILL\n",
    " S_CSTRING_LITERALS\n",
    " S_4BYTE_LITERALS\n",
    " S_8BYTE_LITERALS\n",
    " S_LITERAL_POINTERS\n",
    " S_NON_LAZY_SYMBOL_POINTERS\n",
    " S_LAZY_SYMBOL_POINTERS\n",
    " S_SYMBOL_STUBS\n",
    " S_MOD_INIT_FUNC_POINTERS\n",
    " S_MOD_TERM_FUNC_POINTERS\n",
    " S_COALESCED\n",
    " S_GB_ZEROFILL\n",
    " S_INTERPOSING\n",
    " S_16BYTE_LITERALS\n",
    " S_DTRACE_DOF\n",
    " S_LAZY_DYLIB_SYMBOL_POINTERS\n",
    " S_THREAD_LOCAL_REGULAR\n",
    " S_THREAD_LOCAL_ZEROFILL\n",
    " S_THREAD_LOCAL_VARIABLES\n",
    " S_THREAD_LOCAL_VARIABLE_POINTERS\n",
    " S_THREAD_LOCAL_INIT_FUNCTION_POINTERS\n",
};
// Masks for print_flag_names, not keys for a lookup by value, so this table has no sort check and
// runs from the high bit downwards. No entry touches the low byte, which holds the section type.
constexpr value_name_t section_attributes[] = {
    {0x80000000, " PURE_INSTRUCTIONS"},
    {0x40000000, " NO_TOC"},
    {0x20000000, " STRIP_STATIC_SYMS"},
    {0x10000000, " NO_DEAD_STRIP"},
    {0x08000000, " LIVE_SUPPORT"},
    {0x04000000, " SELF_MODIFYING_CODE"},
    {0x02000000, " DEBUG"},
    {0x400, " SOME_INSTRUCTIONS"},
    {0x200, " EXT_RELOC"},
    {0x100, " LOC_RELOC"},
};
// Bits of the segment flags that have a name. What is left after these is printed as a number by
// protections.
constexpr value_name_t segment_flags[] = {
    {0x1, " HIGHVM"},
    {0x2, " FVMLIB"},
    {0x4, " NORELOC"},
    {0x8, " PROTECTED_VERSION_1"},
};

// Only the three low bits have a letter: 1 is read, 2 is write, 4 is execute. So 5 prints as "r-x"
// and 0 as "---".
void print_prot(const char *label, uint32_t prot)
{
  // With any higher bit set the letters would hide part of the value, so the whole number is shown
  // instead.
  if ( prot > 7 )
  {
    print_stdout("%s?(0x%08x)\n", label, prot);
    return;
  }
  print_stdout("%s%c%c%c\n", label, (prot & 1) ? 'r' : '-', (prot & 2) ? 'w' : '-', (prot & 4) ? 'x' : '-');
}

// Says whether [offset, offset + size) runs past the end of the image.
void print_past(uint64_t image_size, uint64_t offset, uint64_t size)
{
  // The end may touch the image size but the start may not. In an image of 100 bytes, offset 90
  // with size 10 passes and with size 11 is reported, while offset 100 is reported even with size
  // 0. The sum is taken in 64 bits and has no wrap check of its own, which is enough for the
  // 32-bit offsets and counts that print_fields hands in.
  bool bad = offset >= image_size || offset + size > image_size;
  print_stdout(bad ? " (past end of file)\n" : "\n");
}

// "cmd" and "cmdsize" right-aligned in the command's label column, the size with its verdict.
void print_cmdsize(int width, uint32_t cmdsize, bool size_ok)
{
  // Leaves the line open, because verdict supplies either the bare newline or the complaint. A
  // wrong size is only reported; the callers go on to print the fields.
  print_stdout("%*s %u", width, "cmdsize", cmdsize);
  verdict(size_ok);
}

// For commands whose name is already settled by the caller. Where one structure serves several
// command numbers, print_cmd_name followed by print_cmdsize gives the same two lines with a name
// from a table.
void print_heading(int width, const char *name, uint32_t cmdsize, bool size_ok)
{
  print_stdout("%*s %s\n", width, "cmd", name);
  print_cmdsize(width, cmdsize, size_ok);
}

// The name from the command kind's table, else the fallback with the number.
template <size_t N>
void print_cmd_name(int width, const value_name_t (&names)[N], uint32_t cmd, const char *fallback)
{
  // The fallback is a format string that receives the command number, so it needs exactly one
  // integer conversion, as in "?(%d)".
  print_stdout("%*s ", width, "cmd");
  print_value_name(names, cmd, fallback);
  print_stdout("\n");
}

// A field of a fixed part (host order): a line, the format its value of 4 or 8 bytes goes
// through; or a file offset or extent whose line the check of it ends; or the label of a
// string inside the command.
enum field_kind_t : uint8_t { f_line, f_offset, f_extent, f_name };

// One row of a command's table. The kind decides how the text in field.line must end: an f_line
// text brings its own newline, f_offset and f_extent texts must not, since print_past ends their
// line, and an f_name text is a plain label rather than a format. Rows that give only the field
// are f_line.
struct lc_field_t {
  record_field_t field;
  field_kind_t kind = f_line;
  uint16_t esize = 0; // f_extent: bytes per counted entry, from the offset the field before gives
};

// The fixed parts given to print_fields are in host order, so the record helpers have to be told
// the host's own byte order, not that of the image.
constexpr bool host_big_endian = std::endian::native == std::endian::big;

// Reads a 4-byte field by its byte offset in the fixed part. The null line is harmless because
// only the value is fetched and nothing is printed.
uint32_t u32_at(const void *c, uint16_t at)
{
  return record_field_value(static_cast<const uint8_t *>(c), {at, 4, nullptr}, host_big_endian);
}

// One line a field; c is the fixed part (cmdsize at offset 4), raw..end the command.
void print_fields(const void *c, std::span<const lc_field_t> fields, uint64_t image_size, const uint8_t *raw,
                  const uint8_t *end)
{
  const uint8_t *record = static_cast<const uint8_t *>(c);
  // Carries the latest f_offset value to the f_extent rows after it, so the order of rows in a
  // table matters. An extent with no offset row before it would be measured from 0.
  uint32_t offset = 0;
  for ( const lc_field_t &f : fields )
  {
    const record_field_t &r = f.field;
    switch ( f.kind )
    {
      case f_line:
        // Eight-byte values are printed here, with the cast making the argument match the %llu and
        // %llx formats in the tables; a 4-byte conversion in such a row would misread the
        // argument. memcpy reads the value without any demand on alignment.
        if ( r.width == 8 )
        {
          uint64_t v;
          memcpy(&v, record + r.offset, 8);
          print_stdout(r.line, (unsigned long long)v);
        }
        else
        {
          print_record_fields(record, &r, 1, host_big_endian);
        }
        break;
      case f_offset:
        // Remembered before printing, so that the count or size in the next row can be checked
        // from the same start. The size of 0 means that only the start is tested on this line.
        offset = u32_at(c, r.offset);
        print_stdout(r.line, offset);
        print_past(image_size, offset, 0);
        break;
      case f_extent:
        print_stdout(r.line, u32_at(c, r.offset));
        // The count is widened before it is multiplied, because a 32-bit product could wrap and
        // make a huge table look small. For example, 0x20000000 entries of 8 bytes are 4 GiB,
        // which would be 0 in 32 bits.
        print_past(image_size, offset, uint64_t(u32_at(c, r.offset)) * f.esize);
        break;
      case f_name:
        // The command size is at offset 4 in every load command, right after the command number,
        // so it can be read without knowing which structure c is.
        print_name(r.line, raw, end, u32_at(c, 4), u32_at(c, r.offset));
        break;
    }
  }
}

// Offset and extent rows come in pairs, the offset first, as print_fields requires. An entry size
// of 1 makes the extent a plain byte count: stroff 1000 with strsize 50 needs an image of at least
// 1050 bytes.
constexpr lc_field_t symtab_fields[] = {
    {{offsetof(symtab_command_t, symoff), 4, "  symoff %u"}, f_offset},
    {{offsetof(symtab_command_t, nsyms), 4, "   nsyms %u"}, f_extent, 12},
    {{offsetof(symtab_command_t, stroff), 4, "  stroff %u"}, f_offset},
    {{offsetof(symtab_command_t, strsize), 4, " strsize %u"}, f_extent, 1},
};
constexpr lc_field_t symseg_fields[] = {
    {{offsetof(symseg_command_t, offset), 4, "  offset %u"}, f_offset},
    {{offsetof(symseg_command_t, size), 4, "    size %u"}, f_extent, 1},
};
constexpr lc_field_t twolevel_hints_fields[] = {
    {{offsetof(twolevel_hints_command_t, offset), 4, "  offset %u"}, f_offset},
    {{offsetof(twolevel_hints_command_t, nhints), 4, "  nhints %u"}, f_extent, 4},
};
constexpr lc_field_t prebind_cksum_fields[] = {{{offsetof(prebind_cksum_command_t, cksum), 4, "   cksum 0x%08x\n"}}};
constexpr lc_field_t fvmlib_fields[] = {
    {{offsetof(fvmlib_command_t, name), 4, "          name"}, f_name},
    {{offsetof(fvmlib_command_t, minor_version), 4, " minor version %u\n"}},
    {{offsetof(fvmlib_command_t, header_addr), 4, "   header addr 0x%08x\n"}},
};
constexpr lc_field_t fvmfile_fields[] = {
    {{offsetof(fvmfile_command_t, name), 4, "          name"}, f_name},
    {{offsetof(fvmfile_command_t, header_addr), 4, "   header addr 0x%08x\n"}},
};
// The tables of the dynamic symbol table: offset, then the count of entries of their size.
constexpr lc_field_t dysymtab_fields[] = {
    {{offsetof(dysymtab_command_t, tocoff), 4, "         tocoff %u"}, f_offset},
    {{offsetof(dysymtab_command_t, ntoc), 4, "           ntoc %u"}, f_extent, 8},
    {{offsetof(dysymtab_command_t, modtaboff), 4, "      modtaboff %u"}, f_offset},
    {{offsetof(dysymtab_command_t, nmodtab), 4, "        nmodtab %u"}, f_extent, 52},
    {{offsetof(dysymtab_command_t, extrefsymoff), 4, "   extrefsymoff %u"}, f_offset},
    {{offsetof(dysymtab_command_t, nextrefsyms), 4, "    nextrefsyms %u"}, f_extent, 4},
    {{offsetof(dysymtab_command_t, indirectsymoff), 4, " indirectsymoff %u"}, f_offset},
    {{offsetof(dysymtab_command_t, nindirectsyms), 4, "  nindirectsyms %u"}, f_extent, 4},
    {{offsetof(dysymtab_command_t, extreloff), 4, "      extreloff %u"}, f_offset},
    {{offsetof(dysymtab_command_t, nextrel), 4, "        nextrel %u"}, f_extent, 8},
    {{offsetof(dysymtab_command_t, locreloff), 4, "      locreloff %u"}, f_offset},
    {{offsetof(dysymtab_command_t, nlocrel), 4, "        nlocrel %u"}, f_extent, 8},
};
// Holds only the name. The time stamp and the two versions need formatting that a table row cannot
// express, so visit_dylib prints them itself.
constexpr lc_field_t dylib_fields[] = {{{offsetof(dylib_command_t, name), 4, "         name"}, f_name}};
constexpr lc_field_t prebound_dylib_fields[] = {
    {{offsetof(prebound_dylib_command_t, name), 4, "           name"}, f_name},
    {{offsetof(prebound_dylib_command_t, nmodules), 4, "       nmodules %u\n"}},
};
// The 32-bit form of the command, with 4-byte fields. It lists the same fields as
// routines_64_fields, so a change to the labels or order of one belongs in the other too.
constexpr lc_field_t routines_fields[] = {
    {{offsetof(routines_command_t, init_address), 4, " init_address 0x%08x\n"}},
    {{offsetof(routines_command_t, init_module), 4, "  init_module %u\n"}},
    {{offsetof(routines_command_t, reserved1), 4, "    reserved1 %u\n"}},
    {{offsetof(routines_command_t, reserved2), 4, "    reserved2 %u\n"}},
    {{offsetof(routines_command_t, reserved3), 4, "    reserved3 %u\n"}},
    {{offsetof(routines_command_t, reserved4), 4, "    reserved4 %u\n"}},
    {{offsetof(routines_command_t, reserved5), 4, "    reserved5 %u\n"}},
    {{offsetof(routines_command_t, reserved6), 4, "    reserved6 %u\n"}},
};
// Here each field is 8 bytes wide, so the width and the long long conversion in the format have to
// change together.
constexpr lc_field_t routines_64_fields[] = {
    {{offsetof(routines_command_64_t, init_address), 8, " init_address 0x%016llx\n"}},
    {{offsetof(routines_command_64_t, init_module), 8, "  init_module %llu\n"}},
    {{offsetof(routines_command_64_t, reserved1), 8, "    reserved1 %llu\n"}},
    {{offsetof(routines_command_64_t, reserved2), 8, "    reserved2 %llu\n"}},
    {{offsetof(routines_command_64_t, reserved3), 8, "    reserved3 %llu\n"}},
    {{offsetof(routines_command_64_t, reserved4), 8, "    reserved4 %llu\n"}},
    {{offsetof(routines_command_64_t, reserved5), 8, "    reserved5 %llu\n"}},
    {{offsetof(routines_command_64_t, reserved6), 8, "    reserved6 %llu\n"}},
};
// Both rows are plain lines, so these values are listed without a comparison against the image
// size.
constexpr lc_field_t linkedit_fields[] = {
    {{offsetof(linkedit_data_command_t, dataoff), 4, "  data offset %u(0x%X)\n"}},
    {{offsetof(linkedit_data_command_t, datasize), 4, "    data size %u(0x%X)\n"}},
};
// The 64-bit command is the 32-bit one and a padding word.
static_assert(offsetof(encryption_info_command_t, cryptid) == offsetof(encryption_info_command_64_t, cryptid));
// Shared by both encryption commands. The padding row must stay last, since visit_encryption_info
// takes just the first three rows; the 32-bit structure ends before that field.
constexpr lc_field_t encryption_info_fields[] = {
    {{offsetof(encryption_info_command_64_t, cryptoff), 4, " crypt offset %u\n"}},
    {{offsetof(encryption_info_command_64_t, cryptsize), 4, "   crypt size %u\n"}},
    {{offsetof(encryption_info_command_64_t, cryptid), 4, "   encryption %u\n"}},
    {{offsetof(encryption_info_command_64_t, pad), 4, "   padding %u\n"}},
};
// Five pairs of offset and size, printed as plain lines with no check against the end of the
// image.
constexpr lc_field_t dyld_info_fields[] = {
    {{offsetof(dyld_info_command_t, rebase_off), 4, "       rebase info offset %u\n"}},
    {{offsetof(dyld_info_command_t, rebase_size), 4, "         rebase info size %u\n"}},
    {{offsetof(dyld_info_command_t, bind_off), 4, "      binding info offset %u\n"}},
    {{offsetof(dyld_info_command_t, bind_size), 4, "        binding info size %u\n"}},
    {{offsetof(dyld_info_command_t, weak_bind_off), 4, " weak binding info offset %u\n"}},
    {{offsetof(dyld_info_command_t, weak_bind_size), 4, "   weak binding info size %u\n"}},
    {{offsetof(dyld_info_command_t, lazy_bind_off), 4, " lazy binding info offset %u\n"}},
    {{offsetof(dyld_info_command_t, lazy_bind_size), 4, "   lazy binding info size %u\n"}},
    {{offsetof(dyld_info_command_t, export_off), 4, "       export info offset %u\n"}},
    {{offsetof(dyld_info_command_t, export_size), 4, "         export info size %u\n"}},
};
constexpr lc_field_t entry_point_fields[] = {
    {{offsetof(entry_point_command_t, entryoff), 8, "     entryoff %llu\n"}},
    {{offsetof(entry_point_command_t, stacksize), 8, "    stacksize %llu\n"}},
};
// The rows follow the order of the structure, which puts the string in the middle; its text is
// taken from the command bytes through f_name and the remaining rows from the fixed part.
constexpr lc_field_t fileset_entry_fields[] = {
    {{offsetof(fileset_entry_command_t, vmaddr), 8, "        vmaddr 0x%08llX\n"}},
    {{offsetof(fileset_entry_command_t, fileoff), 8, "       fileoff 0x%08llX\n"}},
    {{offsetof(fileset_entry_command_t, entry_id), 4, "      entry_id"}, f_name},
    {{offsetof(fileset_entry_command_t, reserved), 4, "      reserved 0x%08x\n"}},
};

// The commands of one name: heading (none: "?(cmd)") and label.
struct str_command_t {
  // The search key. The table is ordered by it, and visit_str_command finds its row with a sorted
  // lookup.
  uint32_t cmd;
  // May be null for a command that is known and has a label but is headed by its number.
  const char *heading;
  const char *label;
};
// The LC_RPATH row stands last although its low bits are small, because its value has the
// 0x80000000 bit set. The null heading makes LC_DYLD_ENVIRONMENT (0x27) appear as "?(39)".
constexpr str_command_t str_commands[] = {
    {LC_LOAD_DYLINKER, "LC_LOAD_DYLINKER", "         name"},
    {LC_ID_DYLINKER, "LC_ID_DYLINKER", "         name"},
    {LC_SUB_FRAMEWORK, "LC_SUB_FRAMEWORK", "         umbrella"},
    {LC_SUB_UMBRELLA, "LC_SUB_UMBRELLA", "         sub_umbrella"},
    {LC_SUB_CLIENT, "LC_SUB_CLIENT", "         client"},
    {LC_SUB_LIBRARY, "LC_SUB_LIBRARY", "         sub_library"},
    {LC_DYLD_ENVIRONMENT, nullptr, "         name"},
    {LC_RPATH, "LC_RPATH", "         path"},
};
static_assert(table_sorted_by_key(str_commands, std::size(str_commands), &str_command_t::cmd));
constexpr value_name_t dyld_info_headings[] = {
    {LC_DYLD_INFO, "LC_DYLD_INFO"},
    {LC_DYLD_INFO_ONLY, "LC_DYLD_INFO_ONLY"},
};
static_assert(table_sorted_by_value(dyld_info_headings));

} // namespace

// Supplies the image size for the segment and section methods, which print their fields directly
// rather than through a table.
void macho_lc_printer_t::past(uint64_t offset, uint64_t size) { print_past(image_size, offset, size); }

int macho_lc_printer_t::visit_load_command(const load_command_t &, raw_t, raw_t)
{
  // The number is the position of the command in the listing, counted by this method alone, so it
  // has to be called once for each command and before the method that prints the details.
  print_stdout("\nLoad command %u\n", command_index++);
  return 0;
}

int macho_lc_printer_t::visit_unknown_command(const load_command_t &c, raw_t raw, raw_t end)
{
  // Nothing is known about the layout, so the command number is given in hex and decimal and the
  // body is dumped raw.
  print_stdout("      cmd 0x%08X(%u) Unknown load command\n", c.cmd, c.cmd);
  print_stdout("  cmdsize %u\n", c.cmdsize);
  const uint8_t *p = skip_within(raw, end, 8);
  size_t words = 0;
  // Words are loaded as big-endian, so the hex digits appear in the order of the bytes in the file
  // whatever the byte order of the image: bytes 01 02 03 04 print as 01020304.
  for ( ; end - p >= 4; p += 4 )
  {
    print_stdout("%08x ", load_be32(p));
    if ( ++words % 8 == 0 )
      print_stdout("\n");
  }
  // Eight words fill a line and end it. A body of 38 bytes gives one full line, then one word and
  // two single bytes on a second line that still has to be closed; a body of 32 bytes leaves
  // nothing open, and an empty one prints no line.
  bool open_line = words % 8 != 0;
  for ( ; p < end; p++ )
  {
    print_stdout("%02x ", *p);
    open_line = true;
  }
  if ( open_line )
    print_stdout("\n");
  return 0;
}

int macho_lc_printer_t::visit_symtab(const symtab_command_t &c, raw_t raw, raw_t end)
{
  print_heading(8, "LC_SYMTAB", c.cmdsize, c.cmdsize == 24);
  print_fields(&c, symtab_fields, image_size, raw, end);
  // Kept for visit_dysymtab, which compares its symbol index ranges with this count. The symbol
  // table command therefore has to be visited before the dynamic one for those remarks to mean
  // anything.
  nsyms = c.nsyms;
  return 0;
}

int macho_lc_printer_t::visit_symseg(const symseg_command_t &c, raw_t raw, raw_t end)
{
  print_heading(8, "LC_SYMSEG (obsolete)", c.cmdsize, c.cmdsize == 16);
  print_fields(&c, symseg_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_thread(const load_command_t &c, raw_t raw, raw_t end)
{
  print_stdout(c.cmd == LC_UNIXTHREAD ? "        cmd LC_UNIXTHREAD\n" : "        cmd LC_THREAD\n");
  // No verdict on the size here, because the length depends on the register sets that follow and
  // there is no single right value.
  print_stdout("    cmdsize %u\n", c.cmdsize);
  const uint8_t *cursor = skip_within(raw, end, 8);
  // The register layout differs between processors, so the CPU type from the file header selects
  // how the bytes after the 8-byte command header are read.
  print_thread_state(cursor, end, header.cputype);
  return 0;
}

int macho_lc_printer_t::visit_fvmlib(const fvmlib_command_t &c, raw_t raw, raw_t end)
{
  print_heading(14, c.cmd == LC_IDFVMLIB ? "LC_IDFVMLIB" : "LC_LOADFVMLIB", c.cmdsize, c.cmdsize >= 20);
  print_fields(&c, fvmlib_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_ident(const load_command_t &c, raw_t raw, raw_t end)
{
  print_heading(13, "LC_IDENT", c.cmdsize, c.cmdsize >= 8);
  const uint8_t *p = skip_within(raw, end, 8);
  // The body is a run of NUL-terminated strings. Empty ones and padding are skipped, so "ab", two
  // NULs, "cd" gives two lines, and a last string without a NUL is cut at the end of the command.
  while ( p < end )
  {
    if ( *p == 0 )
    {
      p++;
      continue;
    }
    const uint8_t *q = p;
    while ( q < end && *q != 0 )
      q++;
    print_stdout(" ident string %s\n", printable(reinterpret_cast<const char *>(p), size_t(q - p)).c_str());
    // Stops on the NUL rather than after it; the branch at the top of the loop steps over it. At
    // the end of the command this also ends the loop.
    p = q;
  }
  return 0;
}

int macho_lc_printer_t::visit_fvmfile(const fvmfile_command_t &c, raw_t raw, raw_t end)
{
  print_heading(14, "LC_FVMFILE", c.cmdsize, c.cmdsize >= 16);
  print_fields(&c, fvmfile_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_dysymtab(const dysymtab_command_t &c, raw_t raw, raw_t end)
{
  print_heading(15, "LC_DYSYMTAB", c.cmdsize, c.cmdsize == 80);
  // Prints a first index and a count, each with a remark measured against nsyms, the count stored
  // by visit_symtab. The labels are format strings, each with one %u for its number.
  auto index_pair = [&](const char *first_label, uint32_t first, const char *count_label, uint32_t count) {
    print_stdout(first_label, first);
    print_stdout(first > nsyms ? " (greater than the number of symbols)\n" : "\n");
    print_stdout(count_label, count);
    print_stdout(uint32_t(first + count) > nsyms ? " (past the end of the symbol table)\n" : "\n");
  };
  index_pair("      ilocalsym %u", c.ilocalsym, "      nlocalsym %u", c.nlocalsym);
  index_pair("     iextdefsym %u", c.iextdefsym, "     nextdefsym %u", c.nextdefsym);
  index_pair("      iundefsym %u", c.iundefsym, "      nundefsym %u", c.nundefsym);
  print_fields(&c, dysymtab_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_dylib(const dylib_command_t &c, raw_t raw, raw_t end)
{
  print_cmd_name(13, dylib_headings, c.cmd, "LC_???_DYLIB(%d)");
  // The fixed part is 24 bytes and the library name follows it inside the command, so the size is
  // a minimum and not an exact value.
  print_cmdsize(13, c.cmdsize, c.cmdsize >= 24);
  print_fields(&c, dylib_fields, image_size, raw, end);
  char when[64];
  // The time text goes into a local buffer. The format that prints it has no newline, since
  // ctime-style text ends with one.
  format_ctime(when, sizeof(when), int32_t(c.timestamp));
  print_stdout("   time stamp %u %s", c.timestamp, when);
  uint32_t v = c.current_version;
  // Versions are packed as 16, 8 and 8 bits, so 0x00010203 prints as 1.2.3.
  print_stdout("      current version %u.%u.%u\n", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
  v = c.compatibility_version;
  print_stdout("compatibility version %u.%u.%u\n", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
  return 0;
}

int macho_lc_printer_t::visit_str_command(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  const str_command_t *k = find_sorted_entry(str_commands, std::size(str_commands), c.cmd, &str_command_t::cmd);
  const char *heading = k != nullptr ? k->heading : nullptr;
  // Declared outside the branch because heading may point into it until print_heading has run.
  char buf[32];
  // Taken in two cases: the command is not in the table, or its row has no heading. The second
  // still uses the label of its row below.
  if ( heading == nullptr )
  {
    format_bounded(buf, sizeof(buf), "?(%d)", c.cmd);
    heading = buf;
  }
  print_heading(13, heading, c.cmdsize, c.cmdsize >= 12);
  print_name(k != nullptr ? k->label : "         name", raw, end, c.cmdsize, c.offset);
  return 0;
}

int macho_lc_printer_t::visit_prebound_dylib(const prebound_dylib_command_t &c, raw_t raw, raw_t end)
{
  print_heading(15, "LC_PREBOUND_DYLIB", c.cmdsize, c.cmdsize >= 20);
  print_fields(&c, prebound_dylib_fields, image_size, raw, end);
  // The same double bound as in print_name: the offset has to lie within the claimed size and
  // within the bytes present. Past this point at least one byte of the bit vector exists.
  if ( c.linked_modules >= c.cmdsize || c.linked_modules >= uint64_t(end - raw) )
  {
    print_stdout(" linked_modules ?(bad offset %u)\n", c.linked_modules);
    return 0;
  }
  print_stdout(" linked_modules (offset %u)\n", c.linked_modules);
  // Module bits beyond the end of the command count as clear.
  const uint8_t *bits = raw + c.linked_modules;
  // The module count comes from the file and may promise more bits than the command holds, so the
  // walk stops at the smaller of the two. With 100 modules and 4 bytes left, 32 bits are looked
  // at.
  uint64_t nbits = std::min<uint64_t>(c.nmodules, uint64_t(end - bits) * 8);
  uint64_t i = 0;
  while ( i < nbits )
  {
    if ( (bits[i / 8] & (1 << (i % 8))) == 0 )
    {
      i++;
      continue;
    }
    uint64_t first = i;
    // Extends the run while the next bit is set, leaving i on the last set bit. Bits count from
    // the lowest of each byte, so a byte 0x2E, with bits 1, 2, 3 and 5 set, prints "1-3" and then
    // "5".
    while ( i + 1 < nbits && (bits[(i + 1) / 8] & (1 << ((i + 1) % 8))) != 0 )
      i++;
    if ( first == i )
      print_stdout("%u\n", uint32_t(first));
    else
      print_stdout("%u-%u\n", uint32_t(first), uint32_t(i));
    i++;
  }
  return 0;
}

int macho_lc_printer_t::visit_routines(const routines_command_t &c, raw_t raw, raw_t end)
{
  print_heading(13, "LC_ROUTINES", c.cmdsize, c.cmdsize == 40);
  print_fields(&c, routines_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_routines_64(const routines_command_64_t &c, raw_t raw, raw_t end)
{
  print_heading(13, "LC_ROUTINES_64", c.cmdsize, c.cmdsize == 72);
  print_fields(&c, routines_64_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_twolevel_hints(const twolevel_hints_command_t &c, raw_t raw, raw_t end)
{
  print_heading(8, "LC_TWOLEVEL_HINTS", c.cmdsize, c.cmdsize == 16);
  print_fields(&c, twolevel_hints_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_prebind_cksum(const prebind_cksum_command_t &c, raw_t raw, raw_t end)
{
  print_heading(8, "LC_PREBIND_CKSUM", c.cmdsize, c.cmdsize == 12);
  print_fields(&c, prebind_cksum_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_uuid(const uuid_command_t &c, raw_t, raw_t)
{
  print_heading(8, "LC_UUID", c.cmdsize, c.cmdsize == 24);
  print_stdout("   uuid {");
  print_uuid(c.uuid);
  print_stdout("}\n");
  return 0;
}

int macho_lc_printer_t::visit_linkedit_data(const linkedit_data_command_t &c, raw_t raw, raw_t end)
{
  print_cmd_name(13, linkedit_headings, c.cmd, "?(0x%08x)");
  // Written out here instead of through print_cmdsize because this command shows its size in hex
  // as well.
  print_stdout("      cmdsize %u(0x%X)", c.cmdsize, c.cmdsize);
  verdict(c.cmdsize == 16);
  print_fields(&c, linkedit_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_encryption_info(const encryption_info_command_t &c, raw_t raw, raw_t end)
{
  print_heading(13, "LC_ENCRYPTION_INFO", c.cmdsize, c.cmdsize == 20);
  // The padding row is dropped: the 32-bit structure has no such field, and reading it would go
  // beyond the end of c.
  print_fields(&c, std::span(encryption_info_fields).first(3), image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_encryption_info_64(const encryption_info_command_64_t &c, raw_t raw, raw_t end)
{
  print_heading(13, "LC_ENCRYPTION_INFO_64", c.cmdsize, c.cmdsize == 24);
  print_fields(&c, encryption_info_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_dyld_info(const dyld_info_command_t &c, raw_t raw, raw_t end)
{
  print_cmd_name(13, dyld_info_headings, c.cmd, "?(%d)");
  print_cmdsize(13, c.cmdsize, c.cmdsize == 48);
  print_fields(&c, dyld_info_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_version_min(const version_min_command_t &c, raw_t, raw_t)
{
  print_cmd_name(13, version_min_headings, c.cmd, "?(%d)");
  print_cmdsize(13, c.cmdsize, c.cmdsize == 16);
  print_packed_version("         version", c.version);
  // An SDK version of 0 means that none was recorded, so it is reported in words rather than as
  // version 0.
  if ( c.sdk != 0 )
    print_packed_version("         sdk", c.sdk);
  else
    print_stdout("         sdk: not set (0)\n");
  return 0;
}

int macho_lc_printer_t::visit_build_version(const build_version_command_t &c, raw_t, raw_t)
{
  // The tool records of 8 bytes each follow the 24-byte fixed part, so two tools need a size of
  // 40. The sum is made in 64 bits so that a huge tool count cannot wrap round to a matching size.
  print_heading(13, "LC_BUILD_VERSION", c.cmdsize, uint64_t(c.cmdsize) == 24 + uint64_t(c.ntools) * 8);
  const char *p = find_value_name(platforms, c.platform);
  print_stdout("      platform %d (%s)\n", int(c.platform), p != nullptr ? p : "<unknown>");
  print_packed_version("      minos", c.minos);
  if ( c.sdk != 0 )
    print_packed_version("      sdk", c.sdk);
  else
    print_stdout("      sdk: not set (0)\n");
  print_stdout("      ntools %d\n", int(c.ntools));
  return 0;
}

int macho_lc_printer_t::visit_build_tool_version(const build_tool_version_t &c, raw_t, raw_t)
{
  // Prints one of the records counted by ntools in the build version command. It is an entry
  // inside that command, so there is no heading or size line.
  const char *t = find_value_name(tools, c.tool);
  print_stdout("       tool %d (%s) ", int(c.tool), t != nullptr ? t : "<unknown>");
  print_packed_version("version", c.version);
  return 0;
}

int macho_lc_printer_t::visit_source_version(const source_version_command_t &c, raw_t, raw_t)
{
  print_heading(13, "LC_SOURCE_VERSION", c.cmdsize, c.cmdsize == 16);
  uint64_t v = c.version;
  // Five parts are packed into 64 bits, 24 for the first and 10 for each of the others, so no
  // later part exceeds 1023. A value of (5 << 40) + (2 << 30) + 7 prints as 5.2.0.0.7.
  print_stdout("      version %d.%d.%d.%d.%d\n", int(v >> 40), int((v >> 30) & 0x3FF), int((v >> 20) & 0x3FF),
               int((v >> 10) & 0x3FF), int(v & 0x3FF));
  return 0;
}

int macho_lc_printer_t::visit_entry_point(const entry_point_command_t &c, raw_t raw, raw_t end)
{
  print_heading(13, "LC_MAIN", c.cmdsize, c.cmdsize == 24);
  print_fields(&c, entry_point_fields, image_size, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_fileset_entry(const fileset_entry_command_t &c, raw_t raw, raw_t end)
{
  print_heading(14, "LC_FILESET_ENTRY", c.cmdsize, c.cmdsize >= 32);
  print_fields(&c, fileset_entry_fields, image_size, raw, end);
  return 0;
}

// The common end of both segment visitors. Besides printing, it sets up the state that the section
// methods use, so a segment has to be visited before its sections.
void macho_lc_printer_t::protections(uint32_t maxprot, uint32_t initprot, uint32_t nsects, uint32_t flags,
                                     const char *segname)
{
  print_prot("  maxprot ", maxprot);
  print_prot(" initprot ", initprot);
  print_stdout("   nsects %u\n", nsects);
  print_stdout("    flags");
  if ( flags == 0 )
  {
    print_stdout(" (none)\n");
  }
  else
  {
    // The return value holds the bits that no name covers. Flags of 0x11 print " HIGHVM" and then
    // 0x10 as unknown.
    uint32_t left = print_flag_names(segment_flags, flags);
    if ( left != 0 )
      print_stdout(" 0x%x (unknown flags)\n", left);
    else
      print_stdout("\n");
  }
  // The name is a fixed field of 16 bytes that has no NUL when it is full, so it is copied and
  // later compared by length and not as a C string.
  memcpy(current_segname, segname, 16);
  segment_nsects = nsects;
  // Section numbers start again at 1 in each segment, to match the "1/3" style of the section
  // headings.
  section_index = 1;
}

int macho_lc_printer_t::visit_segment(const segment_command_t &c, raw_t, raw_t)
{
  print_stdout("      cmd LC_SEGMENT\n");
  print_stdout("  cmdsize %u", c.cmdsize);
  // The section headers are part of the segment command: 56 bytes for the segment and 68 for each
  // section, so three sections need 260.
  print_stdout(uint64_t(c.cmdsize) == 56 + uint64_t(c.nsects) * 68 ? "\n" : " Inconsistent size\n");
  print_stdout("  segname %s\n", printable_field(c.segname, 16).c_str());
  print_stdout("   vmaddr 0x%08x\n", c.vmaddr);
  print_stdout("   vmsize 0x%08x\n", c.vmsize);
  print_stdout("  fileoff %u", c.fileoff);
  past(c.fileoff);
  print_stdout(" filesize %u", c.filesize);
  // Unlike print_past, this does not object to a start equal to the image size, so an empty
  // segment placed exactly at the end gets no remark on its size line.
  print_stdout(uint64_t(c.fileoff) + c.filesize > image_size ? " (past end of file)\n" : "\n");
  protections(c.maxprot, c.initprot, c.nsects, c.flags, c.segname);
  return 0;
}

int macho_lc_printer_t::visit_segment_64(const segment_command_64_t &c, raw_t, raw_t)
{
  print_stdout("      cmd LC_SEGMENT_64\n");
  print_stdout("  cmdsize %u", c.cmdsize);
  print_stdout(uint64_t(c.cmdsize) == 72 + uint64_t(c.nsects) * 80 ? "\n" : " Inconsistent size\n");
  print_stdout("  segname %s\n", printable_field(c.segname, 16).c_str());
  print_stdout("   vmaddr 0x%016llx\n", (unsigned long long)c.vmaddr);
  print_stdout("   vmsize 0x%016llx\n", (unsigned long long)c.vmsize);
  print_stdout("  fileoff %llu", (unsigned long long)c.fileoff);
  print_stdout(c.fileoff >= image_size ? " (past end of file)\n" : "\n");
  print_stdout(" filesize %llu", (unsigned long long)c.filesize);
  // Both values are 64 bits wide here, so their sum can wrap and come out small. A sum below its
  // first operand shows that, and the test must come before the comparison with the image size.
  bool wraps = c.fileoff + c.filesize < c.fileoff;
  print_stdout(wraps || c.fileoff + c.filesize > image_size ? " (past end of file)\n" : "\n");
  protections(c.maxprot, c.initprot, c.nsects, c.flags, c.segname);
  return 0;
}

// Prints a section of either width from the 64-bit structure; is_64 only selects the width of the
// address and size and whether reserved3 is shown.
void macho_lc_printer_t::section_tail(const macho_section_t &s, bool is_64)
{
  print_stdout("  sectname %s\n", printable_field(s.sectname, 16).c_str());
  print_stdout("   segname %s", printable_field(s.segname, 16).c_str());
  // Object files keep their sections in a single unnamed segment, so there the names differ by
  // design and are not compared. Elsewhere the name must equal the one that protections stored
  // from the segment visited last.
  bool mismatch = header.filetype != MH_OBJECT && strncmp(s.segname, current_segname, 16) != 0;
  print_stdout(mismatch ? " (does not match segment)\n" : "\n");
  uint32_t type = s.flags & 0xFF;
  // Zero-fill sections have no bytes in the file, so their size is never past its end.
  bool zerofill = type == 1 || type == 12 || type == 18;
  bool size_past = !zerofill && uint64_t(s.offset) + s.size > image_size;
  if ( is_64 )
  {
    print_stdout("      addr 0x%016llx\n", (unsigned long long)s.addr);
    print_stdout("      size 0x%016llx", (unsigned long long)s.size);
  }
  else
  {
    print_stdout("      addr 0x%08x\n", uint32_t(s.addr));
    print_stdout("      size 0x%08x", uint32_t(s.size));
  }
  print_stdout(size_past ? " (past end of file)\n" : "\n");
  print_stdout("    offset %u", s.offset);
  print_stdout(s.offset >= image_size ? " (past end of file)\n" : "\n");
  // The exponent comes from the file, and a shift by 32 or more is undefined for a 32-bit value,
  // hence the remainder. An align of 4 prints as "2^4 (16)".
  print_stdout("     align 2^%u (%d)\n", s.align, int(1u << (s.align % 32)));
  print_stdout("    reloff %u", s.reloff);
  print_stdout(s.reloff >= image_size ? " (past end of file)\n" : "\n");
  print_stdout("    nreloc %u", s.nreloc);
  // Each relocation entry takes 8 bytes, and the count is widened before the multiplication so
  // that the product keeps all its bits.
  past(s.reloff, uint64_t(s.nreloc) * 8);
  print_stdout("      type");
  if ( type < std::size(section_types) )
    print_stdout("%s", section_types[type]);
  else
    print_stdout(" 0x%08x\n", type);
  print_stdout("attributes");
  print_flag_names(section_attributes, s.flags);
  // Tests the 24 attribute bits without the type byte, so a section that has only a type is shown
  // with no attributes.
  if ( (s.flags & 0xFFFFFF00) == 0 )
    print_stdout(" (none)");
  print_stdout("\n");
  print_stdout(" reserved1 %u", s.reserved1);
  // The meaning of the reserved fields depends on the type: for symbol pointers (6 and 7) and
  // stubs (8) the first is an index into the indirect symbol table, and for stubs the second is
  // the size of one stub.
  print_stdout(type == 6 || type == 7 || type == 8 ? " (index into indirect symbol table)\n" : "\n");
  print_stdout(" reserved2 %u", s.reserved2);
  print_stdout(type == 8 ? " (size of stubs)\n" : "\n");
  // The 32-bit section header has no third reserved field.
  if ( is_64 )
    print_stdout(" reserved3 %u\n", s.reserved3);
}

int macho_lc_printer_t::visit_section(const section_t &c, raw_t, raw_t)
{
  print_stdout("Section %u/%u\n", section_index++, segment_nsects);
  // Widening first lets both section sizes share one printer. The values still fit in 32 bits, so
  // section_tail can narrow the address and size again without loss.
  section_tail(widen_section(c), false);
  return 0;
}

int macho_lc_printer_t::visit_section_64(const section_64_t &c, raw_t, raw_t)
{
  print_stdout("Section (64-bit) %u/%u\n", section_index++, segment_nsects);
  section_tail(c, true);
  return 0;
}
