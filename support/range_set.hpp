// A sorted set of disjoint half-open 64-bit address ranges.
#pragma once
#include <cstdint>
#include <map>

struct range_set_t {
  std::map<uint64_t, uint64_t> ranges;   // start -> end
};
void range_set_add(range_set_t &set, uint64_t start, uint64_t end);
// The range containing addr, or false.
bool range_set_find(const range_set_t &set, uint64_t addr, uint64_t *start = nullptr, uint64_t *end = nullptr);
