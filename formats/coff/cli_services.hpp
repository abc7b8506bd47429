// The .NET metadata printers the COFF dump calls for a ".cormeta" section.
#pragma once
#include <cstddef>
#include <cstdint>

struct input_file_t;

typedef int (*cli_print_fn)(const char *fmt, ...);
typedef uint32_t (*cli_method_body_fn)(uint32_t token, uint32_t rva);

void dump_cli_table(const input_file_t &f, int table_id, const uint8_t *data, size_t size, cli_print_fn print);
bool print_cli_metadata(int32_t entry_token, const uint8_t *data, size_t size, cli_print_fn print,
                        cli_method_body_fn method_body);
