// The OMF record reader: bounded field readers, the record loop step and the probe.
#include "omf_reader.hpp"
#include <cstring>

// Reads OMF records one at a time into an omf_record and offers field readers that keep to its
// body. omf_read_record loads a record and puts the cursor at 0, and the readers then move that
// cursor, most of them checking the space through omf_need. omf_next_record is the loop step of a
// dump: it adds padding, checksum and library handling and reports where the input breaks off. The
// tables defined here collect names and segments across the records of a module, until
// omf_reset_module empties them. omf_probe_file uses the same readers, but a short field there
// means "not this format" instead of a fatal error.
array_t<str_t> omf_lnames, omf_extnames;
array_t<uint16_t> omf_groups, omf_virtual_segments;
array_t<omf_segment_t> omf_segments;
omf_thread_t omf_frame_threads[4], omf_target_threads[4];
int omf_offset_mode;
uint64_t omf_record_position;
bool omf_checksum_reported;

namespace {

// Releases the text of the rows, then puts back the dummy row so that real names start at index 1
// again.
void clear_names(array_t<str_t> &v)
{
  for ( size_t i = 0; i < v.size; i++ )
    array_free(v.data[i]);
  v.size = 0;
  array_push(v, str_t());
}

// The tables exist, each with its dummy row, before main runs, and are released at exit.
struct omf_tables_owner_t {
  // The tables are defined above this object in the same file, so they are constructed before it
  // and still exist when its destructor frees them.
  omf_tables_owner_t() { omf_reset_module(); }
  ~omf_tables_owner_t()
  {
    strvec_free(omf_lnames);
    strvec_free(omf_extnames);
    array_free(omf_groups);
    array_free(omf_virtual_segments);
    array_free(omf_segments);
  }
} omf_tables_owner;

} // namespace

// Puts tables, threads and offset mode back to the state a new module expects.
// omf_checksum_reported is left as it is, so a reset does not bring the checksum warning back.
void omf_reset_module()
{
  clear_names(omf_lnames);
  clear_names(omf_extnames);
  omf_groups.size = 0;
  array_push(omf_groups, uint16_t(0));
  omf_virtual_segments.size = 0;
  array_push(omf_virtual_segments, uint16_t(0));
  omf_segments.size = 0;
  array_push(omf_segments, omf_segment_t{});
  omf_offset_mode = 0;
  memset(omf_frame_threads, 0, sizeof(omf_frame_threads));
  memset(omf_target_threads, 0, sizeof(omf_target_threads));
}

// The stored length counts the checksum byte: length 4 means 3 body bytes and a checksum. Length 0
// has no room even for that byte and is refused.
bool omf_read_record(omf_record &r, linput_t *li)
{
  uint8_t head[3];
  if ( linput_read(li, head, 3) != 3 )
    return false;
  uint16_t length = load_le16(head + 1);
  if ( length == 0 )
    return false;
  // The type changes only once a full header with a nonzero length was read. At the end of the
  // input, or in zero padding, r.type therefore still names the last whole record, which
  // report_cut_record relies on.
  r.type = head[0];
  r.length = length;
  bytevec_resize(r.body, length - 1);
  if ( length > 1 && linput_read(li, r.body.data, length - 1) != ssize_t(length - 1) )
    return false;
  int c = linput_getc(li);
  if ( c < 0 )
    return false;
  r.checksum = uint8_t(c);
  r.cursor = 0;
  return true;
}

// Position -1 keeps the cursor; any other value moves it, even when the check then fails. Callers
// read the bytes straight afterwards without a check of their own, so a failure must leave by an
// exception or a fatal error.
void omf_need(omf_record &r, int64_t position, uint64_t n)
{
  if ( position != -1 )
    r.cursor = uint64_t(position);
  uint64_t end = r.cursor + n;
  // The first comparison catches a sum that wrapped around 64 bits.
  if ( end >= r.cursor && end <= r.body.size )
    return;
  if ( r.probing )
    throw omf_probing_failure_t();
  if ( r.in_comment )
    throw omf_short_comment_t();
  fatal_error("Too short OMF record");
}

