// The PILOT handler: Palm OS resource databases (PRC program files): the database header,
// the resource table and each resource, with the code, data, preferences, version, string
// and application-icon resources decoded.
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/support.hpp"

// Probes, classifies and prints a big-endian database made of a 78-byte header, a table of 10-byte
// entries and the resource bodies. The probe and the ARM check share prc_probe_file, which
// validates the whole table from the stream's current position. The dump does not call it: it
// reads the header again and clamps count and offsets, because it may be forced on a file the
// probe refuses. An entry holds an offset but no size, so a body runs up to the next entry's
// offset, or to the object's end for the last one.
bool prc_probe(const input_file_t &f);
void prc_dump(const input_file_t &f);
platform_mask_t prc_is_decompilable(const input_file_t &f, platform_mask_t wanted);
int prc_probe_file(const input_file_t &f);

extern const format_handler_t prc_handler;
const format_handler_t prc_handler = {
    "PILOT", prc_probe, brief_unsupported, prc_dump, prc_is_decompilable, nullptr, nullptr, nullptr,
};

namespace {

// The bytes in the file: 32 for the name, 2+2, four dates and counters of 4, then 8, 4+4, 8 and 2
// make 78. sizeof(prc_header_t) is larger through padding, so it cannot replace this constant.
constexpr size_t prc_header_size = 78;
constexpr size_t prc_entry_size = 10;

struct prc_header_t {
  char name[32];
  uint16_t attributes;
  uint16_t version;
  uint32_t created, modified, backed_up, modification;
  uint32_t app_info, sort_info;
  uint8_t type[4];
  uint8_t creator[4];
  uint32_t unique_seed, next_rec;
  uint16_t num_records;
};

struct prc_entry_t {
  uint8_t type[4];
  uint16_t id;
  uint32_t offset;
};

// Needs 78 readable bytes at b. The name and the two codes are plain bytes without an order, so
// they are copied as they are; the name may fill its 32 bytes without a NUL.
void prc_swap_header(prc_header_t &h, const uint8_t *b)
{
  memcpy(h.name, b, 32);
  h.attributes = load_be16(b + 32);
  h.version = load_be16(b + 34);
  h.created = load_be32(b + 36);
  h.modified = load_be32(b + 40);
  h.backed_up = load_be32(b + 44);
  h.modification = load_be32(b + 48);
  h.app_info = load_be32(b + 52);
  h.sort_info = load_be32(b + 56);
  memcpy(h.type, b + 60, 4);
  memcpy(h.creator, b + 64, 4);
  h.unique_seed = load_be32(b + 68);
  h.next_rec = load_be32(b + 72);
  h.num_records = load_be16(b + 76);
}

// The offset starts at byte 6, where a struct laid over the raw bytes would not find it, hence the
// field-by-field load.
void prc_swap_entry(prc_entry_t &e, const uint8_t *b)
{
  memcpy(e.type, b, 4);
  e.id = load_be16(b + 4);
  e.offset = load_be32(b + 6);
}

// Compares exactly four bytes, so type needs no NUL, and case matters: "code" and "CODE" differ.
bool prc_type_is(const uint8_t *type, const char *code) { return memcmp(type, code, 4) == 0; }

const value_name_t prc_attributes[] = {
    {0x0001, "\t\tResource database\n"},
    {0x0002, "\t\tRead Only database\n"},
    {0x0004, "\t\tApplication Info block is dirty\n"},
    {0x0008, "\t\tDatabase should be backed up to PC\n"},
    {0x8000, "\t\tDatabase not closed properly\n"},
};

const value_name_t prc_pref_flags[] = {
    {0x01, "\t\tNew Thread\n"}, {0x02, "\t\tNew Stack\n"}, {0x04, "\t\tNew Globals\n"},
    {0x08, "\t\tUI App\n"},     {0x10, "\t\tSub Call\n"},
};

// Reads the numRecords entries that follow the header; false when the file cannot hold them.
bool prc_read_entries(const input_file_t &f, uint32_t count, array_t<prc_entry_t> &entries)
{
  // Leaves entries empty and avoids a zero-byte allocation, whose null result would look like
  // running out of memory.
  if ( count == 0 )
    return true;
  size_t bytes = size_t(count) * prc_entry_size;
  bytevec_t raw;
  array_scope_t<uint8_t> guard(raw);
  raw.data = static_cast<uint8_t *>(try_malloc(bytes));
  if ( raw.data == nullptr )
    fatal_out_of_memory("resource map entries (size=%zu)\n", bytes);
  raw.size = raw.capacity = bytes;
  bool ok = linput_read(f.li, raw.data, bytes) == ssize_t(bytes);
  if ( !ok )
    fatal_error("%s: %s\n", printable(f.name).c_str(), get_error_text());
  // The room must exist before the loop writes through entries.data; size is set after the loop,
  // once the entries are filled.
  array_reserve_to(entries, count);
  for ( uint32_t i = 0; i < count; i++ )
    prc_swap_entry(entries.data[i], raw.data + prc_entry_size * i);
  entries.size = count;
  return ok;
}

// The text of a resource, never read past its end.
void prc_print_text(const char *fmt, const uint8_t *data, size_t size)
{
  str_t text;
  array_scope_t<char> guard(text);
  // strnlen stops at the first NUL or at size, so a text without a NUL is shown whole. The copy in
  // text supplies the terminator that %s needs.
  size_t len = data != nullptr ? strnlen(reinterpret_cast<const char *>(data), size) : 0;
  str_append(text, data, len);
  print_stdout(fmt, str_cstr(text));
}

// The first line is left open and the branch for the type completes it. Recognised types return
// from their branch; what is left, such as "pref" with a nonzero id, falls to the dump at the end.
// Data must be non-null even for size 0.
void prc_print_resource(const prc_entry_t &e, const uint8_t *data, size_t size)
{
  print_stdout("\nRESOURCE %4s%04x ", printable_field(e.type, 4).c_str(), e.id);
  if ( prc_type_is(e.type, "tAIB") )
  {
    print_stdout("(APPLICATION ICON BITMAP)\n");
    // A resource shorter than the eight words shows the words it holds.
    uint16_t w[8] = {};
    // Whole words only: a 7-byte resource gives 3, so Cx, Cy and Rows are printed and the odd byte
    // is not read.
    size_t nw = size / 2 < 8 ? size / 2 : 8;
    for ( size_t i = 0; i < nw; i++ )
      w[i] = load_be16(data + 2 * i);
    if ( nw >= 1 )
      print_stdout("\tCx   : %04X\n", w[0]);
    if ( nw >= 2 )
      print_stdout("\tCy   : %04X\n", w[1]);
    if ( nw >= 3 )
      print_stdout("\tRows : %04X\n", w[2]);
    if ( nw >= 4 )
      print_stdout("\tFF   : %04X\n", w[3]);
    if ( nw >= 8 )
      print_stdout("\tUnk  : %04X %04X %04X %04X\n", w[4], w[5], w[6], w[7]);
    // The bitmap follows the eight words, so a 20-byte resource has 4 bytes of it.
    if ( size >= 16 )
      show_hex(data + 16, size - 16, "bits...\n");
    return;
  }
  if ( prc_type_is(e.type, "tAIN") )
  {
    prc_print_text("(APPLICATION ICON NAME) \"%s\"\n", data, size);
    return;
  }
  if ( prc_type_is(e.type, "tSTR") )
  {
    prc_print_text("(STRING) \"%s\"\n", data, size);
    return;
  }
  if ( prc_type_is(e.type, "tver") )
  {
    prc_print_text("(VERSION) \"%s\"\n", data, size);
    return;
  }
  if ( prc_type_is(e.type, "code") )
  {
    // Resource 0 holds two long words rather than instructions. With 4 to 7 bytes only the first
    // is printed; with fewer, the heading line is just ended.
    if ( e.id == 0 )
    {
      if ( size >= 4 )
        print_stdout("\n\tnBytesAboveA5: %08X\n", load_be32(data));
      else
        print_stdout("\n");
      if ( size >= 8 )
        print_stdout("\tnBytesBelowA5: %08X\n", load_be32(data + 4));
      return;
    }
    show_hex(data, size, "(PROGRAM CODE)\n");
    return;
  }
  if ( prc_type_is(e.type, "data") )
  {
    show_hex(data, size, e.id == 0 ? "(PROGRAM DATA)\n" : "***UNKNOWN***\n");
    return;
  }
  // The layout is flags at 0, stack size at 2 and heap size at 6, so the checks ask for 2, 6 and
  // 10 bytes and a short resource shows the fields it holds.
  if ( prc_type_is(e.type, "pref") && e.id == 0 )
  {
    if ( size >= 2 )
    {
      uint16_t flags = load_be16(data);
      print_stdout("\n\tFlags     : %04X\n", flags);
      print_flag_names(prc_pref_flags, flags);
    }
    else
    {
      print_stdout("\n");
    }
    if ( size >= 6 )
      print_stdout("\tStack size: %08X\n", load_be32(data + 2));
    if ( size >= 10 )
      print_stdout("\tHeap size : %08X\n", load_be32(data + 6));
    return;
  }
  show_hex(data, size, "***UNKNOWN***\n");
}

} // namespace

