// The .NET metadata reader, signature decoder, import operations and text pieces.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "formats/dotnet/import.hpp"
#include "formats/dotnet/listing.hpp"
#include "formats/dotnet/metadata.hpp"
#include "formats/dotnet/signature.hpp"
#include "formats/windows/pe_image.hpp"
#include "driver/services.hpp"
#include "support_capture.hpp"

namespace {

typedef std::vector<uint8_t> bytes_t;

void put16(bytes_t &b, uint32_t v)
{
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(bytes_t &b, uint32_t v)
{
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

struct stream_spec_t {
  std::string name;
  bytes_t data;
};

// A metadata root with the streams laid out one after the other.
bytes_t make_root(const std::vector<stream_spec_t> &streams)
{
  bytes_t b;
  put32(b, 0x424A5342);
  put16(b, 1);
  put16(b, 1);
  put32(b, 0);
  put32(b, 4);
  b.insert(b.end(), {'v', '1', 0, 0});
  put16(b, 0);
  put16(b, uint16_t(streams.size()));
  size_t header_size = b.size();
  for ( const auto &s : streams )
    header_size += 8 + ((s.name.size() + 4) & ~size_t(3));
  size_t at = header_size;
  bytes_t body;
  for ( const auto &s : streams )
  {
    put32(b, uint32_t(at));
    put32(b, uint32_t(s.data.size()));
    size_t n = (s.name.size() + 4) & ~size_t(3);
    for ( size_t i = 0; i < n; i++ )
      b.push_back(i < s.name.size() ? uint8_t(s.name[i]) : 0);
    body.insert(body.end(), s.data.begin(), s.data.end());
    while ( body.size() % 4 != 0 )
      body.push_back(0);
    at = header_size + body.size();
  }
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A table stream of present tables with their row counts and raw row bytes.
bytes_t make_tables(const std::vector<std::pair<int, uint32_t>> &counts, const bytes_t &rows, uint8_t heap_sizes = 0)
{
  bytes_t b;
  put32(b, 0);
  b.push_back(2);
  b.push_back(0);
  b.push_back(heap_sizes);
  b.push_back(1);
  uint64_t valid = 0;
  for ( const auto &c : counts )
    valid |= uint64_t(1) << c.first;
  put32(b, uint32_t(valid));
  put32(b, uint32_t(valid >> 32));
  put32(b, 0);
  put32(b, 0);
  for ( const auto &c : counts )
    put32(b, c.second);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// The main text and the parameter text of a signature.
std::pair<std::string, std::string> signature_texts(const bytes_t &sig, uint32_t method)
{
  char main[cli_text_size];
  str_t params;
  array_scope_t<char> params_owner(params);
  cli_sig_cursor_t cur{sig.data(), sig.data() + sig.size()};
  format_signature(cur, main, params, method, nullptr);
  return {main, str_cstr(params)};
}

struct parsed_t {
  bytes_t block;
  cli_metadata_tables t;
  bool ok;
  explicit parsed_t(bytes_t b) : block(std::move(b)) { ok = parse_metadata_root(t, block.data(), block.size()); }
};

}

TEST(dotnet_metadata, table_ids)
{
  struct {
    const char *text;
    int32_t id;
  } cases[] = {
      {"Module", 0},    {"0x1b", 27}, {"27", 27}, {"module", -1}, {"0X1B", 0}, {"", -1}, {"GenericParamConstraint", 44},
      {"TypeSpec", 27}, {"7", 7},     {"0x", 0},  {"Bogus", -1},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(parse_table_id(c.text), c.id) << c.text;
  EXPECT_EQ(parse_table_id(nullptr), -1);
  EXPECT_EQ(cli_first_table_id(), 0);
  EXPECT_EQ(cli_table_count(), 45);
}

TEST(dotnet_metadata, streams)
{
  // Of two heaps of one kind the last wins; of two table streams the first is used; a 32-byte
  // name without a NUL matches no kind and the next header follows 32 bytes on.
  bytes_t b;
  put32(b, 0x424A5342);
  put32(b, 0x00010001);
  put32(b, 0);
  put32(b, 0);
  put16(b, 0);
  put16(b, 4);
  auto header = [&](uint32_t off, uint32_t size, const std::string &name, size_t room) {
    put32(b, off);
    put32(b, size);
    for ( size_t i = 0; i < room; i++ )
      b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
  };
  header(0, 4, "#Strings", 12);
  header(0, 8, std::string(32, 'N'), 32);
  header(0, 2, "#Strings", 12);
  header(0x1000, 0, "#-", 4);
  parsed_t p(b);
  ASSERT_EQ(p.t.streams.size, 4u);
  EXPECT_EQ(p.t.streams.data[1].kind, cli_stream_other);
  EXPECT_EQ(std::string(p.t.streams.data[1].name), std::string(31, 'N'));
  EXPECT_EQ(p.t.stream_by_kind[cli_stream_strings], 2);
  EXPECT_EQ(p.t.stream_by_kind[cli_stream_tables], 3);
  EXPECT_EQ(p.t.streams.data[3].kind, cli_stream_tables);
  // The "#-" stream lies past the block: its tables cannot be laid out.
  EXPECT_FALSE(p.ok);
}

TEST(dotnet_metadata, no_table_stream)
{
  parsed_t p(make_root({{"#Strings", {0, 'a', 0}}}));
  EXPECT_TRUE(p.ok);
  for ( const auto &tb : p.t.tables )
    EXPECT_FALSE(tb.present);
  EXPECT_EQ(iterate_cli_table(
                p.t, 2, [](const cli_table_t &, const uint32_t *, uint32_t, void *) { return 0; }, nullptr),
            -1);
}

TEST(dotnet_metadata, short_blocks)
{
  const uint8_t magic[] = {'B', 'S', 'J', 'B', 0, 0, 0, 0};
  cli_metadata_tables t1;
  EXPECT_THROW(parse_metadata_root(t1, magic, 3), loader_failure_t);
  cli_metadata_tables t2;
  EXPECT_FALSE(parse_metadata_root(t2, magic, sizeof(magic)));
  const uint8_t wrong[] = {'B', 'S', 'J', 'C', 0, 0, 0, 0};
  cli_metadata_tables t3;
  EXPECT_THROW(parse_metadata_root(t3, wrong, sizeof(wrong)), loader_failure_t);
}

TEST(dotnet_metadata, index_widths)
{
  struct {
    int table;
    uint32_t rows;
    uint8_t kind;
    int width;
  } cases[] = {
      {cli_tbl_typedef, 65535, cli_tbl_typedef, 2},
      {cli_tbl_typedef, 65536, cli_tbl_typedef, 4},
      {cli_tbl_typedef, 16383, cli_ci_type_def_or_ref, 2},
      {cli_tbl_typedef, 16384, cli_ci_type_def_or_ref, 4},
      {cli_tbl_typespec, 16384, cli_ci_type_def_or_ref, 4},
      {cli_tbl_typespec, 16384, cli_ci_custom_attribute_type, 2},
      {cli_tbl_memberref, 8191, cli_ci_custom_attribute_type, 2},
      {cli_tbl_memberref, 8192, cli_ci_custom_attribute_type, 4},
  };
  for ( const auto &c : cases )
  {
    cli_metadata_tables t;
    t.tables[c.table].present = 1;
    t.tables[c.table].rows = c.rows;
    EXPECT_EQ(column_size(t, c.kind), c.width) << c.table << " " << c.rows << " " << int(c.kind);
  }
  cli_metadata_tables t;
  t.heap_sizes = 0x05;
  EXPECT_EQ(column_size(t, cli_col_string), 4);
  EXPECT_EQ(column_size(t, cli_col_guid), 2);
  EXPECT_EQ(column_size(t, cli_col_blob), 4);
  EXPECT_EQ(column_size(t, 0x8B), 0);
}

TEST(dotnet_metadata, coded_indexes)
{
  cli_metadata_tables t;
  t.report = show_cli_anomaly;
  struct {
    uint8_t kind;
    uint32_t value;
    uint32_t token;
  } cases[] = {
      {cli_ci_has_custom_attribute, (3 << 5) | 8, 0x0E000003},
      {cli_ci_has_custom_attribute, (3 << 5) | 21, 0x2B000003},
      {cli_ci_has_custom_attribute, (3 << 5) | 22, 0},
      {cli_ci_has_custom_attribute, (3 << 5) | 31, 0},
      {cli_ci_custom_attribute_type, (2 << 3) | 0, 0x2D000002},
      {cli_ci_custom_attribute_type, (2 << 3) | 1, 0x2D000002},
      {cli_ci_custom_attribute_type, (2 << 3) | 3, 0x0A000002},
      {cli_ci_type_def_or_ref, (5 << 2) | 2, 0x1B000005},
      {0x5F, 12, 0},
  };
  for ( const auto &c : cases )
  {
    capture_stdout_t cap;
    EXPECT_EQ(decode_coded_index(t, c.kind, c.value), c.token) << std::hex << c.value;
    std::string out = cap.text();
    if ( c.token == 0 && c.kind == cli_ci_has_custom_attribute )
    {
      EXPECT_NE(out.find("Impossible to get table for coded"), std::string::npos);
    }
  }
  EXPECT_EQ(encode_coded_index(t, cli_ci_has_semantics, 0x17000004), (4u << 1) | 1);
  EXPECT_EQ(encode_has_custom_attribute(t, 0x20000001), (1u << 5) | 14);
  EXPECT_THROW(encode_coded_index(t, cli_ci_has_semantics, 0x02000001), loader_failure_t);
  {
    capture_stdout_t cap;
    EXPECT_THROW(encode_has_custom_attribute(t, 0x70000001), loader_failure_t);
  }
}

TEST(dotnet_metadata, heaps)
{
  bytes_t us = {0, 11, 'h', 0, 'i', 0, 0xE9, 0, '!', 0, 0x3D, 0xD8, 0}; // "hi\u00e9!" and a cut unit
  bytes_t blob = {0, 3, 1, 2, 3, 0x82};
  bytes_t guid(16, 0xAB);
  parsed_t p(make_root({{"#Strings", {0, 'a', 'b', 0, 'c'}}, {"#US", us}, {"#Blob", blob}, {"#GUID", guid}}));
  p.t.report = show_cli_anomaly;
  EXPECT_STREQ(get_heap_string(p.t, 1), "ab");
  EXPECT_STREQ(get_heap_string(p.t, 4), "c"); // runs to the end of the heap
  {
    capture_stdout_t cap;
    EXPECT_STREQ(get_heap_string(p.t, 99), "");
    EXPECT_NE(cap.text().find("Warning: Stream offset overrun for stream 1 (size 5, offset 99)"), std::string::npos);
  }
  const uint8_t *ptr = nullptr, *end = nullptr;
  uint32_t len = 0;
  EXPECT_TRUE(get_blob(p.t, 1, &ptr, &len, &end));
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(ptr[0], 1);
  EXPECT_EQ(end - ptr, 3);
  EXPECT_THROW(get_blob(p.t, 5, &ptr, &len, &end), loader_failure_t); // two-byte length cut off
  EXPECT_EQ(get_guid(p.t, 1, &ptr, nullptr), 16);
  {
    capture_stdout_t cap;
    EXPECT_EQ(get_guid(p.t, 0, &ptr, nullptr), 0);
    EXPECT_NE(cap.text().find("offset 4294967280"), std::string::npos);
  }
  array_t<uint16_t> units;
  EXPECT_EQ(append_user_string(p.t, 1, units), 5u);
  ASSERT_EQ(units.size, 6u);
  EXPECT_EQ(units.data[2], 0xE9);
  EXPECT_EQ(units.data[5], 0);
  array_free(units);
}

// One decoder of compressed unsigned numbers: the form by its lead byte, the value, and what it met.
TEST(dotnet_metadata, compressed_numbers)
{
  const cli_compressed_status_t ok = cli_compressed_ok, cut = cli_compressed_truncated, none = cli_compressed_empty;
  struct {
    bytes_t bytes;
    size_t avail;
    cli_compressed_status_t status;
    uint32_t value;
    uint8_t length, present;
    bool reserved;
  } cases[] = {
      {{0x00}, 1, ok, 0, 1, 1, false},
      {{0x7F, 0xAA}, 2, ok, 0x7F, 1, 1, false},
      {{0x80, 0x80}, 2, ok, 0x80, 2, 2, false},
      {{0xBF, 0xFF}, 2, ok, 0x3FFF, 2, 2, false},
      {{0xC0, 0x00, 0x40, 0x00}, 4, ok, 0x4000, 4, 4, false},
      {{0xDF, 0xFF, 0xFF, 0xFF, 0x12}, 5, ok, 0x1FFFFFFF, 4, 4, false},
      {{0x81}, 1, cut, 0x100, 2, 1, false},                      // two-byte form, one byte
      {{0xC1, 0x02, 0x03}, 3, cut, 0x01020300, 4, 3, false},     // four-byte form, three bytes
      {{0xC1}, 1, cut, 0x01000000, 4, 1, false},                 // four-byte form, lead only
      {{0xE0, 0x01, 0x02, 0x03}, 4, ok, 0x00010203, 4, 4, true}, // reserved lead, four-byte form
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, ok, 0x1FFFFFFF, 4, 4, true},
      {{0xF0, 0x01}, 2, cut, 0x10010000, 4, 2, true},
      {{0x05}, 0, none, 0, 0, 0, false}, // nothing available
  };
  for ( const auto &c : cases )
  {
    cli_compressed_t n = decode_compressed_u32(c.bytes.data(), c.avail);
    SCOPED_TRACE(testing::Message() << "lead 0x" << std::hex << int(c.bytes[0]) << " avail " << c.avail);
    EXPECT_EQ(n.status, c.status);
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.length, c.length);
    EXPECT_EQ(n.present, c.present);
    EXPECT_EQ(n.reserved, c.reserved);
  }
  EXPECT_EQ(decode_compressed_u32(nullptr, 4).status, cli_compressed_empty);

  // Each reader keeps its own failure for a short form. A heap throws after its message, leaving the
  // value as it was.
  parsed_t p(make_root({{"#Blob", {0, 0xE0, 0, 1, 2, 0xC1, 0x02}}}));
  ASSERT_TRUE(p.ok);
  uint32_t v = 7;
  EXPECT_EQ(read_heap_compressed(p.t, 1, &v, cli_stream_blob), 5u);
  EXPECT_EQ(v, 0x102u);
  {
    capture_stdout_t cap;
    v = 7;
    EXPECT_THROW(read_heap_compressed(p.t, 5, &v, cli_stream_blob), loader_failure_t);
    EXPECT_NE(cap.text().find("Stream offset overrun for stream 3 (offset 5)"), std::string::npos);
    EXPECT_EQ(v, 7u);
  }
  // A signature throws "Failed reading 1 bytes" with the bytes there taken.
  const uint8_t sig[] = {0x81, 0xC1, 0xC1, 0x02};
  cli_signature_reader r{&p.t, sig, sig + 4};
  EXPECT_EQ(read_signature_compressed(r), 0x1C1u);
  try
  {
    read_signature_compressed(r);
    FAIL() << "no exception";
  }
  catch ( const signature_read_exception_t &ex )
  {
    EXPECT_STREQ(ex.text(), "Failed reading 1 bytes from signature");
  }
  EXPECT_EQ(r.cursor, sig + 4);
  // A listing's cursor goes bad at the end and answers the bytes it had.
  cli_sig_cursor_t c{sig + 2, sig + 4};
  EXPECT_EQ(cursor_compressed(c), 0x01020000u);
  EXPECT_TRUE(c.bad);
  EXPECT_EQ(c.p, sig + 4);
  EXPECT_EQ(cursor_compressed(c), 0u);
}

// The reader prints nothing itself: what it goes past reaches the report function of the tables,
// and tables without one stay silent.
namespace {
std::vector<cli_anomaly_t> reported;
void record_anomaly(const cli_anomaly_t &a) { reported.push_back(a); }
}

TEST(dotnet_metadata, anomalies_reach_the_report_function)
{
  bytes_t rows;
  put16(rows, 0);
  put16(rows, 1);
  put16(rows, 0);
  parsed_t p(make_root({{"#~", make_tables({{1, 1}}, rows)}, {"#Strings", {0, 'a', 0}}}));
  ASSERT_TRUE(p.ok);
  const cli_table_t &typeref = p.t.tables[cli_tbl_typeref];
  uint32_t values[cli_max_columns];
  uint32_t value = 0;
  struct {
    void (*call)(const cli_metadata_tables &, const cli_table_t &, uint32_t *, uint32_t *);
    cli_anomaly_kind_t kind;
    uint32_t first, second, third;
  } cases[] = {
      {[](const cli_metadata_tables &t, const cli_table_t &tb, uint32_t *v, uint32_t *) {
         EXPECT_FALSE(decode_row(t, tb, 5, v));
       },
       cli_anomaly_row_out_of_bounds, 5, 1, 0},
      {[](const cli_metadata_tables &t, const cli_table_t &tb, uint32_t *, uint32_t *one) {
         EXPECT_FALSE(decode_row(t, one, tb, 2, 0));
       },
       cli_anomaly_row_out_of_bounds, 2, 1, 0},
      {[](const cli_metadata_tables &t, const cli_table_t &tb, uint32_t *, uint32_t *one) {
         EXPECT_FALSE(decode_row(t, one, tb, 0, 7));
       },
       cli_anomaly_no_such_column, 7, 0, 0},
      {[](const cli_metadata_tables &t, const cli_table_t &, uint32_t *, uint32_t *) {
         EXPECT_STREQ(get_heap_string(t, 9), "");
       },
       cli_anomaly_stream_overrun, cli_stream_strings, 3, 9},
      {[](const cli_metadata_tables &t, const cli_table_t &, uint32_t *, uint32_t *) {
         EXPECT_EQ(decode_coded_index(t, cli_ci_has_custom_attribute, 31), 0u);
       },
       cli_anomaly_coded_tag, 31, 0, 0},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
    for ( cli_report_fn *report : {static_cast<cli_report_fn *>(nullptr), record_anomaly} )
    {
      reported.clear();
      p.t.report = report;
      capture_stdout_t cap;
      c.call(p.t, typeref, values, &value);
      EXPECT_EQ(cap.text(), "");
      if ( report == nullptr )
      {
        EXPECT_TRUE(reported.empty());
        continue;
      }
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0].kind, c.kind);
      EXPECT_EQ(reported[0].first, c.first);
      EXPECT_EQ(reported[0].second, c.second);
      EXPECT_EQ(reported[0].third, c.third);
    }
  }
}

namespace {

// A module whose TypeDef rows give the field and method lists of two classes.
bytes_t module_with_types()
{
  bytes_t rows;
  // TypeDef: Flags u32, TypeName, TypeNamespace, Extends, FieldList, MethodList (2 bytes each).
  auto typedef_row = [&](uint32_t flags, uint16_t name, uint16_t fields, uint16_t methods) {
    put32(rows, flags);
    put16(rows, name);
    put16(rows, 0);
    put16(rows, 0);
    put16(rows, fields);
    put16(rows, methods);
  };
  typedef_row(0, 1, 1, 1);
  typedef_row(1, 3, 1, 2);
  typedef_row(1, 5, 3, 3);
  // Field: Flags, Name, Signature
  for ( int i = 0; i < 3; i++ )
  {
    put16(rows, 6);
    put16(rows, 1);
    put16(rows, 1);
  }
  // MethodDef: RVA, ImplFlags, Flags, Name, Signature, ParamList
  for ( int i = 0; i < 3; i++ )
  {
    put32(rows, 0);
    put16(rows, 0);
    put16(rows, 0x96);
    put16(rows, 3);
    put16(rows, 1);
    put16(rows, uint16_t(i + 1));
  }
  return make_root({{"#~", make_tables({{2, 3}, {4, 3}, {6, 3}}, rows)},
                    {"#Strings", {0, 'M', 0, 'A', 0, 'B', 0}},
                    {"#Blob", {0, 3, 0, 0, 1}}});
}

}

TEST(dotnet_metadata, typedef_children)
{
  parsed_t p(module_with_types());
  ASSERT_TRUE(p.ok);
  struct {
    uint32_t type;
    int what;
    uint32_t first, end;
  } cases[] = {
      {0x02000000, cli_children_fields, 0, 0}, // the global type: FieldList 1, end 1
      {0x02000001, cli_children_methods, 0x06000001, 0x06000002},
      {0x02000002, cli_children_fields, 0x04000001, 0x04000003},
      {0x02000003, cli_children_fields, 0x04000003, 0x04000004},
      {0x02000003, cli_children_methods, 0x06000003, 0x06000004},
  };
  for ( const auto &c : cases )
  {
    cli_token_pair_t pair{0xDEAD, 0xBEEF};
    get_typedef_children(p.t, c.type, c.what, pair);
    if ( c.type == 0x02000000 )
    {
      EXPECT_EQ(pair.first, 0x04000001u);
      EXPECT_EQ(pair.end, 0x04000001u);
      continue;
    }
    EXPECT_EQ(pair.first, c.first) << std::hex << c.type;
    EXPECT_EQ(pair.end, c.end) << std::hex << c.type;
  }
  cli_token_pair_t pair{7, 9};
  get_typedef_children(p.t, 0x02000002, cli_children_events, pair); // no EventMap: unchanged
  EXPECT_EQ(pair.first, 7u);
  EXPECT_THROW(get_typedef_children(p.t, 0x02000002, 4, pair), loader_failure_t);
}

TEST(dotnet_metadata, import_tokens)
{
  parsed_t p(module_with_types());
  cli_metadata_import imp(p.t);
  struct {
    uint32_t token;
    bool valid;
  } cases[] = {
      {0, false},          {0x70000001, true}, {0x72000000, true},  {0x01000001, false},
      {0x02000000, false}, {0x02000003, true}, {0x02000004, false}, {0x06000003, true},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(imp.IsValidToken(c.token), c.valid) << std::hex << c.token;

  // Only the global type: nothing to enumerate past it.
  cli_token_enum *e = nullptr;
  uint32_t tokens[8], n = 99;
  EXPECT_EQ(imp.EnumTypeDefs(&e, tokens, 8, &n), cli_ok);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(tokens[0], 0x02000002u);
  EXPECT_EQ(imp.EnumTypeDefs(&e, tokens, 8, &n), cli_nothing);
  EXPECT_EQ(n, 0u);
  imp.CloseEnum(e);

  // The owner of a member is the type whose list range holds it.
  uint32_t owner = 0;
  EXPECT_EQ(imp.GetMethodProps(0x06000002, &owner, cli_name_out_t{nullptr, 0, nullptr}, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            cli_ok);
  EXPECT_EQ(owner, 0x02000002u);
  EXPECT_EQ(imp.GetMemberProps(0x04000003, &owner, cli_name_out_t{nullptr, 0, nullptr}, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
            cli_ok);
  EXPECT_EQ(owner, 0x02000003u);
  {
    capture_stdout_t cap;
    EXPECT_EQ(imp.GetTypeDefProps(0x02000009, cli_name_out_t{nullptr, 0, nullptr}, nullptr, nullptr), cli_invalid_data);
  }
  EXPECT_EQ(imp.GetTypeRefProps(0x01000001, nullptr, cli_name_out_t{nullptr, 0, nullptr}), cli_nothing);

  // Param and MethodDef: ParamList plus the count must stay inside Param (absent here).
  e = nullptr;
  EXPECT_EQ(imp.EnumParams(&e, 0x06000001, tokens, 8, &n), cli_nothing);
  EXPECT_EQ(e, nullptr);
}

TEST(dotnet_metadata, user_strings)
{
  // Strings of 1023 and 1024 units in a 1024-unit buffer.
  bytes_t us = {0};
  auto add = [&](uint32_t units) {
    uint32_t n = units * 2 + 1;
    us.push_back(uint8_t(0x80 | (n >> 8)));
    us.push_back(uint8_t(n));
    for ( uint32_t i = 0; i < units; i++ )
      put16(us, 'a' + i % 26);
    us.push_back(0);
  };
  add(1023);
  uint32_t second = uint32_t(us.size());
  add(1024);
  parsed_t p(make_root({{"#US", us}}));
  cli_metadata_import imp(p.t);
  uint16_t buf[1024];
  uint32_t len = 0;
  EXPECT_EQ(imp.GetUserString(0x70000001, buf, 1024, &len), cli_ok);
  EXPECT_EQ(len, 1023u);
  EXPECT_EQ(buf[1022], 'a' + 1022 % 26);
  EXPECT_EQ(buf[1023], 0);
  EXPECT_EQ(imp.GetUserString(0x70000000 | second, buf, 1024, &len), cli_truncated);
  EXPECT_EQ(len, 1024u);
  EXPECT_EQ(buf[1023], 0);
  cli_token_enum *e = nullptr;
  uint32_t tokens[8], n = 0;
  EXPECT_EQ(imp.EnumUserStrings(&e, tokens, 8, &n), cli_ok);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(tokens[1], 0x70000000u | second);
  imp.CloseEnum(e);
}

TEST(dotnet_signature, parse_type)
{
  cli_metadata_tables t;
  struct {
    bytes_t sig;
    bool ok;
    int element, underlying;
    uint8_t byref;
  } cases[] = {
      {{0x10, 0x08}, true, 0x08, 0x08, 1},
      {{0x20, 0x05, 0x08}, true, 0x08, 0x08, 0}, // CMOD_OPT token I4
      {{0x1D, 0x0E}, true, 0x1D, 0x0E, 0},
      {{0x0F, 0x0F, 0x01}, true, 0x0F, 0x0F, 0},
      {{0x15, 0x12, 0x05, 0x00}, true, 0x15, 0x12, 0}, // GENERICINST without arguments
      {{0x16}, false, 0x16, 0x16, 0},
      {{0x1B, 0x00, 0x01, 0x08, 0x0E}, true, 0x1B, 0x1B, 0},                   // FNPTR int32(string)
      {{0x1B, 0x15, 0x02, 0x02, 0x01, 0x08, 0x41, 0x0E}, true, 0x1B, 0x1B, 0}, // generic vararg, a sentinel
      {{0x1B, 0x07, 0x00, 0x01}, false, 0x1B, 0x1B, 0},                        // a locals signature is no method
      {{0x1B, 0x00, 0x01, 0x08, 0x16}, false, 0x1B, 0x1B, 0},                  // a parameter that cannot be decoded
      {{0x13, 0x02}, true, 0x13, 0x13, 0},
  };
  for ( const auto &c : cases )
  {
    cli_signature_reader r{&t, c.sig.data(), c.sig.data() + c.sig.size()};
    cli_type_holder_t h;
    EXPECT_EQ(parse_type(r, h.node), c.ok);
    EXPECT_EQ(h.node.element_type, c.element);
    EXPECT_EQ(h.node.underlying, c.underlying);
    EXPECT_EQ(h.node.byref, c.byref);
  }
  // A function pointer's return type and parameters, copied and destroyed with it.
  {
    const uint8_t sig[] = {0x1B, 0x01, 0x02, 0x08, 0x0F, 0x01, 0x1D, 0x0E, 0x0E};
    cli_signature_reader r{&t, sig, sig + sizeof(sig)};
    cli_type_holder_t a, b;
    ASSERT_TRUE(parse_type(r, a.node));
    EXPECT_EQ(r.cursor, sig + sizeof(sig) - 1); // the byte after the pointer is the next type's
    EXPECT_EQ(a.node.token, 0x01u);
    ASSERT_EQ(a.node.count, 3);
    EXPECT_EQ(a.node.arguments[0].element_type, 0x08);
    EXPECT_EQ(a.node.arguments[1].element_type, 0x0F);
    EXPECT_EQ(a.node.arguments[2].underlying, 0x0E);
    copy_type(b.node, a.node);
    EXPECT_NE(b.node.arguments, a.node.arguments);
    destroy_type(a.node);
    EXPECT_EQ(b.node.arguments[1].pointee->element_type, 0x01);
    // a parameter count the signature cannot hold
    const uint8_t cut[] = {0x1B, 0x00, 0x05, 0x08};
    cli_signature_reader c{&t, cut, cut + sizeof(cut)};
    cli_type_holder_t h;
    EXPECT_THROW(parse_type(c, h.node), signature_read_exception_t);
  }
  // VALUETYPE without its token.
  const uint8_t cut[] = {0x11};
  cli_signature_reader r{&t, cut, cut + 1};
  cli_type_holder_t h;
  try
  {
    parse_type(r, h.node);
    FAIL() << "no exception";
  }
  catch ( const signature_read_exception_t &ex )
  {
    EXPECT_STREQ(ex.text(), "Failed reading 1 bytes from signature");
  }
}

TEST(dotnet_signature, arrays_copy_without_sharing)
{
  cli_metadata_tables t;
  // ARRAY of ARRAY of ARRAY of I4, each of rank 1 with one size and one lower bound.
  const uint8_t sig[] = {0x14, 0x14, 0x14, 0x08, 1, 1, 5, 1, 2, 1, 1, 6, 1, 3, 1, 1, 7, 1, 4};
  cli_signature_reader r{&t, sig, sig + sizeof(sig)};
  cli_type_holder_t a;
  ASSERT_TRUE(parse_type(r, a.node));
  EXPECT_EQ(a.node.underlying, 0x14);
  ASSERT_NE(a.node.element, nullptr);
  EXPECT_EQ(a.node.count, 1);
  EXPECT_EQ(a.node.sizes[0], 7);
  EXPECT_EQ(a.node.element->sizes[0], 6);
  cli_type_holder_t b;
  copy_type(b.node, a.node);
  EXPECT_NE(b.node.element, a.node.element);
  EXPECT_NE(b.node.sizes, a.node.sizes);
  EXPECT_EQ(b.node.element->sizes[0], 6);
  destroy_type(a.node);
  EXPECT_EQ(b.node.element->lobounds[0], 3);
}

TEST(dotnet_text, constants_and_types)
{
  cli_metadata_tables t;
  uint8_t block[16] = {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0};
  t.blob = block;
  t.blob_size = sizeof(block);
  cli_metadata_import imp(t);
  cli_importer = &imp;
  struct {
    uint32_t type;
    const uint8_t *value;
    const char *text;
  } cases[] = {
      // I1, I2 and I4 are signed, U1, U2 and U4 unsigned
      {0x08, block, "int32(-1)"},
      {0x04, block, "int8(-1)"},
      {0x06, block, "int16(-1)"},
      {0x05, block, "unsigned int8(255)"},
      {0x07, block, "unsigned int16(65535)"},
      {0x09, block, "unsigned int32(4294967295)"},
      {0x04, block + 4, "int8(5)"},
      {0x0E, block, "class System.String()"},
      {0x0A, block, "int64()"},
      {0x12, nullptr, "class ()"},
      {0x08, block + 14, "int32()"}, // would run past the block
  };
  for ( const auto &c : cases )
  {
    char buf[64];
    format_constant(buf, sizeof(buf), c.type, c.value);
    EXPECT_STREQ(buf, c.text);
  }
  // The types, and what the listing says on the way (a list of array bounds longer than it keeps
  // ends the array after a line that says which list it was; 1025 in the four-byte form).
  struct {
    bytes_t sig;
    const char *text;
    const char *said;
  } types[] = {
      {{0x14, 0x08, 2, 2, 3, 4, 0}, "int32[0..2,0..3]", ""},
      {{0x14, 0x08, 2, 0, 0}, "int32[,]", ""},
      {{0x14, 0x08, 2, 1, 3, 1, 2}, "int32[2..4,]", ""},
      {{0x14, 0x08, 1, 0xC0, 0x00, 0x04, 0x01}, "int32", "TOO MANY ARRAY BOUNDS (sizes)!!!\n"},
      {{0x14, 0x08, 1, 1, 3, 0xC0, 0x00, 0x04, 0x01}, "int32", "TOO MANY ARRAY BOUNDS (lobounds)!!!\n"},
      {{0x1D, 0x0E}, "class System.String[]", ""},
      {{0x10, 0x0F, 0x01}, "void*&", ""},
      {{0x15, 0x12, 0x04, 0x02, 0x08, 0x0E}, "genericinst(class ,8,14)", ""},
      {{0x1E, 0x03}, "mvar<u1>", ""},
      {{0x11}, "value class ", ""}, // the token is missing: nothing more
  };
  for ( const auto &c : types )
  {
    capture_stdout_t cap;
    char buf[256];
    cli_sig_cursor_t cur{c.sig.data(), c.sig.data() + c.sig.size()};
    format_type(cur, buf, sizeof(buf));
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(cap.text(), c.said) << c.text;
  }
  struct {
    bytes_t sig;
    const char *main;
    const char *params;
  } sigs[] = {
      {{0x20, 0, 0x01}, "hasthis  void", "()"},
      {{0x30, 1, 1, 0x1E, 0, 0x08}, "hasthis generic  mvar<u1>", "(int32)"},
      {{0x06, 0x08}, ".field int32", ""},
      {{0x07, 0x08}, ".local !!!UNKNOWN!!!", ""},
      {{0x05, 2, 0x01, 0x08, 0x41, 0x0E}, "vararg void", "(int32, class System.String)"},
      // A class argument of a generic instance leaves nothing behind for the next parameter.
      {{0x00, 2, 0x01, 0x15, 0x12, 0x05, 1, 0x12, 0x91, 0x02, 0x08}, "void", "(genericinst(class ,18), int32)"},
  };
  for ( const auto &c : sigs )
  {
    auto [main, params] = signature_texts(c.sig, 0);
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(params, c.params);
  }
  cli_importer = nullptr;
}

TEST(dotnet_metadata, range_owner_matches_scan)
{
  // List columns in any order: the owner of a value is the first row whose range holds it.
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for ( int round = 0; round < 40; round++ )
  {
    uint32_t rows = 1 + next() % 30, targets = next() % 40;
    std::vector<uint8_t> data(rows * 14, 0);
    std::vector<uint32_t> list(rows);
    for ( uint32_t r = 0; r < rows; r++ )
    {
      list[r] = round % 3 == 0 ? (r == 0 ? 1 : list[r - 1] + next() % 3) : next() % (targets + 3);
      data[r * 14 + 12] = uint8_t(list[r]);
      data[r * 14 + 13] = uint8_t(list[r] >> 8);
    }
    cli_metadata_tables t;
    for ( uint32_t id = 0; id < cli_table_ids; id++ )
      t.tables[id].desc = &cli_table_schema[id];
    cli_table_t &td = t.tables[cli_tbl_typedef];
    td.present = 1;
    td.rows = rows;
    td.row_size = 14;
    const uint8_t sizes[6] = {4, 2, 2, 2, 2, 2};
    memcpy(td.column_sizes, sizes, sizeof(sizes));
    td.data = data.data();
    t.tables[cli_tbl_methoddef].present = 1;
    t.tables[cli_tbl_methoddef].rows = targets;
    for ( uint32_t v = 0; v <= targets; v++ )
    {
      uint32_t expected = 0xFFFFFFFF;
      for ( uint32_t r = 0; r < rows && expected == 0xFFFFFFFF; r++ )
      {
        uint64_t limit = r + 1 < rows ? list[r + 1] : uint64_t(targets) + 1;
        if ( list[r] <= v && v < limit )
          expected = r;
      }
      EXPECT_EQ(cli_range_owner(t, cli_tbl_typedef, 5, cli_tbl_methoddef, v), expected) << round << " " << v;
      cli_row_query_t q = make_row_query(t, cli_tbl_typedef, 1, 5, v, cli_tbl_methoddef, 256);
      EXPECT_EQ(q.select_first(nullptr), expected == 0xFFFFFFFF ? 0 : 0x02000001 + expected);
    }
  }
}

namespace {

// The global loader over an image whose one section maps RVA 0x2000 to file offset 0x200.
struct body_image_t {
  bytes_t bytes;
  linput_t *li = nullptr;
  input_file_t f;
  pe_loader_t loader;
  explicit body_image_t(const bytes_t &code, size_t pad = 64) : bytes(0x200 + code.size() + pad, 0)
  {
    for ( size_t i = 0; i < code.size(); i++ )
      bytes[0x200 + i] = code[i];
    li = linput_from_memory(bytes.data(), bytes.size());
    f.li = li;
    f.size = bytes.size();
    loader.input = &f;
    loader.nt_headers.size_of_headers = 0x200;
    array_push(loader.section_map, rva_map_entry_t{0x2000, 0x3000, 0x200, 0x1000});
  }
  ~body_image_t() { linput_close(li); }
};

}

TEST(dotnet_method_body, headers)
{
  struct {
    bytes_t code;
    uint32_t locals;
    const char *text;
  } cases[] = {
      {{0x2A}, 0, "    // code size 0x0000000A\n    .maxstack 8\n"},
      {{0x13, 0x30, 0x05, 0x00, 0x10, 0, 0, 0, 0x01, 0, 0, 0x11},
       0x11000001,
       "    // code size 0x00000010\n    .maxstack 5\n  // init locals\n"},
      {{0x07}, 0, "Feedback: Illegal method header bits 07\nIllegal method header bits 07!!!\n"},
      // MoreSects with one small EH section holding a finally clause.
      {{0x0B, 0x30, 0x02, 0x00, 0x02, 0, 0,    0, 0,    0,    0, 0,    0x00, 0x2A, 0, 0,
        0x01, 16,   0,    0,    0x02, 0, 0x00, 0, 0x01, 0x01, 0, 0x01, 0,    0,    0, 0},
       0,
       "    // code size 0x00000002\n    .maxstack 2\n  // EH data\n    Try 0000..01 Handler 0001..01 finally class token 00000000\n"},
  };
  for ( const auto &c : cases )
  {
    body_image_t img(c.code);
    capture_stdout_t cap;
    uint32_t locals = print_method_body(img.loader, 0x06000001, 0x2000);
    EXPECT_EQ(cap.text(), c.text);
    EXPECT_EQ(locals, c.locals);
  }
  pe_loader_t loader;
  capture_stdout_t cap;
  EXPECT_EQ(print_method_body(loader, 0x06000001, 0), 0u);
  EXPECT_EQ(cap.text(), "");
}

namespace {

// A TypeRef to a modifier class, three methods and the Param rows they own: the first method
// has a return-value row and rows for its two parameters; the second owns no row (its range is
// empty); the third has rows for its second and third parameters only.
struct param_module_t {
  std::string strings;
  uint16_t str(const char *s)
  {
    uint16_t at = uint16_t(strings.size());
    strings += s;
    strings += '\0';
    return at;
  }
  bytes_t block()
  {
    strings.assign(1, '\0');
    bytes_t rows;
    // TypeRef: ResolutionScope, TypeName, TypeNamespace
    put16(rows, 0);
    uint16_t name = str("IsExplicitlyDereferenced");
    put16(rows, name);
    put16(rows, str("System.Runtime.CompilerServices"));
    // MethodDef: RVA, ImplFlags, Flags, Name, Signature, ParamList
    const uint16_t lists[3] = {1, 4, 4};
    for ( uint16_t list : lists )
    {
      put32(rows, 0);
      put16(rows, 0);
      put16(rows, 0x96);
      put16(rows, str("M"));
      put16(rows, 1);
      put16(rows, list);
    }
    // Param: Flags, Sequence, Name
    struct {
      uint16_t flags, seq;
      const char *name;
    } params[] = {
        {0x2000, 0, ""}, {0, 1, "a"}, {0x1, 2, "b"}, {0, 2, "y"}, {0, 3, "z"},
    };
    for ( const auto &p : params )
    {
      put16(rows, p.flags);
      put16(rows, p.seq);
      put16(rows, p.name[0] != '\0' ? str(p.name) : 0);
    }
    bytes_t heap(strings.begin(), strings.end());
    return make_root({{"#~", make_tables({{1, 1}, {6, 3}, {8, 5}}, rows)},
                      {"#Strings", heap},
                      {"#Blob", {0, 6, 0x00, 0x03, 0x01, 0x08, 0x08, 0x08}}});
  }
};

}

TEST(dotnet_import, params_by_sequence)
{
  param_module_t m;
  parsed_t p(m.block());
  ASSERT_TRUE(p.ok);
  cli_metadata_import imp(p.t);
  cli_importer = &imp;
  struct {
    uint32_t method, sequence;
    cli_result_t rc;
    uint32_t param;
    const char *name;
  } cases[] = {
      {0x06000001, 0, cli_ok, 1, nullptr}, // the return value's row
      {0x06000001, 1, cli_ok, 2, "a"},
      {0x06000001, 2, cli_ok, 3, "[in] b"},
      {0x06000001, 3, cli_nothing, 0, nullptr},
      {0x06000002, 1, cli_nothing, 0, nullptr}, // an empty range borrows nothing of the next method
      {0x06000003, 1, cli_nothing, 0, nullptr}, // no row for the first parameter
      {0x06000003, 2, cli_ok, 4, "y"},
      {0x06000003, 3, cli_ok, 5, "z"},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(testing::Message() << std::hex << c.method << " " << c.sequence);
    uint32_t param = 99;
    EXPECT_EQ(imp.GetParamForMethodIndex(c.method, c.sequence, &param), c.rc);
    EXPECT_EQ(param, c.param);
    char name[64] = "unchanged";
    char *end = get_param_name(c.method, c.sequence, name, sizeof(name));
    if ( c.name == nullptr )
    {
      EXPECT_EQ(end, nullptr);
    }
    else
    {
      ASSERT_NE(end, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }

  // The signature texts: the return value's row gives its attribute words after the return
  // type, each parameter its own name, a parameter without a row none.
  struct {
    uint32_t method;
    const char *main;
    const char *params;
  } sigs[] = {
      {0x06000001, "void [hasfieldmarshal]", "(int32 a, int32 [in] b, int32)"},
      {0x06000002, "void", "(int32, int32, int32)"},
      {0x06000003, "void", "(int32, int32 y, int32 z)"},
  };
  const bytes_t sig = {0x00, 0x03, 0x01, 0x08, 0x08, 0x08};
  for ( const auto &c : sigs )
  {
    auto [main, params] = signature_texts(sig, c.method);
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(params, c.params);
  }
  cli_importer = nullptr;
}

namespace {

// Methods whose Param rows a listing reads one method at a time: a whole signature with a
// return-value row and defaults (one row without HasDefault has a Constant all the same); a
// signature that ends after its return type; one whose head ends early; one whose ParamList
// goes back into rows of the methods before it; one whose decoder refuses its second position.
struct method_param_module_t {
  std::string strings;
  bytes_t blob{0};
  uint16_t str(const char *s)
  {
    uint16_t at = uint16_t(strings.size());
    strings += s;
    strings += '\0';
    return at;
  }
  uint16_t add_blob(const bytes_t &b)
  {
    uint16_t at = uint16_t(blob.size());
    blob.push_back(uint8_t(b.size()));
    blob.insert(blob.end(), b.begin(), b.end());
    return at;
  }
  bytes_t block()
  {
    strings.assign(1, '\0');
    bytes_t rows;
    struct {
      bytes_t sig;
      uint16_t list;
    } methods[] = {
        {{0x00, 0x03, 0x01, 0x08, 0x0E, 0x08}, 1}, // void (int32, string, int32)
        {{0x00, 0x03, 0x08}, 5},                   // int32 (... ends
        {{0x10}, 7},                               // generic, no count
        {{0x00, 0x02, 0x01, 0x08, 0x08}, 2},       // its rows 2 to 7 belong to the methods before
        {{0x00, 0x02, 0x01, 0x17, 0x08}, 8},       // an element type the decoder refuses
    };
    // MethodDef: RVA, ImplFlags, Flags, Name, Signature, ParamList
    for ( const auto &m : methods )
    {
      put32(rows, 0);
      put16(rows, 0);
      put16(rows, 0x96);
      put16(rows, str("M"));
      put16(rows, add_blob(m.sig));
      put16(rows, m.list);
    }
    // Param: Flags, Sequence, Name
    struct {
      uint16_t flags, seq;
      const char *name;
    } params[] = {
        {0x2000, 0, ""},  {0x1000, 1, "a"}, {0, 2, "b"}, {0x1000, 3, "c"}, // method 1
        {0x1000, 1, "t"}, {0, 2, "u"},                                     // method 2
        {0x1000, 1, "h"},                                                  // method 3
        {0x1000, 2, "r"},                                                  // method 5
    };
    for ( const auto &p : params )
    {
      put16(rows, p.flags);
      put16(rows, p.seq);
      put16(rows, p.name[0] != '\0' ? str(p.name) : 0);
    }
    // Constant: Type, Parent (HasConstant), Value: for the Param rows 2 and 3
    for ( uint16_t row : {2, 3} )
    {
      rows.push_back(0x08);
      rows.push_back(0);
      put16(rows, uint16_t((row << 2) | 1));
      put16(rows, add_blob({0x2A, 0, 0, 0}));
    }
    bytes_t heap(strings.begin(), strings.end());
    return make_root({{"#~", make_tables({{6, 5}, {8, 8}, {0x0B, 2}}, rows)}, {"#Strings", heap}, {"#Blob", blob}});
  }
};

}

TEST(dotnet_import, method_params_answer_as_single_queries)
{
  method_param_module_t m;
  parsed_t p(m.block());
  ASSERT_TRUE(p.ok);
  cli_metadata_import imp(p.t);
  // Every method's sequences in order, then again in another order on the same reader: each
  // answer, and the anomalies reported on the way, equal those of the single queries.
  const uint32_t orders[][6] = {{0, 1, 2, 3, 4, 5}, {3, 1, 0, 2, 5, 1}};
  for ( uint32_t row = 1; row <= 5; row++ )
  {
    uint32_t method = 0x06000000 | row;
    cli_method_params_t rows(p.t, method);
    for ( const auto &order : orders )
      for ( uint32_t sequence : order )
      {
        SCOPED_TRACE(testing::Message() << "method " << row << " sequence " << sequence);
        uint32_t want_param = 99, got_param = 99;
        EXPECT_EQ(rows.find(sequence, &got_param), imp.GetParamForMethodIndex(method, sequence, &want_param));
        EXPECT_EQ(got_param, want_param);
        if ( want_param == 0 )
          continue;
        uint32_t token = cli_make_token(cli_tbl_param, want_param);
        struct answer_t {
          cli_result_t rc;
          uint16_t name[16];
          uint32_t len, flags, def_type, def_length, anomalies;
          const uint8_t *def_value;
        } want{}, got{};
        uint32_t before = p.t.anomalies;
        want.rc = imp.GetParamProps(token, nullptr, nullptr, cli_name_out_t{want.name, 16, &want.len}, &want.flags,
                                    &want.def_type, &want.def_value, &want.def_length);
        want.anomalies = p.t.anomalies - before;
        before = p.t.anomalies;
        got.rc = rows.props(token, cli_name_out_t{got.name, 16, &got.len}, &got.flags, &got.def_type, &got.def_value,
                            &got.def_length);
        got.anomalies = p.t.anomalies - before;
        EXPECT_EQ(got.rc, want.rc);
        EXPECT_EQ(got.anomalies, want.anomalies);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(got.name), got.len),
                  std::u16string(reinterpret_cast<char16_t *>(want.name), want.len));
        // A row without HasDefault is not looked up in Constant: its default is its declared
        // type (row 3 has a Constant the single query finds).
        if ( (want.flags & 0x1000) != 0 || want_param != 3 )
        {
          EXPECT_EQ(got.def_type, want.def_type);
          EXPECT_EQ(got.def_value, want.def_value);
          EXPECT_EQ(got.def_length, want.def_length);
        }
        else
        {
          EXPECT_EQ(got.def_type, 0x0Eu);
          EXPECT_EQ(got.def_value, nullptr);
          EXPECT_EQ(want.def_type, 0x08u);
        }
      }
  }
  // The anomalies the module holds: the signature of method 2 ends after its return type, the
  // head of method 3 ends early.
  EXPECT_GT(p.t.anomalies, 0u);
}


TEST(dotnet_text, type_names_kept_only_when_quiet)
{
  // TypeRef rows: a name in the heap, and a name whose index lies past the heap (an anomaly).
  std::string strings("\0Thing\0Zoo\0", 11);
  bytes_t rows;
  for ( uint16_t name : {1, 0x7F00} )
  {
    put16(rows, 0);
    put16(rows, name);
    put16(rows, 7);
  }
  parsed_t p(make_root({{"#~", make_tables({{1, 2}}, rows)}, {"#Strings", bytes_t(strings.begin(), strings.end())}}));
  ASSERT_TRUE(p.ok);
  cli_metadata_import imp(p.t);
  cli_importer = &imp;
  cli_type_names_t names;
  cli_type_names = &names;
  struct {
    uint32_t token;
    uint32_t anomalies; // at each of two asks
    bool kept;
  } cases[] = {
      {0x01000001, 0, true},
      {0x01000002, 1, false},
      {0x01000003, 0, true}, // past the table: the empty name of an invalid token
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(testing::Message() << std::hex << c.token);
    char plain[cli_text_size];
    uint32_t before = p.t.anomalies;
    cli_result_t rc = get_valid_token_name(c.token, plain, sizeof(plain));
    EXPECT_EQ(p.t.anomalies - before, c.anomalies);
    for ( int ask = 0; ask < 2; ask++ )
    {
      char name[cli_text_size];
      before = p.t.anomalies;
      EXPECT_EQ(get_type_name(c.token, name), rc);
      EXPECT_STREQ(name, plain);
      EXPECT_EQ(p.t.anomalies - before, c.anomalies);
    }
    EXPECT_EQ(names.names.count(c.token) != 0, c.kept);
  }
  cli_type_names = nullptr;
  cli_importer = nullptr;
}

TEST(dotnet_text, locals_with_modifiers_before_pinned)
{
  param_module_t m;
  parsed_t p(m.block());
  ASSERT_TRUE(p.ok);
  cli_metadata_import imp(p.t);
  cli_importer = &imp;
  // Four locals read one after the other from one signature: the modifiers may precede the
  // PINNED constraint, and every local keeps its own type.
  const uint8_t sig[] = {
      0x20, 0x05, 0x45, 0x10, 0x08, // modopt(TypeRef 1) pinned int32&
      0x1F, 0x05, 0x45, 0x0F, 0x04, // modreq(TypeRef 1) pinned int8*
      0x45, 0x20, 0x05, 0x08,       // pinned modopt(TypeRef 1) int32
      0x0E,                         // string
  };
  struct {
    const char *text;
    bool pinned;
  } locals[] = {
      {"modopt(System.Runtime.CompilerServices.IsExplicitlyDereferenced) int32&", true},
      {"modreq(System.Runtime.CompilerServices.IsExplicitlyDereferenced) int8*", true},
      {"modopt(System.Runtime.CompilerServices.IsExplicitlyDereferenced) int32", true},
      {"class System.String", false},
  };
  capture_stdout_t cap;
  cli_sig_cursor_t cur{sig, sig + sizeof(sig)};
  for ( const auto &l : locals )
  {
    char text[cli_text_size];
    bool pinned = !l.pinned;
    format_local_type(cur, text, sizeof(text), &pinned);
    EXPECT_STREQ(text, l.text);
    EXPECT_EQ(pinned, l.pinned);
  }
  EXPECT_FALSE(cur.bad);
  EXPECT_EQ(cur.p, sig + sizeof(sig));
  EXPECT_EQ(cap.text(), ""); // no "UNKNOWN ELEMENT TYPE" on the way
  cli_importer = nullptr;
}

TEST(dotnet_text, long_parameter_lists_are_whole)
{
  cli_metadata_tables t;
  cli_metadata_import imp(t);
  cli_importer = &imp;
  // 300 string parameters: far more text than one 1024-byte buffer holds.
  bytes_t sig = {0x00, 0x81, 0x2C, 0x01};
  for ( int i = 0; i < 300; i++ )
    sig.push_back(0x0E);
  std::string want = "(";
  for ( int i = 0; i < 300; i++ )
    want += i == 0 ? "class System.String" : ", class System.String";
  want += ")";
  EXPECT_EQ(signature_texts(sig, 0).second, want);
  cli_importer = nullptr;

  // Two signature bytes per parameter naming a class of a thousand characters: the text stops
  // past a megabyte with a visible mark.
  std::string name(1000, 'N');
  bytes_t strings = {0};
  strings.insert(strings.end(), name.begin(), name.end());
  strings.push_back(0);
  bytes_t rows;
  put16(rows, 0);
  put16(rows, 1);
  put16(rows, 0);
  parsed_t p(make_root({{"#~", make_tables({{1, 1}}, rows)}, {"#Strings", strings}}));
  ASSERT_TRUE(p.ok);
  cli_metadata_import imp2(p.t);
  cli_importer = &imp2;
  bytes_t hostile = {0x00, 0x87, 0xD0, 0x01}; // 2000 parameters
  for ( int i = 0; i < 2000; i++ )
  {
    hostile.push_back(0x12);
    hostile.push_back(0x05);
  }
  std::string text = signature_texts(hostile, 0).second;
  EXPECT_EQ(text.substr(0, 7 + 1000), "(class " + name);
  EXPECT_GT(text.size(), size_t(1) << 20);
  EXPECT_LT(text.size(), (size_t(1) << 20) + 2048);
  EXPECT_EQ(text.substr(text.size() - 4), "...)");
  cli_importer = nullptr;
}

// A body the file does not hold is reported for that method alone: the answer is 0 (no locals)
// and nothing ends the process.
// A body the file does not hold is reported for that method alone and nothing ends the process.
TEST(dotnet_method_body, unreadable_bodies)
{
  struct {
    bytes_t code;
    uint32_t rva;
    const char *text;
    uint32_t locals;
  } cases[] = {
      {{0x2A},
       0x9000,
       "**ERROR** can't find translation for 00009000\n"
       "Cannot read the method body at RVA 0x00009000!!!\n",
       0},
      // A fat header cut short by the end of the file.
      {{0x13, 0x30, 0x05, 0x00, 0x10, 0, 0, 0}, 0x2000, "Cannot read the method body at RVA 0x00002000!!!\n", 0},
      // MoreSects, and the file ends where the extra section would start: the header's locals
      // stand.
      {{0x0B, 0x30, 0x02, 0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0x11, 0x00, 0x2A},
       0x2000,
       "    // code size 0x00000002\n    .maxstack 2\nCannot read the method body at RVA 0x00002000!!!\n",
       0x11000001},
      // The section's one clause runs past the end of the file.
      {{0x0B, 0x30, 0x02, 0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0x11, 0x00, 0x2A, 0, 0, 0x01, 16, 0, 0, 2, 0, 0},
       0x2000,
       "    // code size 0x00000002\n    .maxstack 2\n  // EH data\nCannot read the method body at RVA 0x00002000!!!\n",
       0x11000001},
      // A tiny header in the last byte of the file is whole.
      {{0x2A}, 0x2000, "    // code size 0x0000000A\n    .maxstack 8\n", 0},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(testing::Message() << c.text);
    body_image_t img(c.code, 0);
    capture_stdout_t cap;
    EXPECT_EQ(print_method_body(img.loader, 0x06000001, c.rva), c.locals);
    EXPECT_EQ(cap.text(), c.text);
  }
}

// Names and user strings print as UTF-8; a text with a lone surrogate prints as nothing at all.
TEST(dotnet_listing_text, utf16_to_print)
{
  struct {
    std::vector<uint16_t> units;
    const char *text;
  } cases[] = {
      {{'a', 'b'}, "ab"},
      {{0xFEFF, 'x'}, "\xEF\xBB\xBFx"},
      {{0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{'a', 0xD83D}, ""},
      {{0xDE00, 'a'}, ""},
      {{}, ""},
  };
  for ( const auto &c : cases )
  {
    std::vector<uint16_t> text = c.units;
    text.push_back(0);
    EXPECT_STREQ(utf16_to_print(text.data()), c.text);
  }
  EXPECT_STREQ(utf16_to_print(nullptr), "");
}

namespace {

// A module with an enum of its own (Local, of int16, extending the TypeRef System.Enum) and two
// TypeRefs: System.DayOfWeek (row 1) and System.Enum (row 2, the row number of Local).
bytes_t module_with_enums()
{
  bytes_t strings = {0};
  auto add = [&](const char *s) {
    uint16_t at = uint16_t(strings.size());
    strings.insert(strings.end(), s, s + strlen(s) + 1);
    return at;
  };
  uint16_t module = add("<Module>"), enum_name = add("Enum"), system = add("System"), day = add("DayOfWeek"),
           local = add("Local"), value = add("value__");
  bytes_t rows;
  // TypeRef: ResolutionScope, TypeName, TypeNamespace
  for ( uint16_t name : {day, enum_name} )
  {
    put16(rows, 0);
    put16(rows, name);
    put16(rows, system);
  }
  // TypeDef: Flags u32, TypeName, TypeNamespace, Extends, FieldList, MethodList
  put32(rows, 0);
  put16(rows, module);
  put16(rows, 0);
  put16(rows, 0);
  put16(rows, 1);
  put16(rows, 1);
  put32(rows, 0x101);
  put16(rows, local);
  put16(rows, 0);
  put16(rows, (2 << 2) | 1); // TypeRef 2
  put16(rows, 1);
  put16(rows, 1);
  // Field: Flags, Name, Signature (FIELD I2)
  put16(rows, 0x606);
  put16(rows, value);
  put16(rows, 1);
  return make_root(
      {{"#~", make_tables({{1, 2}, {2, 2}, {4, 1}}, rows)}, {"#Strings", strings}, {"#Blob", {0, 2, 0x06, 0x06}}});
}

}

TEST(dotnet_signature, enums_and_type_references)
{
  parsed_t p(module_with_enums());
  ASSERT_TRUE(p.ok);
  struct {
    const char *what;
    bytes_t sig;
    int underlying;
    bool is_enum;
  } cases[] = {
      {"the module's own enum", {0x11, (2 << 2) | 0}, 0x06, true},
      // Row 2 of TypeRef is System.Enum; row 2 of TypeDef, the enum Local, must not be read for it.
      {"System.Enum itself", {0x12, (2 << 2) | 1}, 0x12, false},
      {"an enum of another assembly", {0x11, (1 << 2) | 1}, 0x11, false},
      {"a TypeRef past the table", {0x12, (7 << 2) | 1}, 0x12, false},
  };
  for ( const auto &c : cases )
  {
    capture_stdout_t cap;
    cli_signature_reader r{&p.t, c.sig.data(), c.sig.data() + c.sig.size()};
    cli_type_holder_t h;
    EXPECT_TRUE(parse_type(r, h.node)) << c.what;
    EXPECT_EQ(h.node.underlying, c.underlying) << c.what;
    EXPECT_EQ(is_enum_type(p.t, h.node.token, nullptr), c.is_enum) << c.what;
    EXPECT_EQ(cap.text(), "") << c.what;
  }
}

TEST(dotnet_import, parameter_lists_that_hold_no_row_number)
{
  // 65,536 Param rows make MethodDef's ParamList four bytes wide, wide enough for a value whose
  // high byte would take the place of the token's table.
  struct {
    uint32_t list;
    bool corrupt;
    cli_result_t result;
  } cases[] = {
      {0x7F000001, true, cli_ok},
      {0x01000001, true, cli_ok},
      {0x00FFFFF0, false, cli_failure}, // a row number past the table
      {0x00000001, false, cli_ok},
  };
  for ( const auto &c : cases )
  {
    bytes_t rows;
    put32(rows, 0);      // RVA
    put16(rows, 0);      // ImplFlags
    put16(rows, 0x96);   // Flags
    put16(rows, 1);      // Name
    put16(rows, 1);      // Signature
    put32(rows, c.list); // ParamList
    for ( uint32_t i = 0; i < 0x10000; i++ )
    {
      put16(rows, 0);
      put16(rows, uint16_t(i % 2 + 1));
      put16(rows, 0);
    }
    parsed_t p(make_root({{"#~", make_tables({{6, 1}, {8, 0x10000}}, rows)},
                          {"#Strings", {0, 'R', 0}},
                          {"#Blob", {0, 4, 0, 2, 1, 8, 8}}}));
    ASSERT_TRUE(p.ok);
    cli_metadata_import imp(p.t);
    cli_token_enum *e = nullptr;
    uint32_t tokens[8], n = 0;
    capture_stdout_t cap;
    if ( c.corrupt )
    {
      EXPECT_THROW(imp.EnumParams(&e, 0x06000001, tokens, 8, &n), loader_failure_t) << std::hex << c.list;
      EXPECT_NE(cap.text().find("holds no row number"), std::string::npos) << cap.text();
    }
    else
    {
      EXPECT_EQ(imp.EnumParams(&e, 0x06000001, tokens, 8, &n), c.result) << std::hex << c.list;
    }
    imp.CloseEnum(e);
  }
}

TEST(dotnet_metadata, equal_rows_match_scan)
{
  // Values close together and values spread over the whole 32 bits (the index then groups
  // them in wider buckets): every search answers the rows of its value in row order.
  uint32_t seed = 777;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for ( int round = 0; round < 30; round++ )
  {
    uint32_t rows = 1 + next() % 200;
    std::vector<uint8_t> data(rows * 14, 0);
    std::vector<uint32_t> value(rows);
    for ( uint32_t r = 0; r < rows; r++ )
    {
      uint32_t v = next() % (round % 3 == 0 ? 5 : rows + 3);
      if ( round % 3 == 2 )
        v = (next() << 17) ^ (v << 2) ^ uint32_t(round & 1 ? 0x80000000u : 0);
      value[r] = v;
      for ( int k = 0; k < 4; k++ )
        data[r * 14 + k] = uint8_t(v >> (8 * k));
    }
    cli_metadata_tables t;
    for ( uint32_t id = 0; id < cli_table_ids; id++ )
      t.tables[id].desc = &cli_table_schema[id];
    cli_table_t &td = t.tables[cli_tbl_typedef];
    td.present = 1;
    td.rows = rows;
    td.row_size = 14;
    const uint8_t sizes[6] = {4, 2, 2, 2, 2, 2};
    memcpy(td.column_sizes, sizes, sizeof(sizes));
    td.data = data.data();
    std::vector<uint32_t> asked(value);
    for ( int k = 0; k < 20; k++ )
      asked.push_back(k % 2 ? next() : (next() << 17) | next());
    asked.push_back(0xFFFFFFFF);
    for ( uint32_t v : asked )
    {
      std::vector<uint32_t> expected, got;
      for ( uint32_t r = 0; r < rows; r++ )
        if ( value[r] == v )
          expected.push_back(r);
      size_t n = 99;
      const uint64_t *hits = cli_equal_rows(t, cli_tbl_typedef, 0, v, &n);
      for ( size_t i = 0; i < n; i++ )
      {
        EXPECT_EQ(uint32_t(hits[i] >> 32), v);
        got.push_back(uint32_t(hits[i]));
      }
      EXPECT_EQ(got, expected) << round << " " << v;
      // the first such row of a range, short (read in place) or long (through the index)
      for ( int k = 0; k < 4; k++ )
      {
        uint32_t first = next() % (rows + 2), end = first + next() % (k < 2 ? 40 : rows + 2);
        uint32_t want = 0xFFFFFFFF;
        for ( uint32_t r = first; r < end && r < rows && want == 0xFFFFFFFF; r++ )
          if ( value[r] == v )
            want = r;
        EXPECT_EQ(cli_first_equal_row(t, cli_tbl_typedef, 0, v, first, end), want) << round << " " << v;
      }
    }
  }
}

TEST(dotnet_text, name_outputs_round_trip)
{
  // A name goes into 16-bit units and back to printable UTF-8: plain ASCII, other UTF-8, bytes
  // that are not UTF-8 (their hexadecimal text), controls (escaped) and names cut at the room.
  std::string long_ascii(1500, 'n');
  std::string long_mixed = std::string(1021, 'a') + "\xC3\xA9xyz";
  struct {
    std::string in;
    uint32_t capacity;
    uint32_t units;   // written
    uint32_t counted; // without a buffer
    std::string printed;
  } cases[] = {
      {"", 1024, 0, 0, ""},
      {"System.Object", 1024, 13, 13, "System.Object"},
      {"caf\xC3\xA9", 1024, 4, 4, "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80!", 1024, 3, 3, "\xF0\x9F\x98\x80!"},
      {"a\x1B[0m", 1024, 5, 5, "a^[[0m"},
      {"ab\xFF", 1024, 6, 0, "ab0xFF"},
      {long_ascii, 1024, 1023, 1500, std::string(1023, 'n')},
      {long_mixed, 1024, 1023, 1025, std::string(1021, 'a') + "\xC3\xA9"}, // the text room cuts the x
      {"abcdef", 4, 3, 6, "abc"},
  };
  for ( const auto &c : cases )
  {
    std::vector<uint16_t> units(c.capacity, 0xEEEE);
    uint32_t len = 77, counted = 77;
    set_name_output(cli_name_out_t{units.data(), c.capacity, &len}, c.in.c_str());
    set_name_output(cli_name_out_t{nullptr, 0, &counted}, c.in.c_str());
    EXPECT_EQ(len, c.units) << c.in;
    EXPECT_EQ(counted, c.counted) << c.in;
    char text[cli_text_size];
    // a text that is not UTF-8 keeps no count: its units end at the zero unit
    size_t n = 0;
    while ( units[n] != 0 )
      n++;
    utf16_to_utf8_buffer(units.data(), n, text, sizeof(text));
    EXPECT_EQ(std::string(text), c.printed) << c.in;
  }
  // A zero unit inside the count ends the text; a lone surrogate anywhere in it gives nothing.
  const uint16_t with_zero[] = {'a', 'b', 0, 'c'};
  const uint16_t lone[] = {'a', 0, 0xD800};
  char text[16];
  utf16_to_utf8_buffer(with_zero, 4, text, sizeof(text));
  EXPECT_STREQ(text, "ab");
  utf16_to_utf8_buffer(lone, 3, text, sizeof(text));
  EXPECT_STREQ(text, "");
  utf16_to_utf8_buffer(with_zero, 4, text, 2);
  EXPECT_STREQ(text, "a");
}
