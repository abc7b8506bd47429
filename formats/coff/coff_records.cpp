// Readers of the optional header, section headers, relocations and line numbers of every
// COFF variant, each normalised into one record shape.
#include <cstring>
#include "coff_reader.hpp"

namespace {

// XCOFF32 is what remains of the XCOFF magics once the 64-bit ones are taken out, so the two
// header layouts below never both match.
bool is_xcoff32(uint16_t m) { return is_xcoff_machine(m) && !is_xcoff64_machine(m); }
// The magics count only in a file that isn't swapped; with `swapped` set the same values fall
// through to the generic layouts.
bool is_i960(uint16_t m, bool swapped) { return !swapped && (m == 0x0160 || m == 0x0161); }
bool is_mips_ecoff(uint16_t m, bool swapped) { return is_ecoff_file(m, swapped) && !is_alpha_ecoff_machine(m); }

} // namespace

// Returns false, with `out` reset and nothing consumed, when the header's `optsize` is below the
// variant's minimum. On success exactly that minimum is read, so a longer optional header leaves
// the stream short of its end.
bool read_aout_header(linput_t *li, const coff_file_header &h, coff_aout_header *out, bool swapped)
{
  *out = coff_aout_header();
  uint16_t m = h.magic;
  uint8_t b[120];
  memset(b, 0, sizeof(b));
  // The buffer holds 120 bytes, the largest amount requested here (XCOFF64); a longer layout needs
  // a larger buffer.
  auto need = [&](unsigned n) -> bool {
    if ( h.optsize < n )
      return false;
    linput_read_exact(li, b, n);
    return true;
  };
  if ( is_alpha_ecoff_machine(m) )
  {
    if ( !need(80) )
      return false;
    out->magic = load_le16(b);
    out->vstamp = load_le16(b + 2);
    out->tsize = load_le64(b + 8);
    out->dsize = load_le64(b + 16);
    out->bsize = load_le64(b + 24);
    out->entry = load_le64(b + 32);
    out->text_start = load_le64(b + 40);
    out->data_start = load_le64(b + 48);
    out->bss_start = load_le64(b + 56);
    out->gprmask = load_le32(b + 64);
    out->fprmask = load_le32(b + 68);
    out->gp_value = load_le64(b + 72);
    return true;
  }
  bool be = swapped;
  auto standard = [&]() {
    out->magic = load_u16(b, be);
    out->vstamp = load_u16(b + 2, be);
    out->tsize = load_u32(b + 4, be);
    out->dsize = load_u32(b + 8, be);
    out->bsize = load_u32(b + 12, be);
    out->entry = load_u32(b + 16, be);
    out->text_start = load_u32(b + 20, be);
    out->data_start = load_u32(b + 24, be);
  };
  // Both XCOFF layouts keep these fields at the same offsets, 32 to 49, although the fields around
  // them differ. The signed casts keep negative section numbers: 0xFFFE becomes -2.
  auto xcoff_numbers = [&]() {
    out->snentry = int16_t(load_be16(b + 32));
    out->sntext = int16_t(load_be16(b + 34));
    out->sndata = int16_t(load_be16(b + 36));
    out->sntoc = int16_t(load_be16(b + 38));
    out->snloader = int16_t(load_be16(b + 40));
    out->snbss = int16_t(load_be16(b + 42));
    out->algntext = int16_t(load_be16(b + 44));
    out->algndata = int16_t(load_be16(b + 46));
    out->modtype[0] = char(b[48]);
    out->modtype[1] = char(b[49]);
  };
  if ( is_mips_ecoff(m, swapped) )
  {
    if ( !need(56) )
      return false;
    standard();
    out->bss_start = load_u32(b + 28, be);
    out->gprmask = load_u32(b + 32, be);
    // The words at 36, 44 and 48 are read with the rest but not kept.
    out->fprmask = load_u32(b + 40, be);
    out->gp_value = load_u32(b + 52, be);
    return true;
  }
  if ( m == 0x521C )
  {
    if ( !need(28) )
      return false;
    standard();
    // The 28-byte layout has no bss address, so bss is taken to follow the data directly: data at
    // 0x2000 with size 0x300 gives 0x2300.
    out->bss_start = out->data_start + out->dsize;
    return true;
  }
  if ( is_xcoff32(m) )
  {
    if ( !need(72) )
      return false;
    standard();
    out->toc = load_u32(b + 28, be);
    xcoff_numbers();
    out->maxstack = load_be32(b + 52);
    return true;
  }
  if ( is_xcoff64_machine(m) )
  {
    if ( !need(120) )
      return false;
    // `standard()` can't serve here: after the first two halfwords the addresses come first, and
    // the sizes and entry point follow the section numbers.
    out->magic = load_u16(b, be);
    out->vstamp = load_u16(b + 2, be);
    out->text_start = load_be64(b + 8);
    out->data_start = load_be64(b + 16);
    out->toc = load_be64(b + 24);
    xcoff_numbers();
    out->tsize = load_be64(b + 56);
    out->dsize = load_be64(b + 64);
    out->bsize = load_be64(b + 72);
    out->entry = load_be64(b + 80);
    // Only the low 32 bits of the 64-bit value are kept.
    out->maxstack = uint32_t(load_be64(b + 88));
    return true;
  }
  if ( !need(28) )
    return false;
  standard();
  return true;
}

