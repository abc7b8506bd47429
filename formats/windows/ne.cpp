// The NE handler: 16-bit Windows and OS/2 new executables.
#include <cstring>
#include "driver/handler.hpp"
#include "support/printable.hpp"
#include "formats/codeview/codeview_api.hpp"
#include "dos_header.hpp"
#include "ne_names.hpp"
#include "win16_io.hpp"
#include "support/name_table.hpp"
#include "driver/option_switches.hpp"

// Recognises and prints 16-bit new executables. The probe accepts a file that begins with the NE
// signature or whose DOS header leads to one; the dump then decodes the 64-byte header into one
// ne_header_t, which the printers read along with the header's file position. The printers share
// the input stream: they seek to their table or expect the caller to have done so, and any side
// trip must restore the position. Two results pass between printers, so their order matters: the
// segment list collected by print_segments feeds print_relocations, and the largest offset from
// print_module_refs bounds print_imported_names.
bool ne_probe(const input_file_t &f);
void ne_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage in C++, so this extern declaration must
// come before the definition for other source files to link to the handler.
extern const format_handler_t ne_handler;
const format_handler_t ne_handler = {
    "NE", ne_probe, brief_unsupported, ne_dump, nullptr, nullptr, nullptr, nullptr,
};

bool ne_probe(const input_file_t &f)
{
  uint8_t dos[sizeof(dos_header_t)];
  int kind = read_dos_header(f, dos);
  if ( kind == 0 )
    return false;
  // For kind 1 the signature is tested in the bytes already read; for the remaining kinds it is
  // fetched from the new header.
  if ( kind == 1 )
    return dos[0] == 'N' && dos[1] == 'E';
  uint8_t head[ne_header_size];
  return read_new_header_start(f, head, sizeof(head)) && head[0] == 'N' && head[1] == 'E';
}

// Reads from the current position and leaves the stream just behind the text, so a caller can read
// an ordinal or the next name straight away. The result points into buf256 and is valid only until
// the buffer is reused.
const char *ne_read_name(const input_file_t &f, char *buf256)
{
  uint8_t len = win16_u8(f);
  // A zero length consumes one byte and leaves buf256 untouched. The table walkers take the
  // nullptr as their end mark.
  if ( len == 0 )
    return nullptr;
  // The length is one byte, so at most 255 characters arrive and the terminator still fits at
  // index 255. A buffer smaller than 256 bytes would be overrun by a long name.
  read_exact(f, buf256, len);
  buf256[len] = '\0';
  return buf256;
}

// Decodes field by field from fixed byte offsets, so the result depends neither on the alignment
// of p nor on the struct's padding. p must hold 64 bytes. The signature is copied without a check;
// ne_dump tests it beforehand.
void ne_parse_header(const uint8_t *p, ne_header_t *h)
{
  h->magic = load_le16(p + 0);
  h->linker_version = p[2];
  h->linker_revision = p[3];
  h->entry_table = load_le16(p + 4);
  h->entry_table_length = load_le16(p + 6);
  h->crc = load_le32(p + 8);
  h->flags = load_le16(p + 12);
  h->auto_data_segment = load_le16(p + 14);
  h->heap_size = load_le16(p + 16);
  h->stack_size = load_le16(p + 18);
  h->ip = load_le16(p + 20);
  h->cs = load_le16(p + 22);
  h->sp = load_le16(p + 24);
  h->ss = load_le16(p + 26);
  h->segment_count = load_le16(p + 28);
  h->module_ref_count = load_le16(p + 30);
  h->nonresident_size = load_le16(p + 32);
  h->segment_table = load_le16(p + 34);
  h->resource_table = load_le16(p + 36);
  h->resident_names = load_le16(p + 38);
  h->module_refs = load_le16(p + 40);
  h->imported_names = load_le16(p + 42);
  // This offset takes four bytes, unlike the 16-bit table offsets around it, because it counts
  // from the start of the file.
  h->nonresident_names = load_le32(p + 44);
  h->movable_entry_count = load_le16(p + 48);
  h->alignment_shift = load_le16(p + 50);
  h->resource_segment_count = load_le16(p + 52);
  h->target_os = p[54];
  h->other_flags = p[55];
  h->gangload_start = load_le16(p + 56);
  h->gangload_length = load_le16(p + 58);
  h->min_code_swap = load_le16(p + 60);
  h->windows_minor = p[62];
  h->windows_major = p[63];
}

