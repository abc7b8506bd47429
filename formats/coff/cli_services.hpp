// The .NET metadata printers the COFF dump calls for a ".cormeta" section.
#pragma once
#include "formats/dotnet/cli_services.hpp"

// A ".cormeta" section has no image to read method bodies from: the listing names each
// method's RVA instead (print_clr_method_rva).
uint32_t print_clr_method_rva(uint32_t token, uint32_t rva);
struct coff_cli_method_body_t final : cli_method_body_t {
  uint32_t print(uint32_t method_token, uint32_t rva) override { return print_clr_method_rva(method_token, rva); }
};
