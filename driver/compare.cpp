// -E: comparing two files while ignoring what a rebuild changes by itself.
#include <cstring>
#include "driver.hpp"
#include "services.hpp"

namespace {
struct bytes_owner_t {
  bytevec_t bytes;
  ~bytes_owner_t() { array_free(bytes); }
};
}

// The formats whose files have something to blank, asked in this order; each record's own
// decompilability query tells whether the input is one of its files.
static const struct {
  const char *record;
  bool (*normalise)(linput_t *li, bytevec_t &bytes);
} compare_normalisers[] = {
  { "PE", pe_normalise_for_compare },
  { "ELF", elf_normalise_for_compare },
  { "MachO", macho_normalise_for_compare },
};

bool normalise_for_compare(const input_file_t &f, bytevec_t &bytes)
{
  read_whole_file(f, bytes);
  // A file too damaged for its reader is a parse error, never an equal file.
  try {
    for (const auto &n : compare_normalisers) {
      const format_handler_t *h = find_record_by_name(n.record);
      if (h == nullptr || h->is_decompilable == nullptr)
        continue;
      if (h->is_decompilable(f, platform_every_bit) != 0)
        return n.normalise(f.li, bytes);
    }
  } catch (const loader_failure_t &) {
    return false;
  }
  return true;
}

int compare_inputs(const input_file_t &a, const input_file_t &b)
{
  if (uint32_t(a.size) != uint32_t(b.size))
    return 1;
  bytes_owner_t first, second;
  if (!normalise_for_compare(a, first.bytes))
    return 2;
  if (!normalise_for_compare(b, second.bytes))
    return 2;
  if (first.bytes.size != second.bytes.size)
    return 3;
  if (first.bytes.size != 0 && memcmp(first.bytes.data, second.bytes.data, first.bytes.size) != 0)
    return 3;
  return 0;
}
