// COFF relocation evaluation: the addend that a relocation entry keeps in the section data,
// found by a callback per machine family that knows where each type stores its field.
// The listing evaluator never writes: every "apply" reads the field's current contents.
#include <cstring>
#include <iterator>
#include "driver/handler.hpp"
#include "coff_dump.hpp"
#include "coff_reloc_names.hpp"
#include "coff_machines.hpp"
#include "driver/option_switches.hpp"

namespace {

struct reloc_listing_evaluator;
typedef void (reloc_listing_evaluator::*reloc_callback_fn)(const coff_reloc &rel);

struct reloc_listing_evaluator {
  coff_reader_t *reader = nullptr;
  linput_t *li = nullptr;
  bool swap = false;
  int32_t section_delta = 0;
  int64_t place_pos = 0;
  int64_t value = 0;
  uint8_t paired = 0;
  reloc_callback_fn callback = nullptr;
  reloc_callback_fn pair_callback = nullptr;

  // ---- primitives: every offset is relative to the place
  uint64_t read_bytes(int64_t off, unsigned n)
  {
    uint8_t b[8] = {};
    linput_seek(li, int64_t(uint64_t(place_pos) + uint64_t(off)), SEEK_SET);
    linput_read_exact(li, b, n);
    return load_uint(b, n, swap);
  }
  uint64_t read8(int64_t off) { return read_bytes(off, 1); }
  uint64_t read16(int64_t off) { return read_bytes(off, 2); }
  uint64_t read32(int64_t off) { return read_bytes(off, 4); }
  uint64_t read64(int64_t off) { return read_bytes(off, 8); }
  // One addressable unit; the listing reads one byte per unit.
  uint64_t read_unit(int64_t off) { return read8(off); }
  void set_value(int64_t v) { value = v; }

  // The signed n-bit field at the offset, read as the smallest unit that holds it.
  int64_t field(int64_t off, unsigned bits)
  {
    unsigned n = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
    uint64_t v = read_bytes(off, n);
    if ( bits < 64 )
    {
      uint64_t mask = (uint64_t(1) << bits) - 1;
      v &= mask;
      if ( (v >> (bits - 1)) & 1 )
        v |= ~mask;
    }
    return int64_t(v);
  }
  void store(unsigned bits) { value = field(0, bits); }
  void store_sized(const coff_reloc &rel) { value = field(0, unsigned(rel.size_minus_1) + 1); }
  // A field read as a wider unit, then cut to its width and sign-extended.
  void store_cut(unsigned unit_bits, unsigned bits)
  {
    uint64_t v = read_bytes(0, unit_bits / 8);
    uint64_t mask = (uint64_t(1) << bits) - 1;
    v &= mask;
    if ( (v >> (bits - 1)) & 1 )
      v |= ~mask;
    value = int64_t(v);
  }