// Reads one header at the stream's position and consumes the variant's whole entry, including
// bytes that aren't stored, so that repeated calls step through the table.
void coff_read_section_header(linput_t *li, const coff_file_header &h, coff_section *out, bool swapped)
{
  *out = coff_section();
  uint16_t m = h.magic;
  uint8_t b[72];
  memset(b, 0, sizeof(b));
  bool be = swapped;
  auto six32 = [&]() {
    out->paddr = load_u32(b + 8, be);
    out->vaddr = load_u32(b + 12, be);
    out->size = load_u32(b + 16, be);
    out->scnptr = load_u32(b + 20, be);
    out->relptr = load_u32(b + 24, be);
    out->lnnoptr = load_u32(b + 28, be);
  };
  if ( is_alpha_ecoff_machine(m) )
  {
    linput_read_exact(li, b, 64);
    out->paddr = load_le64(b + 8);
    out->vaddr = load_le64(b + 16);
    out->size = load_le64(b + 24);
    out->scnptr = load_le64(b + 32);
    out->relptr = load_le64(b + 40);
    out->lnnoptr = load_le64(b + 48);
    out->nreloc = load_le16(b + 56);
    out->nlnno = load_le16(b + 58);
    out->flags = load_le32(b + 60);
  }
  else if ( m == 0x521C )
  {
    linput_read_exact(li, b, 40);
    // `six32` captures `be` by reference, so this must come before the call for the fields to be
    // read as little-endian.
    be = false;
    six32();
    out->nreloc = load_le16(b + 32);
    out->nlnno = load_le16(b + 34);
    uint32_t f = load_le32(b + 36);
    // The file's own flag bits are translated, and others are dropped. Either bit of 0x101 gives
    // 0x20 and bit 0x2 gives 0x40, so 0x103 becomes 0x60.
    out->flags = ((f & 0x101) != 0 ? 0x20 : 0) | ((f & 0x2) != 0 ? 0x40 : 0);
  }
  else if ( m == 0x00C2 )
  {
    linput_read_exact(li, b, 48);
    six32();
    // This layout has 32-bit counts, which moves the flags to 40, where the generic one has 16-bit
    // counts and flags at 36.
    out->nreloc = load_u32(b + 32, be);
    out->nlnno = load_u32(b + 36, be);
    out->flags = load_u32(b + 40, be);
  }
  else if ( is_xcoff64_machine(m) )
  {
    linput_read_exact(li, b, 72);
    out->paddr = load_u64(b + 8, be);
    out->vaddr = load_u64(b + 16, be);
    out->size = load_u64(b + 24, be);
    out->scnptr = load_u64(b + 32, be);
    out->relptr = load_u64(b + 40, be);
    out->lnnoptr = load_u64(b + 48, be);
    out->nreloc = load_u32(b + 56, be);
    out->nlnno = load_u32(b + 60, be);
    out->flags = load_u32(b + 64, be);
  }
  else
  {
    // Intel 960 headers carry one more alignment word.
    linput_read_exact(li, b, is_i960(m, swapped) ? 44 : 40);
    six32();
    out->nreloc = load_u16(b + 32, be);
    out->nlnno = load_u16(b + 34, be);
    out->flags = load_u32(b + 36, be);
  }
  // Each layout starts with the 8-byte name, so one copy serves them all; a name of full length
  // brings no terminator with it.
  memcpy(out->name, b, 8);
}