namespace {

// One 8-byte entry of the segment table. The sector is in alignment units and becomes a file
// position only after a shift by the header's alignment_shift.
struct ne_segment_t {
  uint16_t sector;
  uint16_t length;
  uint16_t flags;
  uint16_t min_alloc;
  // Bytes of the segment in the file: a zero length means 64 KiB unless there is no data.
  uint32_t file_length() const { return length == 0 && sector != 0 ? 0x10000u : length; }
  // A stored 0 stands for 64 KiB, which a 16-bit field cannot hold. Unlike file_length, this has
  // no exception for segments without data.
  uint32_t alloc_size() const { return min_alloc == 0 ? 0x10000u : min_alloc; }
};

// What a shift count from the file does to a value printed in 32 bits.
uint32_t shifted32(uint32_t value, uint32_t shift) { return uint32_t(win16_shl(value, shift)); }

// The blank after No pads it to the width of Yes.
const char *yes_no(bool set) { return set ? "Yes" : "No "; }

// Prints the fixed part of the header. Flag bits are decoded one by one, and bits without a line
// of their own are collected and shown as bad bits.
void print_header(const input_file_t &f, const ne_header_t &h)
{
  print_stdout("\n");
  print_stdout("New Executable header\n");
  print_stdout("Operating system                                    ");
  if ( const char *os = ne_target_os_name(h.target_os) )
    print_stdout("%s", os);
  else
    print_stdout("unknown %04X", h.target_os);
  print_stdout("\n");

  // The header stores a shift count, not a size: a count of 9 gives a unit of 512 bytes, printed
  // as 0200h.
  const uint32_t unit = shifted32(1, h.alignment_shift);
  const int file_size = int(uint32_t(f.size));
  print_stdout("File Load CRC                                       0%08Xh\n", h.crc);
  print_stdout("Program Entry Point   (CS:IP)                       %04X:%04X\n", h.cs, h.ip);
  print_stdout("Initial Stack Pointer (SS:SP)                       %04X:%04X\n", h.ss, h.sp);
  print_stdout("Auto Data Segment Index                             %04Xh  ( %5u. )\n", h.auto_data_segment,
               h.auto_data_segment);
  print_stdout("Initial Local Heap Size                             %04Xh  ( %5u. )\n", h.heap_size, h.heap_size);
  print_stdout("Initial Stack Size                                  %04Xh  ( %5u. )\n", h.stack_size, h.stack_size);
  print_stdout("Segment count                                       %04Xh  ( %5u. )\n", h.segment_count,
               h.segment_count);
  print_stdout("Module reference count                              %04Xh  ( %5u. )\n", h.module_ref_count,
               h.module_ref_count);
  print_stdout("Moveable Entry Point Count                          %04Xh  ( %5u. )\n", h.movable_entry_count,
               h.movable_entry_count);
  print_stdout("File alignment unit size                            %04Xh  ( %5u. )\n", unit, unit);
  print_stdout("DOS File Size                                       %04Xh  ( %5d. )\n", file_size, file_size);
  print_stdout("Linker Version                                      %d.%d\n", h.linker_version, h.linker_revision);

  print_stdout("Program Flags\n");
  const uint16_t fl = h.flags;
  // Bit 0x2 is tested first, so it wins when both low bits are set: flags 0x0003 print as
  // multiple.
  print_stdout("    DGROUP                 : %s\n", (fl & 0x2)   ? "multiple (unshared)"
                                                    : (fl & 0x1) ? "single (shared)"
                                                                 : "none");
  print_stdout("    Global initializaton   : %s\n", yes_no(fl & 0x4));
  print_stdout("    Protected mode only    : %s\n", yes_no(fl & 0x8));
  // This is a two-bit field, and only the value with both bits set has a text; otherwise the line
  // ends after the colon.
  print_stdout("    Application type       : %s\n", (fl & 0x300) == 0x300 ? "Uses windowing API" : "");
  // The meaning of bit 0x800 depends on the target system, so the same bit is reported under three
  // different labels.
  if ( h.target_os == 2 )
    print_stdout("    Self Loading           : %s\n", yes_no(fl & 0x800));
  else if ( h.target_os == 1 )
    print_stdout("    OS/2 Family API        : %s\n", yes_no(fl & 0x800));
  else if ( fl & 0x800 )
    print_stdout("    Unknon flag (0x0800) is set\n");
  print_stdout("    Errors in image        : %s\n", yes_no(fl & 0x2000));
  print_stdout("    Module type            : %s\n", (fl & 0x8000) ? "Library" : "Application");
  // The mask is the complement of the bits handled above, 0xAB0F. With flags 0x8010 the line shows
  // 0010. A newly decoded bit must also be removed from this mask.
  if ( fl & 0x54F0 )
    print_stdout(" bad bits ?? %04X\n", fl & 0x54F0);

  const uint8_t other = h.other_flags;
  print_stdout("Other EXE Flags\n");
  print_stdout("    2.X protected mode     : %s\n", yes_no(other & 0x2));
  print_stdout("    2.X proportional font  : %s\n", yes_no(other & 0x4));
  print_stdout("    Gangload area          : %s\n", yes_no(other & 0x8));
  // Again the complement of the decoded bits, here 0x0E.
  if ( other & 0xF1 )
    print_stdout(" bad bits?? %04X\n", other & 0xF1);
  // The gangload fields are shown only when their flag is set, and they are in alignment units
  // like the segment sectors.
  if ( other & 0x8 )
  {
    print_stdout("Start of Gangload Area                              %04Xh\n",
                 shifted32(h.gangload_start, h.alignment_shift));
    print_stdout("Length of Gangload Area                             %04Xh\n",
                 shifted32(h.gangload_length, h.alignment_shift));
  }
  print_stdout("Miminum code swap area size                         %d\n", h.min_code_swap);
  print_stdout("Expected Windows Version                            %d.%d\n", h.windows_major, h.windows_minor);
}

// Lists where the tables stand as file positions. Offsets relative to the header get ne added; the
// nonresident names offset is already a file position and must not. FFFFFFFF is printed as the
// length of the two name tables for which the header gives no size.
void print_table_lines(uint32_t ne, const ne_header_t &h)
{
  print_stdout("Segment Table                           Offset: %04Xh Length: %04Xh\n", ne + h.segment_table,
               uint32_t(h.segment_count) * 8);
  print_stdout("Resource Table                          Offset: %04Xh Length: %04Xh\n", ne + h.resource_table,
               h.resource_segment_count);
  print_stdout("Resident Names Table                    Offset: %04Xh Length: %04Xh\n", ne + h.resident_names,
               0xFFFFFFFFu);
  print_stdout("Module Reference Table                  Offset: %04Xh Length: %04Xh\n", ne + h.module_refs,
               uint32_t(h.module_ref_count) * 2);
  print_stdout("Imported Names Table                    Offset: %04Xh Length: %04Xh\n", ne + h.imported_names,
               0xFFFFFFFFu);
  print_stdout("Entry Table                             Offset: %04Xh Length: %04Xh\n", ne + h.entry_table,
               h.entry_table_length);
  print_stdout("Nonresident Names Table                 Offset: %04Xh Length: %04Xh\n", h.nonresident_names,
               h.nonresident_size);
  print_stdout("\n\n");
}

// Prints each entry and appends it to segments in table order, so index i holds segment number i +
// 1. print_relocations depends on that numbering.
void print_segments(const input_file_t &f, uint32_t ne, const ne_header_t &h, array_t<ne_segment_t> &segments)
{
  print_stdout("Segment Table                 offset: %04Xh\n", ne + h.segment_table);
  win16_seek(f, int64_t(ne) + h.segment_table);
  for ( uint32_t i = 0; i < h.segment_count; i++ )
  {
    uint8_t raw[8];
    read_exact(f, raw, sizeof(raw));
    // The entry is four little-endian words. A sector of 0x0010 with length 0 is reported as a
    // file length of 10000h, whereas sector 0 with length 0 means no data and is reported as 0.
    ne_segment_t s = {load_le16(raw), load_le16(raw + 2), load_le16(raw + 4), load_le16(raw + 6)};
    array_push(segments, s);
    const bool data = (s.flags & 0x1) != 0;
    print_stdout("\n");
    print_stdout("    Segment Number: %02Xh\n", i + 1);
    print_stdout("    Segment Type:   %s      Alloc Size : %04Xh\n", data ? "DATA" : "CODE", s.alloc_size());
    print_stdout("    Sector Offset:  %04Xh   File length: %04Xh\n", s.sector, s.file_length());
    print_stdout("    Attributes:");
    if ( s.flags & 0x2 )
      print_stdout(" Allocated ");
    if ( s.flags & 0x4 )
      print_stdout(" Loaded ");
    if ( s.flags & 0x8 )
      print_stdout(" Iterated ");
    if ( s.flags & 0x10 )
      print_stdout(" Moveable ");
    if ( s.flags & 0x20 )
      print_stdout(" Pure ");
    if ( s.flags & 0x40 )
      print_stdout(" Preloaded ");
    // The same bit is a different restriction for each segment type: data becomes read-only, code
    // becomes execute-only.
    if ( s.flags & 0x80 )
      print_stdout(data ? " Readonly " : " Executeonly ");
    if ( s.flags & 0x100 )
      print_stdout(" Relocations ");
    if ( s.flags & 0x200 )
      print_stdout(" Conforming ");
    // The privilege level occupies bits 10 and 11: flags 0x0C00 give DPL 3.
    print_stdout(" DPL: %d ", (s.flags >> 10) & 3);
    if ( s.flags & 0x1000 )
      print_stdout(" Discardable ");
    if ( s.flags & 0x2000 )
      print_stdout(" 32-bit ");
    print_stdout("\n");
  }
}

// The Pascal string at off, read without moving the stream.
void print_name_at(const input_file_t &f, int64_t off)
{
  // print_resources calls this in the middle of a sequential walk. Without restoring the position,
  // its next read would continue behind the string instead of at the next entry.
  int64_t saved = linput_tell(f.li);
  win16_seek(f, off);
  char name[256];
  const char *s = ne_read_name(f, name);
  print_stdout("%s", printable(s).c_str());
  linput_seek(f.li, saved, SEEK_SET);
}

// The bits of a resource's flags, in the order they are listed.
constexpr value_name_t resource_flag_names[] = {
    {0x10, " Movable"},
    {0x20, " Pure"},
    {0x40, " Preloaded"},
};

// Walks the table strictly in sequence: a shift count, then blocks made of a type, a count, four
// skipped bytes and count entries of 12 bytes. A type of 0 ends the walk.
void print_resources(const input_file_t &f, uint32_t ne, const ne_header_t &h)
{
  const int64_t table = int64_t(ne) + h.resource_table;
  print_stdout("\nResource Table, offset: %04X\n", uint32_t(table));
  win16_seek(f, table);
  // This shift belongs to the resource table and applies to its offsets and lengths; the header's
  // alignment_shift is not used here.
  const uint16_t shift = win16_u16(f);
  print_stdout("Align shift: %d\n", shift);
  for ( ;; )
  {
    const uint16_t type = win16_u16(f);
    if ( type == 0 )
      break;
    const uint16_t count = win16_u16(f);
    // The value is not shown, but it must be read so that the stream stands at the first entry.
    win16_u32(f);
    print_stdout("\tType %04X: ", type);
    // With the top bit set the type is a predefined number. Otherwise it is the offset of a name,
    // counted from the start of the resource table: type 0x0040 is named by the string at table +
    // 0x40.
    if ( type & 0x8000 )
    {
      if ( const char *name = ne_resource_type_name(type) )
        print_stdout("%s", name);
      else
        print_stdout("Unknown %04X", type);
    }
    else
    {
      print_stdout("User defined, ");
      print_name_at(f, table + type);
    }
    print_stdout("\tNumber of resources: %d\n", count);
    for ( uint32_t i = 0; i < count; i++ )
    {
      uint8_t r[12];
      read_exact(f, r, sizeof(r));
      // The words at 0 and 2 are position and length in shifted units: with a shift of 4, 0x0123
      // is printed as 1230. The last four bytes of the entry are read but not shown.
      const uint16_t rflags = load_le16(r + 4), id = load_le16(r + 6);
      print_stdout("\t  offset: %04X len: %04X", shifted32(load_le16(r), shift), shifted32(load_le16(r + 2), shift));
      print_flag_names(resource_flag_names, rflags);
      print_stdout(" ID: ");
      // IDs follow the same rule as types: 0x8005 is the number 5, while a value without the top
      // bit is the offset of a name from the table start.
      if ( id & 0x8000 )
      {
        print_stdout("%Xh", id & 0x7FFF);
      }
      else
      {
        print_stdout("%x ", id);
        print_name_at(f, table + id);
      }
      print_stdout("\n");
    }
  }
}

// Names with their ordinals, up to the empty name that ends the table.
void print_names_with_ordinals(const input_file_t &f)
{
  char name[256];
  // The caller positions the stream, which lets the resident and nonresident tables share this
  // loop. The ending name has no ordinal to read, so the loop must stop before reading one.
  while ( const char *s = ne_read_name(f, name) )
  {
    uint16_t ordinal = win16_u16(f);
    print_stdout("\tEntry: %3d. %s\n", ordinal, printable(s).c_str());
  }
}

// Module names; answers the largest offset into the imported names table.
uint32_t print_module_refs(const input_file_t &f, uint32_t ne, const ne_header_t &h)
{
  const int64_t refs = int64_t(ne) + h.module_refs, names = int64_t(ne) + h.imported_names;
  print_stdout("\nModule References Table, offset: %04X\n", uint32_t(refs));
  uint32_t largest = 0;
  char name[256];
  for ( uint32_t j = 1; j <= h.module_ref_count; j++ )
  {
    // Every round seeks again because reading the name has moved the stream into another table.
    // Entries are two bytes and j starts at 1, so module 3 is read at refs + 4.
    win16_seek(f, refs + 2 * int64_t(j - 1));
    uint16_t off = win16_u16(f);
    // The references need not be in ascending order, so the maximum is tracked instead of taking
    // the last one.
    if ( off > largest )
      largest = off;
    win16_seek(f, names + off);
    const char *s = ne_read_name(f, name);
    print_stdout("\t%2d. %s\n", j, printable(s).c_str());
  }
  return largest;
}

void print_imported_names(const input_file_t &f, uint32_t ne, const ne_header_t &h, uint32_t largest)
{
  const int64_t names = int64_t(ne) + h.imported_names;
  print_stdout("\nImported Names Table, offset: %04X\n", uint32_t(names));
  // The table opens with an empty name, which would end the walk at once.
  win16_seek(f, names + 1);
  // The name that starts at the largest module offset is still printed. With module offsets 1 and
  // 8, a six-letter name at 1 fills seven bytes, the walk reaches 8 and prints that name too, then
  // stops at the next position. Without modules largest is 0, and the first position, names + 1,
  // is already past the limit.
  const int64_t last = names + largest;
  char name[256];
  for ( ;; )
  {
    int64_t pos = win16_tell(f);
    if ( pos > last )
      break;
    const char *s = ne_read_name(f, name);
    // A zero length inside the limit also ends the walk.
    if ( s == nullptr )
      break;
    print_stdout("\t%04Xh: %s\n", uint32_t(pos), printable(s).c_str());
  }
}

void print_entry_flags(uint8_t flags)
{
  if ( flags & 0x1 )
    print_stdout(" Exported");
  if ( flags & 0x2 )
    print_stdout(" Used shared dataseg");
  // The upper five bits hold a count, so any value above 7 has one: flags 0x0B print both texts
  // above and a count of 1.
  if ( flags > 7 )
    print_stdout(" Ring transactions %d", flags >> 3);
  print_stdout("\n");
}

// The table is a run of bundles, each opened by a count and an indicator byte that decides the
// size of its entries. A count of 0 ends it, and then no indicator follows.
void print_entry_table(const input_file_t &f, uint32_t ne, const ne_header_t &h)
{
  const int64_t table = int64_t(ne) + h.entry_table;
  print_stdout("\nEntry Table, offset: %04X\n", uint32_t(table));
  win16_seek(f, table);
  // Entry numbers are not stored; they follow from position, starting at 1. Each kind of bundle
  // must therefore advance the number by its full count.
  uint32_t number = 1;
  for ( ;; )
  {
    const uint8_t count = win16_u8(f);
    if ( count == 0 )
      break;
    const uint8_t indicator = win16_u8(f);
    // A null bundle has no entry bytes and only skips numbers: a count of 3 at number 5 makes the
    // next entry number 8.
    if ( indicator == 0 )
    {
      print_stdout("  Null entries %d\n", count);
      number += count;
      continue;
    }
    if ( indicator == 0xFF )
    {
      print_stdout("  Movable entries %d\n", count);
      for ( unsigned i = 0; i < count; i++, number++ )
      {
        // A movable entry carries its own segment number: flags in byte 0, the segment in byte 3
        // and the offset in bytes 4 and 5. Bytes 1 and 2 are not shown.
        uint8_t e[6];
        read_exact(f, e, sizeof(e));
        print_stdout("\tEntry %3d: %04X:%04X", number, e[3], load_le16(e + 4));
        print_entry_flags(e[0]);
      }
      continue;
    }
    // Such a bundle gets this extra heading and is then listed through the same 3-byte loop as a
    // fixed segment, with FE in the segment column.
    if ( indicator == 0xFE )
      print_stdout("  Constant definition...\n");
    print_stdout("  Fixed segment entries %d\n", count);
    for ( unsigned i = 0; i < count; i++, number++ )
    {
      // In these bundles the indicator itself is the segment number, so an entry needs only flags
      // and an offset.
      uint8_t e[3];
      read_exact(f, e, sizeof(e));
      print_stdout("\tEntry %3d: %04X:%04X", number, indicator, load_le16(e + 1));
      print_entry_flags(e[0]);
    }
  }
}

// Decodes the target half of an 8-byte relocation item; its type in byte 0 and offset in bytes 2
// and 3 are printed by the caller.
void print_relocation_target(const uint8_t *item)
{
  const uint8_t flags = item[1];
  const uint16_t w1 = load_le16(item + 4), w2 = load_le16(item + 6);
  // Bit 0x4 is masked out because it modifies any kind of target and is reported at the end: flags
  // 0x05 are an ordinal import plus additive.
  switch ( flags & 0xFB )
  {
    case 0:
      print_stdout("int ");
      // Segment number 0xFF marks a movable target, for which w2 is an entry number instead of an
      // offset.
      if ( (w1 & 0xFF) == 0xFF )
        print_stdout("entry %d", w2);
      else
        print_stdout("%04X:%04X", w1 & 0xFF, w2);
      break;
    case 1:
      print_stdout("ord ");
      print_stdout("mod %d fun %d", w1, w2);
      break;
    case 2:
      print_stdout("nam ");
      print_stdout("mod %d offname %04X", w1, w2);
      break;
    case 3:
      print_stdout("OSF ");
      if ( const char *fix = ne_os_fixup_name(w1) )
        print_stdout("%s", fix);
      else
        print_stdout(" %d, %d", w1, w2);
      break;
    default:
      print_stdout("%3d ", flags);
      break;
  }
  if ( flags & 0x4 )
    print_stdout(" additive");
  print_stdout("\n");
}

void print_relocations(const input_file_t &f, const ne_header_t &h, const array_t<ne_segment_t> &segments)
{
  print_stdout("\n\n-----------------------------------------\nRelocations\n");
  // The items of distinct segments never share file bytes, so together they cannot outnumber
  // what the file holds; segments that point at one block again and again stop here.
  uint64_t budget = f.size / 8;
  for ( size_t i = 0; i < segments.size; i++ )
  {
    // The notice comes once, just before the second segment is handled, even if that segment has
    // no relocations. A module with a single segment does not get it.
    if ( i == 1 && (h.flags & 0x800) )
      print_stdout("\nFile is self-loading, the following relocations may be incorrect.\n");
    const ne_segment_t &s = segments.data[i];
    if ( (s.flags & 0x100) == 0 )
      continue;
    // The items stand directly behind the segment's data, opened by a 16-bit count. Sector 0x20
    // with a shift of 4 begins at 0x200, and a length of 0x150 puts the count at 0x350.
    const uint64_t at = win16_shl(s.sector, h.alignment_shift) + s.file_length();
    // The sum is unsigned and may exceed what a signed file position can hold; such a value is
    // replaced by -1.
    win16_seek(f, at > uint64_t(INT64_MAX) ? -1 : int64_t(at));
    const uint16_t count = win16_u16(f);
    print_stdout("  Segment %2d has %d relocation items:\n", int(i + 1), count);
    print_stdout("\tOffset Address Type Target\n");
    for ( uint32_t k = 0; k < count; k++ )
    {
      // The budget is shared by the whole loop over segments, so running out ends the listing for
      // the later segments as well.
      if ( budget == 0 )
      {
        show_warning("Relocation items of segment %d overlap those of other segments, the rest is not shown",
                     int(i + 1));
        return;
      }
      budget--;
      uint8_t item[8];
      read_exact(f, item, sizeof(item));
      print_stdout("\t %04X ", load_le16(item + 2));
      if ( const char *type = ne_source_type_name(item[0]) )
        print_stdout("%s", type);
      else
        print_stdout(" %6d ", item[0]);
      print_relocation_target(item);
    }
  }
}

// A CodeView trailer: its signature and distance stand in the last 8 bytes of the file.
void print_codeview_trailer(const input_file_t &f)
{
  // This keeps the position size - 8 from going below zero.
  if ( f.size < 8 )
    return;
  win16_seek(f, int64_t(f.size) - 8);
  uint8_t tail[8];
  read_exact(f, tail, sizeof(tail));
  static const char *const signatures[] = {"NB02", "NB05", "NB08", "NB09", "NB11"};
  bool known = false;
  for ( const char *sig : signatures )
    known = known || std::memcmp(tail, sig, 4) == 0;
  if ( !known )
    return;
  const uint32_t distance = load_le32(tail + 4);
  if ( distance == 0 )
    return;
  if ( distance > f.size )
  {
    // A distance that reaches before the start of the file cannot be read.
    win16_seek(f, -1);
    read_exact(f, tail, 1);
  }
  mem_block_t blob(static_cast<uint8_t *>(alloc_or_throw(distance)));
  // The distance counts back from the end of the file: size 0x5000 and distance 0x1200 give a
  // start of 0x3E00. The block runs to the end of the file, so it includes the trailer itself when
  // the distance is at least 8.
  win16_seek(f, int64_t(f.size) - distance);
  read_exact(f, blob.get(), distance);
  dump_codeview_safe(blob.get(), distance, false, (f.flags & input_flag_line_numbers) != 0);
}

} // namespace

