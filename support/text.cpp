// Byte order, LEB128, base64, UTF-8/UTF-16, bounded C strings and time-stamp text.
#include "text.hpp"
#include "messages.hpp"

#include <cctype>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

// Digit value 0 to 63 for a base64 character and -1 for other bytes, filled during static
// initialization, before which no lookup may run.
int8_t base64_table[256];

struct base64_table_init_t {
  base64_table_init_t()
  {
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    memset(base64_table, -1, sizeof(base64_table));
    for ( int i = 0; i < 64; i++ )
      base64_table[uint8_t(alphabet[i])] = int8_t(i);
  }
} base64_table_init;

// One code point from [*p, end), or 0xFFFFFFFF (cursor unchanged).
uint32_t decode_utf8_bounded(const char **p, const char *end)
{
  const uint8_t *s = reinterpret_cast<const uint8_t *>(*p);
  const uint8_t *e = reinterpret_cast<const uint8_t *>(end);
  if ( s >= e )
    return 0xFFFFFFFF;
  uint32_t c = s[0];
  int len;
  // The smallest code point that needs this length; C0 80 would decode to 0, below 0x80, and is
  // refused as overlong.
  uint32_t min;
  if ( c < 0x80 )
  {
    *p += 1;
    return c;
  }
  if ( (c & 0xE0) == 0xC0 )
  {
    len = 2;
    c &= 0x1F;
    min = 0x80;
  }
  else if ( (c & 0xF0) == 0xE0 )
  {
    len = 3;
    c &= 0x0F;
    min = 0x800;
  }
  else if ( (c & 0xF8) == 0xF0 )
  {
    len = 4;
    c &= 0x07;
    min = 0x10000;
  }
  else
    return 0xFFFFFFFF;
  if ( e - s < len )
    return 0xFFFFFFFF;
  for ( int i = 1; i < len; i++ )
  {
    if ( (s[i] & 0xC0) != 0x80 )
      return 0xFFFFFFFF;
    c = (c << 6) | (s[i] & 0x3F);
  }
  if ( c < min || c > 0x10FFFF )
    return 0xFFFFFFFF;
  *p += len;
  return c;
}

// Copies what fits of src (at most size - 1 bytes) and the NUL; answers the bytes copied.
size_t copy_cut(char *dst, const char *src, size_t size)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  if ( size == 0 )
    interr(520);
  size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
  // memmove lets src and dst overlap; a null src has n at 0 and yields an empty string.
  if ( n != 0 )
    memmove(dst, src, n);
  dst[n] = '\0';
  return n;
}
} // namespace

char *copy_string(char *dst, const char *src, size_t size)
{
  copy_cut(dst, src, size);
  return dst;
}

char *copy_string_end(char *dst, const char *src, size_t size) { return dst + copy_cut(dst, src, size); }

char *append_string(char *dst, const char *src, size_t size)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  size_t len = strnlen(dst, size);
  // A buffer with no byte to spare is an error even when src is empty: with size 8, a text of 7 is
  // refused and one of 6 can take one more character.
  if ( len + 1 >= size )
    interr(520);
  copy_string(dst + len, src, size - len);
  return dst;
}

// Works like strtok_r: delimiters are overwritten with NUL, runs of them count as one, and a null
// text goes on from *state. At the end *state rests on the NUL, so further calls answer nullptr.
char *next_token(char *text, const char *delims, char **state)
{
  char *p = text != nullptr ? text : *state;
  if ( p == nullptr )
    return nullptr;
  while ( *p != '\0' && strchr(delims, *p) != nullptr )
    p++;
  if ( *p == '\0' )
  {
    *state = p;
    return nullptr;
  }
  char *token = p;
  while ( *p != '\0' && strchr(delims, *p) == nullptr )
    p++;
  if ( *p != '\0' )
    *p++ = '\0';
  *state = p;
  return token;
}

char *lowercase_string(char *text)
{
  if ( text != nullptr )
    for ( char *p = text; *p != '\0'; p++ )
      *p = char(tolower(uint8_t(*p)));
  return text;
}