uint8_t omf_get_byte(omf_record &r)
{
  omf_need(r, -1, 1);
  return r.body.data[r.cursor++];
}

uint32_t omf_get_value(omf_record &r, bool is32, int64_t position)
{
  unsigned n = is32 ? 4 : 2;
  omf_need(r, position, n);
  const uint8_t *p = r.body.data + r.cursor;
  uint32_t v = is32 ? load_le32(p) : load_le16(p);
  r.cursor += n;
  return v;
}

// A first byte below 0x80 is the index itself. Otherwise its low seven bits are the high part:
// bytes 81 05 give 0x105, and the largest index is 0x7FFF.
uint16_t omf_get_index(omf_record &r)
{
  uint8_t b0 = omf_get_byte(r);
  if ( b0 < 0x80 )
    return b0;
  uint8_t b1 = omf_get_byte(r);
  return uint16_t(((b0 & 0x7F) << 8) | b1);
}

// A negative n asks for everything up to the end of the body, and a larger n is cut to it. The
// cursor stays where it is, so the caller has to move it.
void omf_copy_bytes(omf_record &r, int64_t n, str_t &target)
{
  uint64_t left = omf_bytes_left(r);
  uint64_t take = n < 0 || uint64_t(n) > left ? left : uint64_t(n);
  target.size = 0;
  if ( take != 0 )
  {
    str_append(target, r.body.data + r.cursor, size_t(take));
  }
}

// The returned text lives in r.name and lasts until the next name is read. At the end of the body
// the result is an empty name, not a failure.
const char *omf_get_name(omf_record &r, int64_t position)
{
  if ( position != -1 )
    r.cursor = uint64_t(position);
  r.name.size = 0;
  if ( r.cursor >= r.body.size )
    return "";
  uint64_t length = omf_get_byte(r);
  // Length byte FF followed by a zero byte introduces a 16-bit count: FF 00 2C 01 starts a name of
  // 300 characters. FF followed by something else is a plain name of 255.
  if ( length == 0xFF && r.cursor < r.body.size && r.body.data[r.cursor] == 0 )
  {
    r.cursor++;
    uint32_t count = omf_get_value(r, false);
    // A long name: only the counts a translator can write are believed.
    if ( count >= 224 && count <= 468 )
      length = r.cursor >= r.body.size ? 0 : count;
    else
      length = 0;
  }
  omf_copy_bytes(r, int64_t(length), r.name);
  // The cursor moves by the declared length even if the copy was cut. It can then stand past the
  // end, where omf_bytes_left gives 0 and loops over the record stop.
  r.cursor += length;
  return str_cstr(r.name);
}

const char *omf_get_leading_name(omf_record &r)
{
  if ( r.body.size == 0 )
  {
    r.name.size = 0;
    return "";
  }
  const char *name = omf_get_name(r, 0);
  // Leaves the cursor just after the length byte, on the first character of the name and not
  // behind it.
  r.cursor = 1;
  return name;
}

// The first byte is the value itself or tells how many bytes follow: 0x81 two, 0x84 three, 0x88
// four. Bytes 84 00 00 01 give 0x10000. The low part is read in its own statement because the
// operands of | have no fixed order.
uint32_t omf_get_comdef_length(omf_record &r)
{
  uint8_t b = omf_get_byte(r);
  switch ( b )
  {
    case 0x81:
      return omf_get_value(r, false);
    case 0x84: {
      uint32_t low = omf_get_value(r, false);
      return low | (uint32_t(omf_get_byte(r)) << 16);
    }
    case 0x88:
      return omf_get_value(r, true);
    default:
      return b;
  }
}

// Skips bytes until a printable one or just past the first zero, then takes the printable run.
// From 05 00 41 42 00 it returns "AB" and leaves the cursor on the last zero.
const char *omf_get_text(omf_record &r, str_t &target)
{
  for ( ;; )
  {
    omf_need(r, -1, 1);
    uint8_t b = r.body.data[r.cursor];
    // As a signed byte, 0x80 and above are negative, so only 0x20 to 0x7F count as text.
    if ( int8_t(b) >= 32 )
      break;
    r.cursor++;
    if ( b == 0 )
      break;
  }
  uint64_t start = r.cursor;
  while ( r.cursor < r.body.size && int8_t(r.body.data[r.cursor]) >= 32 )
    r.cursor++;
  target.size = 0;
  if ( r.cursor > start )
    str_append(target, r.body.data + start, size_t(r.cursor - start));
  return str_cstr(target);
}

