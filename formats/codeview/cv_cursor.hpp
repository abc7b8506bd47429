// The bounded cursor every CodeView printer reads through, and the decoder's shared state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "support/byte_cursor.hpp"
#include "support/text.hpp"

// Thrown by every CodeView read that would leave its bounds; caught only by the decoder itself.
struct bad_cv_t {};

// The blob being decoded. wide: public and line-number offsets are 32-bit.
struct cv_blob_t {
  const uint8_t *data = nullptr;
  size_t length = 0;
  bool wide = false;
};

// A numeric leaf: below 0x8000 the leaf is the value, from 0x8000 it names the value's type.
struct cv_numeric_t {
  uint16_t leaf = 0;
  const uint8_t *value = nullptr;
};

// The CodeView layer over the support cursor: the same bounded reads, but one that would leave
// the bounds throws bad_cv_t, and sub-cursors share the blob.
struct cv_cursor {
  const cv_blob_t *blob = nullptr;
  byte_cursor_t bytes;

  cv_cursor() = default;
  cv_cursor(const cv_blob_t *b, const uint8_t *from, const uint8_t *to) : blob(b), bytes(from, size_t(to - from)) {}

  size_t left() const { return size_t(bytes.left()); }
  bool at_end() const { return bytes.at_end(); }
  uint64_t pos() const { return bytes.pos; }
  void need(uint64_t n) const
  {
    if ( !bytes.holds(bytes.pos, n) )
      throw bad_cv_t();
  }
  // The next n bytes, which the cursor moves past.
  const uint8_t *take_block(uint64_t n)
  {
    need(n);
    const uint8_t *p = bytes.data() + bytes.pos;
    bytes.pos += n;
    return p;
  }
  void skip(uint64_t n) { take_block(n); }
  uint8_t read_u8() { return *take_block(1); }
  uint16_t read_u16() { return load_le16(take_block(2)); }
  uint32_t read_u32() { return load_le32(take_block(4)); }
  uint32_t read_offset(bool wide) { return wide ? read_u32() : read_u16(); }
  // Type indexes are 32-bit in version 11 blobs.
  uint32_t read_type();
  // An array of count elements of elsize bytes at the position, which the cursor moves past.
  const uint8_t *take_array(uint32_t count, uint32_t elsize)
  {
    uint64_t n = uint64_t(count) * elsize;
    if ( n > 0xFFFFFFFFu )
      throw bad_cv_t();
    return take_block(n);
  }
  void skip_array(uint32_t count, uint32_t elsize) { take_array(count, elsize); }
  // What is left, which the cursor moves past; n gets its size.
  const uint8_t *take_rest(size_t *n)
  {
    *n = left();
    return take_block(*n);
  }
  // A cursor over the next n bytes, which this one moves past.
  cv_cursor take_part(uint64_t n)
  {
    const uint8_t *p = take_block(n);
    return cv_cursor(blob, p, p + n);
  }
  // The same bytes read from offset on, which must name one of them.
  cv_cursor from(uint64_t offset) const
  {
    if ( offset >= bytes.size() )
      throw bad_cv_t();
    cv_cursor c = *this;
    c.bytes.seek(offset);
    return c;
  }
  // The same bytes and position, ending n bytes after the position.
  cv_cursor part_ending(uint64_t n) const
  {
    need(n);
    cv_cursor c = *this;
    c.bytes.length = size_t(bytes.pos + n);
    return c;
  }
  // Goes back n bytes, which must lie after the cursor's begin.
  void step_back(uint64_t n)
  {
    if ( bytes.pos < n )
      throw bad_cv_t();
    bytes.pos -= n;
  }
  // The offset of the position inside the blob.
  uint64_t blob_offset() const { return uint64_t(bytes.data() - blob->data) + bytes.pos; }
  // A length-prefixed name, cut at the buffer's size and at the end without complaint.
  const char *read_name(char *buf, size_t size);
  // Moves past a numeric leaf and its value; false (after the u16) for a leaf above 0x8010.
  bool read_numeric_leaf(cv_numeric_t *out);
};

// The address of an element of elsize bytes at offset inside the blob, or bad_cv_t.
const uint8_t *cv_block_at(const uint8_t *blob, size_t length, uint64_t offset, size_t elsize);

// The CodeView version of the last NBxx blob (2, 5, 8, 9 or 11).
extern int cv_version;
// The bytes of the "SegName" subsection of the blob being printed (none: no such subsection).
extern byte_cursor_t cv_segment_names;
// The machine byte of the last S_COMPILE record (0xFF: none yet).
extern uint8_t cv_machine;

enum : size_t { cv_name_size = 1024 };

void dump_codeview(const void *blob, size_t length, bool wide, bool line_numbers);
void dump_cv_numeric_leaf(const cv_numeric_t &value);
const char *cv_subsection_name(uint16_t type, char *buf);

void dump_cv_subsection(uint16_t type, cv_cursor &cur, const cv_blob_t &blob, bool line_numbers);

void dump_cv_symbols(cv_cursor &cur, bool with_signature);
void dump_cv_hashed_symbols(cv_cursor &cur);
void dump_cv_symbol(uint16_t kind, cv_cursor &cur);
const char *cv_register_name(uint32_t reg, uint8_t machine);
const char *cv_symbol_kind_name(uint16_t kind);

void dump_cv_type(uint16_t index, cv_cursor &cur);
const char *cv_primitive_type_name(uint32_t index);
const char *cv_leaf_name(uint16_t leaf);
const char *cv_call_conv_name(uint8_t cc);
// The "Name" line of a symbol or type record.
void print_cv_name(const char *name);
void print_cv_attributes(uint16_t a);
void print_cv_property(uint16_t p);
void print_cv_member_pointer(cv_cursor &cur);
