// A read position over bytes in memory that someone else owns; every read checks what is left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "support/text.hpp"

// The position is a 64-bit offset and may lie past the end: a reader may go to an offset the
// data names before it learns that nothing is there. Every check compares against the size in
// 64 bits without adding to the position first, so no pos + n can wrap. A read that cannot be
// whole reports it (false, nullptr or a shorter count) and leaves what to do to its caller.
struct byte_cursor_t {
  const uint8_t *base = nullptr;
  size_t length = 0;
  uint64_t pos = 0;

  byte_cursor_t() = default;
  byte_cursor_t(const void *data, size_t size, uint64_t at = 0)
      : base(static_cast<const uint8_t *>(data)), length(size), pos(at)
  {}

  const uint8_t *data() const { return base; }
  size_t size() const { return length; }
  uint64_t left() const { return pos < length ? length - pos : 0; }
  bool at_end() const { return pos >= length; }
  // Whether n bytes lie at offset.
  bool holds(uint64_t offset, uint64_t n) const { return offset <= length && n <= length - offset; }
  // The n bytes at offset, or nullptr when they are not all there.
  const uint8_t *block_at(uint64_t offset, uint64_t n) const { return holds(offset, n) ? base + offset : nullptr; }
  // The n bytes at the position, or nullptr when fewer are left; the position stays. (Over no
  // bytes at all even n = 0 answers nullptr: ask holds() when n may be 0.)
  const uint8_t *peek(uint64_t n) const { return block_at(pos, n); }
  // The address of the position, or of the end when the position lies past it.
  const uint8_t *here() const { return base + (pos < length ? size_t(pos) : length); }
  void seek(uint64_t offset) { pos = offset; }
  // A cursor over the same bytes, at offset.
  byte_cursor_t from(uint64_t offset) const { return byte_cursor_t(base, length, offset); }
  // Moves n bytes on; false, and the position stays, when fewer are left.
  bool skip(uint64_t n)
  {
    if ( !holds(pos, n) )
      return false;
    pos += n;
    return true;
  }
  // Copies n bytes and moves past them; false, nothing copied and the position unchanged, when
  // fewer are left.
  bool take(void *dst, size_t n)
  {
    if ( !holds(pos, n) )
      return false;
    if ( n != 0 )
      std::memcpy(dst, base + pos, n);
    pos += n;
    return true;
  }
  // Copies what there is of n bytes and moves past it; answers the count copied.
  size_t read_some(void *dst, size_t n)
  {
    uint64_t have = left();
    size_t count = n < have ? n : size_t(have);
    if ( count != 0 )
      std::memcpy(dst, base + pos, count);
    pos += count;
    return count;
  }
  // Numbers at the position in the given byte order; false (position unchanged) when not whole.
  bool u8(uint8_t *v)
  {
    const uint8_t *p = peek(1);
    if ( p == nullptr )
      return false;
    *v = *p;
    pos += 1;
    return true;
  }
  bool u16(uint16_t *v, bool big_endian = false) { return number(v, big_endian); }
  bool u32(uint32_t *v, bool big_endian = false) { return number(v, big_endian); }
  bool u64(uint64_t *v, bool big_endian = false) { return number(v, big_endian); }
  // A NUL-terminated text at the position, cut at the end: answers its length (without the NUL)
  // and moves past it and its NUL. At or past the end the text is empty and nothing moves.
  size_t take_text(const char **text)
  {
    uint64_t have = left();
    const uint8_t *p = here();
    *text = p != nullptr ? reinterpret_cast<const char *>(p) : "";
    if ( have == 0 )
      return 0;
    const void *nul = std::memchr(p, 0, size_t(have));
    size_t n = nul != nullptr ? size_t(static_cast<const uint8_t *>(nul) - p) : size_t(have);
    pos += n < have ? n + 1 : n;
    return n;
  }

private:
  template <class T>
  bool number(T *v, bool big_endian)
  {
    const uint8_t *p = peek(sizeof(T));
    if ( p == nullptr )
      return false;
    *v = T(load_uint(p, sizeof(T), big_endian));
    pos += sizeof(T);
    return true;
  }
};
