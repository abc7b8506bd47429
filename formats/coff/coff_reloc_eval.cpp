// COFF relocation evaluation: the addend that a relocation entry keeps in the section data. Each
// machine has a table saying, per relocation type, which field at the place holds it; one
// evaluator reads them all. The listing evaluator never writes: it reads the field's contents.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>
#include "driver/handler.hpp"
#include "coff_dump.hpp"
#include "coff_reloc_names.hpp"
#include "coff_machines.hpp"
#include "driver/option_switches.hpp"
#include "support/line_text.hpp"

namespace {

// Where a relocation type keeps its addend.
enum reloc_field_kind_t : uint8_t {
  field_none,     // nothing is read: the addend is 0
  field_signed,   // the signed field of `bits` bits, read as the smallest unit that holds it
  field_sized,    // the signed field as wide as the entry says
  field_unsigned, // (the `bytes`-byte unit at `offset` >> shift) & mask
  field_pair,     // a PAIR entry: no addend of its own, its symbol index stands in
  // fields spread over an instruction or two
  field_arm_movw_movt,    // ARM MOVW/MOVT pair: a 32-bit value in two 16-bit immediates
  field_thumb_movw_movt,  // the same in Thumb-2 encoding
  field_thumb_bl_high,    // the high half of a Thumb BL: its signed 11-bit offset
  field_thumb_bl,         // a whole Thumb BL pair: the signed 22-bit halfword offset, in bytes
  field_tic6x_mvk_disp,   // a C6000 MVK constant as the upper half, the entry's displacement as the lower
  field_tic55x_24,        // a 16-bit unit and the byte after it
  field_tic55x_halfwords, // a signed 11-bit and an 11-bit field in two halfwords, in memory order
  field_tic28x_22,        // 6 bits of one unit above the next unit
};

struct reloc_field_t {
  uint16_t type;
  reloc_field_kind_t kind;
  uint8_t bits = 0;   // field_signed
  uint8_t bytes = 0;  // field_unsigned
  uint8_t offset = 0; // field_unsigned
  uint8_t shift = 0;  // field_unsigned
  uint64_t mask = 0;  // field_unsigned
};

constexpr reloc_field_t none(uint16_t type) { return {type, field_none}; }
constexpr reloc_field_t sfield(uint16_t type, uint8_t bits) { return {type, field_signed, bits}; }
constexpr reloc_field_t sized(uint16_t type) { return {type, field_sized}; }
constexpr reloc_field_t ufield(uint16_t type, uint8_t bytes, uint64_t mask, uint8_t offset = 0, uint8_t shift = 0)
{
  return {type, field_unsigned, 0, bytes, offset, shift, mask};
}
constexpr reloc_field_t pair(uint16_t type) { return {type, field_pair}; }
constexpr reloc_field_t special(uint16_t type, reloc_field_kind_t kind) { return {type, kind}; }

// One machine's fields, sorted by type; a type without a row reads as `other`, with the
// warning `unhandled` (a format given the type) when there is one.
struct reloc_fields_t {
  const reloc_field_t *rows;
  size_t count;
  reloc_field_t other;
  const char *unhandled;
};

template <size_t N>
constexpr reloc_fields_t fields_of(const reloc_field_t (&rows)[N], reloc_field_t other = none(0),
                                   const char *unhandled = nullptr)
{
  return {rows, N, other, unhandled};
}

constexpr reloc_field_t generic_fields[] = {sfield(6, 32), sfield(15, 8),  sfield(16, 16),
                                            sfield(18, 8), sfield(19, 16), sfield(20, 32)};
constexpr reloc_field_t i386_fields[] = {sfield(1, 16),  sfield(2, 16),  sfield(6, 32),  sfield(7, 32),
                                         sfield(11, 32), sfield(12, 32), sfield(19, 16), sfield(20, 32)};
constexpr reloc_field_t amd64_fields[] = {sfield(1, 64), sfield(2, 32), sfield(3, 32), sfield(4, 32), sfield(5, 32),
                                          sfield(6, 32), sfield(7, 32), sfield(8, 32), sfield(9, 32), sfield(11, 32)};
// type 1 is applied only for absolute ARM relocating
constexpr reloc_field_t arm_pe_fields[] = {sfield(2, 32), sfield(15, 32), special(16, field_arm_movw_movt),
                                           special(17, field_thumb_movw_movt)};
constexpr reloc_field_t ppc_pe_fields[] = {
    sfield(2, 32), sfield(6, 26), sfield(8, 16), ufield(16, 2, 0xFFFF, 2), ufield(17, 2, 0xFFFF, 2), pair(18)};
constexpr reloc_field_t sh_pe_fields[] = {sfield(2, 32), sfield(16, 32)};
constexpr reloc_field_t mips_wince_fields[] = {sfield(1, 16),
                                               sfield(2, 32),
                                               ufield(3, 4, 0xFC000000u),
                                               ufield(4, 2, 0xFFFF),
                                               ufield(5, 2, 0xFFFF),
                                               ufield(13, 2, 0xFFFF),
                                               sfield(34, 32),
                                               pair(37)};
constexpr reloc_field_t alpha_nt_fields[] = {sfield(1, 32),  sfield(2, 64),         sfield(3, 32),  sfield(7, 21),
                                             sfield(8, 14),  ufield(10, 2, 0xFFFF), sfield(11, 16), pair(12),
                                             sfield(16, 32), ufield(18, 2, 0xFFFF)};
constexpr reloc_field_t alpha_ecoff_fields[] = {sfield(1, 32), sfield(2, 64),  sfield(3, 32), sfield(7, 21),
                                                sfield(8, 14), sfield(10, 32), sfield(11, 64)};
constexpr reloc_field_t i960_fields[] = {sfield(25, 24)};
constexpr reloc_field_t gnu_sh_fields[] = {sfield(14, 32), sfield(16, 8), sfield(24, 16)};
constexpr reloc_field_t h8_fields[] = {sfield(15, 8), sfield(16, 16), sfield(17, 32),
                                       sfield(18, 8), sfield(19, 16), sfield(20, 32)};
constexpr reloc_field_t epoc_arm_fields[] = {sfield(0, 8),
                                             sfield(1, 16),
                                             sfield(2, 32),
                                             sfield(3, 24),
                                             sfield(6, 32),
                                             sfield(11, 32),
                                             sfield(12, 8),
                                             special(13, field_thumb_bl_high),
                                             special(14, field_thumb_bl)};
constexpr reloc_field_t ebc_fields[] = {sfield(1, 32), sfield(2, 32), sfield(4, 32)};
constexpr reloc_field_t z8k_fields[] = {sized(0), sized(1), sized(2), sized(3), sfield(6, 16), sfield(7, 16)};
constexpr reloc_field_t xcoff_fields[] = {sized(0),  sized(1),  sized(3),  sized(5),  sized(6),  sized(8),
                                          sized(10), sized(12), sized(13), sized(22), sized(24), sized(25),
                                          sized(26), sized(27), sized(48), sized(49)};
constexpr reloc_field_t tic6x_fields[] = {sfield(6, 32),
                                          sfield(15, 8),
                                          sfield(16, 16),
                                          sfield(17, 32),
                                          sfield(18, 8),
                                          sfield(19, 16),
                                          sfield(20, 32),
                                          sfield(21, 16),
                                          ufield(84, 4, 0xFFFF, 0, 7),
                                          special(85, field_tic6x_mvk_disp)};
constexpr reloc_field_t tic54x_fields[] = {ufield(41, 1, 0x1FF), sfield(43, 16), sfield(44, 8)};
constexpr reloc_field_t tic3x_fields[] = {sfield(17, 8)};
constexpr reloc_field_t tic55x_fields[] = {special(5, field_tic55x_24),
                                           sfield(16, 16),
                                           sfield(17, 32),
                                           special(22, field_tic55x_halfwords),
                                           sfield(124, 8),
                                           sfield(137, 16),
                                           sfield(139, 16),
                                           sfield(142, 8),
                                           sfield(149, 16)};
constexpr reloc_field_t tic28x_fields[] = {sfield(16, 16), sfield(17, 32), special(95, field_tic28x_22)};
// One addressable unit; the listing reads one byte per unit.
constexpr reloc_field_t adi21k_fields[] = {
    none(1), ufield(2, 1, 0xFFFFFF), ufield(3, 1, 0xFF), ufield(5, 1, 0x1F8000000ull), ufield(6, 1, 0xFFFFFF), none(7)};
constexpr reloc_field_t no_fields[] = {none(0)};

// The fields of each evaluator, in the order of coff_reloc_eval_t.
constexpr reloc_fields_t eval_fields[] = {
    fields_of(generic_fields),
    fields_of(no_fields),
    fields_of(i386_fields),
    fields_of(amd64_fields),
    fields_of(arm_pe_fields),
    fields_of(ppc_pe_fields),
    fields_of(sh_pe_fields),
    fields_of(mips_wince_fields),
    fields_of(alpha_nt_fields),
    fields_of(alpha_ecoff_fields),
    fields_of(i960_fields),
    fields_of(gnu_sh_fields),
    fields_of(h8_fields),
    fields_of(epoc_arm_fields),
    fields_of(ebc_fields),
    fields_of(z8k_fields),
    fields_of(xcoff_fields),
    fields_of(tic6x_fields),
    fields_of(tic54x_fields),
    fields_of(tic3x_fields, ufield(0, 1, 0xFF)), // every other type: the unit at the place
    fields_of(tic55x_fields),
    fields_of(tic28x_fields),
    fields_of(adi21k_fields, none(0), "warning: unhandled ADI21k COFF relocation %d: source:%a target:%a\n"),
};
static_assert(std::size(eval_fields) == coff_eval_count);
// The lookup below searches the rows by type.
constexpr bool every_table_sorted()
{
  for ( const reloc_fields_t &t : eval_fields )
    if ( !std::is_sorted(t.rows, t.rows + t.count,
                         [](const reloc_field_t &a, const reloc_field_t &b) { return a.type < b.type; }) )
      return false;
  return true;
}
static_assert(every_table_sorted());

// Reads at a relocation's place; every offset is relative to it. Bytes inside the span come from
// memory; any other read goes to the stream (a place past the end is its read error).
struct place_reader_t {
  linput_t *li;
  int64_t pos;
  bool swap;
  const coff_reloc_span_t *span;

