// Name tables of the media handlers: sorted {value, name} rows and one lookup.
#pragma once
#include <cstddef>
#include <cstdint>

struct media_name_t {
  uint32_t value;
  const char *name;
};

// Binary search of a table sorted by value; nullptr when the value has no row.
const char *find_media_name(const media_name_t *table, size_t count, uint32_t value);
template <size_t N>
const char *find_media_name(const media_name_t (&table)[N], uint32_t value)
{
  return find_media_name(table, N, value);
}
// True when every row's value is above the one before it (the lookup relies on it).
bool media_table_sorted(const media_name_t *table, size_t count);

// The tables, each shared by whoever needs the concept.
extern const media_name_t exif_tag_names[];
extern const size_t exif_tag_name_count;
extern const media_name_t tiff_tag_names[];
extern const size_t tiff_tag_name_count;
extern const media_name_t ciff_entry_names[];
extern const size_t ciff_entry_name_count;
extern const media_name_t wmf_function_names[];
extern const size_t wmf_function_name_count;
extern const media_name_t wmf_escape_names[];
extern const size_t wmf_escape_name_count;
