// SIS packages of the releases before version 9: header, languages, file records,
// requisites and component names; -x writes the files they carry.
#include <cstring>
#include <string>
#include <vector>
#include "epoc_dump.hpp"
#include "support/listing_bound.hpp"
#include "support/printable.hpp"

namespace {

// The fixed header at the start of the package, in the order its fields are stored: 16 bytes of
// uids, 8 of counts, 8 that are skipped, then 36 from installer_version on, 68 in all. The fields
// whose names end in _ptr are used as offsets from the start of the file, and installer_version
// and options decide how the file records are laid out.
struct old_sis_header_t {
  uint32_t uid1, uid2, uid3, uid4;
  uint16_t checksum, languages, files, requisites;
  uint32_t installer_version;
  uint16_t options, type, major, minor;
  uint32_t variant, languages_ptr, files_ptr, requisites_ptr, unknown_ptr, component_ptr;
};

// Bits of the header's options word. The first selects UTF-16 names, the second says that version
// 200 members are stored without compression.
constexpr uint16_t option_unicode = 1, option_nocompress = 8;

void read_old_header(epoc_buffer_t &buf, old_sis_header_t &h)
{
  // The header is read field by field rather than copied as a block, so neither padding in the
  // struct nor its layout matters. The order of these calls is the file format.
  buf.pos = 0;
  h.uid1 = epoc_get_u32(buf);
  h.uid2 = epoc_get_u32(buf);
  h.uid3 = epoc_get_u32(buf);
  h.uid4 = epoc_get_u32(buf);
  h.checksum = epoc_get_u16(buf);
  h.languages = epoc_get_u16(buf);
  h.files = epoc_get_u16(buf);
  h.requisites = epoc_get_u16(buf);
  // Bytes 24 to 31 are not kept; installer_version starts at byte 32.
  buf.pos += 8;
  h.installer_version = epoc_get_u32(buf);
  h.options = epoc_get_u16(buf);
  h.type = epoc_get_u16(buf);
  h.major = epoc_get_u16(buf);
  h.minor = epoc_get_u16(buf);
  h.variant = epoc_get_u32(buf);
  h.languages_ptr = epoc_get_u32(buf);
  h.files_ptr = epoc_get_u32(buf);
  h.requisites_ptr = epoc_get_u32(buf);
  h.unknown_ptr = epoc_get_u32(buf);
  h.component_ptr = epoc_get_u32(buf);
}

// Indexed by the header's type, so a caller must check that it is below 6 first.
const char *const package_types[] = {"App", "System", "Option", "Config", "Patch", "Upgrade"};

struct file_type_text_t {
  char type[64];
  char details[64];
};

// The text of one of three details, or the number of any other.
void describe_details(const char *const (&texts)[3], uint32_t details, file_type_text_t &t)
{
  // details comes straight from the file, so it is checked before it indexes the texts.
  if ( details < 3 )
    copy_string(t.details, texts[details], sizeof(t.details));
  else
    format_bounded(t.details, sizeof(t.details), "details=%d", int(details));
}

void describe_file_type(uint32_t ftype, uint32_t details, file_type_text_t &t)
{
  static const char *const txt_details[] = {
      "Continue installation",
      "Yes (continue installation), No (skip next file)",
      "Yes (continue installation), No (abort installation)",
  };
  static const char *const run_details[] = {
      "installation only",
      "removal only",
      "both installation and removal",
  };
  // Emptied first because the STD, NON and unknown types leave details alone, and the caller
  // prints it in every case.
  t.details[0] = '\0';
  switch ( ftype )
  {
    case 0:
      copy_string(t.type, "STD", sizeof(t.type));
      break;
    case 1:
      copy_string(t.type, "TXT", sizeof(t.type));
      describe_details(txt_details, details, t);
      break;
    case 2:
      copy_string(t.type, "SIS", sizeof(t.type));
      format_bounded(t.details, sizeof(t.details), "UID=%08X", details);
      break;
    case 3:
      copy_string(t.type, "RUN", sizeof(t.type));
      describe_details(run_details, details, t);
      break;
    case 4:
      copy_string(t.type, "NON", sizeof(t.type));
      break;
    default:
      // An unknown type puts both its number and its details into the type text, so nothing read
      // from the record is lost from the listing.
      format_bounded(t.type, sizeof(t.type), "%3d details=%08X", int(ftype), details);
      break;
  }
}

const char *language_at(const array_t<uint16_t> &langs, size_t j)
{
  // A copy's index is also its index in the language list. A record with a single copy asks for
  // index 0 and so shows the first language.
  if ( j >= langs.size )
    return "?";
  const char *name = sis_language_name(langs.data[j]);
  return name != nullptr ? name : "?";
}

// Skips n bytes, refusing a position that would wrap.
void skip_bytes(epoc_buffer_t &buf, uint64_t n)
{
  // Comparing n with the space that remains cannot overflow itself, as a test of buf.pos + n
  // could. The new position may still lie past the end of the file.
  if ( n > UINT64_MAX - buf.pos )
    epoc_corrupt_file();
  buf.pos += n;
}

// The 24 bytes that follow a file record's type word. The caller has already read that word, and
// the copies' sizes come right after these fields.
struct file_record_head_t {
  uint32_t ftype, details, src_len, src_ptr, dst_len, dst_ptr;
};

void read_record_head(epoc_buffer_t &buf, file_record_head_t &r)
{
  r.ftype = epoc_get_u32(buf);
  r.details = epoc_get_u32(buf);
  r.src_len = epoc_get_u32(buf);
  r.src_ptr = epoc_get_u32(buf);
  r.dst_len = epoc_get_u32(buf);
  r.dst_ptr = epoc_get_u32(buf);
}

// The sizes and offsets of a file record's m copies (one per language, or one); version 200
// records add the uncompressed sizes and 8 more bytes.
struct file_record_sizes_t {
  // Each array has one entry per copy, all indexed by the same number. ulengths is filled only for
  // version 200.
  array_t<uint32_t> lengths, offsets, ulengths;
  // The scopes are declared after the arrays they are built on, so they are destroyed before them.
  array_scope_t<uint32_t> g1{lengths}, g2{offsets}, g3{ulengths};
};

// How many of n entries of words arrays of n words each, one after the other from the position,
// have all their words in the file.
uint32_t entries_in_file(const epoc_buffer_t &buf, uint32_t n, uint32_t words)
{
  uint64_t left = buf.left();
  // An entry is whole only when its word in the last array is present, so the earlier arrays are
  // taken off first. With n = 4, words = 2 and 28 bytes left, the first array takes 16 and the
  // other 12 hold 3 words, so 3 entries are whole. words must be at least 1, or the subtraction
  // wraps.
  uint64_t before_last = 4 * uint64_t(n) * (words - 1);
  if ( left < before_last )
    return 0;
  uint64_t whole = (left - before_last) / 4;
  return whole < n ? uint32_t(whole) : n;
}

// The line that ends a listing of n values of which shown were listed and readable lie in the
// file: nothing when all were listed.
void print_cut_line(const char *indent, uint32_t n, uint32_t shown, uint32_t readable)
{
  if ( shown >= n )
    return;
  print_stdout("%s", indent);
  // When everything readable was listed, the end of the file cut the list; otherwise the display
  // limit did. For n = 10 with 4 readable and 4 shown, the line reports 6 values past the end.
  if ( shown == readable )
    print_values_past_end(n - shown);
  else
    print_values_not_shown(n - shown);
  print_stdout("\n");
}

// Caps a count of readable values at the display limit. Callers keep both numbers, because
// print_cut_line tells the two reasons for a cut apart by comparing them.
uint32_t shown_of(uint32_t readable) { return readable < max_values_shown ? readable : uint32_t(max_values_shown); }

void read_record_sizes(epoc_buffer_t &buf, uint32_t m, bool v200, file_record_sizes_t &z)
{
  // The arrays lie one after the other, not interleaved: all lengths, then all offsets. With m = 3
  // a version 200 record takes 12 + 12 + 12 + 8 = 44 bytes here and an older one 24. Reading the
  // wrong layout would put every later record out of step.
  epoc_read_u32_array(buf, z.lengths, m);
  epoc_read_u32_array(buf, z.offsets, m);
  if ( v200 )
  {
    epoc_read_u32_array(buf, z.ulengths, m);
    skip_bytes(buf, 8);
  }
}

// Answers false when the listing must stop after this record.
bool print_file_record(epoc_buffer_t &buf, const old_sis_header_t &h, uint32_t rtype, int number,
                       const array_t<uint16_t> &langs)
{
  file_record_head_t r;
  // This leaves the position at the copies' sizes. The names below are read at offsets of their
  // own, and the code relies on the position still being at the sizes afterwards.
  read_record_head(buf, r);
  file_type_text_t t;
  describe_file_type(r.ftype, r.details, t);
  print_stdout("\tFile %2d    : %s%s %s\n", number, rtype == 1 ? "MULTILANG " : "", t.type, t.details);
  bool utf16 = (h.options & option_unicode) != 0;
  char name[1024];
  if ( r.src_len != 0 )
    print_stdout("\tSource name: %s\n", printable(epoc_read_name_at(buf, name, r.src_ptr, r.src_len, utf16)).c_str());
  if ( r.dst_len != 0 )
    print_stdout("\tDest.  name: %s\n", printable(epoc_read_name_at(buf, name, r.dst_ptr, r.dst_len, utf16)).c_str());
  // Type 1 records have a copy for each language of the package, type 0 records just one.
  uint32_t m = rtype == 1 ? h.languages : 1;
  bool v200 = h.installer_version == 200;
  // one line per copy, as far as the sizes lie in the file and at most max_values_shown
  uint32_t readable = entries_in_file(buf, m, v200 ? 3 : 2);
  uint32_t shown = shown_of(readable);
  file_record_sizes_t z;
  read_record_sizes(buf, m, v200, z);
  bool wrong = false;
  // The loop runs over all the copies, not just the shown ones, so that an empty copy beyond the
  // display limit still marks the record as wrong.
  for ( uint32_t j = 0; j < m; j++ )
  {
    if ( z.offsets.data[j] == 0 && z.lengths.data[j] == 0 )
      wrong = true;
    if ( j >= shown )
      continue;
    print_stdout("\t\t     OFF=%08X", z.offsets.data[j]);
    // In version 200 the length array holds the stored size and ulengths the real one, so SIZE
    // comes from ulengths and the stored size is added as ZIPPED_SIZE when the package is
    // compressed. Older packages have one size for both.
    print_stdout(" SIZE=%d ", int(v200 ? z.ulengths.data[j] : z.lengths.data[j]));
    if ( v200 && (h.options & option_nocompress) == 0 )
      print_stdout(" ZIPPED_SIZE=%d", int(z.lengths.data[j]));
    print_stdout(" LANG=%s", language_at(langs, j));
    print_stdout("\n");
  }
  print_cut_line("\t\t     ", m, shown, readable);
  // A copy with neither offset nor length stops the listing only in a single-copy record; a
  // multi-language record may have empty copies and goes on.
  if ( wrong && rtype == 0 )
  {
    print_stdout("*** Stopped displayed file records, they look wrong\n");
    return false;
  }
  return true;
}

} // namespace

