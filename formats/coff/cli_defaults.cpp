// Defaults for the .NET metadata printers until the metadata reader is linked in: weak
// definitions that display nothing, as for metadata that cannot be shown.
#include "cli_services.hpp"
#include "../../support/support.hpp"

__attribute__((weak)) void dump_cli_table(const input_file_t &, int table_id, const uint8_t *, size_t, cli_print_fn print)
{
  print("Could not iterate table %d. Is it present in the assembly?\n", table_id);
}

__attribute__((weak)) bool print_cli_metadata(int32_t, const uint8_t *, size_t, cli_print_fn, cli_method_body_fn)
{
  return false;
}