  // ---- machine callbacks
  void generic_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 6:
      case 20:
        store(32);
        break;
      case 15:
      case 18:
        store(8);
        break;
      case 16:
      case 19:
        store(16);
        break;
      default:
        break;
    }
  }
  void i386_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 1:
      case 2:
      case 19:
        store(16);
        break;
      case 6:
      case 7:
      case 11:
      case 12:
      case 20:
        store(32);
        break;
      default:
        break;
    }
  }
  void amd64_cb(const coff_reloc &rel)
  {
    if ( rel.type == 1 )
      store(64);
    else if ( (rel.type >= 2 && rel.type <= 9) || rel.type == 11 )
      store(32);
  }
  void nothing_cb(const coff_reloc &) {}
  static uint32_t arm_mov_imm(uint32_t insn) { return (((insn >> 16) & 0xF) << 12) | (insn & 0xFFF); }
  static uint32_t thumb_mov_imm(uint32_t hw0, uint32_t hw1)
  {
    return ((hw0 & 0xF) << 12) | (((hw0 >> 10) & 1) << 11) | (((hw1 >> 12) & 7) << 8) | (hw1 & 0xFF);
  }
  void arm_pe_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 2:
      case 15:
        store(32);
        break;
      case 16:
        value = int64_t(int32_t(arm_mov_imm(uint32_t(read32(0))) | (arm_mov_imm(uint32_t(read32(4))) << 16)));
        break;
      case 17: {
        uint32_t lo = thumb_mov_imm(uint32_t(read16(0)), uint32_t(read16(2)));
        uint32_t hi = thumb_mov_imm(uint32_t(read16(4)), uint32_t(read16(6)));
        value = int64_t(int32_t(lo | (hi << 16)));
        break;
      }
      default:
        break; // type 1 is applied only for absolute ARM relocating
    }
  }
  void ppc_pe_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 2:
        store(32);
        break;
      case 6:
        store_cut(32, 26);
        break;
      case 8:
        store(16);
        break;
      default:
        break;
    }
  }
  void sh_pe_cb(const coff_reloc &rel)
  {
    if ( rel.type == 2 || rel.type == 16 )
      store(32);
  }
  void mips_wince_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 1:
        store(16);
        break;
      case 2:
      case 34:
        store(32);
        break;
      case 3:
        value = int64_t(read32(0) & 0xFC000000u);
        break;
      case 5:
        value = int64_t(read16(0));
        break;
      default:
        break;
    }
  }
  void alpha_nt_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 1:
      case 3:
      case 16:
        store(32);
        break;
      case 2:
        store(64);
        break;
      case 7:
        store_cut(32, 21);
        break;
      case 8:
        store_cut(16, 14);
        break;
      case 11:
        store(16);
        break;
      default:
        break;
    }
  }
  void alpha_ecoff_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 1:
      case 3:
      case 10:
        store(32);
        break;
      case 2:
      case 11:
        store(64);
        break;
      case 7:
        store_cut(32, 21);
        break;
      case 8:
        store_cut(16, 14);
        break;
      default:
        break;
    }
  }
  void i960_cb(const coff_reloc &rel)
  {
    if ( rel.type == 25 )
      store_cut(32, 24);
  }
  void gnu_sh_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 14:
        store(32);
        break;
      case 16:
        store(8);
        break;
      case 24:
        store(16);
        break;
      default:
        break;
    }
  }
  void h8_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 15:
      case 18:
        store(8);
        break;
      case 16:
      case 19:
        store(16);
        break;
      case 17:
      case 20:
        store(32);
        break;
      default:
        break;
    }
  }
  static int64_t sext11(uint64_t v)
  {
    v &= 0x7FF;
    return (v & 0x400) != 0 ? int64_t(v) - 0x800 : int64_t(v);
  }
  void epoc_arm_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 0:
      case 12:
        store(8);
        break;
      case 1:
        store(16);
        break;
      case 2:
      case 6:
      case 11:
        store(32);
        break;
      case 3:
        store(24);
        break;
      case 13:
        value = sext11(read16(0));
        break;
      case 14:
        value = 2 * (sext11(read16(0)) * 2048 + int64_t(read16(2) & 0x7FF));
        break;
      default:
        break;
    }
  }
  void ebc_cb(const coff_reloc &rel)
  {
    if ( rel.type == 1 || rel.type == 2 || rel.type == 4 )
      store(32);
  }
  void z8k_cb(const coff_reloc &rel)
  {
    if ( rel.type <= 3 )
      store_sized(rel);
    else if ( rel.type == 6 || rel.type == 7 )
      store(16);
  }
  void xcoff_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 0:
      case 1:
      case 3:
      case 5:
      case 6:
      case 8:
      case 10:
      case 12:
      case 13:
      case 22:
      case 24:
      case 25:
      case 26:
      case 27:
      case 48:
      case 49:
        store_sized(rel);
        break;
      default:
        break;
    }
  }
  void tic6x_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 6:
      case 17:
      case 20:
        store(32);
        break;
      case 15:
      case 18:
        store(8);
        break;
      case 16:
      case 19:
      case 21:
        store(16);
        break;
      case 84:
        value = int64_t((read32(0) >> 7) & 0xFFFF);
        break;
      case 85:
        value = int64_t(int32_t((((read32(0) >> 7) & 0xFFFF) << 16) | rel.disp));
        break;
      default:
        break;
    }
  }
  void tic54x_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 41:
        value = int64_t(read_unit(0) & 0x1FF);
        break;
      case 43:
        store(16);
        break;
      case 44:
        store(8);
        break;
      default:
        break;
    }
  }
  void tic3x_cb(const coff_reloc &rel)
  {
    value = int64_t(read_unit(0));
    if ( rel.type == 17 )
      store(8);
  }
  void tic55x_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 5:
        value = int64_t(read16(0) * 256 + read8(2));
        break;
      case 16:
      case 137:
      case 139:
      case 149:
        store(16);
        break;
      case 17:
        store(32);
        break;
      case 22: {
        uint32_t w = uint32_t(read32(0));
        // The halfwords in memory order, whatever the byte order of the 32-bit read.
        uint32_t first = swap ? (w >> 16) : (w & 0xFFFF);
        uint32_t second = swap ? (w & 0xFFFF) : (w >> 16);
        value = sext11(first) * 2048 + int64_t(second & 0x7FF);
        break;
      }
      case 124:
      case 142:
        store(8);
        break;
      default:
        break;
    }
  }
  void tic28x_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 16:
        store(16);
        break;
      case 17:
        store(32);
        break;
      case 95:
        value = int64_t(((read_unit(0) * 65536) & 0x3F0000) | read_unit(1));
        break;
      default:
        break;
    }
  }
  void adi21k_cb(const coff_reloc &rel)
  {
    switch ( rel.type )
    {
      case 2:
      case 6:
        value = int64_t(read_unit(0) & 0xFFFFFF);
        break;
      case 3:
        value = int64_t(read_unit(0));
        break;
      case 5:
        value = int64_t(read_unit(0) & 0x1F8000000ull);
        break;
      case 1:
      case 7:
        break;
      default:
        show_msg("warning: unhandled ADI21k COFF relocation %d: source:%a target:%a\n", int(rel.type), uint64_t(0),
                 uint64_t(0));
        break;
    }
  }

  // ---- pairing callbacks: high halves and pair entries, then the machine callback
  void ppc_pe_pair_cb(const coff_reloc &rel)
  {
    if ( rel.type == 16 || rel.type == 17 )
      set_value(int64_t(read16(2)));
    else if ( rel.type == 18 )
      paired = 1;
    ppc_pe_cb(rel);
  }
  void mips_wince_pair_cb(const coff_reloc &rel)
  {
    if ( rel.type == 4 || rel.type == 13 )
      set_value(int64_t(read16(0)));
    else if ( rel.type == 37 )
      paired = 1;
    mips_wince_cb(rel);
  }
  void alpha_nt_pair_cb(const coff_reloc &rel)
  {
    if ( rel.type == 10 || rel.type == 18 )
      set_value(int64_t(read16(0)));
    else if ( rel.type == 12 )
      paired = 1;
    alpha_nt_cb(rel);
  }
};

