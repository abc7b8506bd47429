// Name tables of the NE dump.
#include "ne_names.hpp"
#include "support/name_table.hpp"

namespace {

// Maps the numeric codes of the NE header, resource table and relocation items to display text;
// each lookup function passes one table to find_value_name and returns its result.
const value_name_t target_os_names[] = {
    {0, "Unknown"}, {1, "OS/2"}, {2, "Windows"}, {3, "DOS 4.x"}, {4, "Windows 386"}, {5, "Borland OS Services"},
};

// Keys keep the top bit that marks a predefined type, so callers pass the type word unchanged.
// Entries must stay in ascending order.
const value_name_t resource_type_names[] = {
    {0x8001, "Cursor"},         {0x8002, "Bitmap"},           {0x8003, "Icon"},
    {0x8004, "Menu"},           {0x8005, "Dialog box"},       {0x8006, "String table"},
    {0x8007, "Font directory"}, {0x8008, "Font component"},   {0x8009, "Accelerator table"},
    {0x800A, "Resource data"},  {0x800C, "Cursor directory"}, {0x800E, "Icon directory"},
    {0x800F, "Name Table"},     {0x8010, "Version info"},
};

// The texts are padded to equal width to keep the relocation columns aligned.
const value_name_t source_type_names[] = {
    {0, " BYTE   "}, {2, " SEG 16 "}, {3, " PTR 16 "}, {5, " OFF 16 "}, {11, " PTR 32 "}, {13, " OFF 32 "},
};

const value_name_t os_fixup_names[] = {
    {1, "FIARQQ (DS override)"}, {2, "FISRQQ (SS override)"}, {3, "FICRQQ (CS override)"},
    {4, "FIERQQ (ES override)"}, {5, "FIDRQQ (DR symbol)  "}, {6, "FIWRQQ (WR symbol)  "},
};

} // namespace

const char *ne_target_os_name(uint32_t os) { return find_value_name(target_os_names, os); }
const char *ne_resource_type_name(uint32_t type) { return find_value_name(resource_type_names, type); }
const char *ne_source_type_name(uint32_t type) { return find_value_name(source_type_names, type); }
const char *ne_os_fixup_name(uint32_t kind) { return find_value_name(os_fixup_names, kind); }

// True only if each of the four tables is in order by value. A table added here needs its own
// term.
bool ne_tables_sorted()
{
  return table_sorted_by_value(target_os_names) && table_sorted_by_value(resource_type_names) &&
         table_sorted_by_value(source_type_names) && table_sorted_by_value(os_fixup_names);
}
