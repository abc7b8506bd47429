// The PDB record: reached only through -d, never by probing. Program databases are read
// through the platform's own debugging library, which this build does not have.
#include "driver/handler.hpp"

void pdb_dump(const input_file_t &f);

void pdb_dump(const input_file_t &) { fatal_error("PDB files can be displayed only under MS Windows\n"); }

extern const format_handler_t pdb_handler;
const format_handler_t pdb_handler = {
    "PDB", dummy_probe, brief_unsupported, pdb_dump, nullptr, nullptr, nullptr, nullptr,
};
