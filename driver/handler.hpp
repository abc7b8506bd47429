// The handler record and the registry.
#pragma once
#include <cstdint>
#include "support/support.hpp"

typedef uint32_t platform_mask_t;
enum : platform_mask_t {
  platform_x86 = 0x1,
  platform_x64 = 0x2,
  platform_arm = 0x4,
  platform_arm64 = 0x8,
  platform_ppc = 0x10,
  platform_ppc64 = 0x20,
  platform_mips = 0x40,
  platform_mips64 = 0x80,
  platform_arc = 0x100,
  platform_all = 0x1FF,
};
// Every bit set: the query asks for every platform there is and may ever be.
constexpr platform_mask_t platform_every_bit = 0xFFFFFFFFu;

struct format_handler_t {
  const char *name;
  bool (*probe)(const input_file_t &f);
  void (*brief)(const input_file_t &f);
  void (*dump)(const input_file_t &f);
  platform_mask_t (*is_decompilable)(const input_file_t &f, platform_mask_t wanted);
  bool (*needs_64bit)(const input_file_t &f);
  void *reserved1;
  void *reserved2;
};

bool dummy_probe(const input_file_t &f);
void dummy_dump(const input_file_t &f);
[[noreturn]] void brief_unsupported(const input_file_t &f);

extern const format_handler_t dummy_handler, pdb_handler, dwarf_handler;
// The 45 records in probing order, ended by nullptr.
extern const format_handler_t *const handler_registry[];
// The list the driver walks: handler_registry unless a test installs a list of its own
// (same shape: record addresses ended by nullptr).
extern const format_handler_t *const *active_registry;

// The first record whose probe accepts the input, after the forcing options (-i, -m).
const format_handler_t *find_handler(const input_file_t &f);
// The registry walk alone: the stream position is kept around every probe, also when it throws.
const format_handler_t *probe_registry(const input_file_t &f);
// The active registry's record of that name, else nullptr.
const format_handler_t *find_record_by_name(const char *name);
