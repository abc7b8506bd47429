// The formatter: the system printf family behind a rewrite of "%a", and hex dumps.
#include "format.hpp"
#include "line_text.hpp"
#include "linput.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "printable.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <link.h>
#include <new>

namespace {

// Character classes of the flags, width and precision of a conversion, looked up by table.
enum : uint8_t { conv_char = 1, conv_lead = 2 };
constexpr uint8_t classify(unsigned char c)
{
  return (c >= '0' && c <= '9')                                       ? (c == '0' ? conv_char | conv_lead : conv_char)
         : (c == '+' || c == '-' || c == '*' || c == '#' || c == '.') ? conv_char | conv_lead
                                                                      : 0;
}
struct conv_table_t {
  uint8_t t[256];
  constexpr conv_table_t() : t()
  {
    for ( int i = 0; i < 256; i++ )
      t[i] = classify(static_cast<unsigned char>(i));
  }
};
constexpr conv_table_t conv_table;
inline bool is_conv_char(char c) { return (conv_table.t[static_cast<unsigned char>(c)] & conv_char) != 0; }
inline bool is_conv_lead(char c) { return (conv_table.t[static_cast<unsigned char>(c)] & conv_lead) != 0; }

// True when the format holds a "%a" conversion; any other format is used as it is.
bool has_address_conversion(const char *fmt)
{
  for ( const char *p = strchr(fmt, '%'); p != nullptr; p = strchr(p, '%') )
  {
    p++;
    if ( *p == '%' )
    {
      p++;
      continue;
    }
    while ( is_conv_char(*p) )
      p++;
    if ( *p == 'a' )
      return true;
    if ( *p == '\0' )
      break;
  }
  return false;
}

// A scratch buffer for the rewritten format: on the stack for the usual short formats.
struct scratch_t {
  char local[512];
  char *heap = nullptr;
  char *buf = nullptr;
  size_t size = 0;
  const char *convert(const char *fmt)
  {
    if ( !has_address_conversion(fmt) )
      return fmt;
    size = strlen(fmt) + 100;
    if ( size <= sizeof(local) )
    {
      buf = local;
    }
    else
    {
      heap = static_cast<char *>(alloc_or_throw(size));
      buf = heap;
    }
    return convert_format(fmt, buf, size);
  }
  scratch_t() = default;
  ~scratch_t() { mem_free(heap); }
  scratch_t(const scratch_t &) = delete;
  scratch_t &operator=(const scratch_t &) = delete;
};

// The integer and text conversions that make up nearly every line of a dump are formatted
// here directly; a format holding anything else (floating point, "%a", positional or wide
// arguments, "%p", "%n", the grouping flag, a zero-padded text) goes to the C library.
enum : uint8_t { len_int, len_hh, len_h, len_l, len_ll, len_size, len_max, len_ptrdiff };

struct conv_spec_t {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  bool star_width = false, star_prec = false;
  int width = 0;
  int prec = -1;
  uint8_t len = len_int;
  char conv = 0;
  uint8_t kind = 0; // how format_fast prints it (set once the conversion is parsed)
};

// An integer conversion without precision, sign or '#' flags (the most common kind) takes a
// shorter road than the others.
enum : uint8_t { kind_integer, kind_plain_integer, kind_char, kind_text, kind_percent };

uint8_t conversion_kind(const conv_spec_t &c)
{
  switch ( c.conv )
  {
    case '%':
      return kind_percent;
    case 'c':
      return kind_char;
    case 's':
      return kind_text;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      return !c.plus && !c.space && !c.hash && c.prec < 0 && !c.star_prec ? kind_plain_integer : kind_integer;
    default:
      return kind_integer;
  }
}

// The flag characters of a conversion, one bit each.
struct flag_table_t {
  uint8_t t[256];
  constexpr flag_table_t() : t()
  {
    t[uint8_t('-')] = 1;
    t[uint8_t('+')] = 2;
    t[uint8_t(' ')] = 4;
    t[uint8_t('#')] = 8;
    t[uint8_t('0')] = 16;
  }
};
constexpr flag_table_t flag_table;

// Parses a width or a precision: a '*' (the number comes with the arguments) or a run of
// digits added to value; answers the character after it, or nullptr past what the fast path pads.
const char *parse_field_number(const char *p, int &value, bool &star)
{
  if ( *p == '*' )
  {
    star = true;
    return p + 1;
  }
  while ( *p >= '0' && *p <= '9' )
  {
    value = value * 10 + (*p++ - '0');
    if ( value > 4096 )
      return nullptr;
  }
  return p;
}

// Parses the conversion after a '%' (p at the first character after it); answers the character
// after the conversion, or nullptr when the fast path does not handle it.
const char *parse_conversion(const char *p, conv_spec_t &c)
{
  switch ( *p ) // the usual bare conversions
  {
    case 's':
    case 'd':
    case 'X':
    case 'c':
    case 'u':
    case 'x':
      c.conv = *p;
      return p + 1;
    default:
      break;
  }
  if ( flag_table.t[static_cast<unsigned char>(*p)] != 0 )
  {
    unsigned flags = 0;
    for ( unsigned f; (f = flag_table.t[static_cast<unsigned char>(*p)]) != 0; p++ )
      flags |= f;
    c.minus = (flags & 1) != 0;
    c.plus = (flags & 2) != 0;
    c.space = (flags & 4) != 0;
    c.hash = (flags & 8) != 0;
    c.zero = (flags & 16) != 0;
  }
  p = parse_field_number(p, c.width, c.star_width);
  if ( p == nullptr )
    return nullptr;
  if ( *p == '.' )
  {
    c.prec = 0;
    p = parse_field_number(p + 1, c.prec, c.star_prec);
    if ( p == nullptr )
      return nullptr;
  }
  switch ( *p )
  {
    case 'h':
    case 'l': { // the letter once or twice
      const bool twice = p[1] == *p;
      c.len = *p == 'h' ? (twice ? len_hh : len_h) : (twice ? len_ll : len_l);
      p += twice ? 2 : 1;
      break;
    }
    case 'z':
      p++;
      c.len = len_size;
      break;
    case 'j':
      p++;
      c.len = len_max;
      break;
    case 't':
      p++;
      c.len = len_ptrdiff;
      break;
    default:
      break;
  }
  c.conv = *p;
  switch ( c.conv )
  {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return p + 1;
    case 'c':
    case 's':
      return c.len == len_int && !c.zero && !c.hash && !c.plus && !c.space ? p + 1 : nullptr;
    default:
      return nullptr;
  }
}

// A format cut into literal pieces and conversions: piece i holds the literal text before
// conversion i (lit, lit_len bytes) and that conversion; the last piece holds only the text
// after the last conversion. "%%" is a conversion '%'. A piece's parts lie together, so a
// short format takes few cache lines.
struct format_piece_t {
  const char *lit;
  size_t lit_len;
  union {
    conv_spec_t conv;
  }; // set when its conversion is parsed
  format_piece_t() {}
};

struct parsed_format_t {
  static constexpr int max_conversions = 24;
  int count = 0;
  format_piece_t piece[max_conversions + 1];
};

// True when every conversion of the format is one the fast path handles (and there are not
// too many of them).
bool parse_format(const char *fmt, parsed_format_t &pf)
{
  const char *p = fmt;
  for ( ;; )
  {
    const char *q = strchrnul(p, '%');
    pf.piece[pf.count].lit = p;
    pf.piece[pf.count].lit_len = size_t(q - p);
    if ( *q == '\0' )
      return true;
    if ( pf.count == parsed_format_t::max_conversions )
      return false;
    conv_spec_t &c = *new (&pf.piece[pf.count].conv) conv_spec_t();
    if ( q[1] == '%' )
    {
      c.conv = '%';
      p = q + 2;
    }
    else
    {
      p = parse_conversion(q + 1, c);
      if ( p == nullptr )
        return false;
    }
    c.kind = conversion_kind(c);
    pf.count++;
  }
}

// Where formatted text goes: a bounded buffer (counting what did not fit) or a stream, through
// the stream's own buffer. The formatting loop keeps its write position in a cursor of its own,
// passed by value so that it stays in registers, and comes here only when the room runs out.
// GCC otherwise packs the two halves of a spilled cursor into one vector store and reads them
// back one by one, which stalls the loads behind it.
#if defined(__GNUC__) && !defined(__clang__)
#define CURSOR_CODE __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define CURSOR_CODE
#endif

struct cursor_t {
  char *o; // where the next bytes go
  char *e; // the end of the room there
};

struct text_sink_t {
  FILE *fp;
  char *seg = nullptr; // where the cursor's current run of direct writes began
  size_t total = 0;    // characters produced before seg
  bool failed = false;