// Expects the stream at the start of the file, since the first two bytes are read without a seek.
void ne_dump(const input_file_t &f)
{
  uint8_t sig[2];
  read_exact(f, sig, 2);
  // The base stays 0 when the file itself begins with NE, so header-relative offsets are then also
  // file offsets.
  uint32_t ne = 0;
  if ( sig[0] != 'N' || sig[1] != 'E' )
  {
    win16_seek(f, dos_new_header_offset_pos);
    ne = win16_u32(f);
  }
  uint8_t raw[ne_header_size];
  win16_seek(f, ne);
  read_exact(f, raw, sizeof(raw));
  // The position came from the file, so the signature is tested again before any field is decoded.
  if ( raw[0] != 'N' || raw[1] != 'E' )
  {
    fatal_text("New executable signature missing\n");
  }
  ne_header_t h;
  ne_parse_header(raw, &h);

  print_header(f, h);
  print_table_lines(ne, h);

  array_t<ne_segment_t> segments;
  array_scope_t<ne_segment_t> segments_scope(segments);
  print_segments(f, ne, h, segments);

  // Equal offsets mean that the resource table is empty, because the next table starts at the same
  // place. Reading there would take resident names for resource types.
  if ( (f.flags & input_flag_resources) != 0 && h.resource_table != h.resident_names )
    print_resources(f, ne, h);
  // The same test for emptiness, this time against the table that follows the resident names.
  if ( h.resident_names != h.module_refs )
  {
    print_stdout("\nResident Names Table, offset: %04X\n", ne + h.resident_names);
    win16_seek(f, int64_t(ne) + h.resident_names);
    print_names_with_ordinals(f);
  }
  uint32_t largest = print_module_refs(f, ne, h);
  print_imported_names(f, ne, h, largest);
  print_entry_table(f, ne, h);
  print_stdout("\nNon Resident Names Table, offset: %04X\n", h.nonresident_names);
  // A module without the table has offset and size 0; reading at 0 would list the DOS header.
  if ( h.nonresident_size != 0 )
  {
    win16_seek(f, h.nonresident_names);
    print_names_with_ordinals(f);
  }
  if ( !opt_no_fixups )
    print_relocations(f, h, segments);
  print_codeview_trailer(f);
}