// The callbacks of each evaluator, in the order of coff_reloc_eval_t; a pairing callback sees
// every entry first and hands it on.
struct reloc_eval_callbacks_t {
  reloc_callback_fn callback;
  reloc_callback_fn pair_callback;
};
using E = reloc_listing_evaluator;
constexpr reloc_eval_callbacks_t eval_callbacks[] = {
    {&E::generic_cb, nullptr},
    {&E::nothing_cb, nullptr},
    {&E::i386_cb, nullptr},
    {&E::amd64_cb, nullptr},
    {&E::arm_pe_cb, nullptr},
    {&E::ppc_pe_cb, &E::ppc_pe_pair_cb},
    {&E::sh_pe_cb, nullptr},
    {&E::mips_wince_cb, &E::mips_wince_pair_cb},
    {&E::alpha_nt_cb, &E::alpha_nt_pair_cb},
    {&E::alpha_ecoff_cb, nullptr},
    {&E::i960_cb, nullptr},
    {&E::gnu_sh_cb, nullptr},
    {&E::h8_cb, nullptr},
    {&E::epoc_arm_cb, nullptr},
    {&E::ebc_cb, nullptr},
    {&E::z8k_cb, nullptr},
    {&E::xcoff_cb, nullptr},
    {&E::tic6x_cb, nullptr},
    {&E::tic54x_cb, nullptr},
    {&E::tic3x_cb, nullptr},
    {&E::tic55x_cb, nullptr},
    {&E::tic28x_cb, nullptr},
    {&E::adi21k_cb, nullptr},
};
static_assert(std::size(eval_callbacks) == coff_eval_count);