  explicit text_sink_t(FILE *f) : fp(f) {}
  // The first cursor: the stream's buffer, or the bounded buffer (the NUL's place stays free).
  cursor_t start(char *b, size_t s)
  {
    cursor_t c{nullptr, nullptr};
    if ( fp != nullptr )
      c = room();
    else if ( b != nullptr && s != 0 )
      c = {b, b + s - 1};
    seg = c.o;
    return c;
  }
  // Straight into the stream's buffer while it has room, as putc_unlocked does (a line-buffered
  // or unbuffered stream shows no room, so its flushing rules stay the C library's).
  cursor_t room() const
  {
    if ( fp->_IO_write_ptr != nullptr && fp->_IO_write_end > fp->_IO_write_ptr )
      return {fp->_IO_write_ptr, fp->_IO_write_end};
    return {nullptr, nullptr};
  }
  // The characters produced in all; the stream's position is brought up to the cursor.
  size_t finish(cursor_t c)
  {
    total += size_t(c.o - seg);
    seg = c.o;
    if ( fp != nullptr && c.o != nullptr )
      fp->_IO_write_ptr = c.o;
    return total;
  }
  // n bytes that do not fit in the room left
  __attribute__((noinline)) cursor_t put_slow(cursor_t c, const char *s, size_t n)
  {
    total += size_t(c.o - seg) + n;
    if ( fp == nullptr )
    {
      size_t room = size_t(c.e - c.o); // the rest is counted, not stored
      if ( room > n )
        room = n;
      if ( room != 0 )
        memcpy(c.o, s, room);
      c.o += room;
      seg = c.o;
      return c;
    }
    if ( c.o != nullptr )
      fp->_IO_write_ptr = c.o;
    if ( fwrite_unlocked(s, 1, n, fp) != n )
      failed = true;
    c = room();
    seg = c.o;
    return c;
  }
  __attribute__((noinline)) cursor_t fill_slow(cursor_t c, char ch, size_t n);
};

using line_text_detail::copy_short;
using line_text_detail::zeros;
constexpr const char *spaces = line_text_detail::blanks;

__attribute__((always_inline)) inline cursor_t put(text_sink_t &sink, cursor_t c, const char *s, size_t n)
{
  if ( size_t(c.e - c.o) >= n )
  {
    if ( n <= 32 )
      copy_short(c.o, s, n);
    else
      memcpy(c.o, s, n);
    c.o += n;
    return c;
  }
  return sink.put_slow(c, s, n);
}


__attribute__((always_inline)) inline cursor_t fill(text_sink_t &sink, cursor_t c, char ch, size_t n)
{
  if ( n <= 32 && size_t(c.e - c.o) >= n )
  {
    copy_short(c.o, ch == '0' ? zeros : spaces, n);
    c.o += n;
    return c;
  }
  return sink.fill_slow(c, ch, n);
}

cursor_t text_sink_t::fill_slow(cursor_t c, char ch, size_t n)
{
  const char *pad = ch == '0' ? zeros : spaces;
  while ( n > 0 )
  {
    size_t k = n < 32 ? n : 32;
    c = put(*this, c, pad, k);
    n -= k;
  }
  return c;
}

// The field of one conversion: its width, precision and side, with any '*' filled in.
struct field_t {
  int width;
  int prec;
  bool minus;
};

constexpr char decimal_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                 "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                 "8081828384858687888990919293949596979899";

// The argument of an integer conversion, as a magnitude and a sign.
__attribute__((always_inline)) inline uint64_t fetch_integer(const conv_spec_t &c, va_list &va, bool &negative)
{
  negative = false;
  if ( c.conv == 'd' || c.conv == 'i' )
  {
    int64_t v;
    switch ( c.len )
    {
      case len_hh:
        v = static_cast<signed char>(va_arg(va, int));
        break;
      case len_h:
        v = static_cast<short>(va_arg(va, int));
        break;
      case len_l:
        v = va_arg(va, long);
        break;
      case len_ll:
        v = va_arg(va, long long);
        break;
      case len_size:
        v = va_arg(va, ssize_t);
        break;
      case len_max:
        v = va_arg(va, intmax_t);
        break;
      case len_ptrdiff:
        v = va_arg(va, ptrdiff_t);
        break;
      default:
        v = va_arg(va, int);
        break;
    }
    negative = v < 0;
    return negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  }
  switch ( c.len )
  {
    case len_hh:
      return static_cast<unsigned char>(va_arg(va, unsigned));
    case len_h:
      return static_cast<unsigned short>(va_arg(va, unsigned));
    case len_l:
      return va_arg(va, unsigned long);
    case len_ll:
      return va_arg(va, unsigned long long);
    case len_size:
      return va_arg(va, size_t);
    case len_max:
      return va_arg(va, uintmax_t);
    case len_ptrdiff:
      return uint64_t(va_arg(va, ptrdiff_t));
    default:
      return va_arg(va, unsigned);
  }
}

using line_text_detail::hex_pairs; // two-digit pieces of hexadecimal numbers

// The digits of v in base 16 or 10, written backwards before end; answers the first one.
__attribute__((always_inline)) inline char *integer_digits(char *end, uint64_t v, char conv)
{
  char *d = end;
  if ( conv == 'x' || conv == 'X' )
  {
    const char *pairs = conv == 'X' ? hex_pairs.upper : hex_pairs.lower;
    while ( v >= 256 )
    {
      d -= 2;
      memcpy(d, pairs + 2 * (v & 255), 2);
      v >>= 8;
    }
    if ( v >= 16 )
    {
      d -= 2;
      memcpy(d, pairs + 2 * v, 2);
    }
    else
    {
      *--d = pairs[2 * v + 1];
    }
    return d;
  }
  while ( v >= 100 )
  {
    uint64_t q = v / 100;
    d -= 2;
    memcpy(d, decimal_pairs + 2 * (v - q * 100), 2);
    v = q;
  }
  if ( v >= 10 )
  {
    d -= 2;
    memcpy(d, decimal_pairs + 2 * v, 2);
  }
  else
  {
    *--d = char('0' + v);
  }
  return d;
}

// A conversion of kind_plain_integer: the digits (after a minus sign) and at most one run of
// padding, in one move each when the room allows.
CURSOR_CODE cursor_t put_plain_integer(text_sink_t &sink, cursor_t cur, const conv_spec_t &c, const field_t &f,
                                       va_list &va)
{
  bool negative;
  uint64_t mag = fetch_integer(c, va, negative);
  bool zero_pad = c.zero && !f.minus;
  char digits[24];
  char *const digits_end = digits + sizeof(digits);
  char *d = integer_digits(digits_end, mag, c.conv);
  size_t nd = size_t(digits_end - d);
  if ( negative )
  {
    if ( zero_pad )
    {
      cur = put(sink, cur, "-", 1); // the zeros go between the sign and the digits
      if ( size_t(f.width) > nd + 1 )
        cur = fill(sink, cur, '0', size_t(f.width) - nd - 1);
      return put(sink, cur, d, nd);
    }
    *--d = '-';
    nd++;
  }
  size_t width = size_t(f.width) > nd ? size_t(f.width) : nd;
  size_t pad = width - nd;
  if ( width <= 32 && size_t(cur.e - cur.o) >= width )
  {
    if ( f.minus )
    {
      copy_short(cur.o, d, nd);
      copy_short(cur.o + nd, spaces, pad);
    }
    else
    {
      copy_short(cur.o, zero_pad ? zeros : spaces, pad);
      copy_short(cur.o + pad, d, nd);
    }
    cur.o += width;
    return cur;
  }
  if ( !f.minus )
    cur = fill(sink, cur, zero_pad ? '0' : ' ', pad);
  cur = put(sink, cur, d, nd);
  if ( f.minus )
    cur = fill(sink, cur, ' ', pad);
  return cur;
}

CURSOR_CODE cursor_t put_integer(text_sink_t &sink, cursor_t cur, const conv_spec_t &c, const field_t &f, va_list &va)
{
  bool is_signed = c.conv == 'd' || c.conv == 'i';
  bool negative;
  uint64_t mag = fetch_integer(c, va, negative);
  char digits[24];
  char *const digits_end = digits + sizeof(digits);
  char *d = digits_end;
  unsigned base = c.conv == 'x' || c.conv == 'X' ? 16 : c.conv == 'o' ? 8 : 10;
  if ( mag != 0 || f.prec != 0 )
  {
    if ( base == 8 )
    {
      uint64_t v = mag;
      do
      {
        *--d = char('0' + (v & 7));
        v >>= 3;
      } while ( v != 0 );
    }
    else
    {
      d = integer_digits(digits_end, mag, c.conv);
    }
  }
  int nd = int(digits_end - d);
  int zeros = f.prec > nd ? f.prec - nd : 0;
  if ( c.conv == 'o' && c.hash && zeros == 0 && (nd == 0 || *d != '0') )
    zeros = 1;
  char prefix[2];
  int np = 0;
  if ( is_signed )
  {
    if ( negative )
      prefix[np++] = '-';
    else if ( c.plus )
      prefix[np++] = '+';
    else if ( c.space )
      prefix[np++] = ' ';
  }
  else if ( c.hash && mag != 0 && base == 16 )
  {
    prefix[np++] = '0';
    prefix[np++] = c.conv;
  }
  int body = np + zeros + nd;
  int pad = f.width > body ? f.width - body : 0;
  bool zero_pad = c.zero && f.prec < 0;
  if ( pad != 0 && !f.minus && !zero_pad )
    cur = fill(sink, cur, ' ', size_t(pad));
  if ( np != 0 )
    cur = put(sink, cur, prefix, size_t(np));
  if ( pad != 0 && !f.minus && zero_pad )
    cur = fill(sink, cur, '0', size_t(pad));
  if ( zeros != 0 )
    cur = fill(sink, cur, '0', size_t(zeros));
  cur = put(sink, cur, d, size_t(nd));
  if ( pad != 0 && f.minus )
    cur = fill(sink, cur, ' ', size_t(pad));
  return cur;
}

// A format in the program's read-only data (a string literal) never changes, so its parse is
// kept; any other format is parsed on each use.
struct read_only_range_t {
  uintptr_t lo = 0, hi = 0;
};

int find_read_only_data(dl_phdr_info *info, size_t, void *data)
{
  read_only_range_t &r = *static_cast<read_only_range_t *>(data);
  for ( int i = 0; i < info->dlpi_phnum; i++ )
  {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if ( ph.p_type != PT_LOAD || (ph.p_flags & (PF_W | PF_X)) != 0 || (ph.p_flags & PF_R) == 0 )
      continue;
    if ( ph.p_memsz > r.hi - r.lo )
    {
      r.lo = info->dlpi_addr + ph.p_vaddr;
      r.hi = r.lo + ph.p_memsz;
    }
  }
  return 1; // the first object reported is the program itself
}

constexpr size_t format_cache_size = 256;

// Made on the first use of a format: the read-only range and the parses of its formats. The
// addresses are looked up in a table of their own that stays in the nearest cache; the slot of
// a format the C library prints holds no parse.
struct format_key_t {
  const char *fmt;
  const parsed_format_t *pf;
};
read_only_range_t read_only;
bool read_only_known;
format_key_t format_keys[format_cache_size];
parsed_format_t *format_parses;

inline size_t format_cache_slot(const char *fmt)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(fmt);
  return ((a >> 3) ^ (a >> 11)) % format_cache_size;
}

