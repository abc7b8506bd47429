// AR libraries: member walk of the regular layout and the AIX headers. No printing here.
#include "ar.hpp"
#include <cstring>
#include <memory>

namespace {

// Each entry has nine chars so that the literal's NUL fits; comparisons look at the first 8 bytes
// only.
const char regular_magics[3][9] = {"!<arch>\n", "!<bout>\n", "!<elf_>\n"};
const char aix_small_magic[9] = "<aiaff>\n";
const char aix_big_magic[9] = "<bigaf>\n";

struct free_deleter_t {
  void operator()(void *p) const { mem_free(p); }
};
using owned_bytes_t = std::unique_ptr<char, free_deleter_t>;

// Bytes from the current position to the end of the stream (0 when the position is past it).
uint64_t bytes_left(linput_t *li)
{
  int64_t pos = linput_tell(li);
  int64_t size = linput_size(li);
  // A negative position or size also gives 0, so read_block then refuses every count but zero.
  return pos >= 0 && size > pos ? uint64_t(size - pos) : 0;
}

// Reads count bytes at the current position into a new block that ends in a NUL. A count the
// rest of the stream cannot hold is refused before anything is allocated.
int read_block(linput_t *li, uint64_t count, owned_bytes_t &out)
{
  if ( count > bytes_left(li) )
    return ar_walk_read_error;
  char *p = static_cast<char *>(try_malloc(size_t(count) + 1));
  if ( p == nullptr )
    return ar_walk_no_memory;
  // The block gets its owner before the read, so a failed read still frees it when the caller's
  // out goes away.
  out.reset(p);
  // A zero count skips the read and yields an empty string, which lets callers treat the block as
  // text in every case.
  if ( count != 0 && linput_read(li, p, size_t(count)) != ssize_t(count) )
    return ar_walk_read_error;
  p[count] = '\0';
  return ar_walk_end;
}

// A fully decimal text (no sign, at least one digit): its value, saturated.
bool parse_decimal(const char *s, const char **end, int64_t &v)
{
  // A leading '-' or '+' is accepted: "/-5" in a header gives -5 here, which is why the long-name
  // lookup tests for a negative offset.
  bool neg = false;
  const char *p = s;
  if ( *p == '-' || *p == '+' )
    neg = *p++ == '-';
  if ( *p < '0' || *p > '9' )
  {
    *end = s;
    return false;
  }
  uint64_t u = 0;
  // Saturation happens before the multiplication can wrap, and UINT64_MAX stays put through
  // further digits. The clamp to INT64_MAX below then makes the negation overflow-free.
  for ( ; *p >= '0' && *p <= '9'; ++p )
    u = u > (UINT64_MAX - 9) / 10 ? UINT64_MAX : u * 10 + uint64_t(*p - '0');
  if ( u > uint64_t(INT64_MAX) )
    u = uint64_t(INT64_MAX);
  v = neg ? -int64_t(u) : int64_t(u);
  *end = p;
  return true;
}

// "#1/" is followed by the decimal length of the name stored in front of the data.
bool is_bsd_name_length(const char *s)
{
  // A bare "#1/" is refused here and so is walked as an ordinary member. Signs are refused too, so
  // the length parsed afterwards cannot be negative.
  if ( *s == '\0' )
    return false;
  for ( ; *s; ++s )
    if ( *s < '0' || *s > '9' )
      return false;
  return true;
}

} // namespace

// The caller must supply at least 8 readable bytes; no terminator is needed.
bool is_regular_ar_magic(const void *magic8)
{
  for ( const char *m : regular_magics )
    if ( memcmp(magic8, m, 8) == 0 )
      return true;
  return false;
}

bool is_aix_small_magic(const void *magic8) { return memcmp(magic8, aix_small_magic, 8) == 0; }

// Moves the stream: after a full read it stands 8 bytes past pos, whatever the answer.
bool is_ar_archive(linput_t *li, int64_t pos, bool allow_aix)
{
  char magic[8];
  if ( li == nullptr || linput_seek(li, pos, SEEK_SET) < 0 )
    return false;
  if ( linput_read(li, magic, sizeof(magic)) != ssize_t(sizeof(magic)) )
    return false;
  if ( is_regular_ar_magic(magic) )
    return true;
  return allow_aix && (memcmp(magic, aix_small_magic, 8) == 0 || memcmp(magic, aix_big_magic, 8) == 0);
}

// The walk depends on the single slash being removed: "foo.o/" becomes "foo.o", the symbol table's
// "/" becomes "" and the long-name table's "//" becomes "/". With size 0 nothing is written, not
// even the NUL.
char *copy_member_name(const char *src, const char *src_end, char *dst, size_t size)
{
  if ( size == 0 )
    return dst;
  size_t n = 0;
  while ( n + 1 < size && src + n < src_end && src[n] != '\n' && src[n] != '\0' )
  {
    dst[n] = src[n];
    ++n;
  }
  while ( n > 0 &&
          (dst[n - 1] == ' ' || dst[n - 1] == '\t' || dst[n - 1] == '\r' || dst[n - 1] == '\v' || dst[n - 1] == '\f') )
    --n;
  if ( n > 0 && dst[n - 1] == '/' )
    --n;
  dst[n] = '\0';
  return dst;
}

