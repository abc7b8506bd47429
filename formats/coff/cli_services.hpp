// The .NET metadata printers the COFF dump calls for a ".cormeta" section.
#pragma once
#include "../dotnet/cli_services.hpp"
