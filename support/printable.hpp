// Text taken from a file, made safe to print on a terminal.
//
// C0 controls (0x00-0x1F, tab and line feed included), DEL and the C1 controls (U+0080-U+009F,
// as UTF-8 or as raw bytes) are shown in the caret notation of `cat -v`: ^[ for ESC, ^J for a
// line feed, ^? for DEL, M-^[ for U+009B. A byte that does not belong to valid UTF-8 is shown the
// same way (M-x for 0x80 + x, M-^x for 0x80 + a control). Valid UTF-8 text stays as it is.
#pragma once
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Whether the bytes can be printed as they are.
bool is_printable_text(const char *text, size_t len);
// Appends the text, escaped, to out.
void append_printable(std::string &out, const char *text, size_t len);
// The escaped text into dst (at most size - 1 characters, always NUL-terminated when size > 0);
// answers the length the whole escaped text has.
size_t escape_text(char *dst, size_t size, const char *text, size_t len);

// A text ready for "%s": the text itself when it needs no escape, else an escaped copy that
// lives as long as this object (a temporary lives to the end of the full expression, so
// print("%s", printable(name).c_str()) is safe).
class printable_t {
public:
  explicit printable_t(const char *text)
  {
    if ( text == nullptr )
      text = "";
    size_t len = strlen(text);
    if ( is_printable_text(text, len) )
    {
      ptr = text;
      n = len;
      return;
    }
    append_printable(own, text, len);
    ptr = own.c_str();
    n = own.size();
  }
  // a counted text may not end with a NUL, so it is always copied
  printable_t(const char *text, size_t len);
  printable_t(const printable_t &) = delete;
  printable_t &operator=(const printable_t &) = delete;
  const char *c_str() const { return ptr; }
  size_t size() const { return n; }

private:
  const char *ptr;
  size_t n;
  std::string own;
};

inline printable_t printable(const char *text) { return printable_t(text); }
inline printable_t printable(const char *text, size_t len) { return printable_t(text, len); }
inline printable_t printable(const std::string &text) { return printable_t(text.data(), text.size()); }

// The character a hex dump's text column shows for a byte: itself when printable ASCII, else '.'.
inline char hex_column_char(uint8_t c) { return c >= 0x20 && c < 0x7F ? char(c) : '.'; }

// Standard output and standard error pass through a last filter: a C0 control other than tab and
// line feed, DEL, or a UTF-8 C1 control that reaches them is replaced by '?'. The printers escape
// what they take from files before it gets there; this only keeps a missed one off the terminal.
void guard_terminal_output();
// Whether the text written to the stream so far ends inside a line: the last byte still in its
// buffer, or for the guarded streams the last one they passed on; false when nothing is known.
bool output_line_open(FILE *fp);
// The filter itself over one chunk of output; after_c2 carries a UTF-8 lead byte 0xC2 that ended
// the previous chunk. Answers how many bytes were replaced.
size_t filter_terminal_bytes(char *bytes, size_t len, bool &after_c2);