// Header fields carry no NUL, so width is the only bound. Reading stops at the first character
// that is no digit of the radix, and a blank field gives 0. "644" with radix 8 goes 6, 52, 420.
int64_t ar_field_number(const char *field, size_t width, int radix)
{
  size_t i = 0;
  while ( i < width && field[i] == ' ' )
    ++i;
  bool neg = false;
  if ( i < width && (field[i] == '-' || field[i] == '+') )
    neg = field[i++] == '-';
  uint64_t v = 0;
  for ( ; i < width; ++i )
  {
    int d = field[i] - '0';
    if ( d < 0 || d >= radix )
      break;
    // Tested before multiplying so that v never exceeds INT64_MAX; the remaining digits are
    // dropped once it saturates.
    if ( v > (uint64_t(INT64_MAX) - uint64_t(d)) / uint64_t(radix) )
    {
      v = uint64_t(INT64_MAX);
      break;
    }
    v = v * uint64_t(radix) + uint64_t(d);
  }
  return neg ? -int64_t(v) : int64_t(v);
}

int ar_walk_members(linput_t *li, ar_member_visitor_t &visitor, int64_t end, uint64_t base, ar_walk_cut_t *cut)
{
  if ( li == nullptr )
    return ar_walk_no_input;
  owned_bytes_t long_names;
  uint64_t long_names_size = 0;
  bool long_names_seen = false;
  // A negative size means the length is unknown, which switches off the truncation tests below.
  const int64_t file_size = linput_size(li);
  for ( ;; )
  {
    int64_t p = linput_tell(li);
    if ( p < 0 )
      return ar_walk_read_error;
    if ( end >= 0 && p >= end )
      return ar_walk_maxpos;
    // Member headers start at even stream positions. With a header at 8 and 5 bytes of data at 68,
    // the data ends at 73 and the next header is read at 74.
    if ( p & 1 )
    {
      ++p;
      if ( linput_seek(li, p, SEEK_SET) != p )
        return ar_walk_end;
    }
    ar_member_header_t hdr;
    ssize_t got = linput_read(li, &hdr, sizeof(hdr));
    if ( got <= 0 )
      return ar_walk_end;
    if ( got != ssize_t(sizeof(hdr)) )
    {
      // A partial header counts as a cut only if its bytes reach exactly to the known end of the
      // stream; otherwise the read itself failed.
      if ( got < 0 || file_size < 0 || p + got != file_size )
        return ar_walk_read_error;
      if ( cut != nullptr )
      {
        *cut = ar_walk_cut_t{};
        cut->header = uint64_t(p) - base;
        cut->available = uint64_t(got);
        cut->header_cut = true;
      }
      return ar_walk_truncated;
    }
    if ( hdr.fmag[0] != '`' || hdr.fmag[1] != '\n' )
      return ar_walk_bad_archive;

    char name[17];
    copy_member_name(hdr.name, hdr.name + sizeof(hdr.name), name, sizeof(name));
    int64_t ssize = ar_field_number(hdr.size, sizeof(hdr.size));
    // A negative size would send the walk backwards for ever.
    if ( ssize < 0 )
      return ar_walk_bad_archive;
    uint64_t size = uint64_t(ssize);
    const uint64_t d = uint64_t(p) + sizeof(hdr);
    // Keeps d + size within int64_t, which the seek to the next member relies on.
    if ( size > uint64_t(INT64_MAX) - d )
      return ar_walk_bad_archive;
    const uint64_t next = d + size;
    // Data that runs past the end of the stream: the member is named and never handed on.
    auto cut_here = [&](const char *member) {
      if ( cut != nullptr )
      {
        *cut = ar_walk_cut_t{};
        copy_string(cut->member, member, sizeof(cut->member));
        cut->header = uint64_t(p) - base;
        cut->data = d - base;
        cut->size = size;
        cut->available = uint64_t(file_size) > d ? uint64_t(file_size) - d : 0;
      }
      return ar_walk_truncated;
    };
    const bool truncated = file_size >= 0 && next > uint64_t(file_size);

    int rc = 0;
    // An empty name is "/" after copy_member_name, or a blank field. The visitor is not called for
    // it.
    if ( name[0] == '\0' )
    {
      // the symbol table
      if ( truncated )
        return cut_here("/");
    }
    else if ( truncated && strcmp(name, "/") == 0 )
    {
      return cut_here("//"); // the long-name table
    }
    else if ( strcmp(name, "/") == 0 )
    {
      // The first non-empty table is kept for the whole walk; later ones are skipped over.
      if ( !long_names_seen && size != 0 )
      {
        int r = read_block(li, size, long_names);
        if ( r != ar_walk_end )
          return r;
        long_names_size = size;
        long_names_seen = true;
      }
    }
    else if ( strncmp(name, "#1/", 3) == 0 && is_bsd_name_length(name + 3) )
    {
      const char *e;
      int64_t n = 0;
      parse_decimal(name + 3, &e, n);
      // The name is part of the member's data, so it may not be longer than that; otherwise size -
      // n below would wrap.
      if ( uint64_t(n) > size )
        return ar_walk_bad_archive;
      // a member cut inside its own name is named by its header
      if ( truncated && uint64_t(n) > bytes_left(li) )
        return cut_here(name);
      owned_bytes_t bsd_name;
      int r = read_block(li, uint64_t(n), bsd_name);
      if ( r != ar_walk_end )
        return r;
      // A symbol table stored under a length-prefixed name is skipped like the "/" one.
      bool symbols = strncmp(bsd_name.get(), "__.SYMDEF", 9) == 0;
      if ( truncated && (symbols || !visitor.sees_cut_members()) )
        return cut_here(bsd_name.get());
      // The visitor gets the data behind the name. For "#1/20" with size 120 and d at 68, that is
      // offset 88 less base and 100 bytes.
      if ( !symbols )
        rc = visitor.visit(d + uint64_t(n) - base, hdr, size - uint64_t(n), bsd_name.get());
      if ( rc == 0 && truncated )
        return cut_here(bsd_name.get());
    }
    else
    {
      char long_name[4096];
      const char *shown = name;
      if ( name[0] == '/' )
      {
        const char *e;
        int64_t n = 0;
        bool digits = parse_decimal(name + 1, &e, n);
        // Without digits e still points just after the slash, so "/abc" is shown as "abc"; "/12x"
        // is shown as "x".
        if ( !digits || *e != '\0' )
        {
          shown = e; // "/" and digits and more: the characters after the digits
        }
        else if ( long_names_seen )
        {
          // The number is a byte offset into the long-name table. If no table has been read, the
          // name stays as it stands, such as "/12".
          if ( n < 0 || uint64_t(n) >= long_names_size )
          {
            shown = "?";
          }
          else
          {
            const char *s = long_names.get() + n;
            // The table's entries end in a line feed, where the copy stops; the slash before it
            // goes too.
            copy_member_name(s, long_names.get() + long_names_size, long_name, sizeof(long_name));
            shown = long_name;
          }
        }
      }
      if ( truncated && !visitor.sees_cut_members() )
        return cut_here(shown);
      rc = visitor.visit(d - base, hdr, size, shown);
      if ( rc == 0 && truncated )
        return cut_here(shown);
    }
    // The visitor's value is passed on unchanged and shares its number range with the ar_walk_
    // results.
    if ( rc != 0 )
      return rc;
    // The target comes from the header alone, so a visitor may leave the stream anywhere.
    if ( linput_seek(li, int64_t(next), SEEK_SET) != int64_t(next) )
      return ar_walk_read_error;
  }
}

