// The printers the PE dump hands its sub-tables to, each defined in the source file of its own
// part of the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include "pe_image.hpp"
#include "formats/dotnet/cli_services.hpp"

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


// .NET metadata (dump_cli_table, print_cli_metadata, print_method_body): ../dotnet/cli_services.hpp.
