// The LX handler: linear executables of OS/2 ("LX") and of Windows VxDs and DOS extenders ("LE").
#include <cstring>
#include "driver/handler.hpp"
#include "support/printable.hpp"
#include "dos_header.hpp"
#include "lx_names.hpp"
#include "win16_io.hpp"
#include "support/name_table.hpp"
#include "driver/option_switches.hpp"

// Recognises LX and LE executables and dumps them as text. Both the probe and the dump first
// locate the linear header, either at the start of the input or behind a DOS stub, and the dump
// counts most table offsets from there. lx_dump then prints header, objects, resources, names,
// entries, fixups and imports in turn, and the table printers seek to their own table.
// print_objects has to run before print_fixups, because it collects the object list that the fixup
// walk goes through. Page and fixup walks are limited by budgets of the file's size, so
// overlapping tables cannot make the output grow without end.
bool lx_probe(const input_file_t &f);
platform_mask_t lx_is_decompilable(const input_file_t &f, platform_mask_t wanted);
void lx_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage by default. This declaration makes the
// handler visible to other translation units.
extern const format_handler_t lx_handler;
const format_handler_t lx_handler = {
    "LX", lx_probe, brief_unsupported, lx_dump, lx_is_decompilable, nullptr, nullptr, nullptr,
};

namespace {

bool is_linear_magic(const uint8_t *p) { return p[0] == 'L' && (p[1] == 'X' || p[1] == 'E'); }

} // namespace

// Expects the input to stand at its start. Without a DOS signature the linear magic must be in the
// first bytes already read; with one, it is looked for where the stub's offset points. An input
// shorter than 28 bytes is refused.
bool lx_probe(const input_file_t &f)
{
  uint8_t dos[sizeof(dos_header_t)];
  int kind = read_dos_header(f, dos);
  if ( kind == 0 )
    return false;
  if ( kind == 1 )
    return is_linear_magic(dos);
  uint8_t sig[2];
  return read_new_header_start(f, sig, sizeof(sig)) && is_linear_magic(sig);
}

// Finds the header as lx_dump does, but answers 0 on any failure instead of stopping. The whole
// header must be readable, although only the CPU type at offset 8 decides.
platform_mask_t lx_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  uint8_t sig[2];
  if ( linput_seek(f.li, int64_t(f.base), SEEK_SET) < 0 || linput_read(f.li, sig, 2) != 2 )
    return 0;
  uint32_t lx = 0;
  if ( is_dos_magic(sig) && !read_new_header_offset(f, &lx) )
    return 0;
  uint8_t raw[lx_header_size];
  if ( linput_seek(f.li, int64_t(f.base) + lx, SEEK_SET) < 0 ||
       linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) || !is_linear_magic(raw) )
    return 0;
  const uint16_t cpu = load_le16(raw + 8);
  // CPU types 1 to 4 count as x86. The result is masked with wanted, so it is 0 when the caller
  // did not ask for x86.
  return cpu >= 1 && cpu <= 4 ? wanted & platform_x86 : 0;
}

// One name of a name table: the length byte's top bit is not part of the length.
const char *lx_read_name(const input_file_t &f, char *buf256)
{
  uint8_t len = win16_u8(f) & 0x7F;
  // An empty name ends a table. Only its length byte has been consumed, so the caller must not go
  // on to read an ordinal for it.
  if ( len == 0 )
    return nullptr;
  read_exact(f, buf256, len);
  buf256[len] = '\0';
  return buf256;
}

uint32_t lx_read_fixup_word(const input_file_t &f, bool wide) { return wide ? win16_u32(f) : win16_u16(f); }
uint16_t lx_read_fixup_byte(const input_file_t &f, bool wide) { return wide ? win16_u16(f) : win16_u8(f); }
// The 16-bit form is sign-extended, unlike in lx_read_fixup_word: FFFE becomes -2, which
// print_fixup_record shows as FFFFFFFE.
int32_t lx_read_fixup_addend(const input_file_t &f, bool wide)
{
  return wide ? int32_t(win16_u32(f)) : int32_t(int16_t(win16_u16(f)));
}

