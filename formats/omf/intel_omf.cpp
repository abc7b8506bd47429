// Intel OMF386 object files: a fixed module header, a partition table and the segment, public,
// external and text/fixup partitions.
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/record_print.hpp"

namespace {

bool intel_omf_probe(const input_file_t &f);
void intel_omf_dump(const input_file_t &f);
platform_mask_t intel_omf_is_decompilable(const input_file_t &f, platform_mask_t wanted);

} // namespace

extern const format_handler_t intel_omf_handler;
const format_handler_t intel_omf_handler = {
    "INTEL OMF", intel_omf_probe, brief_unsupported, intel_omf_dump, intel_omf_is_decompilable,
    nullptr,     nullptr,         nullptr,
};

namespace {

// All field offsets in this code count the 0xB0 byte as offset 0, even where reading starts at the
// byte after it.
constexpr size_t header_size = 164; // the 0xB0 byte and 163 more
constexpr size_t partition_table_size = 64;
constexpr uint32_t absent_partition = 0xFFFFFFFFu;
// The order is that of the entries in the partition table, and partition_names follows it; the
// three must change together.
enum { part_segdef, part_gatdef, part_typdef, part_pubdef, part_extdef, part_txtfix, part_regint, part_count };
const char *const partition_names[part_count] = {
    "SEGDEF: ", "GATDEF: ", "TYPDEF: ", "PUBDEF: ", "EXTDEF: ", "TXTFIX: ", "REGINT: "};


// An absent partition is marked by its offset alone. The size is signed so that a damaged value
// shows up as negative and can be reported.
struct partition_t {
  uint32_t offset;
  int32_t size;
  bool present() const { return offset != absent_partition; }
};
struct partitions_t {
  partition_t part[part_count];
  uint32_t next_partition;
};

// Seven pairs of offset and size take bytes 0 to 55, which puts next_partition at 56. t must hold
// partition_table_size bytes.
void decode_partitions(const uint8_t *t, partitions_t &p)
{
  for ( int i = 0; i < part_count; i++ )
    p.part[i] = {load_le32(t + 8 * i), int32_t(load_le32(t + 8 * i + 4))};
  p.next_partition = load_le32(t + 56);
}

// A length byte and that many characters; at most capacity - 1 of them are kept.
uint8_t intel_omf_read_name(linput_t *li, char *target, size_t capacity)
{
  // One byte cannot exceed 255, so the 256-byte buffer holds any name. The full name is always
  // consumed, even when target is smaller.
  uint8_t n;
  linput_read_exact(li, &n, 1);
  char buf[256];
  if ( n != 0 )
    linput_read_exact(li, buf, n);
  // capacity must be at least 1, or the subtraction wraps. A 60-character name read with capacity
  // 41 keeps 40 characters.
  size_t keep = n < capacity - 1 ? n : capacity - 1;
  memcpy(target, buf, keep);
  target[keep] = '\0';
  // Returns the stored length, not the kept one: callers add it to their running sum, which has to
  // count the bytes in the file.
  return n;
}

// Positions are relative to the object's base, so the same code works for an object that starts
// inside a larger input.
int64_t object_position(const input_file_t &f) { return linput_tell(f.li) - int64_t(f.base); }
void seek_partition(const input_file_t &f, const partition_t &p)
{
  // Partition offsets count from the byte after 0xB0, hence the 1. An offset of 227 leads to
  // position 228, which is 164 + 64, the first byte behind the partition table.
  linput_seek(f.li, int64_t(f.base) + 1 + int64_t(p.offset), SEEK_SET);
}

bool intel_omf_probe_file(const input_file_t &f)
{
  uint8_t h[header_size];
  // A short read at either step means no match. This must not use the exact reads, since probing a
  // tiny file is an ordinary case.
  if ( linput_read(f.li, h, 1) != 1 || linput_read(f.li, h + 1, header_size - 1) != ssize_t(header_size - 1) )
    return false;
  // One byte is a weak signature, so the total length at offset 1 must also be less than the size
  // of the input.
  return h[0] == 0xB0 && int64_t(load_le32(h + 1)) < linput_size(f.li);
}

bool intel_omf_probe(const input_file_t &f)
{
  // Saves the position around the check, which itself leaves the input wherever its reads ended.
  input_pos_saver_t keep(f, 0);
  return intel_omf_probe_file(f);
}

// Answers platform_x86 or 0. It walks the segment definitions with the same record layout as
// print_segdefs, so a change to one applies to the other.
platform_mask_t intel_omf_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  if ( (wanted & platform_x86) == 0 )
    return 0;
  input_pos_saver_t keep(f, 1);
  uint8_t h[header_size + partition_table_size];
  // Reading starts at object offset 1, so the data go to h + 1 and the partition table lands at h
  // + header_size. h[0] stays unset and is not used.
  linput_read_exact(f.li, h + 1, header_size - 1 + partition_table_size);
  partitions_t p;
  decode_partitions(h + header_size, p);
  const partition_t &seg = p.part[part_segdef];
  // With no segments there is nothing to object to. A negative size has the same outcome, as the
  // loop below does not run.
  if ( !seg.present() || seg.size == 0 )
    return platform_x86;
  seek_partition(f, seg);
  int64_t size = linput_size(f.li);
  for ( int64_t sum = 0; sum < seg.size; )
  {
    // Tested before each entry so that a partition size running past the input gives a plain 0 and
    // no attempt to read there.
    if ( linput_tell(f.li) >= size )
      return 0;
    uint8_t e[17];
    char name[41];
    linput_read_exact(f.li, e, sizeof(e));
    // The limit test below adds 1 and looks at the sign: 0x7FFFFFFE gives 0x7FFFFFFF and passes,
    // 0x7FFFFFFF gives a negative number and is refused, while 0xFFFFFFFF wraps to 0 and passes.
    // Names containing a colon are exempt.
    uint8_t n = intel_omf_read_name(f.li, name, sizeof(name));
    // A segment limit from 0x7FFFFFFF up is more than a 32-bit x86 segment describes.
    if ( strchr(name, ':') == nullptr && int32_t(load_le32(e + 2) + 1) < 0 )
      return 0;
    // This also applies to the last entry: a segment partition ending exactly at the end of the
    // input gives 0.
    if ( linput_tell(f.li) >= size )
      return 0;
    // 17 fixed bytes, the length byte and the name.
    sum += 18 + n;
  }
  return platform_x86;
}