  uint64_t read(int64_t off, unsigned n) const
  {
    uint64_t at = uint64_t(pos) + uint64_t(off);
    if ( span != nullptr && at >= span->start && at - span->start <= span->size &&
         n <= span->size - (at - span->start) )
      return load_uint(span->data + (at - span->start), n, swap);
    uint8_t b[8] = {};
    linput_seek(li, int64_t(at), SEEK_SET);
    linput_read_exact(li, b, n);
    return load_uint(b, n, swap);
  }
  // The signed n-bit field at the offset, read as the smallest unit that holds it.
  int64_t field(int64_t off, unsigned bits) const
  {
    unsigned n = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
    uint64_t v = read(off, n);
    if ( bits < 64 )
    {
      uint64_t mask = (uint64_t(1) << bits) - 1;
      v &= mask;
      if ( (v >> (bits - 1)) & 1 )
        v |= ~mask;
    }
    return int64_t(v);
  }
};

uint32_t arm_mov_imm(uint32_t insn) { return (((insn >> 16) & 0xF) << 12) | (insn & 0xFFF); }
uint32_t thumb_mov_imm(uint32_t hw0, uint32_t hw1)
{
  return ((hw0 & 0xF) << 12) | (((hw0 >> 10) & 1) << 11) | (((hw1 >> 12) & 7) << 8) | (hw1 & 0xFF);
}
int64_t sext11(uint64_t v)
{
  v &= 0x7FF;
  return (v & 0x400) != 0 ? int64_t(v) - 0x800 : int64_t(v);
}

int64_t read_field(const place_reader_t &p, const reloc_field_t &f, const coff_reloc &rel)
{
  switch ( f.kind )
  {
    case field_none:
    case field_pair:
      return 0;
    case field_signed:
      return p.field(0, f.bits);
    case field_sized:
      return p.field(0, unsigned(rel.size_minus_1) + 1);
    case field_unsigned:
      return int64_t((p.read(f.offset, f.bytes) >> f.shift) & f.mask);
    case field_arm_movw_movt:
      return int64_t(int32_t(arm_mov_imm(uint32_t(p.read(0, 4))) | (arm_mov_imm(uint32_t(p.read(4, 4))) << 16)));
    case field_thumb_movw_movt: {
      uint32_t lo = thumb_mov_imm(uint32_t(p.read(0, 2)), uint32_t(p.read(2, 2)));
      uint32_t hi = thumb_mov_imm(uint32_t(p.read(4, 2)), uint32_t(p.read(6, 2)));
      return int64_t(int32_t(lo | (hi << 16)));
    }
    case field_thumb_bl_high:
      return sext11(p.read(0, 2));
    case field_thumb_bl: {
      int64_t high = sext11(p.read(0, 2));
      return 2 * (high * 2048 + int64_t(p.read(2, 2) & 0x7FF));
    }
    case field_tic6x_mvk_disp:
      return int64_t(int32_t((((p.read(0, 4) >> 7) & 0xFFFF) << 16) | rel.disp));
    case field_tic55x_24: {
      uint64_t high = p.read(0, 2);
      return int64_t(high * 256 + p.read(2, 1));
    }
    case field_tic55x_halfwords: {
      uint32_t w = uint32_t(p.read(0, 4));
      // The halfwords in memory order, whatever the byte order of the 32-bit read.
      uint32_t first = p.swap ? (w >> 16) : (w & 0xFFFF);
      uint32_t second = p.swap ? (w & 0xFFFF) : (w >> 16);
      return sext11(first) * 2048 + int64_t(second & 0x7FF);
    }
    case field_tic28x_22: {
      uint64_t high = p.read(0, 1);
      return int64_t(((high * 65536) & 0x3F0000) | p.read(1, 1));
    }
  }
  return 0;
}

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
                                       const coff_reloc &rel, const coff_reloc_span_t *span)
{
  const reloc_fields_t &t = eval_fields[eval];
  const reloc_field_t *end = t.rows + t.count;
  const reloc_field_t *f =
      std::lower_bound(t.rows, end, rel.type, [](const reloc_field_t &r, uint16_t type) { return r.type < type; });
  if ( f == end || f->type != rel.type )
  {
    f = &t.other;
    if ( t.unhandled != nullptr )
      show_msg(t.unhandled, int(rel.type), uint64_t(0), uint64_t(0));
  }
  place_reader_t p = {li, place, big_endian, span};
  return {read_field(p, *f, rel), f->kind == field_pair};
}