char *replace_char(char *text, char from, char to)
{
  if ( text != nullptr )
    for ( char *p = text; *p != '\0'; p++ )
      if ( *p == from )
        *p = to;
  return text;
}

char *trim_trailing_space(char *text)
{
  if ( text == nullptr )
    return text;
  size_t n = strlen(text);
  // Bytes from 0x80 up are kept whatever the locale says, so the tail of a UTF-8 character is not
  // cut off.
  while ( n > 0 && uint8_t(text[n - 1]) < 0x80 && isspace(uint8_t(text[n - 1])) )
    n--;
  text[n] = '\0';
  return text;
}

void swap_bytes(void *dst, const void *src, size_t size)
{
  if ( size != 1 && size != 2 && size != 4 && size != 8 && size != 16 )
    return;
  // The copy lets dst and src be the same memory; a size outside the list above leaves dst
  // untouched.
  uint8_t tmp[16];
  memcpy(tmp, src, size);
  uint8_t *d = static_cast<uint8_t *>(dst);
  for ( size_t i = 0; i < size; i++ )
    d[i] = tmp[size - 1 - i];
}

uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
void swap128(void *value) { reverse_bytes(value, 16); }

void *reverse_bytes(void *buf, size_t len)
{
  uint8_t *b = static_cast<uint8_t *>(buf);
  for ( size_t i = 0, j = len; i + 1 < j; i++, j-- )
  {
    uint8_t t = b[i];
    b[i] = b[j - 1];
    b[j - 1] = t;
  }
  return buf;
}

// Decodes seven bits a byte, lowest group first, into dst of width bits. The cursor *p moves only
// on success; a null dst just checks the number and skips it.
bool read_leb128(void *dst, int width, bool is_signed, const uint8_t **p, const uint8_t *end)
{
  if ( dst != nullptr && width != 16 && width != 32 && width != 64 )
    interr(1187);
  if ( width != 16 && width != 32 && width != 64 )
    width = 64;
  const uint8_t *q = *p;
  uint64_t value = 0;
  int shift = 0;
  for ( ;; )
  {
    if ( q >= end )
      return false;
    // Caps the length: 32 bits take at most 5 bytes and 64 bits at most 10, zero padding included.
    if ( shift >= width )
      return false;
    uint8_t b = *q++;
    uint64_t payload = b & 0x7F;
    bool last = (b & 0x80) == 0;
    int remaining = width - shift;
    // Only the last permitted byte gets here: at width 32 the fifth byte has shift 28, so 4 of its
    // bits fit and the upper 3 go to above.
    if ( remaining < 7 )
    {
      uint64_t above = payload >> remaining;
      if ( !is_signed || !last )
      {
        if ( above != 0 )
          return false;
      }
      else
      {
        // the bits above the width must all be copies of the value's sign bit
        uint64_t sign = (payload >> (remaining - 1)) & 1;
        // For a signed 32-bit -1, FF FF FF FF 7F, above is 7 and sign is 1, so all is 7 and it
        // passes; a last byte of 0F leaves above at 0 and fails.
        uint64_t all = (1u << (7 - remaining)) - 1;
        if ( above != (sign ? all : 0) )
          return false;
      }
    }
    value |= payload << shift;
    shift += 7;
    if ( last )
    {
      // Bit 6 of the last byte is the sign: a lone 7F gives shift 7, and filling the bits above
      // makes -1. Shifting by 64 or more would be undefined, hence the test.
      if ( is_signed && (b & 0x40) != 0 && shift < 64 )
        value |= ~uint64_t(0) << shift;
      break;
    }
  }
  if ( dst != nullptr )
  {
    switch ( width )
    {
      case 16: {
        uint16_t v = uint16_t(value);
        memcpy(dst, &v, 2);
      }
      break;
      case 32: {
        uint32_t v = uint32_t(value);
        memcpy(dst, &v, 4);
      }
      break;
      default:
        memcpy(dst, &value, 8);
        break;
    }
  }
  *p = q;
  return true;
}

