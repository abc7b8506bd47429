// The metadata-import operations: questions about modules, types, members, parameters,
// attributes, signatures and user strings answered from one cli_metadata_tables. Every answer
// is a result code; the other results go through output pointers that may be null.
#pragma once
#include <cstdint>
#include "metadata.hpp"

typedef int32_t cli_result_t;
enum : int32_t {
  cli_ok = 0,
  cli_nothing = 1,
  cli_truncated = 0x1106,
  cli_invalid_data = int32_t(0x8007000D),
  cli_failure = int32_t(0x80004005),
};

// A batch-wise enumeration of tokens, kept by the caller between calls.
struct cli_token_enum {
  virtual ~cli_token_enum() = default;
  virtual cli_result_t next(uint32_t *tokens, uint32_t max, uint32_t *count) = 0;
  virtual uint32_t count() = 0;
  virtual void reset(uint32_t position) = 0;
};

// An enumeration kept between batch calls, closed when its scope ends (also on the way out of a
// throw).
struct cli_enum_scope_t {
  cli_token_enum *e = nullptr;
  cli_enum_scope_t() = default;
  ~cli_enum_scope_t() { delete e; }
  cli_enum_scope_t(const cli_enum_scope_t &) = delete;
  cli_enum_scope_t &operator=(const cli_enum_scope_t &) = delete;
};

struct cli_range_enum : cli_token_enum {
  uint32_t start, current, total;
  cli_range_enum(uint32_t first, uint32_t n) : start(first), current(first), total(n) {}
  cli_result_t next(uint32_t *tokens, uint32_t max, uint32_t *count) override;
  uint32_t count() override { return total; }
  void reset(uint32_t position) override { current = start + position; }
};

struct cli_list_enum : cli_token_enum {
  array_t<uint32_t> tokens;
  size_t index = 0;
  ~cli_list_enum() override { array_free(tokens); }
  cli_result_t next(uint32_t *out, uint32_t max, uint32_t *count) override;
  uint32_t count() override { return uint32_t(tokens.size); }
  void reset(uint32_t position) override { index = position; }
};

struct cli_field_offset_t {
  uint32_t field;
  uint32_t offset;
};

struct cli_assembly_metadata_t {
  uint16_t major_version;
  uint16_t minor_version;
  uint16_t build_number;
  uint16_t revision_number;
  uint16_t *culture;
  uint32_t culture_capacity;
  uint32_t *processors;
  uint32_t processor_count;
  void *os_list;
  uint32_t os_count;
};

// A name output: a buffer of 16-bit units, its capacity and the units written.
struct cli_name_out_t {
  uint16_t *buffer;
  uint32_t capacity;
  uint32_t *length;
};

// Appends src to the NUL-terminated text in dst[size], cutting what does not fit: a long
// parameter list or name ends cut off instead of ending the listing.
char *cli_append(char *dst, const char *src, size_t size);

// Copies UTF-8 text into a name output (with the zero unit).
void set_name_output(const cli_name_out_t &out, const char *utf8);

// A search over one table.
struct cli_row_query_t {
  const cli_metadata_tables *tables;
  uint32_t table;
  int condition; // 0 equal, 1 the value lies in the column's range
  int column;
  uint32_t value;
  uint32_t target; // table whose row count closes the last range
  uint32_t next_row;
  uint32_t end_row;
  int selection; // 256 token, 257 whole row, 258 one column
  int selected_column;

  bool match_row(uint32_t row);
  bool next_match(uint32_t *token, uint32_t *values);
  uint32_t select(uint32_t token, const uint32_t *values, uint32_t *out);
  uint32_t select_single(uint32_t *out);
  uint32_t select_first(uint32_t *out);
};
cli_row_query_t make_row_query(const cli_metadata_tables &t, uint32_t table, int condition, int column, uint32_t value,
                               uint32_t target, int selection, int selected_column = 0);
// make_row_query (t, table, 1, column, row, target, 256).select_first: the first row of table
// whose range holds row, as a token (0 none). The row in known, read whole before, is not read
// again; the row read is left there.
uint32_t range_owner(const cli_metadata_tables &t, uint32_t table, int column, uint32_t target, uint32_t row,
                     uint32_t *known);

struct cli_metadata_import {
  const cli_metadata_tables *tables;
  uint32_t typedef_read = 0xFFFFFFFF; // the TypeDef row last read whole as a member's owner
  explicit cli_metadata_import(const cli_metadata_tables &t) : tables(&t) {}
  virtual ~cli_metadata_import() = default;

