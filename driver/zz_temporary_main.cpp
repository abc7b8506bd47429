// Stand-in for the command-line driver until it lands: the shared records, the registry
// walk and the option switches, so that the program and the tests link.
#include "handler.hpp"

bool opt_query_64bit, opt_brief, opt_no_header, opt_daemon, opt_decompilable_strict, opt_debug_info;
int opt_debug_kind, opt_debug_variant;
bool opt_pdb_all_attributes;
int opt_no_fixups, opt_no_symbols, opt_force_pe, opt_force_omf, opt_force_coff, opt_force_prc,
    opt_force_epoc, opt_force_mz, opt_make_ulx, opt_extract;
table_id_ranges_t table_id_ranges;
str_t decompilable_details;

bool dummy_probe(const input_file_t &) { return false; }
void dummy_dump(const input_file_t &) {}
void brief_unsupported(const input_file_t &) { interr(587); }

extern const format_handler_t dummy_handler;
const format_handler_t dummy_handler = {
  "DUMMY", dummy_probe, brief_unsupported, dummy_dump, nullptr, nullptr, nullptr, nullptr,
};

const format_handler_t *probe_registry(const input_file_t &f)
{
  for ( const format_handler_t *const *h = handler_registry; *h != nullptr; h++ )
  {
    input_pos_saver_t saver(f);
    if ( (*h)->probe != nullptr && (*h)->probe(f) )
      return *h;
  }
  return nullptr;
}

const format_handler_t *find_handler(const input_file_t &f) { return probe_registry(f); }

int zup_main(int, char **)
{
  print_stdout("zup: driver not built yet\n");
  return 1;
}
