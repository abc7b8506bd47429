// Name tables of PE and TE headers, shared by every printer of the family.
#pragma once
#include <cstdint>

// (The machine's name, pe_machine_name, is in formats/coff/coff_machines.hpp.)
// The subsystem's name with its line break ("Unknown\n" for codes the table does not know).
const char *pe_subsystem_name(uint16_t subsystem);
// Prints the " ..." words of the DLL characteristics, one per set bit.
void print_dll_characteristics(uint16_t flags);
// The data directory's name by index (0 to 15).
const char *pe_directory_name(unsigned index);