// The field is a length byte followed by a fixed area of chars bytes, which need not be
// terminated. chars must stay below 48 to leave room for the terminator.
void print_name_field(const char *label, const uint8_t *field, size_t chars)
{
  char text[48];
  memcpy(text, field + 1, chars);
  text[chars] = '\0';
  // The length serves as both width and precision, so a length of 3 shows just the first three
  // characters of the area. Taken as signed it is at most 127, which fits in shown; printf treats
  // a negative width as left alignment and ignores a negative precision.
  int width = int8_t(field[0]);
  char shown[256];
  format_bounded(shown, sizeof(shown), "%*.*s", width, width, text);
  print_stdout(label, printable(shown).c_str());
}

void print_header(const uint8_t *h)
{
  // Both fields are 8 characters without a terminator, so each copy gets a ninth byte for it.
  char date[9], time[9];
  memcpy(date, h + 14, 8);
  date[8] = '\0';
  memcpy(time, h + 22, 8);
  time[8] = '\0';
  print_stdout("Intel OMF386 Format File\n\n");
  print_stdout("tot_length   : %08X (%u)\n", load_le32(h + 1), load_le32(h + 1));
  print_stdout("num_segs     : %u\n", load_le16(h + 5));
  print_stdout("num_gates    : %u\n", load_le16(h + 7));
  print_stdout("num_publics  : %u\n", load_le16(h + 9));
  print_stdout("num_externals: %u\n", load_le16(h + 11));
  print_stdout("linked       : %s\n", h[13] ? "Yes" : "No");
  print_stdout("date[8]      : %8s\n", printable_field(date, 8).c_str());
  print_stdout("time[8]      : %8s\n", printable_field(time, 8).c_str());
  // The numbers in the labels include the length byte: 41 bytes from 30, 41 from 71 and 46 from
  // 112 lead exactly to trans_id at 158.
  print_name_field("mod_name[41] : %s\n", h + 30, 40);
  print_name_field("creator[41]  : %s\n", h + 71, 40);
  print_name_field("src_path[46] : %s\n", h + 112, 45);
  print_stdout("trans_id     : %02X\n", h[158]);
  char v[4];
  for ( int i = 0; i < 4; i++ )
    v[i] = hex_column_char(h[159 + i]);
  print_stdout("trans_vers[4]: %c%c%c%c\n", v[0], v[1], v[2], v[3]);
  print_stdout("OMF_vers     : %u\n", h[163]);
}

