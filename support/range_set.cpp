// The address-range set: a map from start to end kept merged.
#include "range_set.hpp"

bool range_set_add(range_set_t &set, uint64_t start, uint64_t end)
{
  if ( start >= end )
    return false;
  auto &m = set.ranges;
  // the first range that ends at or after start
  auto it = m.upper_bound(start);
  if ( it != m.begin() )
  {
    auto prev = std::prev(it);
    if ( prev->second >= start )
      it = prev;
  }
  if ( it == m.end() || end < it->first )
  {
    m.emplace_hint(it, start, end);
    return true;
  }
  if ( start >= it->first && it->second >= end )
    return false;
  uint64_t new_start = start < it->first ? start : it->first;
  uint64_t new_end = end > it->second ? end : it->second;
  // absorb every range that starts at or before the new end
  while ( it != m.end() && it->first <= new_end )
  {
    if ( it->second > new_end )
      new_end = it->second;
    it = m.erase(it);
  }
  m.emplace_hint(it, new_start, new_end);
  return true;
}

bool range_set_add(range_set_t &set, const address_range_t &r) { return range_set_add(set, r.start, r.end); }

bool range_set_find(const range_set_t &set, uint64_t addr, uint64_t *start, uint64_t *end)
{
  auto it = set.ranges.upper_bound(addr);
  if ( it == set.ranges.begin() )
    return false;
  --it;
  if ( addr >= it->second )
    return false;
  if ( start != nullptr )
    *start = it->first;
  if ( end != nullptr )
    *end = it->second;
  return true;
}