__attribute__((noinline)) const parsed_format_t *parse_or_cache(const char *fmt, parsed_format_t &scratch)
{
  if ( !read_only_known )
  {
    dl_iterate_phdr(find_read_only_data, &read_only);
    format_parses = new parsed_format_t[format_cache_size];
    read_only_known = true;
  }
  uintptr_t a = reinterpret_cast<uintptr_t>(fmt);
  if ( a < read_only.lo || a >= read_only.hi )
    return parse_format(fmt, scratch) ? &scratch : nullptr;
  size_t slot = format_cache_slot(fmt);
  format_key_t &k = format_keys[slot];
  parsed_format_t &pf = format_parses[slot];
  k.fmt = nullptr;
  pf.count = 0;
  k.pf = parse_format(fmt, pf) ? &pf : nullptr;
  k.fmt = fmt;
  return k.pf;
}

// The parsed format, or none when the C library has to print it. Only read-only formats are
// kept (and never a null one), so an address found among the keys is one of them.
inline const parsed_format_t *find_parsed_format(const char *fmt, parsed_format_t &scratch)
{
  const format_key_t &k = format_keys[format_cache_slot(fmt)];
  if ( k.fmt == fmt )
    return k.pf;
  return parse_or_cache(fmt, scratch);
}

CURSOR_CODE cursor_t format_fast(text_sink_t &sink, cursor_t cur, const parsed_format_t &pf, va_list &va)
{
  for ( int i = 0; i < pf.count; i++ )
  {
    const format_piece_t &piece = pf.piece[i];
    cur = put(sink, cur, piece.lit, piece.lit_len);
    const conv_spec_t &c = piece.conv;
    field_t f{c.width, c.prec, c.minus};
    if ( __builtin_expect(c.star_width || c.star_prec, 0) )
    {
      if ( c.star_width )
      {
        int w = va_arg(va, int);
        if ( w < 0 )
        {
          f.minus = true;
          w = w == INT32_MIN ? INT32_MAX : -w;
        }
        f.width = w;
      }
      if ( c.star_prec )
      {
        int pr = va_arg(va, int);
        f.prec = pr < 0 ? -1 : pr;
      }
    }
    switch ( c.kind )
    {
      case kind_percent:
        cur = put(sink, cur, "%", 1);
        break;
      case kind_char: {
        char ch = char(static_cast<unsigned char>(va_arg(va, int)));
        if ( f.width <= 1 && cur.o != cur.e )
        {
          *cur.o++ = ch;
          break;
        }
        size_t pad = f.width > 1 ? size_t(f.width) - 1 : 0;
        if ( !f.minus )
          cur = fill(sink, cur, ' ', pad);
        cur = put(sink, cur, &ch, 1);
        if ( f.minus )
          cur = fill(sink, cur, ' ', pad);
        break;
      }
      case kind_text: {
        const char *text = va_arg(va, const char *);
        if ( text == nullptr )
          text = f.prec < 0 || f.prec >= 6 ? "(null)" : "";
        size_t n = f.prec < 0 ? strlen(text) : strnlen(text, size_t(f.prec));
        size_t pad = size_t(f.width) > n ? size_t(f.width) - n : 0;
        if ( !f.minus )
          cur = fill(sink, cur, ' ', pad);
        cur = put(sink, cur, text, n);
        if ( f.minus )
          cur = fill(sink, cur, ' ', pad);
        break;
      }
      case kind_plain_integer:
        cur = put_plain_integer(sink, cur, c, f, va);
        break;
      default:
        cur = put_integer(sink, cur, c, f, va);
        break;
    }
  }
  return put(sink, cur, pf.piece[pf.count].lit, pf.piece[pf.count].lit_len);
}

} // namespace

