// The load configuration of a PE image, in its 32-bit and 64-bit layouts.
#include <cstring>
#include "support/support.hpp"
#include "pe_parts.hpp"

namespace {

// The fields that are printed, widened to 64 bits whatever the layout.
struct load_config_t {
  uint32_t size, time_date_stamp;
  uint16_t major_version, minor_version;
  uint32_t global_flags_clear, global_flags_set, critical_section_default_timeout;
  uint64_t decommit_free_block_threshold, decommit_total_free_threshold, lock_prefix_table;
  uint64_t maximum_allocation_size, virtual_memory_threshold, process_affinity_mask;
  uint32_t process_heap_flags;
  uint16_t csd_version, reserved1;
  uint64_t edit_list, security_cookie, se_handler_table, se_handler_count;
  uint64_t guard_cf_check_function_pointer, guard_cf_dispatch_function_pointer;
  uint64_t guard_cf_function_table, guard_cf_function_count;
  uint32_t guard_flags;
  uint64_t guard_address_taken_iat_entry_table, guard_address_taken_iat_entry_count;
  uint64_t guard_long_jump_target_table, guard_long_jump_target_count;
};

// Where a field stands in each layout, and how wide it is there.
struct field_place_t {
  // Offsets count from the start of the structure, and widths are in bytes, 8 at most because get
  // copies into a uint64_t. The 64-bit pair comes first in every initialiser: {32, 8, 28, 4} is 8
  // bytes at 32 in the wide layout and 4 bytes at 28 in the narrow one.
  size_t off64, width64, off32, width32;
};

// Offsets that the structure's own size field must exceed before the matching line is printed.
// They repeat offsets used in decode, so a change to a field's place there has to be made here as
// well.
struct limits_t {
  uint32_t security_cookie, se_handler_table, se_handler_count, guard, iat_table, iat_count, long_jump_table,
      long_jump_count;
};
// The guard limit is the offset of guard_flags (144 or 88), not of the first guard pointer (112 or
// 72), so the five guard fields appear together or not at all.
constexpr limits_t limits64 = {88, 96, 104, 144, 160, 168, 176, 184};
constexpr limits_t limits32 = {60, 64, 68, 88, 104, 108, 112, 116};

// Zeroing v first makes a 2-byte or 4-byte field come out zero-extended, given a little-endian
// host. There is no bounds check: the caller must keep off + width inside raw and width within 8.
uint64_t get(const uint8_t *raw, size_t off, size_t width)
{
  uint64_t v = 0;
  std::memcpy(&v, raw + off, width);
  return v;
}

// Reads every field whatever the structure's size says; print_load_config decides later which ones
// to show. The furthest bytes touched are 184 + 8 = 192 in the wide layout and 116 + 4 = 120 in
// the narrow one, so raw must hold at least that much.
load_config_t decode(const uint8_t *raw, bool wide)
{
  auto f = [&](field_place_t p) { return wide ? get(raw, p.off64, p.width64) : get(raw, p.off32, p.width32); };
  load_config_t c;
  c.size = uint32_t(f({0, 4, 0, 4}));
  c.time_date_stamp = uint32_t(f({4, 4, 4, 4}));
  c.major_version = uint16_t(f({8, 2, 8, 2}));
  c.minor_version = uint16_t(f({10, 2, 10, 2}));
  c.global_flags_clear = uint32_t(f({12, 4, 12, 4}));
  c.global_flags_set = uint32_t(f({16, 4, 16, 4}));
  c.critical_section_default_timeout = uint32_t(f({20, 4, 20, 4}));
  // The layouts part here: this field starts at 24 in both but takes 8 bytes or 4, which puts the
  // next one at 32 or 28.
  c.decommit_free_block_threshold = f({24, 8, 24, 4});
  c.decommit_total_free_threshold = f({32, 8, 28, 4});
  c.lock_prefix_table = f({40, 8, 32, 4});
  c.maximum_allocation_size = f({48, 8, 36, 4});
  c.virtual_memory_threshold = f({56, 8, 40, 4});
  // These two fields change places between the layouts: the mask comes before the heap flags in
  // the wide one (64, 72) and after them in the narrow one (48, 44).
  c.process_affinity_mask = f({64, 8, 48, 4});
  c.process_heap_flags = uint32_t(f({72, 4, 44, 4}));
  c.csd_version = uint16_t(f({76, 2, 52, 2}));
  c.reserved1 = uint16_t(f({78, 2, 54, 2}));
  c.edit_list = f({80, 8, 56, 4});
  c.security_cookie = f({88, 8, 60, 4});
  c.se_handler_table = f({96, 8, 64, 4});
  c.se_handler_count = f({104, 8, 68, 4});
  c.guard_cf_check_function_pointer = f({112, 8, 72, 4});
  c.guard_cf_dispatch_function_pointer = f({120, 8, 76, 4});
  c.guard_cf_function_table = f({128, 8, 80, 4});
  c.guard_cf_function_count = f({136, 8, 84, 4});
  c.guard_flags = uint32_t(f({144, 4, 88, 4}));
  // The 12 bytes between guard_flags and this field, from 148 or 92, are not decoded, hence the
  // jump to 160 or 104.
  c.guard_address_taken_iat_entry_table = f({160, 8, 104, 4});
  c.guard_address_taken_iat_entry_count = f({168, 8, 108, 4});
  c.guard_long_jump_target_table = f({176, 8, 112, 4});
  c.guard_long_jump_target_count = f({184, 8, 116, 4});
  return c;
}

struct flag_text_t {
  uint32_t flag;
  const char *text;
};
// Rows are tested one by one and printed in this order, so several can apply at once. A bit
// without a row shows only in the hexadecimal GuardFlags value.
const flag_text_t guard_flag_texts[] = {
    {0x100, "Control flow integrity checks."},
    {0x200, "Control flow and write integrity checks."},
    {0x400, "Control flow metadata valid."},
    {0x800, "Security cookie not used."},
    {0x1000, "Module supports read only delay load IAT."},
    {0x2000, "Delayload import table in its own .didat section"},
    {0x4000, "Module contains suppressed export information."},
    {0x8000, "Module enables suppression of exports"},
    {0x10000, "Module contains longjmp target information"},
    {0x20000, "Module contains return flow instrumentation and metadata"},
    {0x400000, "Module contains EH continuation target information"},
    {0x800000, "Module was built with xfg"},
};

// Fields up to EditList are printed unconditionally; the later ones depend on c.size, the size
// stored in the structure, and not on the directory's size. lim must belong to the layout that c
// was decoded from.
void print_load_config(const load_config_t &c, const limits_t &lim)
{
  if ( c.size != 0 )
    print_stdout("Size:                           %04X\n", c.size);
  else
    print_stdout("Characteristics:                %04X\n", c.size);
  char when[40];
  format_ctime(when, sizeof(when), int32_t(c.time_date_stamp));
  print_stdout("TimeDateStamp:                  %08X %s", c.time_date_stamp, when);
  print_stdout("Version:                        %d.%d\n", c.major_version, c.minor_version);
  print_stdout("GlobalFlagsClear:               %08X\n", c.global_flags_clear);
  print_stdout("GlobalFlagsSet:                 %08X\n", c.global_flags_set);
  print_stdout("CriticalSectionDefaultTimeout:  %08X\n", c.critical_section_default_timeout);
  print_stdout("DeCommitFreeBlockThreshold:     %08llX\n", (unsigned long long)c.decommit_free_block_threshold);
  print_stdout("DeCommitTotalFreeThreshold:     %08llX\n", (unsigned long long)c.decommit_total_free_threshold);
  print_stdout("LockPrefixTable VA:             %08llX\n", (unsigned long long)c.lock_prefix_table);
  print_stdout("MaximumAllocationSize:          %08llX\n", (unsigned long long)c.maximum_allocation_size);
  print_stdout("VirtualMemoryThreshold:         %08llX\n", (unsigned long long)c.virtual_memory_threshold);
  print_stdout("ProcessAffinityMask:            %08llX\n", (unsigned long long)c.process_affinity_mask);
  print_stdout("ProcessHeapFlags:               %08X\n", c.process_heap_flags);
  print_stdout("CSDVersion:                     %d\n", c.csd_version);
  print_stdout("Reserved1:                      %04X\n", c.reserved1);
  print_stdout("EditList:                       %08llX\n", (unsigned long long)c.edit_list);
  // A field counts as present when the size reaches past its first byte. A 32-bit structure of
  // size 72 shows the cookie (over 60), the handler table (over 64) and the count (over 68), but
  // no guard fields, as 72 is not over 88.
  if ( c.size > lim.security_cookie )
    print_stdout("SecurityCookie VA:              %08llX\n", (unsigned long long)c.security_cookie);
  if ( c.size > lim.se_handler_table )
    print_stdout("SEHandlerTable VA:              %08llX\n", (unsigned long long)c.se_handler_table);
  if ( c.size > lim.se_handler_count )
    print_stdout("SEHandlerCount:                 %lld\n", (long long)c.se_handler_count);
  if ( c.size > lim.guard )
  {
    print_stdout("GuardCFCheckFunctionPointer VA   : %08llX\n", (unsigned long long)c.guard_cf_check_function_pointer);
    print_stdout("GuardCFDispatchFunctionPointer VA: %08llX\n",
                 (unsigned long long)c.guard_cf_dispatch_function_pointer);
    print_stdout("GuardCFFunctionTable VA:           %08llX\n", (unsigned long long)c.guard_cf_function_table);
    print_stdout("GuardCFFunctionCount:              %lld\n", (long long)c.guard_cf_function_count);
    print_stdout("GuardFlags:                        %04X\n", c.guard_flags);
    for ( const flag_text_t &g : guard_flag_texts )
      if ( c.guard_flags & g.flag )
        print_stdout("                                  %s\n", g.text);
    // The top four bits hold a number from 0 to 15, not flags. With 0x10000500 the loop prints the
    // texts for 0x100 and 0x400, and the shift by 28 then gives 1 additional byte.
    if ( c.guard_flags & 0xF0000000u )
      print_stdout("                                  %d aditional bytes per function table entry.\n",
                   c.guard_flags >> 28);
  }
  if ( c.size > lim.iat_table )
    print_stdout("GuardAddressTakenIatEntryTable VA:  %08llX\n",
                 (unsigned long long)c.guard_address_taken_iat_entry_table);
  if ( c.size > lim.iat_count )
    print_stdout("GuardAddressTakenIatEntryCount:    %lld\n", (long long)c.guard_address_taken_iat_entry_count);
  if ( c.size > lim.long_jump_table )
    print_stdout("GuardLongJumpTargetTable VA:        %08llX\n", (unsigned long long)c.guard_long_jump_target_table);
  if ( c.size > lim.long_jump_count )
    print_stdout("GuardLongJumpTargetCount:           %lld\n", (long long)c.guard_long_jump_target_count);
}

} // namespace