// Prints the whole package in the order header, languages, file records, requisites, component
// names. Each part after the header sets its own position from a header pointer, so one part
// ending early does not disturb the next. The language list must come before the file records,
// which look up their copies' languages in it.
void dump_old_sis(epoc_buffer_t &buf)
{
  old_sis_header_t h;
  read_old_header(buf, h);
  print_stdout("EPOC SIS Format\n\n");
  print_stdout("uid1 (application): %08X\n", h.uid1);
  print_stdout("uid2              : %08X\n", h.uid2);
  print_stdout("uid3              : %08X\n", h.uid3);
  print_stdout("uid4 (checksum)   : %08X\n", h.uid4);
  print_stdout("checksum          : %04X\n", h.checksum);
  print_stdout("languages         : %u\n", h.languages);
  print_stdout("files             : %u\n", h.files);
  print_stdout("requisites        : %u\n", h.requisites);
  print_stdout("installer_version : %08X", h.installer_version);
  if ( h.installer_version == 68 )
    print_stdout(" (EPOC 3,4, or 5)");
  else if ( h.installer_version == 200 )
    print_stdout(" (EPOC 6)");
  print_stdout("\n");
  print_stdout("options           : %04X", h.options);
  static const value_name_t option_names[] = {
      {0x1, " unicode"},
      {0x2, " distributable"},
      {0x8, " nocompress"},
      {0x10, " shutdownapps"},
  };
  print_flag_names(option_names, h.options);
  print_stdout("\n");
  // A type outside the table prints its number with an empty name.
  print_stdout("type              : %04X %s\n", h.type, h.type < 6 ? package_types[h.type] : "");
  print_stdout("version           : %u.%02u\n", h.major, h.minor);
  print_stdout("variant           : %08X\n", h.variant);
  print_stdout("languages_pointer : %08X\n", h.languages_ptr);
  print_stdout("files_pointer     : %08X\n", h.files_ptr);
  print_stdout("requisites_pointer: %08X\n", h.requisites_ptr);
  print_stdout("unknown           : %08X\n", h.unknown_ptr);
  print_stdout("component_pointer : %08X\n", h.component_ptr);
  // Checked after the header is printed, so the user still sees its fields.
  if ( h.languages == 0 )
    fatal_error("Number of supported languages is 0!");

  array_t<uint16_t> langs;
  array_scope_t<uint16_t> g(langs);
  array_resize(langs, h.languages, uint16_t(0));
  print_stdout("Languages         :");
  uint32_t readable = 0;
  for ( uint32_t i = 0; i < h.languages; i++ )
  {
    uint16_t code = 0;
    // readable counts the unbroken run of codes from the start: it grows only while it equals i.
    // With 5 languages and 3 codes in the file it stops at 3. Codes that cannot be read keep the
    // value 0, and langs still has an entry for every language.
    if ( epoc_peek_u16(buf, uint64_t(h.languages_ptr) + 2 * i, &code) && readable == i )
      readable++;
    langs.data[i] = code;
  }
  uint32_t shown = shown_of(readable);
  for ( uint32_t i = 0; i < shown; i++ )
  {
    const char *name = sis_language_name(langs.data[i]);
    print_stdout(" %s", name != nullptr ? name : "?");
  }
  if ( shown < h.languages )
  {
    print_stdout(" ");
    if ( shown == readable )
      print_values_past_end(h.languages - shown);
    else
      print_values_not_shown(h.languages - shown);
  }
  print_stdout("\n\n");

  uint32_t count = h.files;
  uint32_t room = uint32_t(buf.size()) - h.files_ptr;
  if ( room < count )
  {
    print_stdout("*** Truncated too big number of files %u->%u\n", count, room);
    count = room;
  }
  buf.pos = h.files_ptr;
  int number = 0;
  for ( uint32_t i = 0; i < count; i++ )
  {
    // The type word decides how much follows. Types 5 and 6 have nothing after it, and for a type
    // not handled here only the word itself is consumed.
    uint32_t rtype = epoc_get_u32(buf);
    if ( rtype == 0 || rtype == 1 )
    {
      if ( !print_file_record(buf, h, rtype, ++number, langs) )
        break;
    }
    else if ( rtype == 2 )
    {
      print_stdout("\tOptions\n");
      uint32_t k = epoc_get_u32(buf);
      // Skips 8 bytes per option and language plus 16 fixed ones: 2 options in 3 languages take 2
      // * 3 * 8 + 16 = 64 bytes. The product is made in 64 bits because k is a full 32-bit value
      // from the file.
      skip_bytes(buf, uint64_t(k) * h.languages * 8 + 16);
    }
    else if ( rtype == 3 || rtype == 4 )
    {
      print_stdout("\t%s\n", rtype == 3 ? "If" : "ElseIf");
      // The length word is read before the skip starts, so the count runs from the byte after it.
      skip_bytes(buf, epoc_get_u32(buf));
    }
    else if ( rtype == 5 || rtype == 6 )
      print_stdout("\t%s\n", rtype == 5 ? "Else" : "EndIf");
  }
  print_stdout("\n");

  bool utf16 = (h.options & option_unicode) != 0;
  if ( h.requisites != 0 )
  {
    print_stdout("Requisites        :\n");
    print_stdout("\t  UID   Version Variant  Offset   Length\n");
    print_stdout("\t-------- ----- -------- -------- --------\n");
    buf.pos = h.requisites_ptr;
    // A requisite is 12 fixed bytes and 8 for each language, 36 bytes with 3 languages. The count
    // is cut to what the file can hold, which lets the loop below move over unlisted words without
    // a check.
    uint32_t requisites = epoc_clamp_count(buf, h.requisites, 12 + 8 * uint64_t(h.languages), "Number of requisites");
    for ( uint32_t r = 0; r < requisites; r++ )
    {
      uint32_t uid = epoc_get_u32(buf);
      // The two initializers run from left to right, so major is the word stored first.
      uint16_t major = epoc_get_u16(buf), minor = epoc_get_u16(buf);
      uint32_t variant = epoc_get_u32(buf);
      print_stdout("\t%08X %2u.%02u %08X ", uid, major, minor, variant);
      uint32_t listed = shown_of(h.languages);
      for ( uint32_t l = 0; l < listed; l++ )
      {
        // The length is stored before the pointer but printed after it, to match the column heads.
        uint32_t len = epoc_get_u32(buf), ptr = epoc_get_u32(buf);
        // Later languages are indented by 24 columns, the width of the uid, version and variant
        // printed before the first one.
        if ( l != 0 )
          print_stdout("\t                        ");
        print_stdout("%08X %08X\n", ptr, len);
      }
      // the clamped count keeps every requisite's words in the file
      buf.pos += 8 * uint64_t(h.languages - listed);
      // All the words are known to be in the file, so the full language count is passed as
      // readable and a cut is reported as values not shown.
      print_cut_line("\t                        ", h.languages, listed, h.languages);
    }
  }
  print_stdout("Component name(s) :\n");
  buf.pos = h.component_ptr;
  // Two arrays follow, lengths and then pointers, hence 2 words per name. The count has to be
  // taken before they are read, as reading moves the position.
  readable = entries_in_file(buf, h.languages, 2);
  shown = shown_of(readable);
  array_t<uint32_t> lengths, pointers;
  array_scope_t<uint32_t> g1(lengths), g2(pointers);
  epoc_read_u32_array(buf, lengths, h.languages);
  epoc_read_u32_array(buf, pointers, h.languages);
  char name[1024];
  for ( uint32_t l = 0; l < shown; l++ )
    print_stdout("\t\t%s\n", printable(epoc_read_name_at(buf, name, pointers.data[l], lengths.data[l], utf16)).c_str());
  print_cut_line("\t\t", h.languages, shown, readable);
}

