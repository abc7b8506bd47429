// A sorted set of disjoint half-open 64-bit address ranges.
#pragma once
#include <cstdint>
#include <map>

struct address_range_t {
  uint64_t start;
  uint64_t end; // exclusive
};

// Ranges that overlap or touch are always merged, so each ends before the next one starts.
struct range_set_t {
  std::map<uint64_t, uint64_t> ranges; // start -> end
};
// Adds [start, end); answers true when the set changed (an empty range changes nothing).
bool range_set_add(range_set_t &set, uint64_t start, uint64_t end);
bool range_set_add(range_set_t &set, const address_range_t &r);
// The range containing addr, or false.
bool range_set_find(const range_set_t &set, uint64_t addr, uint64_t *start = nullptr, uint64_t *end = nullptr);
