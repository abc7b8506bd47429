// Byte-pair compressed parts of E32 images: 4096-byte pages, each with its own pair table.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/byte_cursor.hpp"
#include "support/memory.hpp"

struct bytepair_image_t {
  byte_cursor_t in;
  uint64_t part_start = 0;
  uint32_t decompressed_size = 0;
  uint16_t page_count = 0;
  array_t<uint32_t> offsets;
  bytepair_image_t(const uint8_t *b, size_t n) : in(b, n) {}
  ~bytepair_image_t() { array_free(offsets); }
  bytepair_image_t(const bytepair_image_t &) = delete;
  bytepair_image_t &operator=(const bytepair_image_t &) = delete;
};

// Thrown (as the text) when a token's expansion leads back to itself.
struct bytepair_recursion_t {
  const char *what() const { return "recursive pair detected!"; }
};

bool bytepair_read_page_table(bytepair_image_t &img);
int64_t bytepair_decompress_page(bytepair_image_t &img, uint32_t c, uint8_t *dst, size_t capacity);
int64_t bytepair_decompress_part(bytepair_image_t &img, uint8_t *dst, size_t capacity);
// The page decoder: bytes written, or 0xFFFFFFFF after printing what went wrong.
uint32_t bytepair_decompress_block(uint8_t *dst, size_t capacity, const uint8_t *page, size_t length);
