// The entry points of the .NET metadata printers that the PE and COFF dumps call.
#pragma once
#include <cstddef>
#include <cstdint>

struct input_file_t;
struct pe_loader_t;

// The printf-style output function of the .NET printers.
typedef int cli_print_fn(const char *fmt, ...);

// What the declaration listing calls for every method that has a body; the caller that holds
// the image decides how to read it. Answers the method's local-variable signature token (0: none).
struct cli_method_body_t {
  virtual uint32_t print(uint32_t method_token, uint32_t rva) = 0;

protected:
  ~cli_method_body_t() = default;
};

// Prints every row of one metadata table (-T), or "Could not iterate table ..." when the table
// cannot be walked.
void dump_cli_table(const input_file_t &input, uint32_t table_id, const uint8_t *blob, size_t size,
                    cli_print_fn *print);
// The declaration listing of the metadata (-C). entry_point_token is 0xFFFFFFFF when the caller
// has none. Answers true.
bool print_cli_metadata(uint32_t entry_point_token, const uint8_t *blob, size_t size, cli_print_fn *print,
                        cli_method_body_t *method_body);

// The IL method-header printer of PE images: reads through the loader of the image being dumped.
uint32_t print_method_body(pe_loader_t &loader, uint32_t method_token, uint32_t rva);
struct cli_pe_method_body_t final : cli_method_body_t {
  pe_loader_t &loader;
  explicit cli_pe_method_body_t(pe_loader_t &ld) : loader(ld) {}
  uint32_t print(uint32_t method_token, uint32_t rva) override { return print_method_body(loader, method_token, rva); }
};
