// The "COFF/XCOFF" record: probe, brief, dump and the two queries.
#include "driver/handler.hpp"
#include "coff_dump.hpp"
#include "ulx.hpp"
#include "coff_machines.hpp"
#include "driver/option_switches.hpp"

namespace {

// Declared ahead of their bodies because the handler record below needs their addresses.
bool coff_probe(const input_file_t &f);
platform_mask_t coff_is_decompilable(const input_file_t &f, platform_mask_t wanted);
bool coff_needs_64bit(const input_file_t &f);

} // namespace

// A namespace-scope const has internal linkage by default, so this extern declaration is what lets
// other files refer to the record.
extern const format_handler_t coff_handler;
const format_handler_t coff_handler = {
    "COFF/XCOFF", coff_probe, coff_brief, coff_dump, coff_is_decompilable, coff_needs_64bit, nullptr, nullptr,
};

// The ULX collector replaces weak stand-ins elsewhere in the library; the linker only takes
// its file when something refers to a name that file alone defines.
extern const int ulx_collector_linked;
extern const int *const ulx_collector_anchor;
const int *const ulx_collector_anchor = &ulx_collector_linked;

namespace {

bool coff_reader_probe(coff_reader_t *r, const input_file_t &f)
{
  // A short import is accepted first, without a call to the header classifier.
  if ( probe_short_import(r, 0, nullptr) != nullptr )
    return true;
  return classify_coff_header(r, f.base, nullptr) >= 0;
}

bool coff_probe(const input_file_t &f)
{
  coff_reader_t r(f.li, opt_force_coff);
  return coff_reader_probe(&r, f);
}

platform_mask_t coff_reader_is_decompilable(coff_reader_t *r, const input_file_t &f, platform_mask_t wanted)
{
  // Classification comes first because the magic and mode used below are read from the reader
  // afterwards.
  if ( classify_coff_header(r, f.base, nullptr) < 0 )
    return 0;
  platform_mask_t bit = coff_object_platforms(r->header.magic, r->mode) & wanted;
  if ( bit == 0 )
    return 0;
  const coff_file_header &h = r->header;
  if ( h.nsects == 0 )
    return 0;
  // The loop reads headers one after another from the stream, so the position must be set to the
  // table start once beforehand.
  linput_seek(r->li, int64_t(f.base + coff_any_section_table_offset(h)), SEEK_SET);
  uint64_t sum = 0;
  for ( uint32_t i = 0; i < h.nsects; i++ )
  {
    coff_section s;
    coff_read_section_header(r->li, h, &s, r->swapped);
    if ( (s.flags & 0x20) == 0 && (s.flags & 0x20000000) == 0 )
      continue;
    // One counted section larger than the file rejects the whole object, not just that section.
    if ( s.size > f.size )
      return 0;
    sum += s.size;
  }
  // Sizes of 8 and 7 add up to 15 and give no platform; one byte more gives the matching bits.
  return sum > 15 ? bit : 0;
}

platform_mask_t coff_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  coff_reader_t r(f.li, 0);
  return coff_reader_is_decompilable(&r, f, wanted);
}

bool coff_reader_needs_64bit(coff_reader_t *r, const input_file_t &f)
{
  if ( classify_coff_header(r, f.base, nullptr) < 0 )
    return false;
  // Tests the object width flag, which is kept apart from the image one.
  return coff_machine_has(r->header.magic, coff_machine_wide_object);
}

bool coff_needs_64bit(const input_file_t &f)
{
  coff_reader_t r(f.li, 0);
  return coff_reader_needs_64bit(&r, f);
}

} // namespace