// Whether a partition's entries are listed; prints the complaint about a negative size.
bool listable(const partition_t &p, const char *bad_text)
{
  // Absent and empty partitions are skipped silently, before their heading is printed; only a
  // negative size is worth a message.
  if ( !p.present() || p.size == 0 )
    return false;
  if ( p.size < 0 )
  {
    print_stdout(bad_text, p.size);
    return false;
  }
  return true;
}

void print_segdefs(const input_file_t &f, const partition_t &p)
{
  if ( !listable(p, "Bad SEGDEF length: %d\n") )
    return;
  print_stdout("\n");
  print_table_heading("SEGMENTATION INFORMATION", " # Attr  slimit   dlength speclen  ldt align   name",
                      "-- ---- -------- -------- -------- ---- -- --------------");
  seek_partition(f, p);
  int number = 1;
  // The end is found by adding up entry sizes, not by an entry count. With 4-character names an
  // entry takes 22 bytes, so a partition of 44 lists two.
  for ( int64_t sum = 0; sum < p.size; number++ )
  {
    uint8_t e[17];
    // Names longer than 40 characters are cut in the listing, but sum still counts their full
    // length.
    char name[41];
    read_exact(f, e, sizeof(e));
    uint8_t n = intel_omf_read_name(f.li, name, sizeof(name));
    print_stdout("%2d %04X %08X %08X %08X %04X %02X %s\n", number, load_le16(e), load_le32(e + 2), load_le32(e + 6),
                 load_le32(e + 10), load_le16(e + 14), e[16], printable(name).c_str());
    sum += 18 + n;
  }
}

void print_pubdefs(const input_file_t &f, const partition_t &p)
{
  if ( !listable(p, "Bad PUBDEF length: %d\n") )
    return;
  print_stdout("\n");
  print_table_heading("PUBLIC SYMBOLS", "   Address    Type Words   Name", "------------- ---- -- ----------------");
  seek_partition(f, p);
  for ( int64_t sum = 0; sum < p.size; )
  {
    uint8_t e[9];
    // Large enough for any name a length byte can describe, so public names are not cut.
    char name[256];
    read_exact(f, e, sizeof(e));
    uint8_t n = intel_omf_read_name(f.li, name, sizeof(name));
    // The record stores the offset first and the segment at byte 4; the listing swaps them into
    // the usual segment:offset form.
    print_stdout("%04X:%08X %04X %02X %s\n", load_le16(e + 4), load_le32(e), load_le16(e + 6), e[8],
                 printable(name).c_str());
    sum += 10 + n;
  }
}

void print_extdefs(const input_file_t &f, const partition_t &p)
{
  if ( !listable(p, "Bad EXTDEF length: %d\n") )
    return;
  print_stdout("\n");
  print_table_heading("EXTERNAL SYMBOLS", "Seg  Type A AllocLen       Name", "---- ---- - -------- ----------------");
  seek_partition(f, p);
  for ( int64_t sum = 0; sum < p.size; )
  {
    uint8_t e[5];
    read_exact(f, e, sizeof(e));
    uint32_t alloc_length = 0;
    // The five fixed bytes and the name's length byte. With the optional allocation length it
    // becomes 10, so a 3-character name makes an entry of 9 or 13 bytes.
    int64_t size = 6;
    // A nonzero fifth byte means that four more bytes stand before the name. They must be read
    // first, or the name's length byte would be taken from them.
    if ( e[4] != 0 )
    {
      show_feedback("extdef.allocate!\n");
      uint8_t l[4];
      read_exact(f, l, sizeof(l));
      alloc_length = load_le32(l);
      size += 4;
    }
    char name[256];
    uint8_t n = intel_omf_read_name(f.li, name, sizeof(name));
    print_stdout("%04X %04X %d %08X %s\n", load_le16(e), load_le16(e + 2), e[4], alloc_length, printable(name).c_str());
    sum += size + n;
  }
}

// One TXTFIX block as the listing keeps it until the partition is done.
struct txtfix_block_t {
  // Blocks are chained in file order. data is owned by the block and stays null when the length is
  // zero or negative. repeat is set for ITER blocks only, and offset is not set for FIXUP blocks.
  txtfix_block_t *next;
  uint8_t type;
  uint32_t offset;
  uint16_t segment;
  uint32_t repeat;
  int32_t length;
  uint8_t *data;
};

