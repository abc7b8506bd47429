// The CLI metadata reader: the root, the stream headers, the heaps and the 45 tables of one
// metadata block held in memory. Every pointer kept here points into the caller's block, which
// must outlive the tables object. Nothing here prints: what the reader meets and goes past goes
// to the report function of the tables, and the printer that owns them decides what to show.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include "support/memory.hpp"

enum : int {
  cli_stream_other = 0,
  cli_stream_strings = 1,
  cli_stream_us = 2,
  cli_stream_blob = 3,
  cli_stream_guid = 4,
  cli_stream_tables = 5,
  cli_stream_kind_count = 6,
};

// Table ids.
enum : uint32_t {
  cli_tbl_module = 0x00,
  cli_tbl_typeref = 0x01,
  cli_tbl_typedef = 0x02,
  cli_tbl_fieldptr = 0x03,
  cli_tbl_field = 0x04,
  cli_tbl_methodptr = 0x05,
  cli_tbl_methoddef = 0x06,
  cli_tbl_paramptr = 0x07,
  cli_tbl_param = 0x08,
  cli_tbl_interfaceimpl = 0x09,
  cli_tbl_memberref = 0x0A,
  cli_tbl_constant = 0x0B,
  cli_tbl_customattribute = 0x0C,
  cli_tbl_fieldmarshal = 0x0D,
  cli_tbl_declsecurity = 0x0E,
  cli_tbl_classlayout = 0x0F,
  cli_tbl_fieldlayout = 0x10,
  cli_tbl_standalonesig = 0x11,
  cli_tbl_eventmap = 0x12,
  cli_tbl_eventptr = 0x13,
  cli_tbl_event = 0x14,
  cli_tbl_propertymap = 0x15,
  cli_tbl_propertyptr = 0x16,
  cli_tbl_property = 0x17,
  cli_tbl_methodsemantics = 0x18,
  cli_tbl_methodimpl = 0x19,
  cli_tbl_moduleref = 0x1A,
  cli_tbl_typespec = 0x1B,
  cli_tbl_implmap = 0x1C,
  cli_tbl_fieldrva = 0x1D,
  cli_tbl_assembly = 0x20,
  cli_tbl_assemblyprocessor = 0x21,
  cli_tbl_assemblyos = 0x22,
  cli_tbl_assemblyref = 0x23,
  cli_tbl_file = 0x26,
  cli_tbl_exportedtype = 0x27,
  cli_tbl_manifestresource = 0x28,
  cli_tbl_nestedclass = 0x29,
  cli_tbl_genericparam = 0x2A,
  cli_tbl_methodspec = 0x2B,
  cli_tbl_genericparamconstraint = 0x2C,
  cli_table_ids = 45, // ids 0 to 44; 45 marks "no table"
};

// Column kinds.
enum : uint8_t {
  cli_col_coded_first = 0x60,
  cli_col_coded_last = 0x6C,
  cli_col_u8 = 0x80,
  cli_col_u16a = 0x81,
  cli_col_u16b = 0x82,
  cli_col_u16c = 0x83,
  cli_col_u32a = 0x84,
  cli_col_u32b = 0x85,
  cli_col_u32c = 0x86,
  cli_col_blob = 0x87,
  cli_col_guid = 0x88,
  cli_col_string = 0x89,
  cli_col_end = 0x8A,
};

// Coded index kinds (column kind 0x60 + number).
enum : uint8_t {
  cli_ci_custom_attribute_type = 0x60,
  cli_ci_has_constant = 0x61,
  cli_ci_has_custom_attribute = 0x62,
  cli_ci_has_decl_security = 0x63,
  cli_ci_has_field_marshal = 0x64,
  cli_ci_has_semantics = 0x65,
  cli_ci_implementation = 0x66,
  cli_ci_member_forwarded = 0x67,
  cli_ci_member_ref_parent = 0x68,
  cli_ci_method_def_or_ref = 0x69,
  cli_ci_resolution_scope = 0x6A,
  cli_ci_type_def_or_ref = 0x6B,
  cli_ci_type_or_method_def = 0x6C,
};

constexpr int cli_max_columns = 15;

