// The in-memory reader every EPOC and SIS reader works on, and the small helpers they share.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/byte_cursor.hpp"
#include "support/support.hpp"

// The whole input (or an inflated part of it), owned, under the support cursor. The position
// may lie past the end; the reads below decide what a short read means.
struct epoc_buffer_t : byte_cursor_t {
  epoc_buffer_t() = default;
  ~epoc_buffer_t() { array_free(owned); }
  epoc_buffer_t(const epoc_buffer_t &) = delete;
  epoc_buffer_t &operator=(const epoc_buffer_t &) = delete;
  // Replaces the contents with a copy of n bytes; the position goes back to 0.
  void assign(const void *src, size_t n);
  // Makes the contents n bytes long, bytes past the old end zero; the position stays.
  void resize(size_t n);
  // The contents, to be written in place.
  uint8_t *writable() { return owned.data; }

private:
  bytevec_t owned;
};

// Largest amount of memory one decompression may produce: the images and packages of this
// family are far smaller, and a hostile size must not make the program allocate gigabytes.
constexpr uint64_t epoc_max_unpacked = 64u << 20;

uint16_t crc16_ccitt(uint16_t crc, const uint8_t *bytes, size_t count);
uint32_t epoc_uid_checksum(const uint8_t uids[12]);

bool is_epoc_file(const epoc_buffer_t &buf);
void epoc_load_file(const input_file_t &f, epoc_buffer_t &buf);

// Reads n bytes at the position; missing bytes read as zero after the one-time question.
// Answers the count that was there.
size_t epoc_read_or_zero(epoc_buffer_t &buf, void *dst, size_t n);
// Little-endian numbers at the position; missing bytes read as zero (the one-time question).
uint8_t epoc_get_u8(epoc_buffer_t &buf);
uint16_t epoc_get_u16(epoc_buffer_t &buf);
uint32_t epoc_get_u32(epoc_buffer_t &buf);
uint64_t epoc_get_u64(epoc_buffer_t &buf);
// The same, but a value that is not whole in the buffer is 0 and consumes what was there;
// ok (when given) tells whether the bytes were all there.
uint32_t epoc_try_u32(epoc_buffer_t &buf, bool *ok = nullptr);
uint16_t epoc_try_u16(epoc_buffer_t &buf, bool *ok = nullptr);
uint8_t epoc_try_u8(epoc_buffer_t &buf, bool *ok = nullptr);
uint64_t epoc_try_u64(epoc_buffer_t &buf, bool *ok = nullptr);
// Reads at a fixed offset without moving the position; false when not whole in the buffer.
bool epoc_peek_u32(const epoc_buffer_t &buf, uint64_t off, uint32_t *v);
bool epoc_peek_u16(const epoc_buffer_t &buf, uint64_t off, uint16_t *v);

int epoc_read_cstr_at(const epoc_buffer_t &buf, uint64_t off, char *dst, size_t capacity = 1024);
const char *epoc_read_name_at(const epoc_buffer_t &buf, char dst[1024], uint64_t off, uint32_t length, bool utf16);
void epoc_read_u16_array(epoc_buffer_t &buf, array_t<uint16_t> &v, uint64_t n);
void epoc_read_u32_array(epoc_buffer_t &buf, array_t<uint32_t> &v, uint64_t n);
// Inflates the zlib data at the position into dst (n bytes); answers n when the stream
// ended cleanly with exactly that much, else 0. The position moves past what was consumed.
size_t epoc_inflate(epoc_buffer_t &buf, uint8_t *dst, size_t n);
// The same with the inflated bytes handed to put in pieces (nullptr: only counted); answers n
// when the stream gave exactly n bytes and put took them all, else 0.
size_t epoc_inflate_to(epoc_buffer_t &buf, size_t n, bool (*put)(void *context, const uint8_t *data, size_t count),
                       void *context);
// Whether n inflated bytes could possibly come out of the bytes left after the position and
// still fit in what one dump may inflate in all; a yes takes n from that budget.
bool epoc_inflate_size_plausible(const epoc_buffer_t &buf, uint64_t n);
void epoc_reset_inflate_budget();
constexpr uint64_t epoc_inflate_budget = 256u << 20;

[[noreturn]] void epoc_uncompress_failed();
[[noreturn]] void epoc_corrupt_file();

const char *epoc_priority_name(int32_t value, char area[1024]);
const char *sis_language_name(uint32_t code);

// Test hook: forget that the short-read question was asked.
void epoc_reset_read_question();