const uint8_t *coff_file_window_t::get(linput_t *li, int64_t file_size, uint64_t pos, uint64_t n)
{
  if ( holds(pos, n) )
    return data.data() + (pos - start);
  if ( file_size < 0 || pos > uint64_t(file_size) || n > uint64_t(file_size) - pos || n > 4096 )
    return nullptr;
  // 256 KiB from the page of pos: the next bytes asked are likely to be in it as well, and a read
  // this long goes to the file directly, leaving no mapped pages behind
  constexpr uint64_t window = 256 * 1024;
  uint64_t from = pos - pos % 4096;
  uint64_t to = std::min(from + window, uint64_t(file_size));
  data.resize(size_t(to - from));
  start = from;
  reads++;
  linput_seek(li, int64_t(from), SEEK_SET);
  linput_read_exact(li, data.data(), data.size());
  return data.data() + (pos - start);
}

namespace {

// The relocation count of a section that keeps it in its first record (the section header's
// count overflowed): the number of entries after that record, which counts itself. A record
// below 65535 cannot have been needed, which is said, and its count is used all the same; a
// record outside the file is said, and nothing is listed (false).
bool overflow_reloc_count(coff_reader_t *r, uint32_t index, uint64_t table, unsigned esize, int64_t file_size,
                          coff_file_window_t &tables, uint64_t *count)
{
  const uint8_t *b = tables.get(r->li, file_size, table, esize);
  if ( b == nullptr )
  {
    show_warning("Section %u: the relocation count record lies outside the file", unsigned(index));
    return false;
  }
  coff_reloc first;
  decode_coff_reloc(b, r->header, r->swapped, &first);
  uint32_t n = uint32_t(first.vaddr);
  if ( n < 0xFFFF )
    show_warning("Section %u: the relocation count record holds %u, less than 65535", unsigned(index), unsigned(n));
  *count = n == 0 ? 0 : uint64_t(n) - 1;
  return true;
}

} // namespace

