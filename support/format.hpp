// The program's printf-style formatter ("%a" = 64-bit address) and hex dumps.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
struct linput_t;

// Rewrites every "%a" as "%llX" with its first run of digits doubled; answers fmt itself
// when it holds no '%'. The scratch buffer should hold strlen(fmt) + 100 bytes.
const char *convert_format(const char *fmt, char *scratch, size_t scratch_size);

// Without a buffer and size 0: the length the text would have. Otherwise the characters
// stored (the text is cut to size - 1 and always NUL-terminated).
size_t format_bounded(char *buf, size_t size, const char *fmt, ...);
size_t vformat_bounded(char *buf, size_t size, const char *fmt, va_list va);
int vprint_file(FILE *fp, const char *fmt, va_list va);
int print_file(FILE *fp, const char *fmt, ...);
// Writes len bytes of ready text to standard output as they are (no conversions), in order
// with everything printed before.
void print_stdout_text(const char *text, size_t len);
int scan_string(const char *text, const char *fmt, ...);
int vscan_string(const char *text, const char *fmt, va_list va);

void show_hex(const void *data, size_t size, const char *title, ...);
void vshow_hex(const void *data, size_t size, const char *title, va_list va);
void show_hex_file(linput_t *li, int64_t offset, size_t size, const char *title, ...);
void vshow_hex_file(linput_t *li, int64_t offset, size_t size, const char *title, va_list va);
