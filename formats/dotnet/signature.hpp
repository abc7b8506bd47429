// The signature decoder: compressed numbers and type trees from "#Blob" signatures.
#pragma once
#include <cstdint>
#include "metadata.hpp"

// A signature that ends before the bytes asked for.
struct signature_read_exception_t {
  str_t message;
  explicit signature_read_exception_t(int bytes);
  signature_read_exception_t(const signature_read_exception_t &o);
  signature_read_exception_t &operator=(const signature_read_exception_t &) = delete;
  ~signature_read_exception_t();
  const char *text() const { return str_cstr(message); }
};

enum : uint8_t {
  elem_end = 0x00,
  elem_void = 0x01,
  elem_boolean = 0x02,
  elem_char = 0x03,
  elem_i1 = 0x04,
  elem_u1 = 0x05,
  elem_i2 = 0x06,
  elem_u2 = 0x07,
  elem_i4 = 0x08,
  elem_u4 = 0x09,
  elem_i8 = 0x0A,
  elem_u8 = 0x0B,
  elem_r4 = 0x0C,
  elem_r8 = 0x0D,
  elem_string = 0x0E,
  elem_ptr = 0x0F,
  elem_byref = 0x10,
  elem_valuetype = 0x11,
  elem_class = 0x12,
  elem_var = 0x13,
  elem_array = 0x14,
  elem_genericinst = 0x15,
  elem_typedbyref = 0x16,
  elem_i = 0x18,
  elem_u = 0x19,
  elem_fnptr = 0x1B,
  elem_object = 0x1C,
  elem_szarray = 0x1D,
  elem_mvar = 0x1E,
  elem_cmod_reqd = 0x1F,
  elem_cmod_opt = 0x20,
  elem_internal = 0x21,
  elem_sentinel = 0x41,
  elem_pinned = 0x45,
};

struct cli_signature_reader {
  const cli_metadata_tables *tables;
  const uint8_t *cursor;
  const uint8_t *end;
};

struct cli_type_node_t {
  uint8_t byref;
  int element_type;
  int underlying;
  cli_type_node_t *element; // ARRAY of ARRAY: a copy of the element
  uint32_t token;           // VALUETYPE, CLASS, GENERICINST token; VAR/MVAR number; ARRAY rank;
                            // FNPTR calling convention
  cli_type_node_t *pointee; // PTR
  int count;
  int *sizes;                 // ARRAY
  cli_type_node_t *arguments; // GENERICINST; FNPTR: the return type, then the parameters
  int lobound_count;
  int *lobounds;
};

// A node that destroys its owned parts when it leaves scope.
struct cli_type_holder_t {
  cli_type_node_t node;
  cli_type_holder_t();
  ~cli_type_holder_t();
  cli_type_holder_t(const cli_type_holder_t &) = delete;
  cli_type_holder_t &operator=(const cli_type_holder_t &) = delete;
};

struct cli_enum_ref_t {
  const cli_metadata_tables *tables;
  uint32_t token;
};

// n bytes (1 to 4), little-endian; a signature that ends before them throws.
void read_signature_bytes(cli_signature_reader &r, uint32_t *out, int n);
uint32_t read_signature_compressed(cli_signature_reader &r);
void skip_custom_modifiers(cli_signature_reader &r);
bool parse_type(cli_signature_reader &r, cli_type_node_t &node);
void copy_type(cli_type_node_t &dst, const cli_type_node_t &src);
void destroy_type(cli_type_node_t &node);
bool is_enum_type(const cli_metadata_tables &t, uint32_t token, cli_enum_ref_t *ref);
int enum_underlying_type(const cli_enum_ref_t &ref);
uint32_t type_token_from_coded(uint32_t value);