void dump_coff_relocations(coff_reader_t *r, const input_file_t &f, const coff_section &s, int32_t delta,
                           uint32_t index, coff_reloc_cache_t &cache)
{
  if ( opt_no_fixups )
    return;
  const coff_file_header &h = r->header;
  unsigned esize = coff_reloc_entry_size(h, r->swapped);
  int64_t saved = linput_tell(r->li);
  int64_t file_size = linput_size(r->li);
  uint64_t table = f.base + s.relptr;
  uint64_t count = s.nreloc;
  if ( is_pe_machine(h.magic) && (s.flags & 0x01000000) != 0 && s.nreloc == 0xFFFF )
  {
    if ( !overflow_reloc_count(r, index, table, esize, file_size, cache.tables, &count) )
    {
      linput_seek(r->li, saved, SEEK_SET);
      return;
    }
    table += esize;
  }
  print_stdout("  %llu relocation items at file offset %llX:\n", (unsigned long long)count,
               (unsigned long long)(table - f.base));
  coff_reloc_kind_t kind = find_coff_reloc_kind(h.magic, r->mode, r->swapped);
  if ( kind.eval == coff_eval_general )
    show_warning("Relocation information is processed in general way - not tested!");
  bool alpha = is_alpha_ecoff_machine(h.magic);
  bool ecoff = is_ecoff_file(h.magic, r->swapped);

  // The entries the file holds are read through a window; an entry past its end is read from
  // the stream when its turn comes, which is the read error.
  uint64_t held = 0;
  if ( file_size >= 0 && table <= uint64_t(file_size) )
    held = std::min<uint64_t>(count, (uint64_t(file_size) - table) / esize);
  // The places, wrapping arithmetic: a hostile address lands far outside the file and fails the read.
  auto place_of = [&](const coff_reloc &rel) { return int64_t(rel.vaddr + uint64_t(int64_t(delta))); };
  // The bytes at the places (a field is at most 8 bytes from its place) come through the other
  // window. Places in order read each window once; should they jump about, the windows read for
  // this section stop at twice its size (and a few), and the rest is read from the stream.
  coff_file_window_t &places = cache.places;
  uint64_t section_size = file_size > 0 ? std::min<uint64_t>(s.size, uint64_t(file_size)) : 0;
  uint64_t window_budget = places.reads + 4 + 2 * (section_size / (256 * 1024) + 1);
  coff_reloc_span_t span;
  auto span_for = [&](int64_t place) -> const coff_reloc_span_t * {
    if ( place < 0 || file_size <= 0 || place >= file_size )
      return nullptr;
    uint64_t p = uint64_t(place), n = std::min<uint64_t>(8, uint64_t(file_size) - p);
    if ( !places.holds(p, n) && (places.reads >= window_budget || places.get(r->li, file_size, p, n) == nullptr) )
      return nullptr;
    span = {places.data.data(), places.start, places.data.size()};
    return &span;
  };

  line_t line;
  for ( uint64_t i = 0; i < count; i++ )
  {
    coff_reloc rel;
    const uint8_t *raw = i < held ? cache.tables.get(r->li, file_size, table + i * esize, esize) : nullptr;
    if ( raw != nullptr )
      decode_coff_reloc(raw, h, r->swapped, &rel);
    else
    {
      linput_seek(r->li, int64_t(table + i * esize), SEEK_SET);
      read_relocs(r->li, h, &rel, 1, r->swapped);
    }
    if ( place_of(rel) < 0 )
    {
      // No seek reaches a place before the file's start: the read then takes the bytes at the
      // stream's position, which is past this entry.
      linput_seek(r->li, int64_t(table + (i + 1) * esize), SEEK_SET);
    }
    const char *word = nullptr;
    if ( ecoff && rel.flag == 0 )
      word = ecoff_section_word(rel.symndx);
    coff_reloc_value_t v =
        evaluate_coff_reloc(kind.eval, r->li, place_of(rel), coff_data_big_endian, rel, span_for(place_of(rel)));
    // the line as "    %s -> [%5d]+0x%08X,%s:%d,len:%d (0x%02X) %s\n" writes it, built by hand
    line.clear();
    line.append("    ", 4);
    append_hex(line, rel.vaddr, alpha ? 16 : 8, true);
    line.append(" -> [", 5);
    int64_t number;
    if ( v.paired )
    {
      line.append(5, ' ');
      number = int64_t(rel.symndx);
    }
    else
    {
      if ( word != nullptr )
        append_text_left(line, word, 5, false);
      else
        append_signed_width(line, int32_t(rel.symndx), 5);
      number = v.value;
    }
    line += ']';
    uint32_t shown = uint32_t(uint64_t(number) + rel.addend);
    if ( shown != 0 )
    {
      line.append("+0x", 3);
      append_hex(line, shown, 8, true);
    }
    else
      line.append(11, ' ');
    line += alpha ? ",extern:" : ",signed:";
    append_dec(line, rel.flag);
    line.append(",len:", 5);
    append_dec(line, unsigned(rel.size_minus_1) + 1);
    line.append(" (0x", 4);
    append_hex(line, rel.type, 2, true);
    line.append(") ", 2);
    const char *name = coff_reloc_name(kind.names, rel.type);
    line += name != nullptr ? name : "???";
    line += '\n';
    print_line(line);
  }
  linput_seek(r->li, saved, SEEK_SET);
}