uint64_t read_uleb128(const uint8_t **p, const uint8_t *end, bool *ok)
{
  uint64_t v = 0;
  bool good = read_leb128(&v, 64, false, p, end);
  if ( ok != nullptr )
    *ok = good;
  return good ? v : 0;
}

int64_t read_sleb128(const uint8_t **p, const uint8_t *end, bool *ok)
{
  int64_t v = 0;
  bool good = read_leb128(&v, 64, true, p, end);
  if ( ok != nullptr )
    *ok = good;
  return good ? v : 0;
}

bool base64_number(const char *text, size_t len, uint64_t *value)
{
  // Ten digits make 60 bits, so the shifts below can't overflow; the first digit is the highest,
  // and BA gives 1 * 64 + 0 = 64.
  if ( text == nullptr || len == 0 || len > 10 )
    return false;
  uint64_t v = 0;
  for ( size_t i = 0; i < len; i++ )
  {
    int d = base64_table[uint8_t(text[i])];
    if ( d < 0 )
      return false;
    v = v << 6 | uint64_t(d);
  }
  *value = v;
  return true;
}

// Appends to out, and bytes decoded before a bad character stay there. The first = ends the input,
// and leftover bits short of a byte are dropped: TWE= gives Ma and leaves 2 bits.
bool base64_decode(bytevec_t &out, const char *text, size_t len)
{
  if ( text == nullptr || len > size_t(INT64_MAX) )
    return false;
  uint32_t bits = 0;
  int nbits = 0;
  for ( size_t i = 0; i < len; i++ )
  {
    uint8_t c = uint8_t(text[i]);
    if ( c == '=' )
      return true;
    int v = base64_table[c];
    if ( v < 0 )
      return false;
    bits = (bits << 6) | uint32_t(v);
    nbits += 6;
    if ( nbits >= 8 )
    {
      nbits -= 8;
      uint8_t byte = uint8_t(bits >> nbits);
      array_push(out, byte);
      bits &= (1u << nbits) - 1;
    }
  }
  return true;
}

uint32_t utf8_decode_char(const char **p)
{
  const char *s = *p;
  // a sequence never runs past a NUL, since NUL is not a continuation byte
  size_t avail = strnlen(s, 4);
  // An empty string gets one byte of room, so its NUL decodes as 0 and the cursor steps past it; a
  // caller must stop at 0.
  return decode_utf8_bounded(p, s + (avail == 0 ? 1 : avail));
}

bool copy_utf8_bounded(char *dst, const char *src, size_t size)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  if ( size == 0 )
    interr(1538);
  size_t len = strlen(src);
  if ( len < size )
  {
    memcpy(dst, src, len + 1);
    return true;
  }
  size_t n = size - 1;
  memcpy(dst, src, n);
  // drop a sequence the cut split: walk back over at most three continuation bytes
  size_t k = n;
  int cont = 0;
  while ( k > 0 && cont < 3 && (uint8_t(dst[k - 1]) & 0xC0) == 0x80 )
  {
    k--;
    cont++;
  }
  if ( k > 0 )
  {
    uint8_t lead = uint8_t(dst[k - 1]);
    size_t need = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // Drops the lead byte too when its sequence runs past the cut: for ab and E2 82 AC with size
    // 4, k is 3, need is 3 and 2 + 3 > 3, so n becomes 2.
    if ( need > 1 && (k - 1) + need > n )
      n = k - 1;
  }
  dst[n] = '\0';
  return false;
}

