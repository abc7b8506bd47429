// The in-memory reader of the EPOC family: bounded reads by position, UID checksums, zlib access.
#include "epoc_buffer.hpp"
#include <cstring>

// Holds a whole file or unpacked block in memory and gives the format code its ways to read it.
// The get functions go through one routine that asks the user once about a short read and then
// fills with zeros, while the try functions report failure instead and the peek functions take an
// offset. Inflation runs through callbacks that cap the output, and its size should first be
// passed by the plausibility test, which keeps a running total.
void epoc_buffer_t::assign(const void *src, size_t n)
{
  owned.size = 0;
  array_reserve_to(owned, n);
  if ( n != 0 )
    memcpy(owned.data, src, n);
  owned.size = n;
  base = owned.data;
  length = owned.size;
  pos = 0;
}

void epoc_buffer_t::resize(size_t n)
{
  bytevec_resize(owned, n);
  // Resizing may move the storage, so base is taken again. Unlike assign, this leaves pos alone,
  // and a caller that replaces the content must reset it.
  base = owned.data;
  length = owned.size;
}

namespace {

uint16_t crc16_table[256];
bool crc16_table_ready = false;

} // namespace

// The starting value comes from the caller, so a result can be passed back in to continue over
// further bytes. The table is built on the first call.
uint16_t crc16_ccitt(uint16_t crc, const uint8_t *bytes, size_t count)
{
  if ( !crc16_table_ready )
  {
    for ( uint32_t i = 0; i < 256; i++ )
    {
      uint32_t c = i << 8;
      // Bits pushed above the 16th are never tested and are cut off by the cast below. For i = 1
      // the value reaches 0x8000 after seven shifts, and the eighth gives 0x11021, stored as
      // 0x1021.
      for ( int b = 0; b < 8; b++ )
        c = (c & 0x8000) != 0 ? (c << 1) ^ 0x1021 : c << 1;
      crc16_table[i] = uint16_t(c);
    }
    crc16_table_ready = true;
  }
  for ( size_t i = 0; i < count; i++ )
    crc = uint16_t((crc << 8) ^ crc16_table[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

// The even and the odd bytes of the three UIDs each get their own CRC.
uint32_t epoc_uid_checksum(const uint8_t uids[12])
{
  uint8_t even[6], odd[6];
  for ( int i = 0; i < 6; i++ )
  {
    even[i] = uids[2 * i];
    odd[i] = uids[2 * i + 1];
  }
  return (uint32_t(crc16_ccitt(0, odd, 6)) << 16) | crc16_ccitt(0, even, 6);
}

bool is_epoc_file(const epoc_buffer_t &buf)
{
  size_t size = buf.size();
  const uint8_t *p = buf.data();
  // The size is tested first, so an empty buffer's pointer is never read.
  if ( size > 155 && memcmp(p + 16, "EPOC", 4) == 0 )
    return true;
  if ( size < 120 )
    return false;
  uint32_t uid1 = load_le32(p), uid3 = load_le32(p + 8), check = load_le32(p + 12);
  // A ROM image is accepted on its first UID alone; both SIS kinds below must also match the UID
  // checksum.
  if ( uid1 == 0x10000079 || uid1 == 0x1000007A )
    return true;
  if ( uid3 == 0x10000419 && check == epoc_uid_checksum(p) && load_le16(p + 18) != 0 )
    return true;
  return uid1 == 0x10201A7A && check == epoc_uid_checksum(p);
}

void epoc_load_file(const input_file_t &f, epoc_buffer_t &buf)
{
  int64_t size = linput_size(f.li);
  if ( size < 0 )
    size = 0;
  // Emptying the buffer first makes the second call grow it from nothing, so no old bytes remain.
  buf.resize(0);
  buf.resize(size_t(size)); // zeroed; an empty file leaves the buffer unallocated
  buf.pos = 0;
  linput_seek(f.li, 0, SEEK_SET);
  size_t got = 0;
  while ( got < size_t(size) )
  {
    ssize_t r = linput_read(f.li, buf.writable() + got, size_t(size) - got);
    if ( r <= 0 )
      break;
    got += size_t(r);
  }
  if ( got < size_t(size) )
    throw_loader_failure("read error!");
}

namespace {

// Set by the first short read and kept until epoc_reset_read_question, so after one "yes" later
// short reads are zero-filled silently.
bool read_question_asked = false;

} // namespace

void epoc_reset_read_question() { read_question_asked = false; }

// Bytes that could be read are kept and only the rest becomes zero: if 34 12 is all that is left,
// a 32-bit read gives 0x1234. The result tells callers how much was real.
size_t epoc_read_or_zero(epoc_buffer_t &buf, void *dst, size_t n)
{
  size_t got = buf.read_some(dst, n);
  if ( got < n )
  {
    if ( !read_question_asked )
    {
      read_question_asked = true;
      if ( ask_yes_no(1, "HIDECANCEL\nFile read error at %08zuX (may be bad file structure), continue?",
                      size_t(buf.pos)) <= 0 )
        throw_loader_failure("Read error");
    }
    memset(static_cast<uint8_t *>(dst) + got, 0, n - got);
  }
  return got;
}

uint8_t epoc_get_u8(epoc_buffer_t &buf)
{
  uint8_t b[1];
  epoc_read_or_zero(buf, b, 1);
  return b[0];
}
uint16_t epoc_get_u16(epoc_buffer_t &buf)
{
  uint8_t b[2];
  epoc_read_or_zero(buf, b, 2);
  return uint16_t(load_le(b, 2));
}
uint32_t epoc_get_u32(epoc_buffer_t &buf)
{
  uint8_t b[4];
  epoc_read_or_zero(buf, b, 4);
  return uint32_t(load_le(b, 4));
}
uint64_t epoc_get_u64(epoc_buffer_t &buf)
{
  uint8_t b[8];
  epoc_read_or_zero(buf, b, 8);
  return load_le(b, 8);
}

namespace {

// n must not exceed 8, the size of the local array. A partial value is dropped and 0 returned
// without asking the user; with a null ok, that cannot be told from a stored zero.
uint64_t try_value(epoc_buffer_t &buf, int n, bool *ok)
{
  uint8_t b[8];
  bool whole = buf.read_some(b, size_t(n)) == size_t(n);
  if ( ok != nullptr )
    *ok = whole;
  return whole ? load_le(b, size_t(n)) : 0;
}

} // namespace

uint32_t epoc_try_u32(epoc_buffer_t &buf, bool *ok) { return uint32_t(try_value(buf, 4, ok)); }
uint16_t epoc_try_u16(epoc_buffer_t &buf, bool *ok) { return uint16_t(try_value(buf, 2, ok)); }
uint8_t epoc_try_u8(epoc_buffer_t &buf, bool *ok) { return uint8_t(try_value(buf, 1, ok)); }
uint64_t epoc_try_u64(epoc_buffer_t &buf, bool *ok) { return try_value(buf, 8, ok); }

// Works on a separate cursor, so the buffer's own position does not move.
bool epoc_peek_u32(const epoc_buffer_t &buf, uint64_t off, uint32_t *v)
{
  byte_cursor_t at = buf.from(off);
  return at.u32(v);
}

bool epoc_peek_u16(const epoc_buffer_t &buf, uint64_t off, uint16_t *v)
{
  byte_cursor_t at = buf.from(off);
  return at.u16(v);
}

int epoc_read_cstr_at(const epoc_buffer_t &buf, uint64_t off, char *dst, size_t capacity)
{
  byte_cursor_t at = buf.from(off);
  if ( at.at_end() )
  {
    // An offset with nothing behind it yields "?" and -1, which callers can tell from an empty
    // string with length 0.
    copy_string(dst, "?", capacity);
    return -1;
  }
  const char *text;
  size_t n = at.take_text(&text);
  // capacity must be at least 1, since capacity - 1 would wrap at 0. With capacity 8, a text of 10
  // characters is cut to 7, and 7 is returned.
  if ( n > capacity - 1 )
    n = capacity - 1;
  memcpy(dst, text, n);
  dst[n] = '\0';
  return int(n);
}

const char *epoc_read_name_at(const epoc_buffer_t &buf, char dst[1024], uint64_t off, uint32_t length, bool utf16)
{
  byte_cursor_t at = buf.from(off);
  // length counts bytes for UTF-16 too. The cap of 1023 leaves room for the terminator and gives
  // at most 511 units, which fit the array below; an odd last byte is dropped.
  size_t want = length < 1023 ? length : 1023;
  size_t got = at.read_some(dst, want);
  dst[got] = '\0';
  if ( utf16 )
  {
    uint16_t units[512];
    size_t count = got / 2;
    for ( size_t i = 0; i < count; i++ )
      units[i] = uint16_t(uint8_t(dst[2 * i]) | uint8_t(dst[2 * i + 1]) << 8);
    str_t out;
    array_scope_t<char> guard(out);
    utf16_to_utf8(out, units, ssize_t(count));
    // The units were copied out of dst beforehand, so the converted text can now replace the raw
    // bytes there.
    copy_string(dst, str_cstr(out), 1024);
  }
  return dst;
}

namespace {

// Callers pass 16-bit counts; anything that cannot be held in memory is a corrupt file.
template <class T>
void read_array(epoc_buffer_t &buf, array_t<T> &v, uint64_t n)
{
  // The division comes first so that the product in the second test cannot overflow.
  if ( n > UINT64_MAX / sizeof(T) || n * sizeof(T) > epoc_max_unpacked )
    throw_loader_failure("Corrupted file");
  v.size = 0;
  array_resize(v, size_t(n), T(0));
  if ( n != 0 )
  {
    uint8_t *raw = reinterpret_cast<uint8_t *>(v.data);
    epoc_read_or_zero(buf, raw, size_t(n) * sizeof(T));
    // Each element is decoded from the very bytes it occupies, so converting in place destroys
    // nothing still needed and the result does not depend on the host's byte order.
    for ( size_t i = 0; i < n; i++ )
      v.data[i] = T(load_le(raw + i * sizeof(T), sizeof(T)));
  }
}

} // namespace

void epoc_read_u16_array(epoc_buffer_t &buf, array_t<uint16_t> &v, uint64_t n) { read_array(buf, v, n); }

void epoc_read_u32_array(epoc_buffer_t &buf, array_t<uint32_t> &v, uint64_t n) { read_array(buf, v, n); }

namespace {

// State shared by the two callbacks of one inflation. written never exceeds room, so the
// subtraction in the write callback cannot wrap.
struct inflate_put_ctx_t {
  epoc_buffer_t *buf;
  bool (*put)(void *, const uint8_t *, size_t);
  void *context;
  size_t room;
  size_t written;
};

ssize_t epoc_inflate_put_read(void *ctx, void *out, size_t size)
{
  return ssize_t(static_cast<inflate_put_ctx_t *>(ctx)->buf->read_some(out, size));
}

// Takes at most what is left of the n bytes wanted: a longer stream is a short write.
ssize_t epoc_inflate_put_write(void *ctx, const void *data, size_t size)
{
  inflate_put_ctx_t *c = static_cast<inflate_put_ctx_t *>(ctx);
  size_t left = c->room - c->written;
  size_t n = size < left ? size : left;
  // With a null put the bytes are only counted; a put that returns false ends the write with -1.
  if ( n != 0 && c->put != nullptr && !c->put(c->context, static_cast<const uint8_t *>(data), n) )
    return -1;
  c->written += n;
  return ssize_t(n);
}

} // namespace

size_t epoc_inflate_to(epoc_buffer_t &buf, size_t n, bool (*put)(void *context, const uint8_t *data, size_t count),
                       void *context)
{
  inflate_put_ctx_t ctx = {&buf, put, context, n, 0};
  int rc = inflate_stream(&ctx, epoc_inflate_put_read, epoc_inflate_put_write);
  // All or nothing: a stream that yields fewer than n bytes counts as failed too. Data already
  // passed to put is not taken back, so on 0 the caller must discard it.
  return rc == 0 && ctx.written == n ? n : 0;
}

namespace {

struct memory_put_t {
  uint8_t *dst;
};

bool put_in_memory(void *context, const uint8_t *data, size_t count)
{
  memory_put_t *m = static_cast<memory_put_t *>(context);
  memcpy(m->dst, data, count);
  // Output arrives in pieces, so the target moves on after each one.
  m->dst += count;
  return true;
}

} // namespace

// dst must have room for n bytes; the write callback never passes on more.
size_t epoc_inflate(epoc_buffer_t &buf, uint8_t *dst, size_t n)
{
  memory_put_t m = {dst};
  return epoc_inflate_to(buf, n, put_in_memory, &m);
}

namespace {

uint64_t inflated_total = 0;

} // namespace

void epoc_reset_inflate_budget() { inflated_total = 0; }

// zlib expands by at most about 1032 to 1; anything beyond that cannot be in the data. The
// bytes granted are counted against one budget per dump, so that inflated data nested in
// inflated data cannot multiply without end.
bool epoc_inflate_size_plausible(const epoc_buffer_t &buf, uint64_t n)
{
  // n is capped before it is added to the total. Refused sizes do not use up the budget.
  if ( n > epoc_max_unpacked || inflated_total + n > epoc_inflate_budget )
    return false;
  // With 100 bytes left, at most 100 * 1040 + 64 = 104064 bytes are believed.
  if ( n > buf.left() * 1040 + 64 )
    return false;
  // Charged when granted, whether or not the inflation succeeds later, so ask once per block.
  inflated_total += n;
  return true;
}

void epoc_uncompress_failed() { throw_loader_failure("epoc: could not uncompress the input file"); }

void epoc_corrupt_file() { throw_loader_failure("Corrupted EPOC format file"); }

namespace {

struct priority_band_t {
  int32_t base;
  const char *name;
};

// Bands from the top down; a value above a band's base is that band plus the difference.
const priority_band_t priority_bands[] = {
    {850, "RealTimeServer"}, {750, "FileServer"}, {650, "WindowServer"}, {450, "High"},
    {350, "Foreground"},     {250, "Background"}, {150, "Low"},
};

} // namespace

// An exact match returns a fixed name and leaves area untouched; otherwise the text is built in
// area and lives only as long as it does. 460 becomes "High+10", 960 becomes "RealTimeServer+110",
// and anything below 150 is "Unknown".
const char *epoc_priority_name(int32_t value, char area[1024])
{
  if ( value == 950 )
    return "Supervisor";
  // The first base not above the value wins, so the table must stay in descending order.
  for ( const priority_band_t &b : priority_bands )
  {
    if ( value == b.base )
      return b.name;
    if ( value > b.base )
    {
      format_bounded(area, 1024, "%s+%d", b.name, value - b.base);
      return area;
    }
  }
  return "Unknown";
}

namespace {

const char *const language_names[] = {
    "Test",
    "English",
    "French",
    "German",
    "Spanish",
    "Italian",
    "Swedish",
    "Danish",
    "Norwegian",
    "Finnish",
    "American",
    "Swiss French",
    "Swiss German",
    "Portuguese",
    "Turkish",
    "Icelandic",
    "Russian",
    "Hungarian",
    "Dutch",
    "Belgian Flemish",
    "Australian",
    "Belgian French",
    "Austrian",
    "New Zealand",
    "International French",
    "Czech",
    "Slovak",
    "Polish",
    "Slovenian",
    "Taiwan Chinese",
    "Hong Kong Chinese",
    "PRC Chinese",
    "Japanese",
    "Thai",
    "Afrikaans",
    "Albanian",
    "Amharic",
    "Arabic",
    "Armenian",
    "Tagalog",
    "Belarussian",
    "Bengali",
    "Bulgarian",
    "Burmese",
    "Catalan",
    "Croatian",
    "Canadian English",
    "International English",
    "South African English",
    "Estonian",
    "Farsi",
    "Canadian French",
    "Gaelic",
    "Georgian",
    "Greek",
    "Cyprus Greek",
    "Gujarati",
    "Hebrew",
    "Hindi",
    "Indonesian",
    "Irish",
    "Swiss Italian",
    "Kannada",
    "Kazakh",
    "Khmer",
    "Korean",
    "Lao",
    "Latvian",
    "Lithuanian",
    "Macedonian",
    "Malay",
    "Malayalam",
    "Marathi",
    "Moldovian",
    "Mongolian",
    "Norwegian Nynorsk",
    "Brazilian Portuguese",
    "Punjabi",
    "Romanian",
    "Serbian",
    "Sinhalese",
    "Somali",
    "International Spanish",
    "American Spanish",
    "Swahili",
    "Finland Swedish",
    nullptr,
    "Tamil",
    "Telugu",
    "Tibetan",
    "Tigrinya",
    "Cyprus Turkish",
    "Turkmen",
    "Ukrainian",
    "Urdu",
    nullptr,
    "Vietnamese",
    "Welsh",
    "Zulu",
};
// The position in the table is the language code, so null entries hold the places of codes without
// a name; removing one would shift all names after it.
static_assert(sizeof(language_names) / sizeof(language_names[0]) == 99, "codes 0 to 98");

} // namespace

// Null is returned both for codes above 98 and for the gaps inside the table, so callers must test
// for it.
const char *sis_language_name(uint32_t code)
{
  return code < sizeof(language_names) / sizeof(language_names[0]) ? language_names[code] : nullptr;
}