void dump_load_config(pe_loader_t &ld)
{
  const pe_data_dir_t dir = ld.nt_headers.dirs[pe_dir_load_config];
  if ( dir.rva == 0 || dir.size == 0 )
    return;
  print_stdout("\tLOAD CONFIGURATION\n\n");
  // This also seeks the input to the structure, so it must come before the read_exact calls below.
  // On failure it has already printed the error.
  if ( !ld.translate_rva(dir.rva) )
    return;
  const bool wide = ld.is_pe64();
  // Sized for the larger of the two reads; after a 32-bit read the bytes from 188 on stay zero.
  uint8_t raw[312] = {};
  if ( wide )
  {
    // The minimum is where the security cookie ends: 88 + 8 = 96 here, 60 + 4 = 64 in the 32-bit
    // branch. A bad size only warns, and the read length stays fixed either way.
    if ( dir.size < 96 )
      print_stdout("Warning: structure size is bad (%d, expected at least %d).\n", dir.size, 96);
    read_exact(*ld.input, raw, 312);
  }
  else
  {
    if ( dir.size < 64 )
      print_stdout("Warning: structure size is bad (%d, expected at least %d).\n", dir.size, 64);
    if ( dir.size > 188 )
      print_stdout("Warning: structure size is larger than expected. Extra bytes will be ignored.\n");
    read_exact(*ld.input, raw, 188);
  }
  print_load_config(decode(raw, wide), wide ? limits64 : limits32);
  print_stdout("\n");
}