bool utf16_to_utf8(str_t &out, const uint16_t *text, ssize_t len)
{
  if ( text == nullptr )
    return false;
  out.size = 0;
  if ( len < 0 )
  {
    len = 0;
    while ( text[len] != 0 )
      len++;
  }
  if ( len == 0 )
    return true;
  // At most 3 bytes a unit (a surrogate pair: 4 for 2), written in place into room made once; at
  // a bad unit the text converted so far stays (none: the empty string).
  array_reserve_to(out, size_t(len) * 3 + 1);
  char *d = out.data;
  size_t n = 0;
  bool ok = true;
  for ( ssize_t i = 0; i < len; i++ )
  {
    uint32_t u = text[i];
    if ( u < 0x80 )
    {
      d[n++] = char(u);
    }
    else if ( u < 0x800 )
    {
      d[n++] = char(0xC0 | (u >> 6));
      d[n++] = char(0x80 | (u & 0x3F));
    }
    else if ( u >= 0xD800 && u <= 0xDBFF )
    {
      if ( i + 1 >= len || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF )
      {
        ok = false;
        break;
      }
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      i++;
      d[n++] = char(0xF0 | (cp >> 18));
      d[n++] = char(0x80 | ((cp >> 12) & 0x3F));
      d[n++] = char(0x80 | ((cp >> 6) & 0x3F));
      d[n++] = char(0x80 | (cp & 0x3F));
    }
    else if ( u >= 0xDC00 && u <= 0xDFFF )
    {
      ok = false;
      break;
    }
    else
    {
      d[n++] = char(0xE0 | (u >> 12));
      d[n++] = char(0x80 | ((u >> 6) & 0x3F));
      d[n++] = char(0x80 | (u & 0x3F));
    }
  }
  // The size counts the closing NUL, yet with nothing converted it stays 0 and no NUL is written.
  if ( n > 0 )
  {
    d[n] = '\0';
    out.size = n + 1;
  }
  return ok;
}

bool utf8_to_utf16(array_t<uint16_t> &out, const char *text, ssize_t len)
{
  if ( text == nullptr )
    return false;
  if ( len < 0 )
    len = ssize_t(strlen(text));
  // Takes off the closing 0 of earlier text so the new units join on to it; one goes back at the
  // end, even after bad input.
  if ( out.size > 0 && out.data[out.size - 1] == 0 )
    out.size--;
  const char *p = text;
  const char *end = text + len;
  bool ok = true;
  // a byte gives one unit at most (four give two), and the closing 0: room made once
  array_reserve_to(out, out.size + size_t(len) + 1);
  uint16_t *d = out.data;
  size_t n = out.size;
  while ( p < end )
  {
    if ( uint8_t(*p) < 0x80 )
    {
      d[n++] = uint8_t(*p++);
      continue;
    }
    uint32_t cp = decode_utf8_bounded(&p, end);
    if ( cp == 0xFFFFFFFF )
    {
      ok = false;
      break;
    }
    if ( cp >= 0x10000 )
    {
      // 0x1F600 splits into D83D and DE00; the low half needs no subtraction because 0x10000 has
      // its low ten bits clear.
      d[n++] = uint16_t(((cp - 0x10000) >> 10) | 0xD800);
      d[n++] = uint16_t((cp & 0x3FF) | 0xDC00);
    }
    else
    {
      d[n++] = uint16_t(cp);
    }
  }
  d[n++] = 0;
  out.size = n;
  return ok;
}

uint64_t get_timestamp()
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Seconds in the high half and microseconds in the low: values compare in time order, but their
  // difference is not a count of microseconds.
  return (uint64_t(tv.tv_sec) << 32) | uint64_t(tv.tv_usec);
}

bool format_ctime(char *buf, size_t size, int32_t t)
{
  char text[64];
  time_t tt = t;
  struct tm tm;
  if ( t < 0 || localtime_r(&tt, &tm) == nullptr || asctime_r(&tm, text) == nullptr )
  {
    copy_string(buf, "[wrong timestamp]\n", size);
    return false;
  }
  // asctime pads a one-digit day with a space at index 8; the fifth then reads 05.
  if ( text[8] == ' ' )
    text[8] = '0';
  copy_string(buf, text, size);
  return true;
}

size_t format_local_time(char *buf, size_t size, const char *fmt, int32_t t)
{
  time_t tt = t;
  struct tm tm;
  if ( t < 0 || localtime_r(&tt, &tm) == nullptr )
    return 0;
  return strftime(buf, size, fmt, &tm);
}

// A t from 0x80000000 up turns negative here and gets the wrong-timestamp text.
ctime_text_t::ctime_text_t(uint32_t t) { format_ctime(text, sizeof(text), int32_t(t)); }