const char *convert_format(const char *fmt, char *scratch, size_t scratch_size)
{
  if ( !has_address_conversion(fmt) )
    return fmt;
  size_t n = 0;
  auto put = [&](char c, int err) {
    if ( n + 1 >= scratch_size )
      interr(err);
    scratch[n++] = c;
  };
  const char *p = fmt;
  while ( *p != '\0' )
  {
    if ( *p != '%' )
    {
      put(*p++, 518);
      continue;
    }
    if ( p[1] == '%' )
    {
      put('%', 518);
      put('%', 518);
      p += 2;
      continue;
    }
    const char *conv = ++p;
    while ( is_conv_char(*p) )
      p++;
    if ( *p != 'a' )
    {
      put('%', 518);
      for ( const char *q = conv; q < p; q++ )
        put(*q, 518);
      if ( *p != '\0' )
        put(*p++, 518);
      continue;
    }
    // "%a": its flags, width and precision again, the first run of digits doubled, then "llX"
    put('%', 518);
    const char *q = conv;
    while ( q < p && is_conv_lead(*q) )
      put(*q++, 518);
    if ( q < p && *q >= '0' && *q <= '9' )
    {
      unsigned long long v = 0;
      while ( q < p && *q >= '0' && *q <= '9' )
      {
        if ( v < 100000000ULL )
          v = v * 10 + unsigned(*q - '0');
        q++;
      }
      char digits[32];
      snprintf(digits, sizeof(digits), "%llu", v * 2);
      for ( const char *d = digits; *d != '\0'; d++ )
        put(*d, 518);
    }
    while ( q < p )
      put(*q++, 518);
    put('l', 520);
    put('l', 520);
    put('X', 520);
    p++;
  }
  scratch[n] = '\0';
  return scratch;
}