struct cli_table_desc_t {
  uint8_t kinds[16]; // ended by 0x8A
  const char *name;
  const char *column_names[10];
};

struct cli_coded_index_desc_t {
  uint8_t tag_bits;
  uint8_t count;      // number of tags
  uint8_t tables[22]; // table id per tag, 45: none
};

extern const cli_table_desc_t cli_table_schema[cli_table_ids];
extern const cli_coded_index_desc_t cli_coded_index_schema[13];

struct cli_stream_t {
  uint32_t offset;
  uint32_t size;
  char name[32];
  int kind;
};

struct cli_table_t {
  uint8_t present;
  uint8_t sorted;
  uint32_t rows;
  uint8_t row_size;
  uint8_t column_sizes[cli_max_columns];
  const uint8_t *data;
  const cli_table_desc_t *desc;
};

// Something the reader met and went past without failing.
enum cli_anomaly_kind_t : int {
  cli_anomaly_column_size,       // first: the width
  cli_anomaly_row_out_of_bounds, // first: the row, second: the table's row count
  cli_anomaly_no_such_column,    // first: the column
  cli_anomaly_stream_overrun,    // first: the stream kind, second: its size, third: the offset
  cli_anomaly_coded_tag,         // first: the tag
  cli_anomaly_signature,         // text: what the signature reader says
};
struct cli_anomaly_t {
  cli_anomaly_kind_t kind;
  uint32_t first;
  uint32_t second;
  uint32_t third;
  const char *text;
};
typedef void cli_report_fn(const cli_anomaly_t &anomaly);

struct cli_index_cache_t;
struct cli_index_cache_deleter_t {
  void operator()(cli_index_cache_t *cache) const;
};

struct cli_metadata_tables {
  const uint8_t *blob = nullptr;
  size_t blob_size = 0;
  array_t<cli_stream_t> streams;
  int stream_by_kind[cli_stream_kind_count] = {-1, -1, -1, -1, -1, -1};
  cli_report_fn *report = nullptr; // none: anomalies go unseen
  mutable uint32_t anomalies = 0;  // the anomalies reported so far, seen or not
  uint8_t heap_sizes = 0;
  uint8_t present_count = 0;
  cli_table_t tables[cli_table_ids] = {};
  // Search indexes built on first use (see cli_equal_rows, cli_column_is_monotonic).
  mutable std::unique_ptr<cli_index_cache_t, cli_index_cache_deleter_t> cache;

  cli_metadata_tables() = default;
  cli_metadata_tables(const cli_metadata_tables &) = delete;
  cli_metadata_tables &operator=(const cli_metadata_tables &) = delete;
  ~cli_metadata_tables();
};

// Counts an anomaly and hands it to the tables' report function, if they have one.
void report_cli_anomaly(const cli_metadata_tables &t, cli_anomaly_kind_t kind, uint32_t first, uint32_t second = 0,
                        uint32_t third = 0, const char *text = nullptr);

// Number of columns of a table descriptor (kinds before 0x8A).
int cli_column_count(const cli_table_desc_t *desc);

