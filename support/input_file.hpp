// The per-file context every handler operation receives, and checked reads on it.
#pragma once
#include <cstdint>
#include "memory.hpp"
struct linput_t;

struct table_id_range_t { uint32_t first, last; };
using table_id_ranges_t = array_t<table_id_range_t>;

enum : uint8_t {
  input_flag_ibm_omf = 0x01,
  input_flag_exports_only = 0x02,
  input_flag_resources = 0x04,
  input_flag_cli_declarations = 0x08,
  input_flag_table_dump = 0x10,
  input_flag_line_numbers = 0x20,
  input_flag_verbose = 0x40,
};

struct input_file_t {
  linput_t *li = nullptr;
  const char *name = "";
  uint8_t flags = 0;
  uint64_t base = 0;
  uint64_t size = 0;
  const table_id_ranges_t *table_ranges = nullptr;
};

void read_exact(const input_file_t &f, void *buf, size_t count);
void read_whole_file(const input_file_t &f, bytevec_t &out);

// Remembers the stream position; offset >= 0 seeks to base + offset; seeks back at scope end.
struct input_pos_saver_t {
  const input_file_t &file;
  int64_t saved;
  input_pos_saver_t(const input_file_t &f, int32_t offset = -1);
  ~input_pos_saver_t();
  input_pos_saver_t(const input_pos_saver_t &) = delete;
  input_pos_saver_t &operator=(const input_pos_saver_t &) = delete;
};
