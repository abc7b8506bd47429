// The "ELF" record: probe, 64-bit query and the -E normaliser.
#include "driver/handler.hpp"
#include "elf_reader.hpp"

// Connects the ELF reader to the common handler record: a file is taken as ELF when both
// identification and header can be read, and the 64-bit answer comes from the machine number or,
// for unlisted machines, from the layout.
bool elf_probe(const input_file_t &f);
bool elf_probe_file(linput_t *li);
bool elf_needs_64bit(const input_file_t &f);
bool elf_normalise_for_compare(linput_t *li, bytevec_t &bytes);
void elf_dump(const input_file_t &f);
platform_mask_t elf_is_decompilable(const input_file_t &f, platform_mask_t wanted);

// A const object at namespace scope is local to its source unless declared extern first, so this
// line lets other sources link to the record.
extern const format_handler_t elf_handler;
const format_handler_t elf_handler = {
    "ELF", elf_probe, brief_unsupported, elf_dump, elf_is_decompilable, elf_needs_64bit, nullptr, nullptr,
};

bool elf_probe(const input_file_t &f) { return elf_probe_file(f.li); }

bool elf_probe_file(linput_t *li)
{
  elf_reader_t r(li, 0, accept_all_warning_cb);
  return read_ident(r) && read_header(r);
}

bool elf_needs_64bit(const input_file_t &f)
{
  elf_reader_t r(f.li, 0, silent_warning_cb);
  bool yes = false;
  // Types 1 to 4 are relocatable, executable, shared and core files; others get no.
  if ( read_ident(r) && read_header(r) && r.e_type >= 1 && r.e_type <= 4 )
  {
    switch ( r.e_machine )
    {
      case 21:
      case 50:
      case 62:
      case 183:
      case 36902:
        yes = true;
        break;
      default:
        yes = r.layout64 || r.machine64;
        break;
    }
  }
  return yes;
}

// ELF files hold no time stamps that a comparison must blank.
bool elf_normalise_for_compare(linput_t *, bytevec_t &) { return true; }
