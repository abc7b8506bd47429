// Kernel caches: the kernel-collection kind and the prelinked KEXTs.
#include "macho_file.hpp"

void kernel_collection_kind(macho_file_t &m)
{
  m.kc_kind_known = true;
}

void find_prelinked_kexts(macho_file_t &m)
{
  m.kexts_found = true;
}

linput_t *macho_file_t::macho_open_kext_reader(uint64_t)
{
  if ( slice_offset == ~0ULL )
    interr(20005);
  return nullptr;
}
