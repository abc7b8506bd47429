// Name tables are data: arrays of {value, name} sorted by value, and this is the one lookup over them.
#pragma once
#include <cstddef>
#include <cstdint>

struct value_name_t {
  uint32_t value;
  const char *name;
};

// The entry of a table sorted by its key member whose key is value, or nullptr. A value wider than
// 32 bits matches nothing, so a 64-bit field from a file is never truncated into a false match.
template <typename T, typename K>
const T *find_sorted_entry(const T *table, size_t count, uint64_t value, K T::*key)
{
  if ( value > UINT32_MAX )
    return nullptr;
  size_t lo = 0, hi = count;
  while ( lo < hi )
  {
    size_t mid = lo + (hi - lo) / 2;
    if ( table[mid].*key < value )
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count && table[lo].*key == value ? &table[lo] : nullptr;
}

// The same for a table keyed by a member named value.
template <typename T>
const T *find_sorted_entry(const T *table, size_t count, uint64_t value)
{
  return find_sorted_entry(table, count, value, &T::value);
}

// The name of value, or fallback when the table has none.
inline const char *find_value_name(const value_name_t *table, size_t count, uint64_t value,
                                   const char *fallback = nullptr)
{
  const value_name_t *entry = find_sorted_entry(table, count, value);
  return entry != nullptr ? entry->name : fallback;
}

template <size_t N>
inline const char *find_value_name(const value_name_t (&table)[N], uint64_t value, const char *fallback = nullptr)
{
  return find_value_name(table, N, value, fallback);
}

// Prints, in table order, the name of every entry that shares a bit with flags; answers the
// bits of flags that no printed entry covers.
uint32_t print_flag_names(const value_name_t *table, size_t count, uint32_t flags);

template <size_t N>
inline uint32_t print_flag_names(const value_name_t (&table)[N], uint32_t flags)
{
  return print_flag_names(table, N, flags);
}

// For static_asserts and tests: the search needs every table strictly ascending by its key.
template <typename T, typename K>
constexpr bool table_sorted_by_key(const T *table, size_t count, K T::*key)
{
  for ( size_t i = 1; i < count; i++ )
    if ( table[i - 1].*key >= table[i].*key )
      return false;
  return true;
}

template <typename T, size_t N>
constexpr bool table_sorted_by_value(const T (&table)[N])
{
  return table_sorted_by_key(table, N, &T::value);
}

template <typename T>
constexpr bool table_sorted_by_value(const T *table, size_t count)
{
  return table_sorted_by_key(table, count, &T::value);
}
