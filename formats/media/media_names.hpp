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

// The element types of TIFF and Exif directory entries (1 to 12): the name the TIFF dump prints
// (six characters), the name the Exif listing of a JPEG prints, and the size of one element.
struct ifd_type_t {
  const char *tiff_name;
  const char *exif_name;
  uint32_t size;
};
// The row of a type, or nullptr outside 1 to 12.
const ifd_type_t *find_ifd_type(uint16_t type);
