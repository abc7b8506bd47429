// CWLIB libraries: a 0xFE-led file whose member directory is found through a distance stored at
// its end.
#pragma once
#include <cstdint>
#include "support/support.hpp"

// One call per member: start offset (from the base), size and name; non-zero ends the walk.
struct cwlib_member_visitor_t {
  virtual int visit(uint32_t start, uint32_t size, const char *name) = 0;
  virtual ~cwlib_member_visitor_t() = default;
};

enum : int { cwlib_walk_end = 0, cwlib_walk_read_error = 2, cwlib_walk_bad_archive = 3 };

// Checks the layout; leaves the stream just after the directory's "B".
bool cwlib_probe_file(const input_file_t &f);
int cwlib_list_members(const input_file_t &f, cwlib_member_visitor_t &visitor);
// Bytes below 0x80 carry 7 bits each, lowest group first; the first byte of 0x80 or above ends
// the number with its bits 0-5. False when the data ends first.
bool read_cwlib_number(linput_t *li, uint32_t *value);
