// The bounded byte cursor: reads at, near and past the end, positions that overflow, byte order.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include "support/byte_cursor.hpp"

namespace {

// Runs byte_cursor_t over small tables of positions and sizes. In the first test each row builds a
// new cursor, performs one operation through the switch, and compares success, value and final
// position; a second cursor then checks that from() clamps an outside position. The other test
// reads texts parted by NULs with take_text. Both share far, a position so close to 2^64 that
// adding a small size wraps.
enum class op_t { take, read_some, peek, skip, block_at, u8, u16, u32, u64 };

struct cursor_case_t {
  const char *name;
  size_t size;  // of the bytes 01 02 03 ... 10
  uint64_t pos; // where the read starts
  op_t op;
  uint64_t n; // byte count (take, read_some, peek, skip) or offset (block_at)
  bool big_endian;
  bool ok;        // the read reported success (read_some always does)
  uint64_t value; // the number read, the count copied, or the first byte seen
  // A failed row keeps the starting position. peek and block_at leave it alone on success too; the
  // other operations move it by the count they used.
  uint64_t pos_after;
};

// This is 2^64 - 2: adding 4 wraps to 2, so a test written as pos + n <= size would wrongly accept
// it.
const uint64_t far = UINT64_MAX - 1;

// Sizes can wrap as well: 8 + (UINT64_MAX - 4) is 3, which looks inside the 16 bytes. A size of 0
// succeeds at 16, the end, but take and skip refuse it from beyond the end.
const cursor_case_t cursor_cases[] = {
    {"take inside", 16, 2, op_t::take, 4, false, true, 0x03, 6},
    {"take to the end", 16, 12, op_t::take, 4, false, true, 0x0D, 16},
    {"take one past the end", 16, 13, op_t::take, 4, false, false, 0, 13},
    {"take at the end", 16, 16, op_t::take, 1, false, false, 0, 16},
    {"take zero at the end", 16, 16, op_t::take, 0, false, true, 0, 16},
    {"take zero past the end", 16, 20, op_t::take, 0, false, false, 0, 20},
    {"take far past the end", 16, far, op_t::take, 4, false, false, 0, far},
    {"take whose end wraps", 16, 8, op_t::take, UINT64_MAX - 4, false, false, 0, 8},
    {"read_some whole", 16, 0, op_t::read_some, 3, false, true, 3, 3},
    {"read_some cut at the end", 16, 14, op_t::read_some, 8, false, true, 2, 16},
    {"read_some at the end", 16, 16, op_t::read_some, 8, false, true, 0, 16},
    {"read_some past the end", 16, 40, op_t::read_some, 8, false, true, 0, 40},
    {"read_some far past the end", 16, far, op_t::read_some, 8, false, true, 0, far},
    {"read_some zero", 16, 5, op_t::read_some, 0, false, true, 0, 5},
    {"peek inside", 16, 15, op_t::peek, 1, false, true, 0x10, 15},
    {"peek short", 16, 15, op_t::peek, 2, false, false, 0, 15},
    {"peek zero at the end", 16, 16, op_t::peek, 0, false, true, 0, 16},
    {"peek far past the end", 16, far, op_t::peek, 1, false, false, 0, far},
    {"peek with a size that wraps", 16, 1, op_t::peek, UINT64_MAX, false, false, 0, 1},
    {"skip to the end", 16, 4, op_t::skip, 12, false, true, 0, 16},
    {"skip past the end", 16, 4, op_t::skip, 13, false, false, 0, 4},
    {"skip whose end wraps", 16, 4, op_t::skip, UINT64_MAX - 2, false, false, 0, 4},
    {"skip from past the end", 16, 17, op_t::skip, 0, false, false, 0, 17},
    {"block at the last byte", 16, 0, op_t::block_at, 15, false, true, 0x10, 0},
    {"block at the end", 16, 0, op_t::block_at, 16, false, false, 0, 0},
    {"block far out", 16, 0, op_t::block_at, far, false, false, 0, 0},
    {"u8 last", 16, 15, op_t::u8, 0, false, true, 0x10, 16},
    {"u8 at the end", 16, 16, op_t::u8, 0, false, false, 0, 16},
    {"u16 little", 16, 0, op_t::u16, 0, false, true, 0x0201, 2},
    {"u16 big", 16, 0, op_t::u16, 0, true, true, 0x0102, 2},
    {"u16 one byte short", 16, 15, op_t::u16, 0, false, false, 0, 15},
    {"u32 little", 16, 4, op_t::u32, 0, false, true, 0x08070605, 8},
    {"u32 big", 16, 4, op_t::u32, 0, true, true, 0x05060708, 8},
    {"u32 last whole", 16, 12, op_t::u32, 0, true, true, 0x0D0E0F10, 16},
    {"u32 short", 16, 13, op_t::u32, 0, false, false, 0, 13},
    {"u32 far past the end", 16, far, op_t::u32, 0, false, false, 0, far},
    {"u64 little", 16, 8, op_t::u64, 0, false, true, 0x100F0E0D0C0B0A09, 16},
    {"u64 big", 16, 0, op_t::u64, 0, true, true, 0x0102030405060708, 8},
    {"u64 short", 16, 9, op_t::u64, 0, false, false, 0, 9},
    {"u16 of empty bytes", 0, 0, op_t::u16, 0, false, false, 0, 0},
    {"take zero of empty bytes", 0, 0, op_t::take, 0, false, true, 0, 0},
    {"skip zero of empty bytes", 0, 0, op_t::skip, 0, false, true, 0, 0},
    {"read_some of empty bytes", 0, 0, op_t::read_some, 4, false, true, 0, 0},
};

} // namespace

