// Zlib inflation over callbacks and CRC-32.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// read: fills buf, answers bytes (0 at the end) or <0; write: answers bytes written.
typedef ssize_t inflate_read_fn(void *ctx, void *buf, size_t size);
typedef ssize_t inflate_write_fn(void *ctx, const void *buf, size_t size);
// 0 after the end of the zlib stream, 777 when reading failed, 778 when writing came up
// short, otherwise the negated zlib code (3 corrupt data, 5 truncated stream).
int inflate_stream(void *ctx, inflate_read_fn *reader, inflate_write_fn *writer);
uint32_t crc32_update(uint32_t crc, const void *data, size_t size);
uint32_t update_crc32(uint32_t crc, const void *data, size_t size);