const char *ecoff_section_word(uint32_t n)
{
  static const char *const names[] = {
      nullptr, ".text", ".rdata", ".data",  ".sdata", ".sbss", ".bss",  ".init",
      ".lit8", ".lit4", ".xdata", ".pdata", ".fini",  ".lita", "*ABS*", ".rconst",
  };
  return n >= 1 && n <= 15 ? names[n] : nullptr;
}

} // namespace

coff_reloc_value_t evaluate_coff_reloc(coff_reloc_eval_t eval, linput_t *li, int64_t place, bool big_endian,
                                       const coff_reloc &rel)
{
  reloc_listing_evaluator e;
  e.li = li;
  e.swap = big_endian;
  e.place_pos = place;
  const reloc_eval_callbacks_t &cb = eval_callbacks[eval];
  if ( cb.pair_callback != nullptr )
    (e.*cb.pair_callback)(rel);
  else
    (e.*cb.callback)(rel);
  return {e.value, e.paired != 0};
}

void dump_coff_relocations(coff_reader_t *r, const input_file_t &f, const coff_section &s, int32_t delta)
{
  if ( opt_no_fixups )
    return;
  const coff_file_header &h = r->header;
  print_stdout("  %d relocation items at file offset %X:\n", int(s.nreloc), unsigned(s.relptr));
  coff_reloc_kind_t kind = find_coff_reloc_kind(h.magic, r->mode, r->swapped);
  if ( kind.eval == coff_eval_general )
    show_warning("Relocation information is processed in general way - not tested!");
  bool alpha = is_alpha_ecoff_machine(h.magic);
  bool ecoff = is_ecoff_file(h.magic, r->swapped);
  int64_t saved = linput_tell(r->li);
  int64_t entry_pos = int64_t(f.base + s.relptr);
  for ( uint32_t i = 0; i < s.nreloc; i++ )
  {
    linput_seek(r->li, entry_pos, SEEK_SET);
    coff_reloc rel;
    read_relocs(r->li, h, &rel, 1, r->swapped);
    entry_pos = linput_tell(r->li);
    const char *word = nullptr;
    if ( ecoff && rel.flag == 0 )
      word = ecoff_section_word(rel.symndx);
    // wrapping arithmetic: a hostile address lands far outside the file and fails the read
    int64_t place = int64_t(rel.vaddr + uint64_t(int64_t(delta)));
    coff_reloc_value_t v = evaluate_coff_reloc(kind.eval, r->li, place, coff_data_big_endian, rel);
    int64_t number;
    if ( v.paired )
    {
      print_stdout("    %s -> [%-5s]", format_coff_address(h, rel.vaddr), "");
      number = int64_t(rel.symndx);
    }
    else
    {
      if ( word != nullptr )
        print_stdout("    %s -> [%-5s]", format_coff_address(h, rel.vaddr), word);
      else
        print_stdout("    %s -> [%5d]", format_coff_address(h, rel.vaddr), int(rel.symndx));
      number = v.value;
    }
    uint32_t shown = uint32_t(uint64_t(number) + rel.addend);
    if ( shown != 0 )
      print_stdout("+0x%08X", shown);
    else
      print_stdout("           ");
    const char *name = coff_reloc_name(kind.names, rel.type);
    print_stdout(",%s:%d,len:%d (0x%02X) %s\n", alpha ? "extern" : "signed", rel.flag, rel.size_minus_1 + 1, rel.type,
                 name != nullptr ? name : "???");
  }
  linput_seek(r->li, saved, SEEK_SET);
}
