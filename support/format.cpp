// The formatter: the system printf family behind a rewrite of "%a", and hex dumps.
#include "format.hpp"
#include "linput.hpp"
#include "memory.hpp"
#include "messages.hpp"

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
  return (c >= '0' && c <= '9') ? (c == '0' ? conv_char | conv_lead : conv_char)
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
};

// The flag characters of a conversion, one bit each.
struct flag_table_t {
  uint8_t t[256];
  constexpr flag_table_t() : t()
  {
    t['-'] = 1;
    t['+'] = 2;
    t[' '] = 4;
    t['#'] = 8;
    t['0'] = 16;
  }
};
constexpr flag_table_t flag_table;

// Parses the conversion after a '%' (p at the first character after it); answers the character
// after the conversion, or nullptr when the fast path does not handle it.
const char *parse_conversion(const char *p, conv_spec_t &c)
{
  switch ( *p )   // the usual bare conversions
  {
    case 's': case 'd': case 'X': case 'c': case 'u': case 'x':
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
  if ( *p == '*' )
  {
    c.star_width = true;
    p++;
  }
  else
  {
    while ( *p >= '0' && *p <= '9' )
    {
      c.width = c.width * 10 + (*p++ - '0');
      if ( c.width > 4096 )
        return nullptr;
    }
  }
  if ( *p == '.' )
  {
    p++;
    c.prec = 0;
    if ( *p == '*' )
    {
      c.star_prec = true;
      p++;
    }
    else
    {
      while ( *p >= '0' && *p <= '9' )
      {
        c.prec = c.prec * 10 + (*p++ - '0');
        if ( c.prec > 4096 )
          return nullptr;
      }
    }
  }
  switch ( *p )
  {
    case 'h': p++; c.len = len_h; if ( *p == 'h' ) { p++; c.len = len_hh; } break;
    case 'l': p++; c.len = len_l; if ( *p == 'l' ) { p++; c.len = len_ll; } break;
    case 'z': p++; c.len = len_size; break;
    case 'j': p++; c.len = len_max; break;
    case 't': p++; c.len = len_ptrdiff; break;
    default: break;
  }
  c.conv = *p;
  switch ( c.conv )
  {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      return p + 1;
    case 'c': case 's':
      return c.len == len_int && !c.zero && !c.hash && !c.plus && !c.space ? p + 1 : nullptr;
    default:
      return nullptr;
  }
}

// A format cut into literal pieces and conversions: piece i (lit[i], lit_len[i] bytes) comes
// before conversion i, the last piece after the last conversion. "%%" is a conversion '%'.
struct parsed_format_t {
  static constexpr int max_conversions = 24;
  int count = 0;
  const char *lit[max_conversions + 1];
  size_t lit_len[max_conversions + 1];
  union { conv_spec_t spec[max_conversions]; };   // each one set when its conversion is parsed
  parsed_format_t() {}
};

// True when every conversion of the format is one the fast path handles (and there are not
// too many of them).
bool parse_format(const char *fmt, parsed_format_t &pf)
{
  const char *p = fmt;
  for ( ;; )
  {
    const char *q = strchrnul(p, '%');
    pf.lit[pf.count] = p;
    pf.lit_len[pf.count] = size_t(q - p);
    if ( *q == '\0' )
      return true;
    if ( pf.count == parsed_format_t::max_conversions )
      return false;
    conv_spec_t &c = *new (&pf.spec[pf.count]) conv_spec_t();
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
    pf.count++;
  }
}

// Where formatted text goes: a bounded buffer (counting what did not fit) or a stream, through
// a local block.
struct text_sink_t {
  char *out = nullptr;   // where the next bytes go: the bounded buffer, or the stream's own buffer
  char *end = nullptr;   // the end of the room there
  FILE *fp;
  size_t total = 0;      // characters produced
  bool failed = false;

  text_sink_t(char *b, size_t s, FILE *f) : fp(f)
  {
    if ( f != nullptr )
    {
      take_room();
    }
    else if ( b != nullptr && s != 0 )
    {
      out = b;
      end = b + s - 1;   // the NUL's place stays free
    }
  }
  // Straight into the stream's buffer while it has room, as putc_unlocked does (a line-buffered
  // or unbuffered stream shows no room, so its flushing rules stay the C library's).
  void take_room()
  {
    if ( fp->_IO_write_ptr != nullptr && fp->_IO_write_end > fp->_IO_write_ptr )
    {
      out = fp->_IO_write_ptr;
      end = fp->_IO_write_end;
    }
    else
    {
      out = end = nullptr;
    }
  }
  void finish()
  {
    if ( fp != nullptr && out != nullptr )
      fp->_IO_write_ptr = out;
  }
  __attribute__((always_inline)) void put(const char *s, size_t n)
  {
    total += n;
    if ( size_t(end - out) >= n && n <= 16 )
    {
      // short pieces by fixed-size moves (two of them overlap when n is not a power of two)
      if ( n >= 8 )
      {
        memcpy(out, s, 8);
        memcpy(out + n - 8, s + n - 8, 8);
      }
      else if ( n >= 4 )
      {
        memcpy(out, s, 4);
        memcpy(out + n - 4, s + n - 4, 4);
      }
      else if ( n >= 2 )
      {
        memcpy(out, s, 2);
        memcpy(out + n - 2, s + n - 2, 2);
      }
      else if ( n == 1 )
      {
        *out = *s;
      }
      out += n;
      return;
    }
    put_long(s, n);
  }
  __attribute__((noinline)) void put_long(const char *s, size_t n)
  {
    if ( size_t(end - out) >= n )
    {
      memcpy(out, s, n);
      out += n;
      return;
    }
    if ( fp == nullptr )
    {
      size_t room = size_t(end - out);   // the rest is counted, not stored
      if ( room != 0 )
        memcpy(out, s, room);
      out += room;
      return;
    }
    finish();
    if ( fwrite_unlocked(s, 1, n, fp) != n )
      failed = true;
    take_room();
  }
  void fill(char ch, size_t n)
  {
    static const char spaces[] = "                                                                ";
    static const char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000";
    const char *pad = ch == '0' ? zeros : spaces;
    while ( n > 0 )
    {
      size_t k = n < 64 ? n : 64;
      put(pad, k);
      n -= k;
    }
  }
};

void put_integer(text_sink_t &out, const conv_spec_t &c, va_list &va)
{
  bool is_signed = c.conv == 'd' || c.conv == 'i';
  uint64_t mag = 0;
  bool negative = false;
  if ( is_signed )
  {
    int64_t v;
    switch ( c.len )
    {
      case len_hh: v = static_cast<signed char>(va_arg(va, int)); break;
      case len_h: v = static_cast<short>(va_arg(va, int)); break;
      case len_l: v = va_arg(va, long); break;
      case len_ll: v = va_arg(va, long long); break;
      case len_size: v = va_arg(va, ssize_t); break;
      case len_max: v = va_arg(va, intmax_t); break;
      case len_ptrdiff: v = va_arg(va, ptrdiff_t); break;
      default: v = va_arg(va, int); break;
    }
    negative = v < 0;
    mag = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  }
  else
  {
    switch ( c.len )
    {
      case len_hh: mag = static_cast<unsigned char>(va_arg(va, unsigned)); break;
      case len_h: mag = static_cast<unsigned short>(va_arg(va, unsigned)); break;
      case len_l: mag = va_arg(va, unsigned long); break;
      case len_ll: mag = va_arg(va, unsigned long long); break;
      case len_size: mag = va_arg(va, size_t); break;
      case len_max: mag = va_arg(va, uintmax_t); break;
      case len_ptrdiff: mag = uint64_t(va_arg(va, ptrdiff_t)); break;
      default: mag = va_arg(va, unsigned); break;
    }
  }
  char digits[24];
  char *const digits_end = digits + sizeof(digits);
  char *d = digits_end;
  const char *set = c.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned base = c.conv == 'x' || c.conv == 'X' ? 16 : c.conv == 'o' ? 8 : 10;
  if ( mag != 0 || c.prec != 0 )
  {
    uint64_t v = mag;
    if ( base == 16 )
      do { *--d = set[v & 15]; v >>= 4; } while ( v != 0 );
    else if ( base == 8 )
      do { *--d = set[v & 7]; v >>= 3; } while ( v != 0 );
    else
      do { *--d = char('0' + v % 10); v /= 10; } while ( v != 0 );
  }
  int nd = int(digits_end - d);
  int zeros = c.prec > nd ? c.prec - nd : 0;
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
  int pad = c.width > body ? c.width - body : 0;
  if ( pad != 0 && !c.minus && !(c.zero && c.prec < 0) )
    out.fill(' ', size_t(pad));
  if ( np != 0 )
    out.put(prefix, size_t(np));
  if ( pad != 0 && !c.minus && c.zero && c.prec < 0 )
    out.fill('0', size_t(pad));
  if ( zeros != 0 )
    out.fill('0', size_t(zeros));
  out.put(d, size_t(nd));
  if ( pad != 0 && c.minus )
    out.fill(' ', size_t(pad));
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
  return 1;   // the first object reported is the program itself
}

const read_only_range_t &read_only_data()
{
  static const read_only_range_t range = [] {
    read_only_range_t r;
    dl_iterate_phdr(find_read_only_data, &r);
    return r;
  }();
  return range;
}

struct format_cache_entry_t {
  const char *fmt = nullptr;
  bool fast = false;
  parsed_format_t pf;
};
constexpr size_t format_cache_size = 256;

// The parsed format, or none when the C library has to print it.
const parsed_format_t *find_parsed_format(const char *fmt, parsed_format_t &scratch)
{
  const read_only_range_t &ro = read_only_data();
  uintptr_t a = reinterpret_cast<uintptr_t>(fmt);
  if ( a < ro.lo || a >= ro.hi )
    return parse_format(fmt, scratch) ? &scratch : nullptr;
  static format_cache_entry_t *cache = new format_cache_entry_t[format_cache_size];
  format_cache_entry_t &e = cache[((a >> 3) ^ (a >> 11)) % format_cache_size];
  if ( e.fmt != fmt )
  {
    e.fmt = nullptr;
    e.pf.count = 0;
    e.fast = parse_format(fmt, e.pf);
    e.fmt = fmt;
  }
  return e.fast ? &e.pf : nullptr;
}

void format_fast(text_sink_t &out, const parsed_format_t &pf, va_list &va)
{
  for ( int i = 0; i < pf.count; i++ )
  {
    out.put(pf.lit[i], pf.lit_len[i]);
    const conv_spec_t *spec = &pf.spec[i];
    if ( spec->conv == '%' )
    {
      out.put("%", 1);
      continue;
    }
    conv_spec_t starred;   // a copy, with the '*' width or precision filled in
    if ( spec->star_width || spec->star_prec )
    {
      starred = *spec;
      if ( starred.star_width )
      {
        int w = va_arg(va, int);
        if ( w < 0 )
        {
          starred.minus = true;
          w = w == INT32_MIN ? INT32_MAX : -w;
        }
        starred.width = w;
      }
      if ( starred.star_prec )
      {
        int pr = va_arg(va, int);
        starred.prec = pr < 0 ? -1 : pr;
      }
      spec = &starred;
    }
    const conv_spec_t &c = *spec;
    if ( c.conv == 'c' || c.conv == 's' )
    {
      char ch;
      const char *text;
      size_t n;
      if ( c.conv == 'c' )
      {
        ch = char(static_cast<unsigned char>(va_arg(va, int)));
        text = &ch;
        n = 1;
      }
      else
      {
        text = va_arg(va, const char *);
        if ( text == nullptr )
          text = c.prec < 0 || c.prec >= 6 ? "(null)" : "";
        n = c.prec < 0 ? strlen(text) : strnlen(text, size_t(c.prec));
      }
      size_t pad = size_t(c.width) > n ? size_t(c.width) - n : 0;
      if ( !c.minus )
        out.fill(' ', pad);
      out.put(text, n);
      if ( c.minus )
        out.fill(' ', pad);
      continue;
    }
    put_integer(out, c, va);
  }
  out.put(pf.lit[pf.count], pf.lit_len[pf.count]);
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
  if ( buf == nullptr )
  {
    if ( size != 0 )
      return 0;
    va_list copy;
    va_copy(copy, va);
    parsed_format_t scratch;
    if ( const parsed_format_t *pf = find_parsed_format(fmt, scratch) )
    {
      text_sink_t out{ nullptr, 0, nullptr };
      format_fast(out, *pf, copy);
      va_end(copy);
      return out.total > size_t(INT32_MAX) ? 0 : out.total;
    }
    scratch_t s;
    int len = vsnprintf(nullptr, 0, s.convert(fmt), copy);
    va_end(copy);
    return len < 0 ? 0 : size_t(len);
  }
  if ( size == 0 )
    return 0;
  buf[0] = '\0';
  if ( size == 1 )
    return 0;
  va_list copy;
  va_copy(copy, va);
  parsed_format_t scratch;
  if ( const parsed_format_t *pf = find_parsed_format(fmt, scratch) )
  {
    text_sink_t out{ buf, size, nullptr };
    format_fast(out, *pf, copy);
    va_end(copy);
    size_t stored = out.total < size ? out.total : size - 1;
    buf[stored] = '\0';
    return stored;
  }
  scratch_t s;
  int len = vsnprintf(buf, size, s.convert(fmt), copy);
  va_end(copy);
  if ( len < 0 )
  {
    buf[0] = '\0';
    return 0;
  }
  if ( size_t(len) < size )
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
    text_sink_t out{ nullptr, 0, fp };
    va_list copy;
    va_copy(copy, va);
    format_fast(out, *pf, copy);
    out.finish();
    va_end(copy);
    return out.failed || out.total > size_t(INT32_MAX) ? -1 : int(out.total);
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
    {
      uint8_t c = bytes[start + i];
      switch ( c )
      {
        case 0x00: case 0x0A: case 0x0D: case 0x09: case 0x07: case 0x0B: case 0x0C: case 0xFF:
          c = '.';
          break;
        default:
          break;
      }
      line[pos++] = char(c);
    }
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
  if ( offset < 0 || size > uint64_t(INT64_MAX) || offset > INT64_MAX - int64_t(size)
    || offset + int64_t(size) > fsize )
  {
    fatal_error("show_hex_file: read past end");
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
