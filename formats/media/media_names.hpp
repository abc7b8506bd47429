// Name tables of the media handlers: sorted {value, name} rows for support's one lookup.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/name_table.hpp"

// The tables, each shared by whoever needs the concept.
extern const value_name_t exif_tag_names[];
extern const size_t exif_tag_name_count;
extern const value_name_t tiff_tag_names[];
extern const size_t tiff_tag_name_count;
extern const value_name_t ciff_entry_names[];
extern const size_t ciff_entry_name_count;
extern const value_name_t wmf_function_names[];
extern const size_t wmf_function_name_count;
extern const value_name_t wmf_escape_names[];
extern const size_t wmf_escape_name_count;
