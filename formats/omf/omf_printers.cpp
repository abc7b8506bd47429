// Printers shared by the OMF record bodies: names by index, fixup fields, definitions.
#include "omf_dump.hpp"
#include "support/printable.hpp"

namespace {

// Nested LIDATA blocks deeper than this are not followed: each level costs a stack frame.
constexpr int lidata_max_depth = 64;

// Indexes come straight from the input, so one past the table gives "?" instead of a read out of
// bounds. Index 0 finds the dummy row that omf_reset_module puts in front.
const char *row_text(const array_t<str_t> &table, uint32_t index)
{
  return index < table.size ? str_cstr(table.data[index]) : "?";
}

// The new row is set to an empty string before the text is copied in, so str_from_cstr does not
// work on whatever the slot held before.
void push_name(array_t<str_t> &table, const char *text)
{
  str_t *row = array_push(table);
  *row = str_t();
  str_from_cstr(*row, text);
}

// Keyed by the top three bits of the acbp byte. The rows cover 0 to 7, so the lookup in
// omf_print_alignment finds a name for any byte.
const value_name_t alignments[] = {
    {0, " at"},   {1, " byte"},  {2, " word"},   {3, " para"},
    {4, " page"}, {5, " dword"}, {6, " page4K"}, {7, " unk_align"},
};

// A block is a repeat count (4 or 2 bytes), a 16-bit count of nested blocks, and then either those
// blocks or, when the count is 0, a length byte with data. Nested blocks are read by recursion,
// each level indented two columns further.
void print_lidata_block(omf_record &r, bool repeat32, int width, int depth)
{
  uint32_t repeat = omf_get_value(r, repeat32);
  uint16_t blocks = uint16_t(omf_get_value(r, false));
  if ( blocks != 0 )
  {
    print_stdout("\n\t\t\t%*cRepeat %u times, nblocks %u", width, ' ', repeat, blocks);
    // The outermost block has depth 0. A block at depth 64 still gets its header line, but its
    // nested blocks are not entered.
    if ( depth >= lidata_max_depth )
    {
      show_warning("LIDATA blocks nested too deeply, the rest of the record is skipped");
      r.cursor = r.body.size;
      return;
    }
    for ( unsigned i = 0; i < blocks; i++ )
      print_lidata_block(r, repeat32, width + 2, depth + 1);
    return;
  }
  uint8_t n = omf_get_byte(r);
  uint64_t left = omf_bytes_left(r);
  // The data shown is clipped to what the body still holds, while the heading prints the declared
  // size: n = 0x20 with 5 bytes left prints 0020 and dumps 5 bytes.
  uint64_t shown = n < left ? n : left;
  show_hex(shown ? r.body.data + r.cursor : (const uint8_t *)"", size_t(shown),
           "\n\t\t\t%*cRepeat %u times, block size %04X\n", width, ' ', repeat, n);
  r.cursor += shown;
}

} // namespace

const char *omf_lname(uint32_t index) { return row_text(omf_lnames, index); }
const char *omf_extname(uint32_t index) { return row_text(omf_extnames, index); }

// Indexes up to 0x4000 name rows of omf_segments, higher ones rows of omf_virtual_segments, which
// hold external-name numbers. Index 0x4001 becomes 1, and the name is that of the external stored
// in virtual row 1.
const char *omf_segment_name(uint32_t index)
{
  if ( index <= 0x4000 )
  {
    if ( index >= omf_segments.size )
      return "?";
    return omf_lname(omf_segments.data[index].name_index);
  }
  index -= 0x4000;
  if ( index >= omf_virtual_segments.size )
    return "?";
  return omf_extname(omf_virtual_segments.data[index]);
}

// Returns false, with nothing printed, for a method above 3. omf_print_frame passes on only the
// methods that its own table lacks.
bool omf_print_target(unsigned method, uint32_t index)
{
  switch ( method )
  {
    case 0:
      print_stdout("SEGDEF %-8s", printable(omf_segment_name(index)).c_str());
      return true;
    case 1:
      print_stdout("GRPDEF %-8s", printable(index < omf_groups.size ? omf_lname(omf_groups.data[index]) : "?").c_str());

      return true;
    case 2:
      print_stdout("EXTDEF %-8s", printable(omf_extname(index)).c_str());
      return true;
    case 3:
      print_stdout(" ?3?  %d *WARNING*", index);
      return true;
    default:
      return false;
  }
}

void omf_print_frame(unsigned method, uint32_t index)
{
  // The frame methods with no target of their own; the others name one as a target does.
  static const value_name_t frame_methods[] = {{4, "LEDATA"}, {5, "TARGET"}, {6, "bad(6)"}, {7, "bad(7)"}};
  if ( const char *name = find_value_name(frame_methods, method) )
    print_stdout("%s idx=%d   ", name, index);
  else
    omf_print_target(method, index);
}

// The high half of x describes the frame, the low half the target, and either can refer to a
// thread set earlier instead of carrying its own method and index. For x = 0x56, frame method 5
// has no index, target method 2 reads one, and the set bit 0x04 means that no displacement
// follows.
void omf_print_fixdat(uint8_t x, omf_record &r, bool disp32)
{
  unsigned method;
  uint32_t index = 0;
  if ( x & 0x80 )
  {
    const omf_thread_t &t = omf_frame_threads[(x >> 4) & 3];
    method = (t.byte >> 2) & 7;
    index = t.index;
  }
  else
  {
    method = (x >> 4) & 7;
    // Frame methods above 2 have no index in the record. Reading one here would take the first
    // byte of the target's index.
    if ( method <= 2 )
      index = omf_get_index(r);
  }
  print_stdout(" frame=");
  omf_print_frame(method, index);
  if ( x & 0x08 )
  {
    const omf_thread_t &t = omf_target_threads[x & 3];
    method = (t.byte >> 2) & 3;
    index = t.index;
  }
  else
  {
    method = x & 3;
    index = omf_get_index(r);
  }
  print_stdout(" target=");
  omf_print_target(method, index);
  if ( (x & 0x04) == 0 )
    print_stdout(" +%X", omf_get_value(r, disp32));
}