size_t vformat_bounded(char *buf, size_t size, const char *fmt, va_list va)
{
  if ( fmt == nullptr )
    interr(539);
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  // no buffer (and size 0): the length of the whole text, stored nowhere
  const bool measure = buf == nullptr;
  if ( measure )
  {
    if ( size != 0 )
      return 0;
  }
  else
  {
    if ( size == 0 )
      return 0;
    buf[0] = '\0';
    if ( size == 1 )
      return 0;
  }
  va_list copy;
  va_copy(copy, va);
  parsed_format_t scratch;
  if ( const parsed_format_t *pf = find_parsed_format(fmt, scratch) )
  {
    text_sink_t out{nullptr};
    size_t total = out.finish(format_fast(out, out.start(buf, size), *pf, copy));
    va_end(copy);
    if ( measure )
      return total > size_t(INT32_MAX) ? 0 : total;
    size_t stored = total < size ? total : size - 1;
    buf[stored] = '\0';
    return stored;
  }
  scratch_t s;
  int len = vsnprintf(buf, size, s.convert(fmt), copy);
  va_end(copy);
  if ( len < 0 )
  {
    if ( !measure )
      buf[0] = '\0';
    return 0;
  }
  if ( measure || size_t(len) < size )
    return size_t(len);
  buf[size - 1] = '\0';
  return size - 1;
}