// Answers 0 for no match, 1 for a resource database and 2 when it also has an ARM code resource.
// It reads header and table in sequence without seeking, so the stream must stand at the object's
// start.
int prc_probe_file(const input_file_t &f)
{
  uint8_t raw[prc_header_size];
  if ( linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return 0;
  prc_header_t h;
  prc_swap_header(h, raw);
  // The signed view refuses 0 as well as counts from 0x8000 up.
  if ( (h.attributes & 0x0001) == 0 || int16_t(h.num_records) <= 0 )
    return 0;
  // This is also the lowest offset a resource may have: 3 records give 78 + 30 = 108.
  uint64_t table_end = prc_header_size + uint64_t(h.num_records) * prc_entry_size;
  int64_t size = linput_size(f.li);
  uint64_t start = f.base;
  // The order of the tests matters: each rules out a wrap in the unsigned conversion or
  // subtraction after it.
  if ( size < 0 || uint64_t(size) < start || uint64_t(size) - start < table_end )
    return 0;
  uint64_t object_size = uint64_t(size) - start;
  bytevec_t table;
  array_scope_t<uint8_t> table_guard(table);
  size_t bytes = size_t(h.num_records) * prc_entry_size;
  bytevec_resize(table, bytes);
  const uint8_t *raw_entries = table.data;
  if ( linput_read(f.li, table.data, bytes) != ssize_t(bytes) )
    return 0;
  int answer = 1;
  for ( uint32_t i = 0; i < h.num_records; i++ )
  {
    prc_entry_t e;
    prc_swap_entry(e, raw_entries + prc_entry_size * i);
    // With 3 records in a 1000-byte object, offsets 108 to 999 pass; one entry outside that range
    // rejects the file.
    if ( e.offset >= object_size || e.offset < table_end )
      return 0;
    // The loop goes on after a match, because a later entry with a bad offset must still turn the
    // answer into 0.
    if ( prc_type_is(e.type, "armc") || prc_type_is(e.type, "ARMC") )
      answer = 2;
  }
  return answer;
}

bool prc_probe(const input_file_t &f) { return prc_probe_file(f) != 0; }

platform_mask_t prc_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  if ( (wanted & platform_arm) == 0 )
    return 0;
  input_pos_saver_t keep(f, 0);
  // A database without ARM code answers 1 and so gives an empty mask here.
  return prc_probe_file(f) == 2 ? platform_mask_t(platform_arm) : platform_mask_t(0);
}