namespace {

// A member of the package: where its bytes lie; written once the whole list is read.
struct old_sis_member_t {
  // The name as the package gives it, path included. It is turned into a file name only when the
  // member is written.
  std::string name;
  uint32_t offset = 0, length = 0; // the stored bytes, or the packed stream
  uint32_t size = 0;               // bytes of the member (0: nothing to write)
  bool packed = false;
};

// Checks the member's stored or zlib-compressed data; false when it does not inflate.
bool check_member_data(epoc_buffer_t &buf, const old_sis_header_t &h, uint32_t offset, uint32_t length,
                       uint32_t ulength, old_sis_member_t &m)
{
  // The header takes the first 68 bytes, so no member's data can start inside it.
  if ( offset < 68 )
    epoc_corrupt_file();
  m.offset = offset;
  m.length = length;
  // Compression exists only in version 200 packages, and there the nocompress option turns it off
  // for the whole package.
  m.packed = h.installer_version == 200 && (h.options & option_nocompress) == 0;
  if ( !m.packed )
  {
    // fill_old_member later takes this range as one block, so it is checked here, before the
    // member is accepted.
    if ( !buf.holds(offset, length) )
      epoc_corrupt_file();
    m.size = length;
    return true;
  }
  // Zero, or a size of 0x80000000 and up, which is negative as a signed number, leaves m.size at
  // 0. The member is accepted but write_extracted_member passes over it.
  if ( int32_t(ulength) <= 0 )
    return true;
  // The caller is in the middle of the record list, so its position has to be put back after the
  // detour to the data.
  uint64_t saved = buf.pos;
  buf.pos = offset;
  // inflated here only to be counted: the bytes go to the file when it is written
  bool ok = epoc_inflate_size_plausible(buf, ulength) && epoc_inflate_to(buf, ulength, nullptr, nullptr) == ulength;
  buf.pos = saved;
  if ( ok )
    m.size = ulength;
  return ok;
}

// What fill_old_member needs, passed through the untyped context pointer. It owns neither object,
// so both must outlive the write.
struct old_member_source_t {
  epoc_buffer_t *buf;
  const old_sis_member_t *m;
};

// Adapts a sink to the callback that epoc_inflate_to takes; context must point to an
// output_sink_t.
bool put_in_sink(void *context, const uint8_t *data, size_t count)
{
  return static_cast<output_sink_t *>(context)->put(data, count);
}

bool fill_old_member(void *context, output_sink_t &sink)
{
  const old_member_source_t &src = *static_cast<const old_member_source_t *>(context);
  const old_sis_member_t &m = *src.m;
  if ( !m.packed )
    return sink.put(src.buf->block_at(m.offset, m.length), m.length);
  uint64_t saved = src.buf->pos;
  src.buf->pos = m.offset;
  // The stream is inflated a second time, now piece by piece into the sink, so the member is never
  // held whole in memory here. Any other number of bytes than the one counted earlier is a
  // failure.
  bool whole = epoc_inflate_to(*src.buf, m.size, put_in_sink, &sink) == m.size;
  src.buf->pos = saved;
  return whole;
}

// A block of bytes in memory as the source of a member; the bytes stay the caller's.
struct bytes_source_t {
  const uint8_t *data;
  size_t size;
};

bool fill_from_bytes(void *context, output_sink_t &sink)
{
  const bytes_source_t &src = *static_cast<const bytes_source_t *>(context);
  return sink.put(src.data, src.size);
}

} // namespace