  cli_result_t CountEnum(cli_token_enum *e, uint32_t *count);
  cli_result_t ResetEnum(cli_token_enum *e, uint32_t position);
  void CloseEnum(cli_token_enum *e);
  bool IsValidToken(uint32_t token);
  cli_result_t EnumCustomAttributes(cli_token_enum **e, uint32_t parent, uint32_t type_filter, uint32_t *tokens,
                                    uint32_t max, uint32_t *count);
  cli_result_t EnumEvents(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumFields(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumInterfaceImpls(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumMemberRefs(cli_token_enum **e, uint32_t parent, uint32_t *tokens, uint32_t max, uint32_t *count);
  // False when EnumMemberRefs of the parent would list nothing: a question cheaper than the
  // enumeration, for a listing that asks it of every method.
  bool MayHaveMemberRefs(uint32_t parent);
  cli_result_t EnumMethods(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumModuleRefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumParams(cli_token_enum **e, uint32_t method, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumProperties(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumTypeDefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumTypeRefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumTypeSpecs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumUserStrings(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t GetClassLayout(uint32_t type, uint32_t *packing, cli_field_offset_t *offsets, uint32_t capacity,
                              uint32_t *count, uint32_t *class_size);
  cli_result_t GetCustomAttributeProps(uint32_t ca, uint32_t *parent, uint32_t *ctor, const uint8_t **blob,
                                       uint32_t *size);
  cli_result_t GetEventProps(uint32_t ev, uint32_t *cls, cli_name_out_t name, uint32_t *flags, uint32_t *type,
                             uint32_t *add, uint32_t *remove, uint32_t *fire, uint32_t *other, uint32_t capacity,
                             uint32_t *other_count);
  cli_result_t GetFieldProps(uint32_t field, uint32_t *cls, cli_name_out_t name, uint32_t *flags, const uint8_t **sig,
                             uint32_t *sig_size, uint32_t *def_type, const uint8_t **def_value, uint32_t *def_length);
  cli_result_t GetInterfaceImplProps(uint32_t ii, uint32_t *cls, uint32_t *iface);
  cli_result_t GetMemberProps(uint32_t member, uint32_t *cls, cli_name_out_t name, uint32_t *flags, const uint8_t **sig,
                              uint32_t *sig_size, uint32_t *rva, uint32_t *impl_flags, uint32_t *def_type,
                              const uint8_t **def_value, uint32_t *def_length);
  cli_result_t GetMemberRefProps(uint32_t mr, uint32_t *parent, cli_name_out_t name, const uint8_t **sig,
                                 uint32_t *sig_size);
  cli_result_t GetMethodProps(uint32_t method, uint32_t *cls, cli_name_out_t name, uint32_t *flags, const uint8_t **sig,
                              uint32_t *sig_size, uint32_t *rva, uint32_t *impl_flags);
  cli_result_t GetModuleFromScope(uint32_t *token);
  cli_result_t GetModuleRefProps(uint32_t mr, cli_name_out_t name);
  cli_result_t GetParamForMethodIndex(uint32_t method, uint32_t sequence, uint32_t *param);
  cli_result_t GetParamProps(uint32_t param, uint32_t *method, uint32_t *sequence, cli_name_out_t name, uint32_t *flags,
                             uint32_t *def_type, const uint8_t **def_value, uint32_t *def_length);
  cli_result_t GetPinvokeMap(uint32_t member, uint32_t *mapping_flags, cli_name_out_t import_name,
                             uint32_t *module_ref);
  cli_result_t GetPropertyProps(uint32_t prop, uint32_t *cls, cli_name_out_t name, uint32_t *flags, const uint8_t **sig,
                                uint32_t *sig_size, uint32_t *def_type, const uint8_t **def_value, uint32_t *def_length,
                                uint32_t *setter, uint32_t *getter, uint32_t *other, uint32_t capacity,
                                uint32_t *other_count);
  cli_result_t GetRVA(uint32_t field, uint32_t *rva, uint32_t *flags);
  cli_result_t GetScopeProps(cli_name_out_t name, uint8_t *mvid);
  cli_result_t GetSigFromToken(uint32_t sig_token, const uint8_t **sig, uint32_t *size);
  cli_result_t GetTypeDefProps(uint32_t type, cli_name_out_t name, uint32_t *flags, uint32_t *base);
  cli_result_t GetTypeRefProps(uint32_t type, uint32_t *scope, cli_name_out_t name);
  cli_result_t GetTypeSpecFromToken(uint32_t typespec, const uint8_t **sig, uint32_t *size);
  cli_result_t GetUserString(uint32_t token, uint16_t *buffer, uint32_t capacity, uint32_t *length);
};

// One method's Param rows, for a listing that asks for the method's return value and its
// parameters in turn. The method's row range is read once, and the signature that types the
// default values is decoded once, only as far as the sequences asked for reach. find answers as
// GetParamForMethodIndex (method, sequence) and props as GetParamProps (param, no method, no
// sequence, ...), with the same anomalies reported at each call, but for one thing: a row
// without HasDefault (0x1000) is not looked up in Constant, so its default outputs are those of
// a parameter without a Constant row.
struct cli_method_params_t {
  cli_method_params_t(const cli_metadata_tables &t, uint32_t method);

  cli_result_t find(uint32_t sequence, uint32_t *param);
  cli_result_t props(uint32_t param, cli_name_out_t name, uint32_t *flags, uint32_t *def_type,
                     const uint8_t **def_value, uint32_t *def_length);

private:
  // Reads the head of the owner's signature, when the owner is not the one read last.
  void read_head(uint32_t owner);
  // The default outputs from position wanted of the signature (0 the return type).
  void read_default(uint32_t wanted, uint32_t param, bool has_default, uint32_t *def_type, const uint8_t **def_value,
                    uint32_t *def_length);
  // Decodes the next position, or records how decoding stopped.
  void decode_next();

  const cli_metadata_tables *tables;
  cli_result_t range_result = cli_ok;  // the answer of find when the range cannot be had
  uint32_t first_row = 0, end_row = 0; // the method's Param rows, 0-based, end excluded
  uint32_t owner_row = 0xFFFFFFFF;     // the MethodDef row last read whole as a parameter's owner
  // The signature being decoded: its owner (a damaged ParamList may give a row to another
  // method), how its head was read, the positions decoded so far with the type of the last one,
  // and how decoding stopped. Positions are asked for in order; an earlier one is decoded anew.
  uint32_t sig_owner = 0;
  bool sig_readable = false;
  bool head_failed = false;
  uint32_t last = 0;
  const uint8_t *first_type = nullptr, *sig_cursor = nullptr, *sig_end = nullptr;
  uint32_t decoded = 0;
  int last_type = 0;
  enum : uint8_t { decode_open, decode_refused, decode_failed } stop = decode_open;
  char error[128] = "";
};

struct cli_assembly_import {
  const cli_metadata_tables *tables;
  explicit cli_assembly_import(const cli_metadata_tables &t) : tables(&t) {}
  virtual ~cli_assembly_import() = default;

  void CloseEnum(cli_token_enum *e);
  cli_result_t EnumAssemblyRefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t EnumFiles(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count);
  cli_result_t GetAssemblyFromScope(uint32_t *token);
  cli_result_t GetAssemblyProps(uint32_t token, const uint8_t **key, uint32_t *key_size, uint32_t *hash_alg,
                                cli_name_out_t name, cli_assembly_metadata_t *md, uint32_t *flags);
  cli_result_t GetAssemblyRefProps(uint32_t token, const uint8_t **key, uint32_t *key_size, cli_name_out_t name,
                                   cli_assembly_metadata_t *md, const uint8_t **hash, uint32_t *hash_size,
                                   uint32_t *flags);
  cli_result_t GetFileProps(uint32_t token, cli_name_out_t name, const uint8_t **hash, uint32_t *hash_size,
                            uint32_t *flags);
};

// Helpers of the operations.
cli_result_t make_range_enum(const cli_metadata_tables &t, uint32_t first, uint32_t count, cli_token_enum **e,
                             uint32_t *tokens, uint32_t max, uint32_t *out_count);
uint32_t find_constant(const cli_metadata_tables &t, uint32_t owner_bits, uint32_t owner_row, const uint8_t **value,
                       uint32_t *type);
// The default of a field, parameter or property whose declared element type (the underlying
// type for an enum) is given: the Constant row's type and value, else the declared type.
void get_constant_value(const cli_metadata_tables &t, int declared, uint32_t owner_token, uint32_t owner_bits,
                        uint32_t *type, const uint8_t **value, uint32_t *length);
