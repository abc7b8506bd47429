// Numbers, encodings and text utilities.
#pragma once
#include <cstddef>
#include <cstdint>
#include "memory.hpp"

char *copy_string(char *dst, const char *src, size_t size);
char *append_string(char *dst, const char *src, size_t size);
char *next_token(char *text, const char *delims, char **state);
char *replace_char(char *text, char from, char to);
char *trim_trailing_space(char *text);

void swap_bytes(void *dst, const void *src, size_t size);
uint64_t swap64(uint64_t v);
uint32_t swap32(uint32_t v);
uint16_t swap16(uint16_t v);
void *reverse_bytes(void *buf, size_t len);

// LEB128 from [*p, end): advances *p; sets *ok false on a truncated or over-long value.
uint64_t read_uleb128(const uint8_t **p, const uint8_t *end, bool *ok = nullptr);
int64_t read_sleb128(const uint8_t **p, const uint8_t *end, bool *ok = nullptr);
bool base64_decode(bytevec_t &out, const char *text, size_t len);
bool utf16_to_utf8(str_t &out, const uint16_t *text, ssize_t len);
bool utf8_to_utf16(array_t<uint16_t> &out, const char *text, ssize_t len);

uint64_t get_timestamp();
bool format_ctime(char *buf, size_t size, int32_t t);
size_t format_local_time(char *buf, size_t size, const char *fmt, int32_t t);