size_t format_bounded(char *buf, size_t size, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  size_t n = vformat_bounded(buf, size, fmt, va);
  va_end(va);
  return n;
}

int vprint_file(FILE *fp, const char *fmt, va_list va)
{
  if ( fp == nullptr )
  {
    errno = EBADF;
    set_error_code(1);
    return -1;
  }
  if ( fmt == nullptr )
    interr(539);
  parsed_format_t scratch;
  if ( const parsed_format_t *pf = find_parsed_format(fmt, scratch) )
  {
    text_sink_t out{fp};
    cursor_t c = out.start(nullptr, 0);
    size_t total;
    if ( pf->count == 0 ) // a literal line
    {
      total = out.finish(put(out, c, pf->piece[0].lit, pf->piece[0].lit_len));
    }
    else
    {
      va_list copy;
      va_copy(copy, va);
      total = out.finish(format_fast(out, c, *pf, copy));
      va_end(copy);
    }
    return out.failed || total > size_t(INT32_MAX) ? -1 : int(total);
  }
  scratch_t s;
  return vfprintf(fp, s.convert(fmt), va);
}

int print_file(FILE *fp, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  int n = vprint_file(fp, fmt, va);
  va_end(va);
  return n;
}

void print_stdout_text(const char *text, size_t len)
{
  // straight into the buffer while it has room (a line-buffered stream shows none)
  FILE *fp = stdout;
  if ( fp->_IO_write_ptr != nullptr && fp->_IO_write_end > fp->_IO_write_ptr &&
       size_t(fp->_IO_write_end - fp->_IO_write_ptr) >= len )
  {
    memcpy(fp->_IO_write_ptr, text, len);
    fp->_IO_write_ptr += len;
    return;
  }
  if ( len != 0 )
    fwrite_unlocked(text, 1, len, stdout);
}

