// The LX/LE header fields and the name tables of the LX dump.
#include "lx_names.hpp"
#include "win16_io.hpp"
#include "support/name_table.hpp"

namespace {

// Entries in all five tables stand in ascending order of value, which lx_tables_sorted checks, so
// a new code goes in at its place and not at the end. Gaps are allowed: 5 to 0x1F name no CPU and
// give nullptr.
const value_name_t cpu_names[] = {
    {1, "Intel 286"},        {2, "Intel 386"},      {3, "Intel 486"},       {4, "Intel 586"},        {0x20, "i860"},
    {0x21, "intel \"N11\""}, {0x40, "MIPS Mark I"}, {0x41, "MIPS Mark II"}, {0x42, "MIPS Mark III"},
};

const value_name_t os_names[] = {
    {0, "Unknown"}, {1, "OS/2"}, {2, "MS Windows"}, {3, "DOS 4.x"}, {4, "Windows 386"},
};

// The leading space is part of each string that the lookup returns.
const value_name_t page_flags_names[] = {
    {0, " Legal"}, {1, " Iterated"}, {2, " Invalid"}, {3, " Zero Fill"}, {4, " Range"}, {5, " Iterated 2"},
};

// Codes 1 and 4 have no entry, so a caller must be ready for nullptr.
const value_name_t source_type_names[] = {
    {0, "Byte fixup (8-bits)"},
    {2, "16-bit Selector fixup (16-bits)"},
    {3, "16:16 Pointer fixup (32-bits)"},
    {5, "16-bit Offset fixup (16-bits)"},
    {6, "16:32 Pointer fixup (48-bits)"},
    {7, "32-bit Offset fixup (32-bits)"},
    {8, "32-bit Self-relative offset fixup (32-bits)"},
};

const value_name_t target_type_names[] = {
    {0, "Internal reference."},
    {1, "Imported reference by ordinal."},
    {2, "Imported reference by name."},
    {3, "Internal reference via entry table."},
};

} // namespace

const char *lx_cpu_name(uint32_t cpu) { return find_value_name(cpu_names, cpu); }
const char *lx_os_name(uint32_t os) { return find_value_name(os_names, os); }
const char *lx_page_flags_name(uint32_t flags) { return find_value_name(page_flags_names, flags); }
const char *lx_source_type_name(uint32_t type) { return find_value_name(source_type_names, type); }
const char *lx_target_type_name(uint32_t type) { return find_value_name(target_type_names, type); }

// A table added to this file is covered only once it joins this chain too.
bool lx_tables_sorted()
{
  return table_sorted_by_value(cpu_names) && table_sorted_by_value(os_names) &&
         table_sorted_by_value(page_flags_names) && table_sorted_by_value(source_type_names) &&
         table_sorted_by_value(target_type_names);
}

// The caller must supply 196 readable bytes; neither a length nor the magic is tested here.
void lx_parse_header(const uint8_t *p, lx_header_t *h)
{
  h->magic = load_le16(p);
  h->byte_order = p[2];
  h->word_order = p[3];
  h->format_level = load_le32(p + 4);
  h->cpu_type = load_le16(p + 8);
  h->os_type = load_le16(p + 10);
  // Position decides the offset: entry i is loaded from 12 + 4 * i, so page_shift at index 8 comes
  // from offset 44. Inserting or moving a pointer changes the source of the entries after it.
  uint32_t *const words[] = {
      &h->module_version,
      &h->module_flags,
      &h->page_count,
      &h->eip_object,
      &h->eip,
      &h->esp_object,
      &h->esp,
      &h->page_size,
      &h->page_shift,
      &h->fixup_size,
      &h->fixup_checksum,
      &h->loader_size,
      &h->loader_checksum,
      &h->object_table,
      &h->object_count,
      &h->object_page_table,
      &h->iterated_pages,
      &h->resource_table,
      &h->resource_count,
      &h->resident_names,
      &h->entry_table,
      &h->directives,
      &h->directive_count,
      &h->fixup_page_table,
      &h->fixup_records,
      &h->imported_modules,
      &h->imported_module_count,
      &h->imported_procedures,
      &h->page_checksums,
      &h->data_pages,
      &h->preload_pages,
      &h->nonresident_names,
      &h->nonresident_length,
      &h->nonresident_checksum,
      &h->auto_data_object,
      &h->debug_info,
      &h->debug_length,
      &h->instance_preload,
      &h->instance_demand,
      &h->heap_size,
  };
  // The u32 fields run without a gap from offset 12 to 171.
  for ( size_t i = 0; i < sizeof(words) / sizeof(words[0]); i++ )
    *words[i] = load_le32(p + 12 + 4 * i);
  // Bytes 172 to 183 are skipped, so these fields cannot join the loop above. The last load ends
  // at byte 195.
  h->vxd_resource = load_le32(p + 184);
  h->vxd_resource_size = load_le32(p + 188);
  h->vxd_device_id = load_le16(p + 192);
  h->vxd_ddk_version = load_le16(p + 194);
}

bool lx_is_vxd(const lx_header_t &h)
{
  // Any one of three tests is enough. The first needs all three bits of 0x38000; the second needs
  // 0x20000 set with 0x10000 clear, whatever 0x8000 holds. Flags of 0x28000 pass the second, while
  // 0x30000 fails both and leaves the decision to the DDK version, where 0x30A passes and 0x501
  // does not.
  return (h.module_flags & 0x38000) == 0x38000 || (h.module_flags & 0x30000) == 0x20000 ||
         (h.vxd_ddk_version >= 0x300 && h.vxd_ddk_version <= 0x500);
}