void prc_dump(const input_file_t &f)
{
  uint8_t raw[prc_header_size];
  seek_in_object(f, 0);
  read_exact(f, raw, sizeof(raw));
  prc_header_t h;
  prc_swap_header(h, raw);
  print_stdout("<<<< PalmPilot program file format is detected >>>>\n");
  print_stdout("Name         : %s\n", printable_field(h.name, 32).c_str());
  // The tag is looked for in the last four bytes of the name field, 28 to 31.
  if ( memcmp(h.name + 28, "Pila", 4) == 0 )
    print_stdout("Creator      : Pila\n");
  print_stdout("Attributes   : %04X\n", h.attributes);
  print_flag_names(prc_attributes, h.attributes);
  print_stdout("Version      : %04X\n", h.version);
  print_stdout("Created      : %08X %s", h.created, ctime_text_t(h.created).text);
  print_stdout("Modified     : %08X %s", h.modified, ctime_text_t(h.modified).text);
  print_stdout("Backed up    : %08X %s", h.backed_up, ctime_text_t(h.backed_up).text);
  print_stdout("Modification : %08X\n", h.modification);
  print_stdout("appInfoID    : %08X\n", h.app_info);
  print_stdout("sortInfoID   : %08X\n", h.sort_info);
  // The code is loaded little-endian, so the number shows its characters reversed: "appl" prints
  // as 6C707061 (appl).
  print_stdout("Database type: %08X (%4s)\n", load_le32(h.type), printable_field(h.type, 4).c_str());
  print_stdout("Database id  : %08X (%4s)\n", load_le32(h.creator), printable_field(h.creator, 4).c_str());
  print_stdout("uniqueIDseed : %08X\n", h.unique_seed);
  print_stdout("nextRecID    : %08X\n", h.next_rec);
  print_stdout("numRecords   : %04X\n", h.num_records);

  print_stdout("\n");
  print_stdout("Resource Table\n");
  print_stdout("\n");
  print_stdout("\tName  ID   Offset\n");
  print_stdout("\t---- ---- --------\n");
  array_t<prc_entry_t> entries;
  array_scope_t<prc_entry_t> entries_guard(entries);
  uint32_t count = h.num_records;
  // A forced dump of a database whose table does not fit reads only the entries it holds.
  check_count(f.li, &count, prc_entry_size, "Number of resources");
  // This reads from the current position, so the stream must still stand just behind the header.
  prc_read_entries(f, count, entries);
  for ( size_t i = 0; i < entries.size; i++ )
  {
    const prc_entry_t &e = entries.data[i];
    print_stdout("\t%4s %04X %08X\n", printable_field(e.type, 4).c_str(), e.id, e.offset);
  }

  uint64_t object_size = f.size;
  for ( size_t i = 0; i < entries.size; i++ )
  {
    const prc_entry_t &e = entries.data[i];
    // Offsets 108 and 200 in neighbouring entries give the first resource 92 bytes; two equal
    // offsets give an empty one.
    uint64_t end = i + 1 < entries.size ? entries.data[i + 1].offset : object_size;
    // Offsets out of order give a negative size: nothing can be allocated for it. A forced
    // dump may name offsets past the end; a resource holds only what the file has.
    if ( end > object_size )
      end = object_size;
    // Compared before subtracting, since the unsigned difference would wrap to a huge size. An
    // offset past the object's end also lands here, after the clamp.
    if ( end < e.offset )
      fatal_out_of_memory("resource size %zu\n", size_t(int64_t(end) - int64_t(e.offset)));
    size_t size = size_t(end - e.offset);
    bytevec_t data;
    array_scope_t<uint8_t> guard(data);
    // Stands in as a valid address for an empty resource, for which nothing is allocated or read.
    uint8_t empty = 0;
    if ( size != 0 )
    {
      data.data = static_cast<uint8_t *>(try_malloc(size));
      if ( data.data == nullptr )
        fatal_out_of_memory("resource size %zu\n", size);
      data.size = data.capacity = size;
      seek_in_object(f, e.offset);
      linput_read_exact(f.li, data.data, size);
    }
    prc_print_resource(e, size != 0 ? data.data : &empty, size);
  }
}
