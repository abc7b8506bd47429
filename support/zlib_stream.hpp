// Zlib inflation over callbacks and CRC-32.
#pragma once
#include <cstddef>
#include <cstdint>

// read: fills buf, answers bytes or <0; write: answers bytes written.
typedef ssize_t inflate_read_fn(void *ctx, void *buf, size_t size);
typedef ssize_t inflate_write_fn(void *ctx, const void *buf, size_t size);
int inflate_stream(void *ctx, inflate_read_fn *reader, inflate_write_fn *writer);
uint32_t crc32_update(uint32_t crc, const void *data, size_t size);
