// The option switches main sets before the first file; the dumps and queries read them, the
// readers never do.
#pragma once
#include "support/support.hpp"

extern bool opt_query_64bit, opt_brief, opt_no_header, opt_daemon, opt_decompilable_strict, opt_debug_info;
extern int opt_debug_kind, opt_debug_variant;
extern bool opt_pdb_all_attributes;
extern int opt_no_fixups, opt_no_symbols, opt_force_pe, opt_force_omf, opt_force_coff, opt_force_prc, opt_force_epoc,
    opt_force_mz, opt_make_ulx, opt_extract;
extern table_id_ranges_t table_id_ranges;
extern str_t decompilable_details;
