// The E32 deflate and byte-pair decoders against streams made by the fixture builder, and
// against hand-made pages and code-length sets.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "formats/epoc/bytepair.hpp"
#include "formats/epoc/e32_inflate.hpp"
#include "support_capture.hpp"

namespace {

// Streams and pages go through the two decoders, and the bytes, the returned count and the printed
// text are compared with what is expected. Fixture files are found by vector_path and read by
// slurp, while hand-made pages are put together by block and run by run_page, which adds a guard
// byte and captures the messages. The two decoders fail in different ways: the deflate side throws
// loader_failure_t, while the byte-pair side returns 0xFFFFFFFF for a page or -1 for a part, and
// throws only when pairs lead back to each other.
std::string vector_path(const std::string &name)
{
  // The part of __FILE__ before the last "/unit/" is the tests directory, so /src/tests/unit/x.cpp
  // leads to /src/tests/fixtures/epoc/vectors/. A relative __FILE__ resolves only while the
  // current directory is the one it is relative to.
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/unit/")) + "/fixtures/epoc/vectors/" + name;
}

std::string slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a file that does not open is
  // recorded as a failure and the caller goes on with an empty string.
  EXPECT_TRUE(in.good()) << path;
  std::stringstream ss;
  // Inserting an empty file sets the fail bit of ss, but str() still gives "", so an empty fixture
  // needs no special case.
  ss << in.rdbuf();
  return ss.str();
}

// The pointer borrows the storage of s, so the string has to outlive the decoder call it is passed
// to.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

TEST(EpocDeflate, DecodesBuilderVectors)
{
  // deep: codes of 27 bits, the longest the code-length table can give
  for ( const char *name : {"text", "empty", "one-byte", "runs", "window", "pages", "stored", "deep"} )
  {
    std::string raw = slurp(vector_path(std::string(name) + ".raw"));
    std::string packed = slurp(vector_path(std::string(name) + ".e32z"));
    // The extra 16 bytes serve twice: the second call may ask for one byte more than raw holds
    // without leaving the buffer, and the 0xEE fill shows whether that byte was touched.
    std::vector<uint8_t> out(raw.size() + 16, 0xEE);
    size_t got = e32_inflate_buffer(bytes(packed), packed.size(), out.data(), raw.size());
    // A wrong count ends the whole test here, because the next line builds a string of got bytes
    // from the buffer.
    ASSERT_EQ(got, raw.size()) << name;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), got), raw) << name;
    // asking for more than the stream holds answers the shorter count, without a failure
    got = e32_inflate_buffer(bytes(packed), packed.size(), out.data(), raw.size() + 1);
    EXPECT_EQ(got, raw.size()) << name;
    // The byte was within the size asked for, so only the end of the stream keeps the decoder from
    // writing it.
    EXPECT_EQ(out[raw.size()], 0xEE) << name;
  }
}

TEST(EpocDeflate, FailsOnDamagedStreams)
{
  std::string packed = slurp(vector_path("window.e32z"));
  std::string raw = slurp(vector_path("window.raw"));
  std::vector<uint8_t> out(raw.size());
  struct damage_t {
    const char *what;
    size_t keep; // bytes of the stream kept
  } cases[] = {
      {"no bytes at all", 0},
      {"code lengths cut", 3},
      {"data cut in the middle", packed.size() / 2},
  };
  for ( const damage_t &c : cases )
  {
    // Each case gets its own capture, so the message of one case cannot satisfy the search made
    // for the next.
    capture_stdout_t quiet;
    EXPECT_THROW(e32_inflate_buffer(bytes(packed), c.keep, out.data(), out.size()), loader_failure_t) << c.what;
    EXPECT_NE(quiet.text().find("epoc: could not uncompress the input file"), std::string::npos) << c.what;
  }
  // all ones: the meta code yields runs, then lengths that cannot form a code
  std::string junk(64, '\xff');
  capture_stdout_t quiet;
  // Only the exception type is checked for this stream; the capture just keeps the text off the
  // test output.
  EXPECT_THROW(e32_inflate_buffer(bytes(junk), junk.size(), out.data(), out.size()), loader_failure_t);
}

