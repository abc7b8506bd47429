// The per-file context every handler operation receives, and checked reads on it.
#pragma once
#include <cstdint>
#include "memory.hpp"
struct linput_t;

struct table_id_range_t {
  uint32_t first, last;
};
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

// Integers read exactly at the current position in the byte order the file declares.
uint16_t read_u16(const input_file_t &f, bool big_endian);
uint32_t read_u32(const input_file_t &f, bool big_endian);
uint64_t read_u64(const input_file_t &f, bool big_endian);

// Bytes the stream holds from the absolute position pos on (0 when pos lies at or past its end).
uint64_t bytes_left_at(linput_t *li, uint64_t pos);
// The fatal short read of read_exact, for data that the stream cannot hold: "unexpected end of
// file", with the count of bytes wanted at the absolute position pos when pos is not negative.
[[noreturn]] void fail_short_read(const input_file_t &f);
[[noreturn]] void fail_short_read(const input_file_t &f, int64_t pos, uint64_t count);
// Seeks to the absolute position pos and reads size bytes exactly (short: fatal).
void read_exact_at(const input_file_t &f, uint64_t pos, void *buf, size_t size);
// Reads size bytes at the absolute position pos into a new block (with a NUL guard); data the
// stream cannot hold is the fatal short read, found before anything is allocated.
mem_block_t load_at(const input_file_t &f, uint64_t pos, uint64_t size);
// Moves the position size bytes on; a skip past the end of the stream is the fatal short read.
void skip_exact(const input_file_t &f, uint64_t size);
// Seeks to base + off of the object; false when the offset cannot be reached.
bool seek_in_object(const input_file_t &f, uint64_t off);
// Reads size bytes at the current position into out, in blocks, so that nothing is allocated
// for bytes the file does not hold; a short read ends the run as read_exact does.
void read_block(const input_file_t &f, bytevec_t &out, size_t size);

// Remembers the stream position; offset >= 0 seeks to base + offset; seeks back at scope end.
struct input_pos_saver_t {
  const input_file_t &file;
  int64_t saved;
  input_pos_saver_t(const input_file_t &f, int32_t offset = -1);
  ~input_pos_saver_t();
  input_pos_saver_t(const input_pos_saver_t &) = delete;
  input_pos_saver_t &operator=(const input_pos_saver_t &) = delete;
};