void intel_omf_free_blocks(txtfix_block_t *head)
{
  while ( head != nullptr )
  {
    // The link is fetched before the block is freed, as it lies inside it.
    txtfix_block_t *next = head->next;
    mem_free(head->data);
    mem_free(head);
    head = next;
  }
}

struct block_list_t {
  txtfix_block_t *head = nullptr;
  // Points at the link to fill next: head while the list is empty, then the next field of the last
  // block. Since it can point into the object itself and the destructor frees the chain, a list
  // must not be copied.
  txtfix_block_t **tail = &head;
  ~block_list_t() { intel_omf_free_blocks(head); }
};

// Reads n data bytes of a block; a length beyond the end of the input fails as a short read
// would, before anything is allocated for it.
uint8_t *read_block_data(const input_file_t &f, uint32_t n, const char *tag)
{
  int64_t pos = linput_tell(f.li);
  // Compares with what is left of the input, so a damaged length near 2 GB does not lead to a huge
  // allocation.
  if ( linput_size(f.li) - pos < int64_t(n) )
  {
    reading_scope_t reading(tag);
    fail_short_read(f, pos, n);
  }
  // The buffer is only allocated here; the caller fills it with read_exact at the unchanged
  // position and stores it in the block, whose list frees it.
  uint8_t *data = static_cast<uint8_t *>(try_malloc(n));
  if ( data == nullptr )
    fatal_out_of_memory("%s", tag);
  return data;
}

// Expects a block with positive length and its data loaded. Entries have no count or length of
// their own; the type byte alone determines the size.
void print_fixup_entries(const txtfix_block_t &b)
{
  const uint8_t *p = b.data;
  const uint8_t *end = b.data + b.length;
  while ( p < end )
  {
    uint8_t type = *p;
    size_t size;
    // The size is settled in a switch of its own so that it can be checked before any operand is
    // loaded. A cut-off entry at the end stops the listing without reading past the data.
    switch ( type )
    {
      case 0x24:
        size = 7;
        break;
      case 0x25:
      case 0x2D:
      case 0x26:
      case 0x2A:
      case 0x2E:
        size = 5;
        break;
      default:
        size = 1;
        break;
    }
    if ( size_t(end - p) < size )
      break;
    switch ( type )
    {
      case 0x24:
        // Operands are the location, the target offset and the target segment. In segment 1 the
        // bytes 24 10 00 20 00 03 00 print as 0001:00000010 -> 0003:00000020.
        print_stdout("\t%02X %04X:%08X -> %04X:%08X\n", type, b.segment, load_le16(p + 1), load_le16(p + 5),
                     load_le16(p + 3));
        break;
      case 0x25:
      case 0x2D:
        // These types carry no segment, so the target lies in the block's own segment.
        print_stdout("\t%02X %04X:%08X -> %04X:%08X\n", type, b.segment, load_le16(p + 1), b.segment, load_le16(p + 3));
        break;
      case 0x26:
      case 0x2A:
      case 0x2E:
        // These carry a segment but no offset: 26 10 00 03 00 points to 0003:00000000.
        print_stdout("\t%02X %04X:%08X -> %04X:%08X\n", type, b.segment, load_le16(p + 1), load_le16(p + 3), 0);
        break;
      default:
        show_feedback("Unknown relocation type %02X", type);
        print_stdout("\t%02X %04X:%08X -> %04X:%08X\n", type, b.segment, 0, 0, 0);
        break;
    }
    p += size;
  }
}

