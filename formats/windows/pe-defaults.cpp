// Defaults for the PE sub-table printers: they print nothing until the real printers are linked.
// A normal definition in another source file of the program replaces each of them. This file's
// name makes it the library member just before pe.cpp: the linker meets it only after it has
// seen every member that could hold a real printer (see pe_parts.hpp).
#include "pe_parts.hpp"

#define ZUP_WEAK __attribute__((weak))

ZUP_WEAK void dump_cli_table(const input_file_t &, uint32_t, const uint8_t *, size_t, cli_print_fn *) {}
ZUP_WEAK bool print_cli_metadata(uint32_t, const uint8_t *, size_t, cli_print_fn *, cli_method_body_fn *) { return true; }
ZUP_WEAK uint32_t print_method_body(uint32_t, uint32_t) { return 0; }
