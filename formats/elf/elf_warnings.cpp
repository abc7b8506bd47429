// The callbacks the ELF printers install on the reader: what the reader reports comes out
// here, through the message dispatcher, at the point where the reader met it.
#include "elf_reader.hpp"
#include "support/fixed_text.hpp"

namespace {

// Set once the first read error was printed by the dump's callback; never reset.
bool read_error_reported = false;

} // namespace

// Prints one notice, picking the channel and the arguments by code. The callbacks below call it
// only after is_elf_notice agreed, so a code accepted there needs a case here, or it ends in
// interr.
void print_elf_notice(int code, const elf_warning_args_t &args)
{
  const int64_t *a = args.a;
  // Missing texts become empty strings, because %s must not get a null pointer.
  const char *t0 = args.text[0] != nullptr ? args.text[0] : "";
  const char *t1 = args.text[1] != nullptr ? args.text[1] : "";
  switch ( code )
  {
    case elf_strtab_bad_type:
      show_msg("Illegal type %s of the string table section\n", t0);
      break;
    case elf_strtab_bad_offset:
      show_msg("Illegal offset of the string table section\n");
      break;
    case elf_strtab_repeated:
      show_warning("AUTOHIDE SESSION\nMore than one string table for %ssymbols, using one at offset %08llX", t0,
                   (unsigned long long)a[0]);
      break;
    case elf_symtab_bad_link:
      // The numeric arguments are 64-bit, so each is cast to the type its format expects.
      show_msg("Illegal link section %d of the string table for symbols\n", int(a[0]));
      break;
    case elf_dynsym_bad_link:
      show_msg("Illegal link section %d of the string table for dynamic linking symbols\n", int(a[0]));
      break;
    case elf_dynamic_bad_link:
      show_msg("Illegal link section %d of the dynamic linking information section\n", int(a[0]));
      break;
    case elf_bad_entry_count:
      show_warning("AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s",
                   printable(t0).c_str(), (unsigned long long)a[0], (unsigned long long)a[1], "");
      break;
    case elf_bad_symbol_shndx:
      show_warning("AUTOHIDE SESSION\nIllegal section indirect index for symbol %u", static_cast<unsigned>(a[0]));
      break;
    case elf_packed_short:
      show_msg("READ ERROR: read only %zd bytes instead of %lld bytes\n", static_cast<ssize_t>(a[0]),
               static_cast<long long>(a[1]));
      break;
    case elf_packed_method:
      show_feedback("The relocation packing method '%s' is not supported yet.", printable_field(t0, 4).c_str());
      break;
    case elf_sht_dht_mismatch:
      show_warning("file offsets for SHT entry '%s' and DHT entry '%s' do not match!", printable(t0).c_str(),
                   printable(t1).c_str());

      break;
    case elf_strtab_differs:
      show_warning(
          "The dynamic section string table from section header (%08llX) differs from DT_STRTAB's one (%08llX), using the latter",
          (unsigned long long)a[0], (unsigned long long)a[1]);
      break;
    default:
      interr(20035);
  }
}

// Prints notices and formatted warnings alike, and returns true in every case. Read errors are the
// exception: only the first one in the process is shown.
bool dump_warning_cb(elf_reader_t &, int code, const elf_warning_args_t &args)
{
  if ( is_elf_notice(code) )
  {
    print_elf_notice(code, args);
    return true;
  }
  if ( code == elf_read_error )
  {
    if ( read_error_reported )
      return true;
    // The flag is shared by all readers in the process, so a read error in one file also silences
    // those of later files.
    read_error_reported = true;
  }
  char buf[1024];
  format_elf_warning(buf, sizeof(buf), code, args);
  show_warning("%s", buf);
  return true;
}

// Prints notices and leaves the answer for other codes to silent_warning_cb.
bool notice_warning_cb(elf_reader_t &r, int code, const elf_warning_args_t &args)
{
  if ( is_elf_notice(code) )
  {
    print_elf_notice(code, args);
    return true;
  }
  return silent_warning_cb(r, code, args);
}

// Prints notices only; for other codes the return value is the whole result. Codes 1 to 6 and
// those from 19 up return false, the rest true: 6 gives false, 7 and 18 give true, 19 gives false.
bool decompile_warning_cb(elf_reader_t &, int code, const elf_warning_args_t &args)
{
  if ( is_elf_notice(code) )
  {
    print_elf_notice(code, args);
    return true;
  }
  if ( (code >= 1 && code <= 6) || code >= 19 )
    return false;
  return true;
}
