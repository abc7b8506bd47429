// CWLIB libraries: the member listing and -x extraction.
#include "cwlib.hpp"
#include <cctype>
#include "driver/handler.hpp"
#include "ar.hpp"
#include "driver/option_switches.hpp"
#include "support/printable.hpp"

bool cwlib_probe(const input_file_t &f);
void cwlib_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage by default; this declaration makes the
// handler visible to other files.
extern const format_handler_t cwlib_handler;
const format_handler_t cwlib_handler = {
    "CWLIB", cwlib_probe, brief_unsupported, cwlib_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t cwlib_name_size = 1024;

bool is_printable_ascii(const char *s)
{
  for ( ; *s != '\0'; s++ )
  {
    unsigned char c = static_cast<unsigned char>(*s);
    // isprint needs a value in unsigned char range, and the test for 0x80 keeps the locale from
    // admitting high bytes. An empty string passes.
    if ( c >= 0x80 || !isprint(c) )
      return false;
  }
  return true;
}

struct cwlib_list_visitor_t : cwlib_member_visitor_t {
  // Held by reference, so the input must outlive the visitor.
  const input_file_t &file;
  explicit cwlib_list_visitor_t(const input_file_t &f) : file(f) {}
  int visit(uint32_t start, uint32_t size, const char *name) override
  {
    print_stdout("%08X %8zu %s\n", start, size_t(size), printable(name).c_str());

    // Extraction may move the stream; cwlib_list_members restores the position after each visit.
    if ( opt_extract != 0 )
      extract_member_if_nonempty(file, start, size, name);
    return 0;
  }
};

} // namespace

bool cwlib_probe(const input_file_t &f) { return cwlib_probe_file(f); }

bool cwlib_probe_file(const input_file_t &f)
{
  linput_t *li = f.li;
  linput_seek(li, int64_t(f.base), SEEK_SET);
  if ( linput_getc(li) != 0xFE )
    return false;
  int kind = linput_getc(li);
  if ( kind < 0 )
    return false;
  linput_seek(li, 10, SEEK_CUR);
  char text[cwlib_name_size];
  for ( int i = 0; i < 4; i++ )
  {
    // The fourth string is read without being tested.
    linput_read_cstr(li, -1, text, sizeof(text));
    if ( i < 3 && !is_printable_ascii(text) )
      return false;
  }
  // A file too short to hold the trailer is simply not a library: a probe must not end the run.
  size_t width = kind == 0x82 ? 2 : 4;
  uint8_t trailer[4];
  int64_t size = linput_size(li);
  if ( size < int64_t(width) )
    return false;
  linput_seek(li, size - int64_t(width), SEEK_SET);
  read_exact(f, trailer, width);
  // The distance is big-endian and counts back from the end of the stream: 00 64 in a stream of
  // 1000 bytes puts the directory at 900.
  uint32_t distance = width == 2 ? load_be16(trailer) : load_be32(trailer);
  // Keeps the seek below from going before the start.
  if ( distance > uint64_t(size) )
    return false;
  linput_seek(li, size - int64_t(distance), SEEK_SET);
  return linput_getc(li) == 0x42;
}

// Bytes 2C 82 give 44 + (2 << 7) = 300. On failure value is left untouched.
bool read_cwlib_number(linput_t *li, uint32_t *value)
{
  uint32_t v = 0;
  unsigned shift = 0;
  for ( ;; )
  {
    int c = linput_getc(li);
    if ( c < 0 )
      return false;
    uint32_t bits = c < 0x80 ? uint32_t(c) : uint32_t(c & 0x3F);
    // Groups past the width of the number carry nothing that fits.
    if ( shift < 32 )
      v |= bits << shift;
    if ( c >= 0x80 )
    {
      *value = v;
      return true;
    }
    shift += 7;
  }
}

int cwlib_list_members(const input_file_t &f, cwlib_member_visitor_t &visitor)
{
  // Needed for more than the check: the probe leaves the stream at the member count.
  if ( !cwlib_probe_file(f) )
    return cwlib_walk_bad_archive;
  linput_t *li = f.li;
  int c = linput_getc(li);
  if ( c < 0 )
    return cwlib_walk_read_error;
  // Six bits hold the count, so at most 63 members are listed.
  int count = c & 0x3F;
  for ( int i = 0; i < count; i++ )
  {
    char name[cwlib_name_size];
    linput_read_cstr(li, -1, name, sizeof(name));
    uint32_t start, end;
    if ( !read_cwlib_number(li, &start) || !read_cwlib_number(li, &end) )
      return cwlib_walk_read_error;
    // Both are unsigned, so a reversed pair would wrap into a huge size. Equal offsets are a
    // member of size 0.
    if ( end < start )
      return cwlib_walk_bad_archive;
    int64_t pos = linput_tell(li);
    int rc = visitor.visit(start, end - start, name);
    linput_seek(li, pos, SEEK_SET);
    if ( rc != 0 )
      return rc;
  }
  return cwlib_walk_end;
}

void cwlib_dump(const input_file_t &f)
{
  cwlib_list_visitor_t v(f);
  // Neither error case has a break, so this relies on fatal_error not returning.
  switch ( cwlib_list_members(f, v) )
  {
    case cwlib_walk_read_error:
      fatal_error("read error");
    case cwlib_walk_bad_archive:
      fatal_error("bad archive");
    default:
      break;
  }
}