bool read_aix_file_header(const input_file_t &f, aix_file_header_t &hdr, bool &small)
{
  char raw[128];
  linput_seek(f.li, int64_t(f.base), SEEK_SET);
  // 68 bytes are the whole small header: the magic and five 12-byte fields. The big one has six
  // 20-byte fields, 128 in all, and its rest is read only once the magic rules out the small
  // layout.
  read_exact(f, raw, 68);
  small = is_aix_small_magic(raw);
  if ( small )
  {
    const char *p = raw + 8;
    int64_t *fields[] = {&hdr.memoff, &hdr.gstoff, &hdr.fstmoff, &hdr.lstmoff, &hdr.freeoff};
    for ( int64_t *v : fields )
    {
      *v = ar_field_number(p, 12);
      p += 12;
    }
    // The small layout has no such field, so callers see 0.
    hdr.gst64off = 0;
  }
  else
  {
    read_exact(f, raw + 68, 128 - 68);
    const char *p = raw + 8;
    int64_t *fields[] = {&hdr.memoff, &hdr.gstoff, &hdr.gst64off, &hdr.fstmoff, &hdr.lstmoff, &hdr.freeoff};
    for ( int64_t *v : fields )
    {
      *v = ar_field_number(p, 20);
      p += 20;
    }
  }
  return true;
}

// Reads at the current position, so the caller seeks to the member first. Three fields are 12 or
// 20 bytes wide by layout; the 52 bytes after them are laid out alike, giving 88 or 112.
void read_aix_member_header(const input_file_t &f, bool small, aix_member_header_t &hdr)
{
  char raw[112];
  const size_t wide = small ? 12 : 20;
  read_exact(f, raw, small ? 88 : 112);
  const char *p = raw;
  int64_t *wide_fields[] = {&hdr.size, &hdr.nxtmem, &hdr.prvmem};
  for ( int64_t *v : wide_fields )
  {
    *v = ar_field_number(p, wide);
    p += wide;
  }
  hdr.date = ar_field_number(p, 12);
  hdr.uid = ar_field_number(p + 12, 12);
  hdr.gid = ar_field_number(p + 24, 12);
  // The mode is the one octal field here.
  hdr.mode = ar_field_number(p + 36, 12, 8);
  hdr.namlen = ar_field_number(p + 48, 4);
}