void omf_dump_rest(omf_record &r, const char *title)
{
  uint64_t left = omf_bytes_left(r);
  show_hex(left ? r.body.data + r.cursor : (const uint8_t *)"", size_t(left), "%s", title);
}

// The checksum byte is chosen to make the sum 0: type 8A, length 2, body 00 and checksum 74 add up
// to 0x100.
uint8_t omf_record_sum(const omf_record &r)
{
  unsigned sum = r.type + (r.length & 0xFF) + (r.length >> 8) + r.checksum;
  for ( size_t i = 0; i < r.body.size; i++ )
    sum += r.body.data[i];
  return uint8_t(sum);
}

namespace {

// The input ends at pos, or holds only the zero bytes some tools pad an object with.
bool only_padding_from(linput_t *li, uint64_t pos)
{
  linput_seek(li, int64_t(pos), SEEK_SET);
  uint8_t buf[4096];
  for ( ;; )
  {
    ssize_t n = linput_read(li, buf, sizeof(buf));
    if ( n <= 0 )
      return true;
    for ( ssize_t i = 0; i < n; i++ )
      if ( buf[i] != 0 )
        return false;
  }
}

// A record the input does not hold whole: the dump ends there, and says so.
void report_cut_record(linput_t *li, uint64_t pos, uint8_t last_type)
{
  // A library header can send the position anywhere, so a start past the end is reported before
  // any read there.
  if ( pos > uint64_t(linput_size(li)) )
  {
    warn_damaged_input("The next OMF record would start at offset 0x%llX, past the end of the input",
                       (unsigned long long)pos);
    return;
  }
  if ( only_padding_from(li, pos) )
  {
    // a module ends with its end record (MODEND, or the OMF-51 one), a library with its end
    // record or, in OMF-51, with its module table, name table or dictionary
    bool ended = last_type == 0x8A || last_type == 0x8B || last_type == 0x04 || last_type == 0xF1 ||
                 (last_type >= 0x26 && last_type <= 0x2B);
    if ( !ended )
      warn_damaged_input("The input ends at offset 0x%llX without a module end record", (unsigned long long)pos);
    return;
  }
  uint64_t left = bytes_left_at(li, pos);
  uint8_t head[3] = {};
  linput_seek(li, int64_t(pos), SEEK_SET);
  if ( left < 3 || linput_read(li, head, 3) != 3 )
  {
    warn_damaged_input("OMF record header at offset 0x%llX is cut: %llu of 3 bytes in the file",
                       (unsigned long long)pos, (unsigned long long)left);
    return;
  }
  unsigned length = load_le16(head + 1);
  if ( length == 0 )
    warn_damaged_input("OMF record at offset 0x%llX has length 0", (unsigned long long)pos);
  else
    warn_damaged_input("OMF record at offset 0x%llX is cut: %u bytes declared, %llu in the file",
                       (unsigned long long)pos, length, (unsigned long long)(left - 3));
}

} // namespace