// Works in two passes: the first walks the record list and checks each member's data, the second
// writes the files. Its walk must consume the same bytes per record type as the one in
// dump_old_sis, so a change to the record layout belongs in both.
void extract_old_sis(epoc_buffer_t &buf)
{
  // The whole header must be present before it is read.
  if ( buf.size() < 68 )
    epoc_corrupt_file();
  old_sis_header_t h;
  read_old_header(buf, h);
  if ( h.languages == 0 )
    return;
  array_t<uint16_t> langs;
  array_scope_t<uint16_t> g(langs);
  buf.pos = h.languages_ptr;
  epoc_read_u16_array(buf, langs, h.languages);
  std::vector<old_sis_member_t> members;
  bool utf16 = (h.options & option_unicode) != 0;
  bool v200 = h.installer_version == 200;
  buf.pos = h.files_ptr;
  for ( uint32_t i = 0; i < h.files; i++ )
  {
    bool whole;
    uint32_t rtype = epoc_try_u32(buf, &whole);
    // A list that runs out of file at a type word simply ends, and the members found so far are
    // still written.
    if ( !whole )
      break;
    if ( rtype == 0 || rtype == 1 )
    {
      file_record_head_t r;
      read_record_head(buf, r);
      char name[1024] = "";
      // The destination name is preferred and the source name is the fallback. A record with
      // neither keeps the empty name, which later becomes a numbered file name.
      if ( r.dst_len != 0 )
        epoc_read_name_at(buf, name, r.dst_ptr, r.dst_len, utf16);
      else if ( r.src_len != 0 )
        epoc_read_name_at(buf, name, r.src_ptr, r.src_len, utf16);
      uint32_t m = rtype == 1 ? h.languages : 1;
      file_record_sizes_t z;
      read_record_sizes(buf, m, v200, z);
      for ( uint32_t j = 0; j < m; j++ )
      {
        // A copy with no stored bytes is left out before its offset is checked, since that offset
        // may well be 0.
        if ( z.lengths.data[j] == 0 )
          continue;
        old_sis_member_t mem;
        mem.name = name;
        // ulengths has no entries outside version 200, so 0 is passed instead; the stored branch
        // does not use it.
        if ( check_member_data(buf, h, z.offsets.data[j], z.lengths.data[j], v200 ? z.ulengths.data[j] : 0, mem) )
          members.push_back(mem);
        else
          show_msg("sis: uncompression failed: %s\n", printable(name).c_str());
      }
    }
    else if ( rtype == 2 )
    {
      uint32_t k = epoc_get_u32(buf);
      skip_bytes(buf, uint64_t(k) * h.languages * 8 + 16);
    }
    else if ( rtype == 3 || rtype == 4 )
      skip_bytes(buf, epoc_get_u32(buf));
  }
  for ( size_t i = 0; i < members.size(); i++ )
  {
    old_member_source_t src = {&buf, &members[i]};
    // The index is the place in members, so a member of size 0 uses up a number without being
    // written. src lives on the stack and is valid only during this call.
    write_extracted_member(members[i].name.c_str(), int(i), members[i].size, fill_old_member, &src);
  }
}

