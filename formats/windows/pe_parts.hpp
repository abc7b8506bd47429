// The printers the PE dump hands its sub-tables to. Each has a weak default that prints nothing
// (pe-defaults.cpp); a real printer, defined normally anywhere in the program, replaces it at
// link time. The defaults file is named to sort just before pe.cpp in the static library, so
// the linker looks for a real printer in every other member before it settles on a default.
#pragma once
#include <cstddef>
#include <cstdint>
#include "pe_image.hpp"

// The printf-style output function and the IL method-body callback of the .NET printers.
typedef int cli_print_fn(const char *fmt, ...);
typedef uint32_t cli_method_body_fn(uint32_t method_token, uint32_t rva);

// Export, import, delayed-import and bound-import tables, read through the loader's translate_rva.
void dump_exports(pe_loader_t &ld);
void dump_imports(pe_loader_t &ld);
void dump_delayed_imports(pe_loader_t &ld);
void dump_bound_imports(pe_loader_t &ld);
// Thread-local storage (tests its own directory), load configuration, resources, base relocations.
void dump_tls(pe_loader_t &ld);
void dump_load_config(pe_loader_t &ld);
void dump_resources(pe_loader_t &ld);
void dump_fixups(pe_loader_t &ld);

// The debug directory at offset (counted from the input's base; 0: none) of size bytes.
void dump_debug_directory(pe_image_t *image, const input_file_t *input, int offset, size_t size);

// .NET metadata: one table of the -T list, the declaration listing, and the IL header printer.
void dump_cli_table(const input_file_t &input, uint32_t table_id, const uint8_t *blob, size_t size, cli_print_fn *print);
bool print_cli_metadata(uint32_t entry_point_token, const uint8_t *blob, size_t size, cli_print_fn *print,
                        cli_method_body_fn *method_body);
uint32_t print_method_body(uint32_t method_token, uint32_t rva);
