// Name tables of PE and TE headers.
#include "pe_names.hpp"
#include "../../support/messages.hpp"
#include "../../support/name_table.hpp"

namespace {

constexpr value_name_t machine_names[] = {
  {0x14C, "80386"}, {0x14D, "80486"}, {0x14E, "80586"}, {0x162, "MIPS R3000"},
  {0x163, "MIPS R6000"}, {0x166, "MIPS R4000"}, {0x168, "MIPS R10000"}, {0x169, "MIPS WCEv2"},
  {0x184, "ALPHA"}, {0x1A2, "SH3"}, {0x1A3, "SH3DSP"}, {0x1A4, "SH3E"}, {0x1A6, "SH4"},
  {0x1A8, "SH5"}, {0x1C0, "ARM"}, {0x1C2, "ARMI"}, {0x1C4, "ARMv7"}, {0x1D3, "AM33"},
  {0x1F0, "PPC"}, {0x1F1, "PPC FP"}, {0x1F2, "PPC BE"}, {0x200, "IA64"}, {0x266, "MIPS16"},
  {0x268, "M68K"}, {0x284, "ALPHA 64"}, {0x366, "MIPS FPU"}, {0x466, "MIPS16 FPU"},
  {0x520, "TRICORE"}, {0xA00, "ARM EPOC"}, {0xCEF, "CEF"}, {0xEBC, "EFI Bytecode"},
  {0x5032, "RISC-V 32-bit"}, {0x5064, "RISC-V 64-bit"}, {0x5128, "RISC-V 128-bit"},
  {0x6232, "LoongArch 32-bit"}, {0x6264, "LoongArch 64-bit"}, {0x8664, "AMD64"},
  {0x9041, "M32R"}, {0xAA64, "ARM64"}, {0xC0EE, "CEE"},
};
static_assert(table_sorted_by_value(machine_names));

constexpr value_name_t subsystem_names[] = {
  {1, "Native\n"}, {2, "Windows GUI\n"}, {3, "Windows Character\n"}, {5, "OS/2 Character\n"},
  {7, "Posix Character\n"}, {9, "Runs on Windows CE\n"}, {10, "EFI application\n"},
  {11, "EFI driver that provides boot services\n"}, {12, "EFI driver that provides runtime services\n"},
  {14, "XBOX\n"}, {16, "Boot application\n"},
};
static_assert(table_sorted_by_value(subsystem_names));

constexpr value_name_t dll_flag_words[] = {
  {0x1, " Per-Process Library Initialization."}, {0x2, " Per-Process Library Termination."},
  {0x4, " Per-Thread Library Initialization."}, {0x8, " Per-Thread Library Termination."},
  {0x20, " Can handle high entropy."}, {0x40, " Dynamic base."}, {0x80, " Integrity checks enforced."},
  {0x100, " NX compatible."}, {0x200, " Should not be isolated."}, {0x400, " No SEH."},
  {0x800, " Do not bind image."}, {0x1000, " AppContainer."}, {0x2000, " WDM Driver."},
  {0x4000, " Control Flow Guard."}, {0x8000, " Terminal Server aware."},
};

const char *const directory_names[16] = {
  "Export Directory", "Import Directory", "Resource Directory", "Exception Directory",
  "Security Directory", "Relocation Table", "Debug Directory", "Description String",
  "Machine Value", "TLS Directory", "Load Configuration Directory", "Bound Import Table",
  "Import Address Table", "Delay Import Descriptor", "COM+ Runtime Header", "Reserved",
};

}  // namespace

const char *pe_machine_name(uint16_t machine) { return find_value_name(machine_names, machine); }

const char *pe_subsystem_name(uint16_t subsystem)
{
  return find_value_name(subsystem_names, subsystem, "Unknown\n");
}

void print_dll_characteristics(uint16_t flags)
{
  print_flag_names(dll_flag_words, flags);
}

const char *pe_directory_name(unsigned index) { return index < 16 ? directory_names[index] : ""; }
