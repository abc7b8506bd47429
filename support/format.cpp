// The formatter: the system printf family behind a rewrite of "%a", and hex dumps.
#include "format.hpp"
#include "linput.hpp"
#include "memory.hpp"
#include "messages.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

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
    scratch_t s;
    va_list copy;
    va_copy(copy, va);
    int len = vsnprintf(nullptr, 0, s.convert(fmt), copy);
    va_end(copy);
    return len < 0 ? 0 : size_t(len);
  }
  if ( size == 0 )
    return 0;
  buf[0] = '\0';
  if ( size == 1 )
    return 0;
  scratch_t s;
  va_list copy;
  va_copy(copy, va);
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