namespace {

// A relocation entry of fixed fields: the address at 0 and the symbol index at 4, then the type
// and, where the layout has them, a displacement and an addend (an offset of 0: none).
struct reloc_layout_t {
  uint8_t size;
  bool little; // little-endian whatever the header's byte order
  uint8_t symndx_size;
  uint8_t type_at;
  uint8_t disp_at;
  uint8_t addend_at;
};

// Null means that the type shares a word or byte with other bit fields, or that the machine has a
// layout of its own; the callers then go on to their own cases.
const reloc_layout_t *find_reloc_layout(uint16_t m, bool swapped)
{
  static constexpr reloc_layout_t adi21k = {10, true, 4, 8, 0, 0};
  static constexpr reloc_layout_t epoc_arm = {14, false, 4, 8, 0, 10};
  static constexpr reloc_layout_t gnu_sh_h8 = {16, false, 4, 12, 0, 8};
  static constexpr reloc_layout_t ti_v0 = {10, false, 2, 8, 6, 0};
  static constexpr reloc_layout_t ti = {12, false, 4, 10, 8, 0};
  static constexpr reloc_layout_t i960 = {12, true, 4, 8, 0, 0};
  if ( m == 0x521C )
    return &adi21k;
  if ( m == 0x0A00 )
    return &epoc_arm;
  // The mask ignores the top bit, so 0x0500 and 0x8500 both match.
  if ( (m & 0x7FFF) == 0x0500 || m == 0x0550 || m == 0x8300 || m == 0x8301 || m == 0x8302 )
    return &gnu_sh_h8;
  if ( m == 0x0093 )
    return &ti_v0;
  if ( m == 0x00C1 || m == 0x00C2 )
    return &ti;
  if ( is_i960(m, swapped) )
    return &i960;
  return nullptr;
}

} // namespace

// The tests run in the same order as in `decode_coff_reloc`; the two must change together, or
// entries would be decoded at the wrong stride.
unsigned coff_reloc_entry_size(const coff_file_header &h, bool swapped)
{
  uint16_t m = h.magic;
  if ( is_alpha_ecoff_machine(m) )
    return 16;
  if ( const reloc_layout_t *l = find_reloc_layout(m, swapped) )
    return l->size;
  if ( is_mips_ecoff(m, swapped) )
    return 8;
  if ( is_xcoff64_machine(m) )
    return 14;
  return 10;
}

// `b` must hold as many bytes as `coff_reloc_entry_size` gives for the same header and byte order.
void decode_coff_reloc(const uint8_t *b, const coff_file_header &h, bool swapped, coff_reloc *r)
{
  uint16_t m = h.magic;
  bool be = swapped;
  *r = coff_reloc();
  if ( is_alpha_ecoff_machine(m) )
  {
    r->vaddr = load_le64(b);
    r->symndx = load_le32(b + 8);
    r->type = b[12];
    r->flag = b[13] & 1;
    // Bit 0 is the flag and bits 1-6 the addend: 0x0B gives flag 1 and addend 5.
    r->addend = (b[13] >> 1) & 0x3F;
    r->size_minus_1 = uint8_t(b[15] >> 2);
    // For these two types the symbol index field carries the size, so it is moved before being
    // overwritten. Index 14 is the one the listing shows as `*ABS*` when the flag is 0.
    if ( r->type == 5 || r->type == 6 )
    {
      r->size_minus_1 = uint8_t(r->symndx);
      r->symndx = 14;
    }
    return;
  }
  if ( const reloc_layout_t *l = find_reloc_layout(m, swapped) )
  {
    // A layout marked little overrides the file's byte order; the others follow it.
    bool order = be && !l->little;
    r->vaddr = load_u32(b, order);
    r->symndx = uint32_t(load_uint(b + 4, l->symndx_size, order));
    r->type = load_u16(b + l->type_at, order);
    if ( l->disp_at != 0 )
      r->disp = load_u16(b + l->disp_at, order);
    if ( l->addend_at != 0 )
      r->addend = load_u32(b + l->addend_at, order);
    return;
  }
  if ( is_mips_ecoff(m, swapped) )
  {
    // 8 bytes: r_vaddr, then a word of bit fields r_symndx:24, r_type:5, r_extern:1 laid
    // out by the file's byte order. Little-endian files keep the low four type bits in
    // bits 3-6 of the last byte and the fifth in bit 2.
    r->vaddr = load_u32(b, be);
    if ( be )
    {
      r->symndx = uint32_t(load_uint(b + 4, 3, true));
      // In big-endian order the type sits just above the flag: 0x0D gives type 6 and flag 1.
      r->type = (b[7] >> 1) & 0x1F;
      r->flag = b[7] & 1;
    }
    else
    {
      r->symndx = uint32_t(load_le(b + 4, 3));
      // For example 0x94 has 2 in bits 3-6 and bit 2 set, which adds 16: type 18, with flag 1 from
      // bit 7.
      r->type = uint16_t(((b[7] >> 3) & 0x0F) | ((b[7] & 0x04) << 2));
      r->flag = (b[7] >> 7) & 1;
    }
    return;
  }
  if ( is_xcoff64_machine(m) )
  {
    r->vaddr = load_be64(b);
    r->symndx = load_be32(b + 8);
    // The width is stored less one, under the flag in bit 7: 0x9F means flag 1 and 31, a 32-bit
    // field.
    r->size_minus_1 = b[12] & 0x3F;
    r->flag = (b[12] & 0x80) != 0;
    r->type = b[13];
    return;
  }
  // The address is sign-extended, so 0xFFFFFFF0 becomes -16 in 64 bits and a place computed from
  // it can be negative.
  r->vaddr = uint64_t(int64_t(int32_t(load_u32(b, be))));
  r->symndx = load_u32(b + 4, be);
  // The word in host order: its low byte is the type (XCOFF r_rtype), the high byte
  // carries the field length and the sign bit (XCOFF r_rsize).
  uint16_t w = load_u16(b + 8, be);
  // For example 0x9F02 gives type 2, size 31 and flag 1.
  r->type = w & 0xFF;
  r->size_minus_1 = (w >> 8) & 0x3F;
  r->flag = (w >> 15) & 1;
}