// A set is valid when the sum of 2^-length over its nonzero lengths is exactly 1: {1, 2, 2} gives
// 1/2 + 1/4 + 1/4, {2, 2, 2} gives 3/4 and {1, 1, 1} gives 3/2. Two incomplete sets are accepted
// as well, the one without codes and the one with a single one-bit code.
TEST(EpocDeflate, CodeLengthSets)
{
  struct case_t {
    std::vector<uint32_t> lengths;
    bool valid;
  } cases[] = {
      {{}, true}, // no code at all
      {{0, 0, 0}, true},
      {{1}, true}, // a lone one-bit code
      {{0, 1, 0}, true},
      {{1, 1}, true},
      {{1, 2, 2}, true},
      {{2, 2, 2}, false}, // a quarter of the code space unused
      {{1, 2}, false},
      {{1, 1, 1}, false}, // more codes than the space holds
      {{2}, false},       // one code, but two bits long
      {{28, 1}, false},   // longer than 27 bits
      {std::vector<uint32_t>(2, 1), true},
  };
  for ( size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++ )
    EXPECT_EQ(check_code_lengths(cases[i].lengths.data(), cases[i].lengths.size()), cases[i].valid) << i;
  // 2^27 codes would be needed for all-27 lengths; 2^k codes of length k fill the space exactly
  std::vector<uint32_t> full(256, 8);
  // 256 codes of 8 bits use 256/256 of the space; with one removed, 255/256 is left and the set is
  // refused.
  EXPECT_TRUE(check_code_lengths(full.data(), full.size()));
  full.pop_back();
  EXPECT_FALSE(check_code_lengths(full.data(), full.size()));
}

// Builds a tree from lengths and reads symbols back from a bit string.
std::vector<uint32_t> decode_symbols(std::vector<uint32_t> lengths, uint32_t base, const std::string &bits,
                                     size_t count)
{
  // The bit count is rounded up to whole bytes and four zero bytes follow. The padding cannot turn
  // into symbols, since the reader is limited to bits.size() below.
  std::vector<uint8_t> packed((bits.size() + 7) / 8 + 4, 0);
  for ( size_t i = 0; i < bits.size(); i++ )
    if ( bits[i] == '1' )
      packed[i / 8] |= uint8_t(0x80 >> (i % 8));
  size_t n = lengths.size();
  // The array of lengths is also what the decode call receives as the tree, so the build has to
  // come first. The parameter is taken by value, which leaves the table of the caller as it was.
  e32_build_decode_tree(lengths.data(), n, base);
  e32_bit_reader_t r;
  // The limit is given in bits, not bytes, so a string of five bits ends inside its first byte.
  e32_bit_reader_init(r, packed.data(), bits.size());
  std::vector<uint32_t> out;
  for ( size_t i = 0; i < count; i++ )
    out.push_back(e32_huffman_decode(r, lengths.data(), 0, 0, n));
  return out;
}

// Shorter codes come first, and codes of equal length follow the symbol order. For {2, 1, 2},
// symbol 1 gets 0, symbol 0 gets 10 and symbol 2 gets 11, so "01011" reads as 1, 0, 2. The base is
// added to the index: with 512, indexes 1 and 3 come out as 513 and 515.
TEST(EpocDeflate, TreesAreCanonical)
{
  struct case_t {
    std::vector<uint32_t> lengths;
    uint32_t base;
    const char *bits;
    std::vector<uint32_t> symbols;
  } cases[] = {
      {{1, 1}, 0, "0110", {0, 1, 1, 0}},
      {{1, 2, 2}, 0, "01011", {0, 1, 2}},
      {{2, 1, 2}, 0, "01011", {1, 0, 2}},
      {{3, 3, 2, 2, 2},
       0,
       "00"
       "01"
       "10"
       "110"
       "111",
       {2, 3, 4, 0, 1}},
      // one code: both bits end in it
      {{0, 0, 1}, 0, "01", {2, 2}},
      {{0, 1, 0, 1}, 512, "10", {515, 513}},
  };
  for ( size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++ )
    EXPECT_EQ(decode_symbols(cases[i].lengths, cases[i].base, cases[i].bits, cases[i].symbols.size()), cases[i].symbols)
        << i;
}