bool parse_metadata_root(cli_metadata_tables &t, const uint8_t *block, size_t size);
bool parse_table_stream(cli_metadata_tables &t, const uint8_t *block, size_t size);
int add_stream(cli_metadata_tables &t, uint32_t offset, uint32_t size, const char *name);
int column_size(const cli_metadata_tables &t, uint8_t kind);
int coded_index_size(const cli_metadata_tables &t, int tag_bits, const uint8_t *ids, size_t count);
bool decode_row(const cli_metadata_tables &t, const cli_table_t &table, uint32_t row, uint32_t *values);
bool decode_row(const cli_metadata_tables &t, uint32_t *value, const cli_table_t &table, uint32_t row, int column);
const uint8_t *get_stream_data(const cli_metadata_tables &t, int kind, uint32_t offset, uint32_t *remaining);
// A #Strings entry in place: its bytes up to the NUL (or the stream's end) and their count;
// nullptr (count 0) when the offset lies outside the stream.
const char *heap_string_view(const cli_metadata_tables &t, uint32_t offset, size_t *length);
size_t append_heap_string(const cli_metadata_tables &t, uint32_t offset, str_t &out);
const char *get_heap_string(const cli_metadata_tables &t, uint32_t offset);
int get_guid(const cli_metadata_tables &t, uint32_t index, const uint8_t **ptr, const uint8_t **end);
// What decoding one compressed unsigned number met. The lead byte picks the form: 0xxxxxxx one
// byte, 10xxxxxx two, 110xxxxx four; the reserved 111xxxxx is read as the four-byte form and
// flagged. The readers of heaps, signatures and listings each turn a short form into their own
// failure.
enum cli_compressed_status_t : uint8_t {
  cli_compressed_ok,        // the whole form is there
  cli_compressed_truncated, // the form runs past the bytes available
  cli_compressed_empty,     // no byte at all
};
struct cli_compressed_t {
  uint32_t value;  // a short form's value counts its missing bytes as zero
  uint8_t length;  // bytes the form takes (1, 2 or 4; 0 when empty)
  uint8_t present; // bytes of the form available (length unless truncated)
  bool reserved;   // the lead byte was 111xxxxx
  cli_compressed_status_t status;
};
cli_compressed_t decode_compressed_u32(const uint8_t *p, size_t avail);
// The number at offset of a heap, returning the offset after it; a stream that is not there
// gives 0 and the same offset, a number that runs past the stream throws.
uint32_t read_heap_compressed(const cli_metadata_tables &t, uint32_t offset, uint32_t *value, int kind);
bool get_blob(const cli_metadata_tables &t, uint32_t offset, const uint8_t **ptr, uint32_t *length,
              const uint8_t **end);
size_t append_user_string(const cli_metadata_tables &t, uint32_t offset, array_t<uint16_t> &out);
uint32_t decode_coded_index(const cli_metadata_tables &t, uint8_t kind, uint32_t value);
uint32_t encode_coded_index(const cli_metadata_tables &t, uint8_t kind, uint32_t token);
uint32_t encode_has_custom_attribute(const cli_metadata_tables &t, uint32_t token);

typedef int cli_row_callback_t(const cli_table_t &table, const uint32_t *values, uint32_t row, void *ud);
int iterate_cli_table(const cli_metadata_tables &t, uint32_t table_id, cli_row_callback_t *cb, void *ud);

struct cli_token_pair_t {
  uint32_t first;
  uint32_t end;
};
enum : int { cli_children_fields = 0, cli_children_methods = 1, cli_children_events = 2, cli_children_properties = 3 };
void get_typedef_children(const cli_metadata_tables &t, uint32_t typedef_token, int what, cli_token_pair_t &pair);

// The rows of a table whose column equals value, in row order: *count entries from the answer,
// each (value << 32 | row index). Built once per table and column (sorted), so searches by value
// cost a logarithm instead of a scan of the table.
const uint64_t *cli_equal_rows(const cli_metadata_tables &t, uint32_t table, int column, uint32_t value, size_t *count);
// The first row index in [first_row, end_row) whose column equals value (a short range read in
// place, a long one through cli_equal_rows); 0xFFFFFFFF when none does.
uint32_t cli_first_equal_row(const cli_metadata_tables &t, uint32_t table, int column, uint32_t value,
                             uint32_t first_row, uint32_t end_row);
// The first row r of a list column whose range [column(r), column(r + 1)) holds value, the last
// row's range ending at target's row count + 1; 0xFFFFFFFF when no row holds it. Built once per
// table and column for every value from 0 to target's row count, so that the owner of each of a
// table's members costs one look-up whatever order the lists come in.
uint32_t cli_range_owner(const cli_metadata_tables &t, uint32_t table, int column, uint32_t target, uint32_t value);

// Releases the static buffer of get_heap_string (at exit).
void release_heap_string_buffer();

inline uint32_t cli_token_table(uint32_t token) { return token >> 24; }
inline uint32_t cli_token_row(uint32_t token) { return token & 0xFFFFFF; }
inline uint32_t cli_make_token(uint32_t table, uint32_t row) { return (table << 24) | (row & 0xFFFFFF); }