TEST(SupportByteCursor, ReadsCheckWhatIsLeft)
{
  uint8_t bytes[16];
  // Byte i holds i + 1, so a value tells where it was read: 0x0D comes from offset 12.
  for ( int i = 0; i < 16; i++ )
    bytes[i] = uint8_t(i + 1);
  for ( const cursor_case_t &c : cursor_cases )
  {
    // Empty rows pass a null pointer, which shows that a size of 0 works without storage.
    byte_cursor_t cur(c.size != 0 ? bytes : nullptr, c.size, c.pos);
    bool ok = false;
    uint64_t value = 0;
    // The take row with a huge count must fail before copying, since out holds 16 bytes.
    uint8_t out[16] = {};
    switch ( c.op )
    {
      case op_t::take:
        ok = cur.take(out, size_t(c.n));
        value = ok && c.n != 0 ? out[0] : 0;
        break;
      case op_t::read_some:
        value = cur.read_some(out, size_t(c.n));
        ok = true;
        // The bytes are compared when at least one was copied; bytes + c.pos is no usable pointer
        // for the rows that start past the end.
        EXPECT_EQ(0, value != 0 ? std::memcmp(out, bytes + c.pos, size_t(value)) : 0) << c.name;
        break;
      case op_t::peek: {
        const uint8_t *p = cur.peek(c.n);
        ok = p != nullptr;
        // A peek of 0 bytes at the end succeeds with a pointer that must not be read, hence the
        // test of c.n.
        value = ok && c.n != 0 ? *p : 0;
        break;
      }
      case op_t::skip:
        ok = cur.skip(c.n);
        break;
      case op_t::block_at: {
        const uint8_t *p = cur.block_at(c.n, 1);
        ok = p != nullptr;
        value = ok ? *p : 0;
        break;
      }
      case op_t::u8: {
        uint8_t v = 0;
        ok = cur.u8(&v);
        value = v;
        break;
      }
      case op_t::u16: {
        uint16_t v = 0;
        ok = cur.u16(&v, c.big_endian);
        value = v;
        break;
      }
      case op_t::u32: {
        uint32_t v = 0;
        ok = cur.u32(&v, c.big_endian);
        value = v;
        break;
      }
      case op_t::u64: {
        uint64_t v = 0;
        ok = cur.u64(&v, c.big_endian);
        value = v;
        break;
      }
    }
    EXPECT_EQ(c.ok, ok) << c.name;
    EXPECT_EQ(c.value, value) << c.name;
    EXPECT_EQ(c.pos_after, cur.pos) << c.name;
    // from() pulls a position back to the end where the constructor keeps it: with c.pos 20,
    // cur.pos stays 20 while there has 0 bytes left and points at bytes + 16.
    byte_cursor_t there = byte_cursor_t(bytes, c.size).from(c.pos);
    EXPECT_EQ(c.pos < c.size ? c.size - c.pos : 0, there.left()) << c.name;
    EXPECT_EQ(bytes + (c.pos < c.size ? c.pos : c.size), there.here()) << c.name;
  }
}

TEST(SupportByteCursor, TextsEndAtTheirNulOrTheEnd)
{
  static const char table[] = "ab\0cde\0\0fg"; // the last text has no NUL of its own
  // Leaves out the NUL that the string literal adds, so the table is 10 bytes long and its last
  // text, fg, stops at the end of the data.
  const size_t size = sizeof(table) - 1;
  struct text_case_t {
    uint64_t pos;
    const char *text;
    uint64_t pos_after;
  };
  // Position 7 is itself a NUL: the text is empty and the cursor still moves past it to 8. From 8
  // no NUL follows, so it stops at 10.
  const text_case_t cases[] = {
      {0, "ab", 3}, {3, "cde", 7}, {7, "", 8}, {8, "fg", 10}, {9, "g", 10}, {10, "", 10}, {far, "", far},
  };
  for ( const text_case_t &c : cases )
  {
    byte_cursor_t cur(table, size, c.pos);
    const char *text = nullptr;
    size_t n = cur.take_text(&text);
    EXPECT_EQ(std::string(c.text), std::string(text, n)) << c.pos;
    EXPECT_EQ(c.pos_after, cur.pos) << c.pos;
  }
  byte_cursor_t none;
  const char *text = nullptr;
  // A cursor over nothing must still set the pointer, to an empty text: EXPECT_STREQ fails on a
  // null one.
  EXPECT_EQ(0u, none.take_text(&text));
  EXPECT_STREQ("", text);
}
