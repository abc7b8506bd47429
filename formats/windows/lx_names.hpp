// The LX/LE header and the name tables of the LX dump.
#pragma once
#include <cstdint>

constexpr unsigned lx_header_size = 196;

// The linear-executable header; offsets count from the header unless named file offsets.
struct lx_header_t {
  uint16_t magic;
  uint8_t byte_order, word_order;
  uint32_t format_level;
  uint16_t cpu_type, os_type;
  uint32_t module_version, module_flags, page_count;
  uint32_t eip_object, eip, esp_object, esp;
  uint32_t page_size, page_shift; // page_shift: bytes on the last page for LE
  uint32_t fixup_size, fixup_checksum, loader_size, loader_checksum;
  uint32_t object_table, object_count, object_page_table, iterated_pages;
  uint32_t resource_table, resource_count, resident_names, entry_table;
  uint32_t directives, directive_count, fixup_page_table, fixup_records;
  uint32_t imported_modules, imported_module_count, imported_procedures, page_checksums;
  uint32_t data_pages, preload_pages, nonresident_names, nonresident_length, nonresident_checksum;
  uint32_t auto_data_object, debug_info, debug_length, instance_preload, instance_demand, heap_size;
  uint32_t vxd_resource, vxd_resource_size;
  uint16_t vxd_device_id, vxd_ddk_version;
};

// Fills h from the 196 raw header bytes.
void lx_parse_header(const uint8_t *raw, lx_header_t *h);
// True for the module flags and DDK versions of a Windows virtual device driver.
bool lx_is_vxd(const lx_header_t &h);

// nullptr for a code without a name.
const char *lx_cpu_name(uint32_t cpu);
const char *lx_os_name(uint32_t os);
const char *lx_page_flags_name(uint32_t flags); // LX page entries
const char *lx_source_type_name(uint32_t type); // fixup source types
const char *lx_target_type_name(uint32_t type); // fixup target types (0 to 3)
bool lx_tables_sorted();