// Does not use listable: an empty partition still gets its heading here, followed by no blocks.
void print_txtfix(const input_file_t &f, const partition_t &p)
{
  if ( !p.present() )
    return;
  if ( p.size < 0 )
  {
    print_stdout("Bad TXTFIX length: %d\n", p.size);
    return;
  }
  print_stdout("\n\nTEXT INFORMATION\n");
  print_stdout("\n");
  seek_partition(f, p);
  // The 1 matches the one in seek_partition, as object_position counts the 0xB0 byte. The end is
  // tested only between blocks, so the last block may run beyond it.
  int64_t end = 1 + int64_t(p.offset) + p.size;
  block_list_t list;
  while ( object_position(f) < end )
  {
    // The zeroed block joins the list before anything is read into it, so the list already owns it
    // if a later read ends the function early.
    txtfix_block_t *b = static_cast<txtfix_block_t *>(try_calloc(1, sizeof(txtfix_block_t)));
    if ( b == nullptr )
      fatal_out_of_memory("%s", "read_txtfix");
    *list.tail = b;
    list.tail = &b->next;
    read_exact(f, &b->type, 1);
    switch ( b->type )
    {
      case 0: {
        uint8_t h[10];
        read_exact(f, h, sizeof(h));
        b->offset = load_le32(h);
        b->segment = load_le16(h + 4);
        b->length = int32_t(load_le32(h + 6));
        // A negative length is reported and takes no data; the next block is then expected
        // directly behind this header.
        if ( b->length < 0 )
        {
          print_stdout("Bad TEXT length: %d\n", b->length);
        }
        else if ( b->length > 0 )
        {
          b->data = read_block_data(f, uint32_t(b->length), "the data of a TEXT block");
          read_exact(f, b->data, size_t(b->length));
          show_hex(b->data, size_t(b->length), "\nTEXT %04X:%08X, %08X BYTES:\n", b->segment, b->offset, b->length);
        }
        break;
      }
      case 2: {
        uint8_t h[14];
        read_exact(f, h, sizeof(h));
        b->offset = load_le32(h);
        b->segment = load_le16(h + 4);
        b->repeat = load_le32(h + 6);
        b->length = int32_t(load_le32(h + 10));
        if ( b->length < 0 )
        {
          print_stdout("Bad ITER length: %d\n", b->length);
        }
        else if ( b->length > 0 )
        {
          b->data = read_block_data(f, uint32_t(b->length), "the data of an ITERATED block");
          read_exact(f, b->data, size_t(b->length));
          // The data are stored and shown once, with the repeat count beside them, and are not
          // expanded.
          show_hex(b->data, size_t(b->length), "ITER %04X:%08X, %08X BYTES REPEATED %d times\n", b->segment, b->offset,
                   b->length, b->repeat);
        }
        break;
      }
      case 1: {
        uint8_t h[4];
        read_exact(f, h, sizeof(h));
        b->segment = load_le16(h);
        // The length is only 16 bits here and is sign-extended, so 0x8001 becomes -32767 and is
        // reported as bad.
        b->length = int16_t(load_le16(h + 2));
        if ( b->length < 0 )
        {
          print_stdout("Bad FIXUP length: %d\n", b->length);
        }
        else if ( b->length > 0 )
        {
          b->data = read_block_data(f, uint32_t(b->length), "the data of a FIXUP block");
          read_exact(f, b->data, size_t(b->length));
          show_hex(b->data, size_t(b->length), "\nFIXUP SEG %04X, %04X BYTES\n", b->segment, b->length);
          print_fixup_entries(*b);
        }
        break;
      }
      default:
        show_feedback("txtfix.blk_type == %d!\n", b->type);
        break;
    }
  }
}

void intel_omf_dump(const input_file_t &f)
{
  uint8_t h[header_size];
  // The first byte is filled in, not read, since reading starts one byte into the object; the
  // array then has the same offsets as in the probe.
  h[0] = 0xB0;
  linput_seek(f.li, int64_t(f.base) + 1, SEEK_SET);
  read_exact(f, h + 1, header_size - 1);
  print_header(h);
  uint8_t t[partition_table_size];
  // The partition table follows the header directly, so this read relies on the position the
  // header read left behind.
  read_exact(f, t, sizeof(t));
  partitions_t p;
  decode_partitions(t, p);
  print_stdout("\n");
  print_stdout(" Name    Offset    Size     Size\n");
  print_stdout("------- -------- -------- -------\n");
  // All seven partitions appear in this summary, absent ones with an offset of FFFFFFFF. Only four
  // are listed in detail below; each of those seeks to its own start, so their order affects just
  // the output.
  for ( int i = 0; i < part_count; i++ )
  {
    print_stdout("%s%08X %08X (%5u)\n", partition_names[i], p.part[i].offset, uint32_t(p.part[i].size),
                 uint32_t(p.part[i].size));
  }
  print_stdout("next_partition:  %08X\n", p.next_partition);
  print_segdefs(f, p.part[part_segdef]);
  print_pubdefs(f, p.part[part_pubdef]);
  print_extdefs(f, p.part[part_extdef]);
  print_txtfix(f, p.part[part_txtfix]);
}

} // namespace
