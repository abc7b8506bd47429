// The entry points of the .NET metadata printers that the PE and COFF dumps call.
#pragma once
#include <cstddef>
#include <cstdint>

struct input_file_t;

// The printf-style output function and the IL method-body callback of the .NET printers. The
// callback answers the method's local-variable signature token (0: none).
typedef int cli_print_fn(const char *fmt, ...);
typedef uint32_t cli_method_body_fn(uint32_t method_token, uint32_t rva);

// Prints every row of one metadata table (-T), or "Could not iterate table ..." when the table
// cannot be walked.
void dump_cli_table(const input_file_t &input, uint32_t table_id, const uint8_t *blob, size_t size,
                    cli_print_fn *print);
// The declaration listing of the metadata (-C). entry_point_token is 0xFFFFFFFF when the caller
// has none. Answers true.
bool print_cli_metadata(uint32_t entry_point_token, const uint8_t *blob, size_t size, cli_print_fn *print,
                        cli_method_body_fn *method_body);
// The IL method-header printer of PE images: reads through the global pe_loader.
uint32_t print_method_body(uint32_t method_token, uint32_t rva);