TEST(EpocDeflate, BitReaderNeverReadsPastItsCount)
{
  const uint8_t data[] = {0xA5, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  e32_bit_reader_t r;
  // Twelve bits end in the middle of the second byte. The reads take A, then 5F across the byte
  // boundary, and the next bit has to fail although the array goes on.
  e32_bit_reader_init(r, data, 12);
  EXPECT_EQ(e32_bit_read(r, 4), 0xAu);
  EXPECT_EQ(e32_bit_read(r, 8), 0x5Fu);
  capture_stdout_t quiet;
  EXPECT_THROW(e32_bit_read(r, 1), loader_failure_t);
}

// Taking int values lets a page mix character literals with bytes above 127 and embedded zeros;
// the cast keeps the low eight bits.
std::string block(const std::vector<int> &b)
{
  std::string s;
  for ( int v : b )
    s.push_back(char(v));
  return s;
}

// When result is 0xFFFFFFFF, out is left empty, so a failed page never shows partly written bytes.
struct page_result_t {
  uint32_t result;
  std::string out;
  std::string messages;
};

page_result_t run_page(const std::string &page, size_t capacity)
{
  // One byte beyond the capacity holds 0xEE, and a changed value there means the decoder ignored
  // the capacity it was given.
  std::vector<uint8_t> out(capacity + 1, 0xEE);
  capture_stdout_t cap;
  uint32_t r = bytepair_decompress_block(out.data(), capacity, bytes(page), page.size());
  EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
  // The failure value has to be sorted out before r is used as a length, or the string would be
  // built from almost 4 GiB of memory.
  std::string written = r == 0xFFFFFFFFu ? "" : std::string(reinterpret_cast<char *>(out.data()), r);
  return {r, written, cap.text()};
}

// A page starts with its token count. Zero means the rest is stored, and a stored page is cut to
// the capacity without an error. Otherwise the escape byte comes next, then a token and its pair
// for each definition, then the data. In the nested case 0x81 stands for 0x80 0x80, which is
// "abab", and two of them give eight characters. A token inside its own pair is a plain byte, not
// a further expansion.
TEST(EpocBytepair, DecodesPages)
{
  struct case_t {
    const char *what;
    std::string page;
    size_t capacity;
    // The "\x80" "ab" literal is split because a and b are hex digits and would otherwise be taken
    // into the escape.
    std::string expected;
  } cases[] = {
      {"stored", block({0, 'a', 'b', 'c'}), 16, "abc"},
      {"stored, cut to the capacity", block({0, 'a', 'b', 'c', 'd'}), 2, "ab"},
      {"one token", block({1, 0xFF, 0x80, 'x', 'y', 0x80, 'z', 0x80}), 16, "xyzxy"},
      {"nested tokens", block({2, 0xFF, 0x80, 'a', 'b', 0x81, 0x80, 0x80, 0x81, 0x81}), 16, "abababab"},
      {"token whose pair starts with itself", block({1, 0xFF, 0x80, 0x80, 'q', 0x80}), 16, "\x80q"},
      {"token whose pair ends with itself", block({1, 0xFF, 0x80, 'q', 0x80, 0x80}), 16, "q\x80"},
      {"escaped token value", block({1, 0xFF, 0x80, 'a', 'b', 0xFF, 0x80, 0x80}), 16,
       "\x80"
       "ab"},
      {"escape byte escaped", block({1, 0xFE, 0x80, 'a', 'b', 0xFE, 0xFE}), 16, "\xFE"},
      {"exactly full", block({1, 0xFF, 0x80, 'a', 'b', 0x80, 0x80}), 4, "abab"},
  };
  for ( const case_t &c : cases )
  {
    page_result_t r = run_page(c.page, c.capacity);
    EXPECT_EQ(r.out, c.expected) << c.what;
    EXPECT_EQ(r.messages, "") << c.what;
  }
}

TEST(EpocBytepair, ReportsPageErrors)
{
  // A count of 32 selects the bitmap form, where 32 bytes mark the tokens, one bit for each byte
  // value; 31 tokens still use triples.
  const std::string bitmap_head = block({32, 0xFF});
  // The top bit of the last bitmap byte is value 31 * 8 + 7 = 255, the escape byte itself.
  std::string bitmap_escape = bitmap_head + std::string(31, '\0') + block({0x80});  // marks 0xFF
  std::string bitmap_few = bitmap_head + block({1}) + std::string(31, '\0') + "ab"; // 1 marked, 32 said
  // The value 3 marks tokens 0 and 1. Token 0 gets the pair "ab", and token 1 finds only "c".
  std::string bitmap_cut = bitmap_head + block({3}) + std::string(31, '\0') + "ab" + "c";
  struct case_t {
    const char *what;
    std::string page;
    size_t capacity;
    // The number the decoder prints after the word line, compared exactly, so it tells apart the
    // checks that share a message.
    int line;
    const char *message;
  } cases[] = {
      {"empty page", "", 16, 105, "input overrun"},
      {"escape byte missing", block({3}), 16, 120, "input overrun"},
      {"triple cut", block({2, 0xFF, 0x80, 'a', 'b', 0x81}), 16, 124, "input overrun"},
      {"token equal to the escape", block({1, 0xFF, 0xFF, 'a', 'b'}), 16, 126, "got token equal to escape byte"},
      {"token defined twice", block({2, 0xFF, 0x80, 'a', 'b', 0x80, 'c', 'd'}), 16, 128, "got duplicate token value"},
      {"escape byte missing, bitmap form", block({40}), 16, 144, "input overrun"},
      {"bitmap cut", bitmap_head + std::string(10, '\0'), 16, 147, "input overrun"},
      {"bitmap marks the escape", bitmap_escape, 16, 158, "got token equal to escape byte"},
      {"bitmap pair cut", bitmap_cut, 16, 159, "input overrun"},
      {"bitmap count differs", bitmap_few, 16, 166, "token bitmap doesn't match token count"},
      {"escape as the last byte", block({1, 0xFF, 0x80, 'a', 'b', 0xFF}), 16, 174, "input overrun"},
      {"no room for an escaped byte", block({1, 0xFF, 0x80, 'a', 'b', 'x', 0xFF, 'y'}), 1, 175, "output overrun"},
      {"no room for an expansion", block({1, 0xFF, 0x80, 'a', 'b', 'x', 0x80}), 2, 182, "output overrun"},
  };
  for ( const case_t &c : cases )
  {
    page_result_t r = run_page(c.page, c.capacity);
    EXPECT_EQ(r.result, 0xFFFFFFFFu) << c.what;
    std::string want = std::string("fatal error in in bytepair decompressor: ") + c.message + " (line " +
                       std::to_string(c.line) + ")\n";
    EXPECT_EQ(r.messages, want) << c.what;
  }
}

TEST(EpocBytepair, RecursivePairsThrow)
{
  // 0x80 -> 0x81 'a', 0x81 -> 'b' 0x80: each leads back to the other
  std::string page = block({2, 0xFF, 0x80, 0x81, 'a', 0x81, 'b', 0x80, 0x80});
  std::vector<uint8_t> out(64);
  // The cycle has its own exception type and is not reported through the return value, unlike the
  // errors of the previous test.
  EXPECT_THROW(bytepair_decompress_block(out.data(), out.size(), bytes(page), page.size()), bytepair_recursion_t);
}

TEST(EpocBytepair, DoublingTokensCostNoMemory)
{
  // 31 tokens, each the pair of the previous one: 2^31 bytes from a 96-byte page
  std::vector<int> b = {31, 0xFF, 0x80, 'a', 'a'};
  // Token 0x80 + t expands to 2^(t + 1) bytes, as 0x80 is already the pair 'a', 'a'. The page
  // takes 2 + 31 * 3 + 1 = 96 bytes.
  for ( int t = 1; t < 31; t++ )
  {
    b.push_back(0x80 + t);
    b.push_back(0x80 + t - 1);
    b.push_back(0x80 + t - 1);
  }
  b.push_back(0x80 + 30);
  page_result_t r = run_page(block(b), 4096);
  EXPECT_EQ(r.result, 0xFFFFFFFFu);
  EXPECT_NE(r.messages.find("output overrun (line 182)"), std::string::npos);
  // Token 11 gives 2^12 = 4096 bytes, so the same page with another last byte fills the capacity
  // exactly and has to succeed.
  b.back() = 0x80 + 11; // 4096 bytes exactly
  r = run_page(block(b), 4096);
  EXPECT_EQ(r.result, 4096u);
  // Comparing inside EXPECT_TRUE keeps two strings of 4096 characters out of the output when they
  // differ.
  EXPECT_TRUE(r.out == std::string(4096, 'a'));
}

TEST(EpocBytepair, DecodesBuilderParts)
{
  for ( const char *name : {"text", "one-byte", "runs", "window", "pages", "stored", "bitmap"} )
  {
    std::string raw = slurp(vector_path(std::string(name) + ".raw"));
    std::string part = slurp(vector_path(std::string(name) + ".bp"));
    bytepair_image_t img(bytes(part), part.size());
    std::vector<uint8_t> out(raw.size() + 1, 0xEE);
    capture_stdout_t cap;
    int64_t got = bytepair_decompress_part(img, out.data(), raw.size());
    EXPECT_EQ(cap.text(), "") << name;
    ASSERT_EQ(got, int64_t(raw.size())) << name;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), raw.size()), raw) << name;
    // The decoder has to leave the read position right at the end of the part, with no byte
    // unread.
    EXPECT_EQ(img.in.pos, part.size()) << name;
  }
}