namespace {

// The six 32-bit fields of a 24-byte object table entry, in file order. print_fixups uses
// page_index and page_count again after the table has been printed.
struct lx_object_t {
  uint32_t virtual_size, base, flags, page_index, page_count, reserved;
};

// The page tables of distinct objects and the fixup records of distinct pages never share file
// bytes, so a walk that has read more of them than the file holds has met overlapping tables
// (objects that name one page range again and again): it stops there.
struct overlap_budget_t {
  // Bytes that may still be read. It starts at the file size and is shared by the whole walk, not
  // renewed for each object.
  uint64_t left;
  const char *what;
  bool warned = false;
  // With 10 bytes left, spending 8 leaves 2, and a second 8 fails, warns and sets the rest to 0.
  // Later calls for a nonzero amount then fail without another warning.
  bool spend(uint64_t bytes)
  {
    if ( bytes <= left )
    {
      left -= bytes;
      return true;
    }
    if ( !warned )
      show_warning("The %s overlap, the rest of them is not shown", what);
    warned = true;
    left = 0;
    return false;
  }
};

void print_order(const char *what, uint8_t order)
{
  if ( order == 0 )
    print_stdout("%s Ordering: Little Endian %s Ordering\n", what, what);
  else if ( order == 1 )
    print_stdout("%s Ordering: Big Endian %s Ordering\n", what, what);
  else
    print_stdout("%s Ordering: Unknown (%02X)\n", what, order);
}

void print_program_flags(uint32_t fl)
{
  print_stdout("Program Flags: %08X\n", fl);
  if ( fl & 0x4 )
    print_stdout("\tPer-Process Library Initialization\n");
  if ( fl & 0x40000000 )
    print_stdout("\tPer-Process Library Termination\n");
  if ( fl & 0x10 )
    print_stdout("\tInternal fixups for the module have been applied\n");
  if ( fl & 0x20 )
    print_stdout("\tExternal fixups for the module have been applied\n");
  // These two bits form one value: 0x300 has a meaning of its own and is not 0x100 and 0x200
  // together.
  switch ( fl & 0x300 )
  {
    case 0x200:
      print_stdout("\tCompatible with PM windowing\n");
      break;
    case 0x300:
      print_stdout("\tUses PM windowing API\n");
      break;
    case 0x100:
      print_stdout("\tIncompatible with PM windowing\n");
      break;
  }
  if ( fl & 0x2000 )
    print_stdout("\tModule is not loadable\n");
  if ( fl & 0x8000 )
    print_stdout("\tLibrary Module\n");
  // The module type field includes bit 0x8000 tested just above. Flags 0x18000 thus print two
  // lines, while a plain 0x8000 matches no case and prints just "Library Module".
  switch ( fl & 0x38000 )
  {
    case 0:
      print_stdout("\tProgram module\n");
      break;
    case 0x18000:
      print_stdout("\tProtected Memory Library module\n");
      break;
    case 0x20000:
      print_stdout("\tPhysical Device Driver module\n");
      break;
    case 0x28000:
      print_stdout("\tVirtual Device Driver module\n");
      break;
  }
  // The mask leaves out the bits named above, and also 0x1000. Whoever adds a name for another
  // flag has to clear its bit here too.
  if ( fl & 0xBFFC4CCB )
    print_stdout("\tUNKNOWN FLAGS!\n");
}

// Where two values are shown, the second in parentheses is the table's position with the header's
// own offset lx added. Offsets of the data pages and the non-resident names are printed alone,
// since they do not count from the header.
void print_header(const lx_header_t &h, uint32_t lx, bool is_lx, bool vxd)
{
  print_stdout("EIP : %d:%08X\n", h.eip_object, h.eip);
  print_stdout("ESP : %d:%08X\n", h.esp_object, h.esp);
  print_stdout("DS object                 : %u\n", h.auto_data_object);
  print_stdout("Heap size                 : %u\n", h.heap_size);
  print_stdout("Number of pages in Module : %u\n", h.page_count);
  print_stdout("Page Size                 : %u\n", h.page_size);
  // LX and LE use the same field differently. Only print_lx_pages uses it as a shift.
  if ( is_lx )
    print_stdout("Page Shift                : %u\n", h.page_shift);
  else
    print_stdout("Bytes on last page        : %u\n", h.page_shift);
  print_stdout("Fixup Size                : %u\n", h.fixup_size);
  print_stdout("Fixup Checksum            : %08X\n", h.fixup_checksum);
  print_stdout("Loader Size               : %u\n", h.loader_size);
  print_stdout("Loader Checksum           : %08X\n", h.loader_checksum);
  print_stdout("Object Table Offset       : %08X (%08X)\n", h.object_table, h.object_table + lx);
  print_stdout("Object Table Count        : %u\n", h.object_count);
  print_stdout("Object Page Table Offset  : %08X (%08X)\n", h.object_page_table, h.object_page_table + lx);
  print_stdout("Object Iter Page Table Off: %08X\n", h.iterated_pages);
  print_stdout("Resource Table Offset     : %08X (%08X)\n", h.resource_table, h.resource_table + lx);
  print_stdout("Resource Table Count      : %u\n", h.resource_count);
  print_stdout("Resident Name Table Offset: %08X (%08X)\n", h.resident_names, h.resident_names + lx);
  print_stdout("Entry Table Offset        : %08X (%08X)\n", h.entry_table, h.entry_table + lx);
  print_stdout("Module Form. Dir Table Off: %08X (%08X)\n", h.directives, h.directives + lx);
  print_stdout("Number of Mod. Directives : %u\n", h.directive_count);
  print_stdout("Fixup Page Table Offset   : %08X (%08X)\n", h.fixup_page_table, h.fixup_page_table + lx);
  print_stdout("Fixup Record Table Offset : %08X (%08X)\n", h.fixup_records, h.fixup_records + lx);
  print_stdout("Import Mod. Name Table Off: %08X (%08X)\n", h.imported_modules, h.imported_modules + lx);
  print_stdout("Number of Import Mod. Name: %u\n", h.imported_module_count);
  print_stdout("Import Prc. Name Table Off: %08X (%08X)\n", h.imported_procedures, h.imported_procedures + lx);
  print_stdout("Page Checksum Table Offset: %08X (%08X)\n", h.page_checksums, h.page_checksums + lx);
  print_stdout("Date Pages Offset         : %08X\n", h.data_pages);
  print_stdout("Number of Preload Pages   : %u\n", h.preload_pages);
  print_stdout("Instance Preload Pages    : %u\n", h.instance_preload);
  print_stdout("Instance Demand Pages     : %u\n", h.instance_demand);
  print_stdout("Non-Res. Name Table Offset: %08X\n", h.nonresident_names);
  print_stdout("Non-Res. Name Table Length: %u\n", h.nonresident_length);
  print_stdout("Non-Res. Name Table Chksum: %08X\n", h.nonresident_checksum);
  print_stdout("Debug Information Offset  : %08X (%08X)\n", h.debug_info, h.debug_info + lx);
  print_stdout("Debug Information Length  : %u\n", h.debug_length);
  if ( vxd )
  {
    print_stdout("VxD winres                : %08X:%08X\n", h.vxd_resource, h.vxd_resource_size);
    print_stdout("VxD Device ID for         : %04X\n", h.vxd_device_id);
    print_stdout("VxD DDK Version           : %04X\n", h.vxd_ddk_version);
  }
  print_stdout("\n\n");
}

// The plain bits of an object's attributes, in the order they are listed.
constexpr value_name_t object_attribute_names[] = {
    {0x1, " Readable"},     {0x2, " Writable"}, {0x4, " Executable"},    {0x8, " Resource"},
    {0x10, " Discardable"}, {0x20, " Shared"},  {0x40, " PreloadPages"}, {0x80, " InvalidPages"},
};

// Prints the attribute word, then the names of its bits. Combinations that mean something of their
// own are handled apart from the table of plain bits.
void print_object_attributes(uint32_t a)
{
  print_stdout("    Attributes   : %08X ", a);
  // Bit 0x800 and the bits above the low 16 have no name here.
  if ( a & ~0xF7FFu )
    print_stdout(" UNKNOWN BITS!");
  print_flag_names(object_attribute_names, a);
  // Both bits together have one meaning, so the separate texts are printed only when at most one
  // of them is set.
  if ( (a & 0x300) == 0x300 )
  {
    print_stdout(" Resident & Contiguous");
  }
  else
  {
    if ( a & 0x100 )
      print_stdout(" ZeroFilledPages");
    if ( a & 0x200 )
      print_stdout(" Resident");
  }
  if ( a & 0x400 )
    print_stdout(" Resident & LongLockable");
  if ( a & 0x1000 )
  {
    print_stdout(" 16:16 Alias Required");
    // Bit 0x8000 is reported only for an object that also needs a 16:16 alias.
    if ( a & 0x8000 )
      print_stdout(" Privileged");
  }
  if ( a & 0x2000 )
    print_stdout(" Big");
  if ( a & 0x4000 )
    print_stdout(" Conforms CODE");
  print_stdout("\n");
}

// The offset of page p's entry (p counts from 1) in a page table of entries of size bytes.
int64_t page_entry_offset(uint32_t lx, uint32_t table, uint32_t p, unsigned size)
{
  // Computed in 64 bits, so a page number of 0 gives the entry before the table and does not wrap
  // around. Header at 0x80, table 0x100, page 3 and 8-byte entries give 0x80 + 0x100 + 16 = 0x190.
  return int64_t(lx) + table + int64_t(size) * (int64_t(p) - 1);
}

// An entry is 8 bytes: a 32-bit data offset, a 16-bit size and 16-bit flags. Entries of one object
// lie next to each other, so a single seek before the loop is enough.
void print_lx_pages(const input_file_t &f, const lx_header_t &h, uint32_t lx, const lx_object_t &o,
                    overlap_budget_t &budget)
{
  win16_seek(f, page_entry_offset(lx, h.object_page_table, o.page_index, 8));
  // The budget is asked only while pages remain, so the end of the loop costs nothing.
  for ( uint32_t k = 0; k < o.page_count && budget.spend(8); k++ )
  {
    uint8_t e[8];
    read_exact(f, e, sizeof(e));
    const uint32_t data = load_le32(e);
    const uint16_t size = load_le16(e + 4), flags = load_le16(e + 6);
    print_stdout("\t  Page %3u", o.page_index + k);
    print_stdout(" Data Size %04X", size);
    // The offset in the entry is shifted by page_shift before data_pages, which counts from the
    // start of the object, is added.
    print_stdout(" Data Off %08X", uint32_t(h.data_pages + win16_shl(data, h.page_shift)));
    print_stdout(" Attr: %04X ", flags);
    if ( const char *name = lx_page_flags_name(flags) )
      print_stdout("%s", name);
    else
      print_stdout("UNKNOWN!");
    print_stdout("\n");
  }
}

// An LE entry has 4 bytes: a 16-bit part, an 8-bit part and flags. There is no size or data offset
// in it, so the offset shown is worked out from the page size.
void print_le_pages(const input_file_t &f, const lx_header_t &h, uint32_t lx, const lx_object_t &o,
                    overlap_budget_t &budget)
{
  const int64_t item = page_entry_offset(lx, h.object_page_table, o.page_index, 4);
  print_stdout("\tPage Table offset: %08Xh\n", lx + h.object_page_table);
  print_stdout("\tOur item         : %08Xh\n", uint32_t(item));
  win16_seek(f, item);
  for ( uint32_t k = 0; k < o.page_count && budget.spend(4); k++ )
  {
    uint8_t e[4];
    read_exact(f, e, sizeof(e));
    const uint16_t high = load_le16(e);
    const uint8_t low = e[2], flags = e[3];
    print_stdout("\t  Page %u\n", o.page_index + k);
    print_stdout("\t  Attributes: %02X ", flags);
    // The top two bits of the flags choose the page kind. Testing from the highest value down
    // splits the byte into ranges: 0x85 is "Invalid", 0x45 is "Iterated".
    if ( flags >= 0xC0 )
      print_stdout(" Zero Fill");
    else if ( flags >= 0x80 )
      print_stdout(" Invalid");
    else if ( flags >= 0x40 )
      print_stdout(" Iterated");
    else
      print_stdout(" Legal");
    if ( flags & 0x3 )
      print_stdout(" Last");
    if ( flags & 0x2C )
      print_stdout(" UNKNOWN BITS!");
    print_stdout("\n");
    print_stdout("\t  High #  : %04X\n", high);
    print_stdout("\t  Low  #  : %04X\n", low);
    // Pages count from 1: high 0, low 3, page size 4096 and data pages at 0x5000 give 2 * 4096 +
    // 0x5000 = 0x7000.
    print_stdout("\t  Data Off: %08X\n", uint32_t((int64_t(high) + low - 1) * int64_t(h.page_size) + h.data_pages));
  }
}

// Prints the entries of the object table, each followed by its pages, and appends them to objects
// for print_fixups. One budget covers the pages of all objects, so objects that share a page range
// use it up together.
void print_objects(const input_file_t &f, const lx_header_t &h, uint32_t lx, bool is_lx, array_t<lx_object_t> &objects)
{
  print_stdout("-----------------------------------------------\n");
  print_stdout("Object Table                  offset: %08Xh\n", lx + h.object_table);
  print_stdout("\n");
  overlap_budget_t budget{f.size, "page tables of the objects"};
  for ( uint32_t i = 1; i <= h.object_count; i++ )
  {
    // The page listing below moves the file position, so each round has to seek to its own 24-byte
    // entry.
    win16_seek(f, int64_t(lx) + h.object_table + 24 * (int64_t(i) - 1));
    uint8_t e[24];
    read_exact(f, e, sizeof(e));
    lx_object_t o = {load_le32(e),      load_le32(e + 4),  load_le32(e + 8),
                     load_le32(e + 12), load_le32(e + 16), load_le32(e + 20)};
    array_push(objects, o);
    print_stdout("    Object Number: %02Xh\n", i);
    // The last field, when not zero, is shown as a name of four characters. It has no terminator
    // in the file, hence the fifth byte of the buffer.
    if ( o.reserved != 0 )
    {
      char name[5];
      std::memcpy(name, e + 20, 4);
      name[4] = '\0';
      print_stdout("    Object Name  : %s\n", printable(name).c_str());
    }
    print_stdout("    Virtual Size : %08X\n", o.virtual_size);
    print_stdout("    Base Address : %08X\n", o.base);
    print_object_attributes(o.flags);
    print_stdout("    Object Page Table Index: %u\n", o.page_index);
    print_stdout("    Number of Pages        : %u\n", o.page_count);
    if ( is_lx )
      print_lx_pages(f, h, lx, o, budget);
    else
      print_le_pages(f, h, lx, o, budget);
    print_stdout("\n");
  }
  print_stdout("\n\n");
}

// The entries follow one another without padding and nothing in the loop moves the position, so
// one seek serves the whole table.
void print_resources(const input_file_t &f, const lx_header_t &h, uint32_t lx)
{
  if ( h.resource_count > 0x7FFFFFF )
  {
    print_stdout("Bad number of resources: %d\n", h.resource_count);
    return;
  }
  print_stdout("-----------------------------------------------\n");
  print_stdout("\tResource Table offset: %08Xh, number: %u\n", lx + h.resource_table, h.resource_count);
  win16_seek(f, int64_t(lx) + h.resource_table);
  for ( uint32_t i = 0; i < h.resource_count; i++ )
  {
    // type u16, name u16, size u32, object u16, offset u32: 14 bytes, packed
    uint8_t r[14];
    // The 32-bit offset begins at byte 10, which is not a multiple of 4, so the fields are loaded
    // from a byte buffer and not through a struct.
    read_exact(f, r, sizeof(r));
    print_stdout("\tResource %u\n", i);
    print_stdout("\tType ID: %04X\n", load_le16(r));
    print_stdout("\tName ID: %04X\n", load_le16(r + 2));
    print_stdout("\tSize   : %08X\n", load_le32(r + 4));
    print_stdout("\tPlace  : %u:%08X\n", load_le16(r + 8), load_le32(r + 10));
    print_stdout("\n");
  }
}

// Names with their ordinals while the position stays below end (counted from the object's start).
void print_names_with_ordinals(const input_file_t &f, int64_t end)
{
  char name[256];
  // The end is checked only before an entry, so one that begins below it is read whole. An empty
  // name ends the list earlier.
  while ( win16_tell(f) < end )
  {
    const char *s = lx_read_name(f, name);
    if ( s == nullptr )
      break;
    uint16_t ordinal = win16_u16(f);
    print_stdout("\tEntry: %4d. %s\n", ordinal, printable(s).c_str());
  }
}

void print_entry_flags(uint8_t flags)
{
  if ( flags & 0x1 )
    print_stdout(" Exported");
  // The upper five bits are the argument count, so a value above 7 means that it is not zero: 0x13
  // prints "Exported" and "Args: 2".
  if ( flags > 7 )
    print_stdout(" Args: %d", flags >> 3);
  print_stdout("\n");
}

// The table is a run of bundles: a count, a type, an object number and then that many entries of
// one size. Ordinals are not stored but counted from 1 across the bundles, so each branch has to
// advance the ordinal by the bundle's count.
void print_entry_table(const input_file_t &f, const lx_header_t &h, uint32_t lx)
{
  print_stdout("Entry Table, Offset: %08X (%08X)\n", h.entry_table, lx + h.entry_table);
  win16_seek(f, int64_t(lx) + h.entry_table);
  uint32_t ordinal = 1;
  for ( ;; )
  {
    const uint8_t count = win16_u8(f);
    if ( count == 0 )
      break;
    uint8_t type = win16_u8(f);
    // The top bit is a marker and not part of the type. It has to go before the type is compared.
    if ( type & 0x80 )
    {
      print_stdout("\t(Parameter Typing Information Present)\n");
      type &= 0x7F;
    }
    if ( type == 0 )
    {
      print_stdout("  Unused %d\n", count);
      // An unused bundle has neither an object number nor entries and just leaves a gap: 3 unused
      // entries at the start make the next ordinal 4.
      ordinal += count;
      continue;
    }
    // Read for forwarders too, which do not print it, because the two bytes are in the file and
    // the entries start after them.
    const uint16_t object = win16_u16(f);
    switch ( type )
    {
      case 1:
      case 2:
        print_stdout(type == 1 ? "  16-bit entries %d\n" : "  286-gate entries %d\n", count);
        for ( unsigned i = 0; i < count; i++, ordinal++ )
        {
          uint8_t e[5];
          // A 16-bit entry is flags and offset, 3 bytes. A 286 gate has two more, which are read
          // to reach the next entry but not printed.
          read_exact(f, e, type == 1 ? 3 : 5);
          print_stdout("\tEntry %4d: %u:%04X", ordinal, object, load_le16(e + 1));
          print_entry_flags(e[0]);
        }
        break;
      case 3:
        print_stdout("  32-bit entries %d\n", count);
        for ( unsigned i = 0; i < count; i++, ordinal++ )
        {
          uint8_t e[5];
          read_exact(f, e, sizeof(e));
          print_stdout("\tEntry %4d: %u:%08X", ordinal, object, load_le32(e + 1));
          print_entry_flags(e[0]);
        }
        break;
      case 4:
        print_stdout("  forwarder entries %d\n", count);
        for ( unsigned i = 0; i < count; i++, ordinal++ )
        {
          uint8_t e[7];
          read_exact(f, e, sizeof(e));
          // Bit 0 of the flags tells whether the last four bytes are an ordinal or an offset. Both
          // have the same size, so the next entry is found either way.
          if ( e[0] & 0x1 )
            print_stdout("\tEntry %4u: module %u, ordinal %u\n", ordinal, load_le16(e + 1), load_le32(e + 3));
          else
            print_stdout("\tEntry %4u: module %u, offset %08X\n", ordinal, load_le16(e + 1), load_le32(e + 3));
        }
        break;
      default:
        // The size of an unknown bundle's entries is unknown, so nothing after it can be read.
        print_stdout("  UNKNOWN! (%02X)\n", type);
        return;
    }
  }
}

// The bits of a fixup record's source and target bytes, in the order they are listed.
constexpr value_name_t source_flag_names[] = {
    {0x10, " Alias"},
    {0x20, " List"},
};
constexpr value_name_t target_flag_names[] = {
    {0x4, " Additive"},         {0x10, " 32-bit Target Offset"},
    {0x20, " 32-bit Additive"}, {0x40, " 16-bit Object Number"},
    {0x80, " 8-bit Ordinal"},   {0x8, " Chained"},
};

// Reads one record of variable length and leaves the position just after it, from which
// print_fixups finds the next. Bytes 07 10 34 12 01 78 56 34 12 have source offset 1234, a
// one-byte object number 1 and, because of flag 0x10, a 32-bit target offset 12345678.
void print_fixup_record(const input_file_t &f)
{
  const int64_t pos = win16_tell(f);
  const uint8_t src = win16_u8(f), flags = win16_u8(f);
  print_stdout("\t%08X Source %02X: ", uint32_t(pos), src);
  if ( const char *name = lx_source_type_name(src & 0xF) )
    print_stdout("%s", name);
  else
    print_stdout("UNKNOWN SOURCE TYPE: %02X", src & 0xF);
  print_flag_names(source_flag_names, src);
  // The low four bits are the source type, and 0x10 and 0x20 have names. Anything above 63 has one
  // of the two remaining bits set.
  if ( src > 63 )
    print_stdout(" !!!UNKNOWN BITS!!!");
  print_stdout("\n\tTarget %02X: ", flags);
  print_stdout("%s", lx_target_type_name(flags & 3));
  print_flag_names(target_flag_names, flags);
  print_stdout("\n");

  const bool list = (src & 0x20) != 0;
  uint32_t list_count = 0, source_offset = 0;
  // A list record has a one-byte count in place of the 16-bit source offset. The offsets
  // themselves come at the very end of the record.
  if ( list )
    list_count = win16_u8(f);
  else
    source_offset = win16_u16(f);

  print_stdout("\tValues: ");
  // The first target value is present for all four target types: an object, module or entry
  // number, two bytes wide with flag 0x40 and otherwise one.
  const uint16_t module = lx_read_fixup_byte(f, (flags & 0x40) != 0);
  switch ( flags & 3 )
  {
    case 0:
      print_stdout("obj %u", module);
      // With source type 2 the record holds no target offset. Reading one would take bytes of what
      // follows.
      if ( (src & 0xF) != 2 )
        print_stdout(" off %08X", lx_read_fixup_word(f, (flags & 0x10) != 0));
      break;
    case 1: {
      // Flag 0x80 for a one-byte ordinal goes before flag 0x10, which otherwise chooses between 16
      // and 32 bits.
      uint32_t ordinal = (flags & 0x80) ? win16_u8(f) : lx_read_fixup_word(f, (flags & 0x10) != 0);
      print_stdout("ord (impnam) %u ord %u", module, ordinal);
      break;
    }
    case 2:
      print_stdout("ord (impnam) %u prcnamoff %08X", module, lx_read_fixup_word(f, (flags & 0x10) != 0));
      break;
    case 3:
      print_stdout("entry %u", module);
      break;
  }
  // Target type 0 has no additive value read, even with flag 0x4 set. For the others it stands
  // before the list of source offsets, so the order of these steps matters.
  if ( (flags & 3) != 0 && (flags & 0x4) )
    print_stdout(" + %08X", uint32_t(lx_read_fixup_addend(f, (flags & 0x20) != 0)));
  print_stdout("\n");

  if ( list )
  {
    print_stdout("\tOffsets (%d):", list_count);
    for ( uint32_t k = 0; k < list_count; k++ )
      print_stdout(" %04X", win16_u16(f));
    print_stdout("\n");
  }
  else
  {
    print_stdout("\tOffset: %04X\n", source_offset);
  }
  print_stdout("\n");
}

// Walks the pages of the collected objects again and prints the fixup records of each. One budget
// limits the page entries and another the record bytes, and when either runs out the whole walk
// ends.
void print_fixups(const input_file_t &f, const lx_header_t &h, uint32_t lx, bool is_lx,
                  const array_t<lx_object_t> &objects)
{
  if ( h.object_count > 89478485 )
  {
    print_stdout("Bad number of fixups: %d\n", h.object_count);
    return;
  }
  print_stdout("\n\n---------------- F I X U P S -------------------------------------\n");
  overlap_budget_t pages{f.size, "page tables of the objects"}, records{f.size, "fixup records of the pages"};
  for ( size_t i = 0; i < objects.size; i++ )
  {
    const lx_object_t &o = objects.data[i];
    print_stdout("FIXUPS OF OBJECT %d\n", int(i + 1));
    for ( uint32_t k = 0; k < o.page_count; k++ )
    {
      if ( !pages.spend(is_lx ? 8 : 4) )
        return;
      uint32_t page;
      if ( is_lx )
      {
        win16_seek(f, page_entry_offset(lx, h.object_page_table, o.page_index + k, 8));
        uint8_t e[8];
        read_exact(f, e, sizeof(e));
        // LX pages with flags 2 are passed over, as are LE pages in the range that print_le_pages
        // lists as "Invalid".
        if ( load_le16(e + 6) == 2 )
          continue;
        page = o.page_index + k;
      }
      else
      {
        win16_seek(f, page_entry_offset(lx, h.object_page_table, o.page_index + k, 4));
        uint8_t e[4];
        read_exact(f, e, sizeof(e));
        if ( e[3] >= 0x80 && e[3] <= 0xBF )
          continue;
        // An LE entry gives the number under which the page's fixups are filed. For LX it is the
        // page's own position in the page table.
        page = uint32_t(load_le16(e)) + e[2];
      }
      win16_seek(f, int64_t(lx) + h.fixup_page_table + 4 * (int64_t(page) - 1));
      // The table has one 32-bit offset for each page, and a page's records end where those of the
      // next begin, so two neighbouring entries are read. Values 0x10 and 0x28 mean 0x18 bytes of
      // records.
      const uint32_t first = win16_u32(f), second = win16_u32(f);
      const int64_t start = int64_t(lx) + h.fixup_records + first;
      const int64_t end = int64_t(lx) + h.fixup_records + second;
      // Equal offsets mean a page without fixups. A reversed pair is skipped in the same way.
      if ( end <= start )
        continue;
      print_stdout("Fixups for page %u %08X-%08X\n", page, uint32_t(start), uint32_t(end));
      win16_seek(f, start);
      // Records have no stored length, so the position after each one tells where the next starts.
      // A record that begins before the end is read whole, even if it runs past it.
      for ( int64_t pos = start; pos < end; )
      {
        print_fixup_record(f);
        const int64_t next = win16_tell(f);
        if ( !records.spend(uint64_t(next - pos)) )
          return;
        pos = next;
      }
    }
  }
}

void print_imported_modules(const input_file_t &f, const lx_header_t &h, uint32_t lx)
{
  // A count with the top bit set is refused before the loop.
  if ( int32_t(h.imported_module_count) < 0 )
  {
    print_stdout("Bad number of impnames: %d\n", h.imported_module_count);
    return;
  }
  const int64_t table = int64_t(lx) + h.imported_modules;
  print_stdout("\n\n-----------------------------------------------------\n");
  print_stdout("\nImported Module Names Table, offset: %08X\n", uint32_t(table));
  win16_seek(f, table);
  char name[256];
  for ( uint32_t j = 1; j <= h.imported_module_count; j++ )
  {
    const int64_t pos = win16_tell(f);
    const char *s = lx_read_name(f, name);
    // The number in front counts from 1, and the hexadecimal value is the name's offset within the
    // table, not in the file.
    print_stdout("\t%d. %04Xh: %s\n", j, uint32_t(pos - table), printable(s).c_str());
  }
}

// The table has no count, so it ends at an empty name or where the fixup section ends, which is
// the start of the fixup page table plus the fixup size. The offset printed for a name counts from
// the table's start, like the prcnamoff value of a fixup.
void print_imported_procedures(const input_file_t &f, const lx_header_t &h, uint32_t lx)
{
  const int64_t table = int64_t(lx) + h.imported_procedures;
  print_stdout("\n\n-----------------------------------------------------\n");
  print_stdout("\nImported Procedure Names Table, offset: %08X\n", uint32_t(table));
  const int64_t end = int64_t(lx) + h.fixup_page_table + h.fixup_size;
  win16_seek(f, table);
  char name[256];
  for ( ;; )
  {
    const int64_t pos = win16_tell(f);
    if ( pos >= end )
      break;
    const char *s = lx_read_name(f, name);
    if ( s == nullptr )
      break;
    print_stdout("\t%04Xh: %s\n", uint32_t(pos - table), printable(s).c_str());
  }
}

} // namespace