// Makes a name from the package into one that can be written in the current directory. A drive
// mark such as "!:" becomes "__", and a name that still cannot be used is replaced, for index 7 by
// "file_7".
void make_member_file_name(char out[1024], const char *name, int index)
{
  // The drive marks of an install path go too; with every separator gone the name stays in
  // the current directory, but an empty name or a directory reference cannot be a file of its own.
  copy_string(out, name, 1024);
  for ( char *p = out; *p != '\0'; p++ )
    if ( *p == '!' || *p == ':' )
      *p = '_';
  if ( !make_safe_file_name(out, 1024, out) )
    format_bounded(out, 1024, "file_%d", index);
}

void write_extracted_member(const char *name, int index, uint64_t size, output_filler_t fill, void *context)
{
  // An empty member gets neither a listing line nor a file.
  if ( size == 0 )
    return;
  print_stdout("%2d: %08X %s\n", index, uint32_t(size), printable(name).c_str());
  char file[1024];
  make_member_file_name(file, name, index);
  write_member_stream(file, file, fill, context);
}

// The form for a member already in memory. It wraps the bytes in a source on the stack and hands
// them to the form above, which uses them before it returns.
void write_extracted_member(const char *name, int index, const uint8_t *bytes, size_t size)
{
  bytes_source_t src = {bytes, size};
  write_extracted_member(name, index, size, fill_from_bytes, &src);
}
