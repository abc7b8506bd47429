// Name tables of PE and TE headers.
#include "pe_names.hpp"
#include "support/messages.hpp"
#include "support/name_table.hpp"

namespace {

// The names carry their own line break, so a caller adds none. Codes without a row, such as 4 or
// 13, give "Unknown\n".
constexpr value_name_t subsystem_names[] = {
    {1, "Native\n"},
    {2, "Windows GUI\n"},
    {3, "Windows Character\n"},
    {5, "OS/2 Character\n"},
    {7, "Posix Character\n"},
    {9, "Runs on Windows CE\n"},
    {10, "EFI application\n"},
    {11, "EFI driver that provides boot services\n"},
    {12, "EFI driver that provides runtime services\n"},
    {14, "XBOX\n"},
    {16, "Boot application\n"},
};
// A row added out of numeric order stops the build here.
static_assert(table_sorted_by_value(subsystem_names));

// Each text starts with a space so that the words of several set bits can follow one another on a
// line. Bit 0x10 has no row.
constexpr value_name_t dll_flag_words[] = {
    {0x1, " Per-Process Library Initialization."},
    {0x2, " Per-Process Library Termination."},
    {0x4, " Per-Thread Library Initialization."},
    {0x8, " Per-Thread Library Termination."},
    {0x20, " Can handle high entropy."},
    {0x40, " Dynamic base."},
    {0x80, " Integrity checks enforced."},
    {0x100, " NX compatible."},
    {0x200, " Should not be isolated."},
    {0x400, " No SEH."},
    {0x800, " Do not bind image."},
    {0x1000, " AppContainer."},
    {0x2000, " WDM Driver."},
    {0x4000, " Control Flow Guard."},
    {0x8000, " Terminal Server aware."},
};

// The position is the directory's index, so rows must not be moved or dropped: index 1 is the
// import directory, index 5 the relocation table.
const char *const directory_names[16] = {
    "Export Directory",
    "Import Directory",
    "Resource Directory",
    "Exception Directory",
    "Security Directory",
    "Relocation Table",
    "Debug Directory",
    "Description String",
    "Machine Value",
    "TLS Directory",
    "Load Configuration Directory",
    "Bound Import Table",
    "Import Address Table",
    "Delay Import Descriptor",
    "COM+ Runtime Header",
    "Reserved",
};

} // namespace

const char *pe_subsystem_name(uint16_t subsystem) { return find_value_name(subsystem_names, subsystem, "Unknown\n"); }

void print_dll_characteristics(uint16_t flags) { print_flag_names(dll_flag_words, flags); }

// An index of 16 or more gives an empty string, never a null pointer or a read past the table.
const char *pe_directory_name(unsigned index) { return index < 16 ? directory_names[index] : ""; }