int vprint_stdout(const char *fmt, va_list va) { return vprint_file(stdout, fmt, va); }
int vprint_stderr(const char *fmt, va_list va) { return vprint_file(stderr, fmt, va); }

int print_stdout(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  int n = vprint_file(stdout, fmt, va);
  va_end(va);
  return n;
}

int print_stderr(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  int n = vprint_file(stderr, fmt, va);
  va_end(va);
  return n;
}

int vscan_string(const char *text, const char *fmt, va_list va)
{
  if ( fmt == nullptr )
    interr(539);
  scratch_t s;
  return vsscanf(text, s.convert(fmt), va);
}

int scan_string(const char *text, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  int n = vscan_string(text, fmt, va);
  va_end(va);
  return n;
}

void vshow_hex(const void *data, size_t size, const char *title, va_list va)
{
  va_list copy;
  va_copy(copy, va);
  ui_event_callback(ui_print_text, title, &copy);
  va_end(copy);
  if ( data == nullptr )
  {
    show_msg("vshow_hex(nullptr)\n");
    return;
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  char line[1024];
  for ( size_t start = 0; start < size; start += 16 )
  {
    size_t n = size - start < 16 ? size - start : 16;
    size_t pos = format_bounded(line, sizeof(line), "%04X:", unsigned(start));
    for ( size_t i = 0; i < n; i++ )
      pos += format_bounded(line + pos, sizeof(line) - pos, " %02X", bytes[start + i]);
    for ( size_t i = n; i < 16; i++ )
    {
      line[pos++] = ' ';
      line[pos++] = ' ';
      line[pos++] = ' ';
    }
    line[pos++] = ' ';
    line[pos++] = '"';
    for ( size_t i = 0; i < n; i++ )
      line[pos++] = hex_column_char(bytes[start + i]);
    line[pos++] = '"';
    line[pos] = '\0';
    show_msg("%s\n", line);
  }
}

void show_hex(const void *data, size_t size, const char *title, ...)
{
  va_list va;
  va_start(va, title);
  vshow_hex(data, size, title, va);
  va_end(va);
}

void vshow_hex_file(linput_t *li, int64_t offset, size_t size, const char *title, va_list va)
{
  int64_t fsize = linput_size(li);
  if ( offset < 0 || size > uint64_t(INT64_MAX) || offset > INT64_MAX - int64_t(size) ||
       offset + int64_t(size) > fsize )
  {
    set_error_code(3);
    fatal_short_read(nullptr, offset, size, "");
  }
  struct owned_t {
    bytevec_t v;
    ~owned_t() { array_free(v); }
  } buf;
  if ( size != 0 )
    bytevec_resize(buf.v, size);
  linput_seek(li, offset, SEEK_SET);
  if ( size != 0 )
    linput_read_exact(li, buf.v.data, size);
  vshow_hex(size != 0 ? buf.v.data : static_cast<const void *>(""), size, title, va);
}

void show_hex_file(linput_t *li, int64_t offset, size_t size, const char *title, ...)
{
  va_list va;
  va_start(va, title);
  vshow_hex_file(li, offset, size, title, va);
  va_end(va);
}
