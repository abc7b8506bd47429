// The registry: every format record in probing order, and the walk over it.
#include "handler.hpp"
#include "driver/option_switches.hpp"
#include <cstring>

// Decides which format record handles an input. find_handler looks at the forcing switches first
// and otherwise has probe_registry walk the list, where the first probe that accepts the input
// wins, so the order of the records is part of the behaviour. Walks and name lookups both go
// through active_registry and stop at its nullptr, so an installed list also governs which records
// can be forced.
extern const format_handler_t ne_handler, lx_handler, dbg_handler, pe_handler, mz_handler, omf_handler, pef_handler,
    nlm_handler, os9_handler, n64_handler, psx_exe_handler, psx_bios_handler, psx_lib_handler, psx_obj_handler,
    aof_handler, aif_handler, epoc_handler, ar_handler, amiga_handler, elf_handler, hpsom_handler, geos_handler,
    aout_handler, omf166_handler, omf51_handler, macho_handler, dyld_cache_handler, xbe_handler, jpg_handler,
    ciff_handler, tmobj_handler, mrw_handler, intel_omf_handler, tiff_handler, ole2_handler, mp3_handler, mpg_handler,
    riff_handler, cwlib_handler, xcp_handler, wmf_handler, dmp_handler, coff_handler, prc_handler, te_handler;

const format_handler_t *const handler_registry[] = {
    &ne_handler,      &lx_handler,      &dbg_handler,        &pe_handler,   &mz_handler,      &omf_handler,
    &pef_handler,     &nlm_handler,     &os9_handler,        &n64_handler,  &psx_exe_handler, &psx_bios_handler,
    &psx_lib_handler, &psx_obj_handler, &aof_handler,        &aif_handler,  &epoc_handler,    &ar_handler,
    &amiga_handler,   &elf_handler,     &hpsom_handler,      &geos_handler, &aout_handler,    &omf166_handler,
    &omf51_handler,   &macho_handler,   &dyld_cache_handler, &xbe_handler,  &jpg_handler,     &ciff_handler,
    &tmobj_handler,   &mrw_handler,     &intel_omf_handler,  &tiff_handler, &ole2_handler,    &mp3_handler,
    &mpg_handler,     &riff_handler,    &cwlib_handler,      &xcp_handler,  &wmf_handler,     &dmp_handler,
    &coff_handler,    &prc_handler,     &te_handler,         nullptr,
};

const format_handler_t *const *active_registry = handler_registry;

bool dummy_probe(const input_file_t &) { return false; }

void dummy_dump(const input_file_t &) {}

void brief_unsupported(const input_file_t &) { interr(587); }

const format_handler_t dummy_handler = {
    "DUMMY", dummy_probe, brief_unsupported, dummy_dump, nullptr, nullptr, nullptr, nullptr,
};

const format_handler_t *find_record_by_name(const char *name)
{
  for ( const format_handler_t *const *p = active_registry; *p != nullptr; p++ )
    if ( strcmp((*p)->name, name) == 0 )
      return *p;
  return nullptr;
}

const format_handler_t *probe_registry(const input_file_t &f)
{
  // Every probe starts where the walk started: the stream is put back there after each one,
  // also when a probe throws (the start is asked for once).
  struct restore_t {
    linput_t *li;
    int64_t pos;
    ~restore_t()
    {
      // A negative position means the stream could not tell where it was, so there is nowhere to
      // go back to.
      if ( pos >= 0 )
        linput_seek(li, pos, SEEK_SET);
    }
  };
  const int64_t start = linput_tell(f.li);
  for ( const format_handler_t *const *p = active_registry; *p != nullptr; p++ )
  {
    // Declared inside the loop body so that its destructor runs before the next probe starts, and
    // also on the return of a match.
    restore_t back{f.li, start};
    if ( (*p)->probe(f) )
      return *p;
  }
  return nullptr;
}

namespace {
// A forcing option names its record; the first one set wins, in this order.
const struct {
  // The table holds the switch's address, not its value, so each call of find_handler sees what
  // the command line has set by then.
  const int *option;
  const char *name;
} forced_records[] = {
    {&opt_force_pe, "PE"},     {&opt_force_omf, "OMF"},   {&opt_force_coff, "COFF/XCOFF"},
    {&opt_force_prc, "PILOT"}, {&opt_force_epoc, "EPOC"}, {&opt_force_mz, "MZ"},
};
} // namespace

const format_handler_t *find_handler(const input_file_t &f)
{
  // A forced record is returned without running its probe. With both -ip and -m the answer is
  // "PE", which stands first; the result is nullptr if the active list has no record of that name.
  for ( const auto &fr : forced_records )
    if ( *fr.option != 0 )
      return find_record_by_name(fr.name);
  input_pos_saver_t keep(f, 0);
  return probe_registry(f);
}