// The frame number is present in the record only when the segment index is 0, so it must be read
// then, and only then, to keep the cursor right. Bytes 00 01 give segment 1; bytes 00 00 34 12
// give frame 4660.
void omf_print_public_base(omf_record &r)
{
  uint16_t g = omf_get_index(r);
  uint16_t s = omf_get_index(r);
  uint16_t frame = s == 0 ? uint16_t(omf_get_value(r, false)) : 0;
  if ( g != 0 )
    print_stdout("Group %d", g);
  if ( s != 0 )
    print_stdout(" Segment %s(%d)", printable(omf_segment_name(s)).c_str(), s);
  else
    print_stdout(" Frame %d", frame);
}

void omf_print_lidata_block(omf_record &r, bool repeat32, int width) { print_lidata_block(r, repeat32, width, 0); }

// For example, 0x60 >> 5 is 3, which prints " para".
void omf_print_alignment(uint8_t acbp) { print_stdout("%s", find_value_name(alignments, acbp >> 5)); }

bool omf_print_location_type(uint8_t loc)
{
  switch ( loc )
  {
    case 0:
      print_stdout("byte  ");
      return true;
    case 1:
      print_stdout("off16 ");
      return true;
    case 2:
      print_stdout("off32 ");
      return true;
    default:
      print_stdout("*Warning* bad location type %d\n", loc);
      return false;
  }
}

void omf_print_lnames(omf_record &r, bool local)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\t\t\t");
    if ( local )
      print_stdout("Local ");
    const char *name = omf_get_name(r);
    // The table size before the push is the row the name is about to take. With the dummy in row
    // 0, the first name after a reset is number 1.
    print_stdout("%3zu. %s\n", omf_lnames.size, printable(name).c_str());
    push_name(omf_lnames, name);
  }
}

namespace {

// Numbers the next external name of the record in the order the records declare them.
size_t push_external_name(omf_record &r)
{
  size_t number = omf_extnames.size;
  push_name(omf_extnames, omf_get_name(r));
  return number;
}

} // namespace

// Externals of this record and of omf_print_comdef go into one table, so they share one numbering.
// The name must be read before the type index, which follows it in the record.
void omf_print_extdef(omf_record &r, bool local)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\t\t\t");
    size_t number = push_external_name(r);
    uint16_t type = omf_get_index(r);
    if ( local )
      print_stdout("Local ");
    if ( type != 0 )
      print_stdout("type %04X: ", type);
    print_stdout("%zu. %s\n", number, printable(str_cstr(omf_extnames.data[number])).c_str());
  }
}

// The byte after the type index selects the layout of the rest: 0x61 is followed by an element
// count and an element size, 0x62 by one size, and 1 to 0x5F by the size of a virtual segment.
void omf_print_comdef(omf_record &r, bool local)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\t\t\t");
    size_t number = push_external_name(r);
    uint16_t type = omf_get_index(r);
    uint8_t d = omf_get_byte(r);
    if ( local )
      print_stdout("Local ");
    print_stdout("%zu. %s, type %d ", number, printable(str_cstr(omf_extnames.data[number])).c_str(), type);
    if ( d == 0x61 )
    {
      uint32_t count = omf_get_comdef_length(r);
      uint32_t size = omf_get_comdef_length(r);
      print_stdout("far [%u] of %d bytes\n", count, size);
    }
    else if ( d == 0x62 )
    {
      print_stdout("%u bytes\n", omf_get_comdef_length(r));
    }
    else if ( d == 0 || d >= 0x60 )
    {
      // The layout after an illegal byte is not known, so the rest of the record is left unread.
      print_stdout("*Warning* illegal value %02X\n", d);
      return;
    }
    else
    {
      // A Borland virtual segment: the data type byte is the segment index.
      print_stdout("VIRDEF %zu. seg %s(%d) ", omf_virtual_segments.size, printable(omf_segment_name(d)).c_str(), d);
      // The row keeps the external's number, through which omf_segment_name later finds the name.
      // Virtual row 1 is addressed by segment index 0x4001.
      array_push(omf_virtual_segments, uint16_t(number));
      print_stdout("%u bytes\n", omf_get_comdef_length(r));
    }
  }
}

void omf_print_pubdef(omf_record &r, bool local)
{
  if ( local )
    print_stdout("Local ");
  omf_print_public_base(r);
  print_stdout("\n");
  // Offsets take 4 bytes in records with an odd type, or in any record while omf_offset_mode is
  // nonzero; otherwise they take 2.
  bool is32 = (r.type & 1) != 0 || omf_offset_mode != 0;
  while ( omf_bytes_left(r) != 0 )
  {
    str_t name{};
    array_scope_t<char> keep(name);
    str_from_cstr(name, omf_get_name(r));
    uint32_t offset = omf_get_value(r, is32);
    uint16_t type = omf_get_index(r);
    print_stdout("\t\t\t%08X: %s", offset, printable(str_cstr(name)).c_str());
    if ( type != 0 )
      print_stdout(" type %d", type);
    print_stdout("\n");
  }
}
