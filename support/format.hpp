// The program's printf-style formatter ("%a" = 64-bit address) and hex dumps.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
struct linput_t;

size_t format_bounded(char *buf, size_t size, const char *fmt, ...);
size_t vformat_bounded(char *buf, size_t size, const char *fmt, va_list va);
int scan_string(const char *text, const char *fmt, ...);

void show_hex(const void *data, size_t size, const char *title, ...);
void vshow_hex(const void *data, size_t size, const char *title, va_list va);
void show_hex_file(linput_t *li, int64_t offset, size_t size, const char *title, ...);