// Prints the sections in a fixed order, and a bad signature or format level is fatal before any
// table is touched.
void lx_dump(const input_file_t &f)
{
  uint8_t dos[sizeof(dos_header_t)];
  read_exact(f, dos, sizeof(dos));
  uint8_t sig[2];
  win16_seek(f, 0);
  read_exact(f, sig, 2);
  uint32_t lx = 0;
  // Without a linear magic at the start, the input is taken to have a DOS stub, and the header's
  // position is read from offset 60. Otherwise lx stays 0.
  if ( !is_linear_magic(sig) )
  {
    win16_seek(f, dos_new_header_offset_pos);
    lx = win16_u32(f);
  }
  uint8_t raw[lx_header_size];
  win16_seek(f, lx);
  read_exact(f, raw, sizeof(raw));
  lx_header_t h;
  lx_parse_header(raw, &h);
  const bool is_lx = raw[0] == 'L' && raw[1] == 'X';
  bool vxd = false;
  if ( is_lx )
  {
    print_stdout("\nLX Executable header\n");
  }
  else
  {
    vxd = lx_is_vxd(h);
    if ( raw[0] != 'L' || raw[1] != 'E' )
    {
      fatal_text("LX executable signature missing\n");
    }
    print_stdout("\nLE Executable header\n");
  }

  print_order("Byte", h.byte_order);
  print_order("Word", h.word_order);
  print_stdout("Format Level : %d\n", h.format_level);
  if ( h.format_level != 0 )
  {
    fatal_text("Unknown LX format level %d\n", h.format_level);
  }
  print_stdout("Module CPU Type: ");
  if ( const char *cpu = lx_cpu_name(h.cpu_type) )
    print_stdout("%s\n", cpu);
  else
    print_stdout("Unknown (%04X)\n", h.cpu_type);
  print_stdout("OS Type        : ");
  if ( const char *os = lx_os_name(h.os_type) )
    print_stdout("%s\n", os);
  else
    print_stdout("UNKNOWN (%04X)\n", h.os_type);
  print_stdout("Module Version : %d\n", h.module_version);
  print_program_flags(h.module_flags);
  print_header(h, lx, is_lx, vxd);

  array_t<lx_object_t> objects;
  // Tied to the scope of the dump, so the list lives until after print_fixups has used it.
  array_scope_t<lx_object_t> objects_scope(objects);
  print_objects(f, h, lx, is_lx, objects);

  if ( (f.flags & input_flag_resources) != 0 && h.resource_count != 0 )
    print_resources(f, h, lx);

  print_stdout("Resident Name Table, Offset: %08X (%08X)\n", h.resident_names, lx + h.resident_names);
  win16_seek(f, int64_t(lx) + h.resident_names);
  // The resident names have no stored length, so the start of the entry table serves as their
  // limit.
  print_names_with_ordinals(f, int64_t(lx) + h.entry_table);

  if ( h.nonresident_names != 0 )
  {
    print_stdout("Non-Resident Name Table, Offset: %08X\n", h.nonresident_names);
    if ( h.nonresident_names >= f.size )
    {
      print_stdout("\tThe table is beyond the file end\n\n");
    }
    else
    {
      // This offset counts from the start of the object and not from the linear header, so lx is
      // not added, and the stored length gives the end.
      win16_seek(f, h.nonresident_names);
      print_names_with_ordinals(f, int64_t(h.nonresident_names) + h.nonresident_length);
    }
  }
  if ( h.entry_table != 0 )
    print_entry_table(f, h, lx);
  if ( !opt_no_fixups )
    print_fixups(f, h, lx, is_lx, objects);
  print_imported_modules(f, h, lx);
  print_imported_procedures(f, h, lx);
}
