// Defaults for the PE sub-table printers: they print nothing until the real printers are linked.
// A normal definition in another source file of the program replaces each of them. This file's
// name makes it the library member just before pe.cpp: the linker meets it only after it has
// seen every member that could hold a real printer (see pe_parts.hpp).
#include "pe_parts.hpp"

#define ZUP_WEAK __attribute__((weak))

ZUP_WEAK void dump_exports(pe_loader_t &) {}
ZUP_WEAK void dump_imports(pe_loader_t &) {}
ZUP_WEAK void dump_delayed_imports(pe_loader_t &) {}
ZUP_WEAK void dump_bound_imports(pe_loader_t &) {}
ZUP_WEAK void dump_tls(pe_loader_t &) {}
ZUP_WEAK void dump_load_config(pe_loader_t &) {}
ZUP_WEAK void dump_resources(pe_loader_t &) {}
ZUP_WEAK void dump_fixups(pe_loader_t &) {}
ZUP_WEAK void dump_debug_directory(pe_image_t *, const input_file_t *, int, size_t) {}
