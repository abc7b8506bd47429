// The record reader shared by the OMF and OMF-51 handlers: one record in memory with its
// bounded field readers, the record loop step, the module-scope tables and the probe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include "driver/handler.hpp"
#include "support/name_table.hpp"

// A field read past the end of a body while probing: the probe answers "no".
struct omf_probing_failure_t : std::exception {};
// A field read past the end of a comment's payload: that comment ends, the dump goes on.
struct omf_short_comment_t : std::exception {};

struct omf_record {
  bytevec_t body; // length - 1 bytes: the checksum byte is not part of it
  str_t name;     // what the name and text readers return lives here
  uint64_t cursor = 0;
  uint16_t length = 0; // as stored (body length + 1)
  uint8_t type = 0;
  uint8_t checksum = 0;
  bool probing = false;
  bool in_comment = false; // a short payload ends the comment, not the dump
  omf_record() = default;
  ~omf_record()
  {
    array_free(body);
    array_free(name);
  }
  omf_record(const omf_record &) = delete;
  omf_record &operator=(const omf_record &) = delete;
};

bool omf_read_record(omf_record &r, linput_t *li);
void omf_need(omf_record &r, int64_t position, uint64_t n);
uint8_t omf_get_byte(omf_record &r);
uint32_t omf_get_value(omf_record &r, bool is32, int64_t position = -1);
uint16_t omf_get_index(omf_record &r);
const char *omf_get_name(omf_record &r, int64_t position = -1);
const char *omf_get_leading_name(omf_record &r);
uint32_t omf_get_comdef_length(omf_record &r);
void omf_copy_bytes(omf_record &r, int64_t n, str_t &target);
const char *omf_get_text(omf_record &r, str_t &target);
void omf_dump_rest(omf_record &r, const char *title);
inline uint64_t omf_bytes_left(const omf_record &r) { return r.cursor < r.body.size ? r.body.size - r.cursor : 0; }
// The byte sum of the whole record (type, length, body, checksum) modulo 256.
uint8_t omf_record_sum(const omf_record &r);

enum : int { omf_flag_warn_checksum = 0x1, omf_flag_skip_checksum = 0x2 };
// One step of a dump's record loop; false at the end of the input.
bool omf_next_record(const input_file_t &f, omf_record &r, int flags, uint64_t *position, uint8_t *type);
void omf_reset_module();
int omf_probe_file(const input_file_t &f, bool libraries, bool omf51_mode);

struct omf_segment_t {
  uint32_t length;
  uint16_t name_index, class_index, overlay_index;
  uint8_t acbp;
};
struct omf_thread_t {
  uint16_t index;
  uint8_t byte;
};

// Module-scope tables; row 0 of each is a dummy so that index 0 means "none".
extern array_t<str_t> omf_lnames, omf_extnames;
extern array_t<uint16_t> omf_groups, omf_virtual_segments;
extern array_t<omf_segment_t> omf_segments;
extern omf_thread_t omf_frame_threads[4], omf_target_threads[4];
extern int omf_offset_mode;
extern uint64_t omf_record_position;
extern bool omf_checksum_reported;