// The caller places the stream at the first entry and provides room for `count` records; the
// stream ends up just past the last one.
void read_relocs(linput_t *li, const coff_file_header &h, coff_reloc *out, size_t count, bool swapped)
{
  unsigned size = coff_reloc_entry_size(h, swapped);
  for ( size_t i = 0; i < count; i++ )
  {
    // 16 bytes is the largest entry size; a larger layout would overrun this buffer.
    uint8_t b[16] = {};
    linput_read_exact(li, b, size);
    decode_coff_reloc(b, h, swapped, &out[i]);
  }
}

void read_line(linput_t *li, const coff_file_header &h, coff_line *out, bool swapped)
{
  *out = coff_line();
  uint16_t m = h.magic;
  // For these machines no bytes are consumed and the record stays at its defaults.
  if ( is_alpha_ecoff_machine(m) || m == 0x521C )
    return;
  uint8_t b[8];
  // The longer entry's last two bytes are consumed but not used, which keeps the next entry
  // aligned.
  linput_read_exact(li, b, is_i960(m, swapped) ? 8 : 6);
  uint32_t v = load_u32(b, swapped);
  out->line = load_u16(b + 4, swapped);
  if ( out->line == 0 )
    out->symndx = v;
  else
    out->address = v;
}

// Returns an empty block only for a section of size 0, and puts the stream back where it was.
// `scnptr` is used as an offset from the stream's start.
mem_block_t read_section_data(linput_t *li, const coff_section &s)
{
  if ( s.size == 0 )
    return mem_block_t();
  // The offset is compared with the file size before the subtraction, which therefore can't wrap:
  // 0x1000 bytes with the offset 0xF00 leave room for 0x100.
  int64_t size = linput_size(li);
  // The block can never be larger than what the file holds past the raw-data offset:
  // a section that runs past the end is the read error of an exact read.
  if ( size < 0 || s.scnptr > uint64_t(size) || s.size > uint64_t(size) - s.scnptr )
  {
    set_error_code(3);
    reading_scope_t reading("section data");
    // The mask clears the top bit so that a huge offset isn't reported as negative.
    fatal_short_read(nullptr, int64_t(s.scnptr & INT64_MAX), s.size, "");
  }
  int64_t saved = linput_tell(li);
  mem_block_t block(static_cast<uint8_t *>(try_malloc(size_t(s.size))));
  if ( block == nullptr )
  {
    char name[17];
    memcpy(name, s.name, 16);
    name[16] = '\0';
    // The read below uses the block unconditionally, so this call must not return.
    fatal_out_of_memory("%s (0x%lX bytes)", name, (unsigned long)s.size);
  }
  linput_seek(li, int64_t(s.scnptr), SEEK_SET);
  ssize_t got = linput_read(li, block.get(), size_t(s.size));
  // The comparison is signed, so a failed read that returns -1 ends here as well as a short one.
  if ( got != ssize_t(s.size) )
  {
    block.reset();
    linput_seek(li, saved, SEEK_SET);
    uint8_t byte;
    linput_read_exact(li, &byte, 1);
    fatal_error("read error");
  }
  linput_seek(li, saved, SEEK_SET);
  return block;
}