bool omf_next_record(const input_file_t &f, omf_record &r, int flags, uint64_t *position, uint8_t *type)
{
  linput_t *li = f.li;
  do
  {
    *position = uint64_t(linput_tell(li));
    if ( !omf_read_record(r, li) )
    {
      report_cut_record(li, *position, r.type);
      return false;
    }
  } while ( r.type == 0xAA );
  // After an end record, zero bytes are consumed up to the next nonzero byte, which is put back as
  // the type of the next record.
  if ( r.type == 0x8A || r.type == 0x8B || r.type == 0x04 )
  {
    // Library modules are padded to their page size with zero bytes.
    for ( ;; )
    {
      int c = linput_getc(li);
      if ( c < 0 )
        break;
      if ( c != 0 )
      {
        linput_seek(li, -1, SEEK_CUR);
        break;
      }
    }
  }
  // A stored checksum of 0 counts as "not computed". A mismatch gives one warning, and the record
  // is still handed to the caller.
  if ( (flags & omf_flag_skip_checksum) == 0 && r.checksum != 0 && omf_record_sum(r) != 0 && !omf_checksum_reported )
  {
    omf_checksum_reported = true;
    show_warning("Input file checksum error");
  }
  if ( r.type == 0xF3 && *position == 0 && r.length >= 5 )
  {
    // The value at body offset 1 is a distance from the end of this record to a 4-byte file
    // offset. If that offset is not zero, the next record is read from there.
    uint32_t skip = omf_get_value(r, true, 1);
    // Reading the value moved the cursor, and the caller expects to start at the front of the
    // body.
    r.cursor = 0;
    linput_seek(li, skip, SEEK_CUR);
    uint8_t buf[4];
    if ( linput_read(li, buf, 4) == 4 )
    {
      uint32_t target = load_le32(buf);
      if ( target != 0 )
        linput_seek(li, target, SEEK_SET);
    }
  }
  *type = r.type;
  return true;
}

namespace {

// The record types a module's second record can have.
bool is_second_record_type(uint8_t t)
{
  if ( t == 0 )
    return false;
  // In these ranges only even types are accepted, so 0x96 passes and 0x97 does not.
  if ( (t & 1) == 0 && ((t >= 0x6E && t <= 0xAA) || (t >= 0xB0 && t <= 0xBC) || (t >= 0xC0 && t <= 0xCE)) )
    return true;
  return t == 0xF0 || t == 0xF1 || t == 0xF3;
}

int probe_records(const input_file_t &f, omf_record &r, bool libraries, bool omf51_mode)
{
  linput_t *li = f.li;
  linput_seek(li, int64_t(f.base), SEEK_SET);
  // The first record's type alone turns most files away, before a body of up to 64 KiB is read.
  uint8_t first = 0;
  if ( linput_read(li, &first, 1) != 1 )
    return 0;
  bool named_type = omf51_mode ? (first == 0x02 || first == 0x70) : first == 0x80;
  bool library_type = omf51_mode ? first == 0x2C : (first == 0x82 || first == 0xA4 || first == 0xF0 || first == 0xF3);
  if ( !named_type && !(libraries && library_type) )
    return 0;
  linput_seek(li, int64_t(f.base), SEEK_SET);
  if ( !omf_read_record(r, li) )
    return 0;
  uint8_t t = r.type;
  bool named = omf51_mode ? (t == 0x02 || t == 0x70) : t == 0x80;
  if ( named )
  {
    const char *name = omf_get_leading_name(r);
    if ( *name == '\0' )
      return 0;
    // For type 0x02 the body must be exactly the length byte, the name and two more bytes: a
    // 5-character name needs a body of 8.
    if ( t == 0x02 && r.body.size != 1 + uint64_t(r.body.data[0]) + 2 )
      return 0;
  }
  else
  {
    bool library = omf51_mode ? t == 0x2C : (t == 0x82 || t == 0xA4 || t == 0xF0 || t == 0xF3);
    if ( !libraries || !library )
      return 0;
  }
  if ( r.checksum != 0 && omf_record_sum(r) != 0 )
    return 0;
  // One matching record is weak evidence, so a second one must be readable and have a plausible
  // type.
  if ( !omf_read_record(r, li) || !is_second_record_type(r.type) )
    return 0;
  if ( libraries && r.type == 0xF3 )
  {
    uint32_t skip = omf_get_value(r, true, 1);
    linput_seek(li, skip, SEEK_CUR);
    uint8_t buf[4];
    if ( linput_read(li, buf, 4) != 4 )
      return 0;
    return (buf[0] | buf[1] | buf[2] | buf[3]) != 0;
  }
  return 1;
}

} // namespace

// With probing set, omf_need throws on a short field, and the catch turns that into a plain 0.
int omf_probe_file(const input_file_t &f, bool libraries, bool omf51_mode)
{
  omf_record r;
  r.probing = true;
  try
  {
    return probe_records(f, r, libraries, omf51_mode);
  }
  catch ( const omf_probing_failure_t & )
  {
    return 0;
  }
}
