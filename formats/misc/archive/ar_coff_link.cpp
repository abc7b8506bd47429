// The -t walk's link to the COFF reader: an old-style COFF import member is read through a
// COFF reader over the member's own stream.
#include "ar_coff_link.hpp"
#include "driver/handler.hpp"
#include "formats/coff/coff_dump.hpp"
#include "formats/coff/ulx.hpp"
#include "driver/option_switches.hpp"

void ar_parse_coff_import(linput_t *li, const uint8_t *bytes, size_t size)
{
  coff_reader_t r(li, opt_force_coff);
  r.anomaly_cb = print_coff_anomaly;
  parse_import_member(&r, bytes, size);
}