TEST(EpocBytepair, PartErrors)
{
  std::string raw = slurp(vector_path("pages.raw"));
  std::string part = slurp(vector_path("pages.bp"));
  struct case_t {
    const char *what;
    std::string bytes;
    // With 5000 bytes of room the first page takes 4096 and leaves 904, so the page numbered 1,
    // counted from 0, is the one refused.
    size_t capacity;
    const char *message;
  } cases[] = {
      {"page table cut", part.substr(0, 7), raw.size(), "Error reading page table 1\n"},
      {"page sizes cut", part.substr(0, 11), raw.size(), "Error reading page table 2\n"},
      {"pages cut", part.substr(0, part.size() - 10), raw.size(), "corrupt data\n"},
      {"too little room", part, 5000, "out buffer too small on page 1/3 (4096 needed, 904 left)\n"},
  };
  for ( const case_t &c : cases )
  {
    bytepair_image_t img(bytes(c.bytes), c.bytes.size());
    std::vector<uint8_t> out(c.capacity);
    capture_stdout_t cap;
    // A part reports failure as -1, not as the 0xFFFFFFFF of a single page.
    EXPECT_EQ(bytepair_decompress_part(img, out.data(), c.capacity), -1) << c.what;
    EXPECT_EQ(cap.text(), c.message) << c.what;
  }
  // a last page that claims one byte accepts a page that decodes to exactly one byte
  std::string one = block({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 'z'});
  bytepair_image_t img(bytes(one), one.size());
  uint8_t out[4] = {};
  // The answer is the decoded size, not the four bytes of room that were offered.
  EXPECT_EQ(bytepair_decompress_part(img, out, sizeof(out)), 1);
  EXPECT_EQ(out[0], 'z');
}

} // namespace
