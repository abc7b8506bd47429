// SIS version 9 packages: typed, length-prefixed fields and the walker over them.
#pragma once
#include <cstdint>
#include "epoc_buffer.hpp"

enum : uint32_t {
  sis_string = 1,
  sis_array = 2,
  sis_compressed = 3,
  sis_controller = 13,
  sis_info = 14,
  sis_logo = 23,
  sis_file_description = 24,
  sis_expression = 29,
  sis_data_unit = 31,
  sis_file_data = 32,
  sis_data_index = 40,
  sis_capabilities = 41,
};
constexpr uint32_t sis_last_type = 41;
constexpr size_t sis_max_depth = 1024;

struct sis_field_header_t {
  uint32_t type;
  uint64_t length;
};

const char *sis_field_type_name(uint32_t type);

// 31 bits, or 63 when the top bit of the first word is set; 0 (nothing consumed) when the
// first word is not there. read (when given) tells whether the first word was there.
uint64_t sis_read_length(epoc_buffer_t &buf, bool *read = nullptr);
void sis_align(epoc_buffer_t &buf);
// Reads a field's type and length at the next multiple of 4; false at the end of a sequence.
bool sis_read_field_header(epoc_buffer_t &buf, sis_field_header_t &h);
// UTF-8 of units UTF-16LE code units at field, which the caller checked are there.
void sis_utf16_text(str_t &out, const uint8_t *field, uint64_t units);
// The header given when there is one, else the one read from buf; false at the end of a sequence.
bool sis_take_field_header(epoc_buffer_t &buf, const sis_field_header_t *given, sis_field_header_t &h);
// The end of a field's data: its start plus its length, no further than the buffer's end.
uint64_t sis_field_end(const epoc_buffer_t &buf, uint64_t start, uint64_t length);

struct sis_field_visitor_t {
  array_t<uint32_t> types; // the fields open in the current walk
  virtual int visit(epoc_buffer_t &buf, const sis_field_header_t &h, uint64_t end) = 0;
  virtual int leave(epoc_buffer_t &, const sis_field_header_t &) { return 0; }
  virtual bool descend(const sis_field_header_t &h) = 0;
  virtual int file_data(const uint8_t *, size_t) { return 0; }
  virtual int file_description(const char *, uint32_t, uint32_t, uint64_t, uint64_t, uint32_t) { return 0; }
  sis_field_visitor_t() = default;
  virtual ~sis_field_visitor_t() { array_free(types); }
  sis_field_visitor_t(const sis_field_visitor_t &) = delete;
  sis_field_visitor_t &operator=(const sis_field_visitor_t &) = delete;
  // The type of the field that holds the one on top of the stack, 0 when none.
  uint32_t enclosing_type() const { return types.size >= 2 ? types.data[types.size - 2] : 0; }
};

int walk_sis_field(sis_field_visitor_t &v, epoc_buffer_t &buf, const sis_field_header_t *h);

// Inflates s bytes at the position into out; false (out empty) when it cannot or did not.
bool sis_inflate(epoc_buffer_t &buf, uint64_t s, epoc_buffer_t &out);
