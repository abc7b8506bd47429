// The deflate variant of E32 images: Huffman-coded LZ77 over a 4096-byte window.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/memory.hpp"

// Reads bits most significant first, byte after byte, never past bit_count.
struct e32_bit_reader_t {
  const uint8_t *data = nullptr;
  uint64_t bit_count = 0;
  uint64_t bit_pos = 0;
};

void e32_bit_reader_init(e32_bit_reader_t &r, const uint8_t *data, uint64_t bit_count);
// The next n (0..32) bits, first bit most significant; running out fails the decompression.
uint32_t e32_bit_read(e32_bit_reader_t &r, int n);

// The Kraft test over lengths of at most 27 bits (a lone one-bit code and no code pass too).
bool check_code_lengths(const uint32_t *lengths, size_t n);
// Builds a decoding tree in place over the n lengths stored in tree[0..n).
void e32_build_decode_tree(uint32_t *tree, size_t n, uint32_t symbol_base);
// Walks a tree from entry start; every entry visited must lie in [lo, hi) (entry indexes).
uint32_t e32_huffman_decode(e32_bit_reader_t &r, const uint32_t *area, size_t start, size_t lo, size_t hi);

constexpr size_t e32_litlen_codes = 285;
constexpr size_t e32_distance_codes = 44;
constexpr size_t e32_window_size = 4096;

struct e32_inflater_t {
  e32_bit_reader_t *reader = nullptr;
  mem_owner_t<uint32_t[]> encoding; // 329 entries: literal/length tree, then distance tree
  mem_block_t window;
  size_t src = 0;             // copy source inside the window
  int32_t pending = 0;        // bytes still to copy; -1 after the end symbol
  bool distance_next = false; // the next symbol comes from the distance tree
  size_t rptr = 0, limit = 0; // produced bytes not handed out yet
};

void e32_inflater_create(e32_inflater_t &inf, e32_bit_reader_t &reader);
size_t e32_inflate_window(e32_inflater_t &inf);
// Hands out up to n bytes (dst may be null to skip them); fewer when the data ends first.
size_t e32_inflater_read(e32_inflater_t &inf, uint8_t *dst, size_t n);

// Decompresses a whole stream of len bytes into at most n bytes of out (the data is copied
// with its padding first); answers the number of bytes produced.
size_t e32_inflate_buffer(const uint8_t *data, size_t len, uint8_t *out, size_t n);
