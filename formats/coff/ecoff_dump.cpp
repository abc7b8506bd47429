// ECOFF symbolic information (the symbolic header and its tables, in the 64-bit Alpha and
// 32-bit MIPS layouts of both byte orders) and the dynamic sections of Alpha executables.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "coff_dump.hpp"
#include "coff_reloc_names.hpp"
#include "support/name_table.hpp"
#include "driver/option_switches.hpp"
#include "support/printable.hpp"

namespace {

// Reads the ECOFF symbolic header and its tables, prints them, and separately prints the dynamic
// sections of Alpha files. Each table goes through `read_records`, which seeks, clamps the count
// and calls a decoder that turns the 32-bit or 64-bit layout into one common struct, so the
// printing code does not care which layout was read. Counts are clamped in the header itself and
// serve the later headings. Local symbols need their file descriptor's string base added before
// they are listed. The Alpha part loads the dynamic strings first, because the tables after them
// look up names there.
struct ecoff_hdrr {
  uint16_t magic = 0, vstamp = 0;
  // Passed by reference to the table readers, which lower them to what the file can hold; headings
  // printed after that show the lowered numbers.
  uint32_t ilineMax = 0, idnMax = 0, ipdMax = 0, isymMax = 0, ioptMax = 0, iauxMax = 0, issMax = 0, issExtMax = 0,
           ifdMax = 0, crfd = 0, iextMax = 0;
  // `cbLine` is the byte length of the packed line table, unlike its neighbours, which are file
  // offsets.
  uint64_t cbLine = 0, cbLineOffset = 0, cbDnOffset = 0, cbPdOffset = 0, cbSymOffset = 0, cbOptOffset = 0,
           cbAuxOffset = 0, cbSsOffset = 0, cbSsExtOffset = 0, cbFdOffset = 0, cbRfdOffset = 0, cbExtOffset = 0;
};

struct ecoff_dnr {
  uint32_t rfd, index;
};

struct ecoff_pdr {
  uint64_t adr, cbLineOffset;
  uint32_t isym, iline, regmask, regoffset, iopt, fregmask, fregoffset, frameoffset, lnLow, lnHigh;
  // Present only in the 64-bit layout. For 32-bit records they stay zero, because `read_records`
  // value-initializes the entries.
  uint8_t gp_prologue, bits1, bits2, localoff;
  uint16_t framereg, pcreg;
};

struct ecoff_sym {
  uint64_t value;
  uint32_t iss;
  // Type, class and index packed together, kept in file order because the packing depends on the
  // byte order; `decode_sym_bits` takes them apart.
  uint8_t bits[4];
};

struct ecoff_opt {
  // Packed fields, taken apart when the optimizer table is printed.
  uint8_t raw[8];
  uint32_t offset;
};

struct ecoff_fdr {
  uint64_t adr, cbLineOffset, cbLine, cbSs;
  // Mostly base and count pairs that mark this file's slice of the shared tables: `isymBase` and
  // `csym` for symbols, `issBase` for the start of its strings.
  uint32_t rss, issBase, isymBase, csym, ilineBase, cline, ioptBase, copt, ipdFirst, cpd, iauxBase, caux, rfdBase, crfd;
  uint8_t bits1, bits2[3];
};

struct ecoff_ext {
  ecoff_sym sym;
  // The 32-bit layout fills the first two bytes and leaves the others zero.
  uint8_t e[4];
  uint32_t ifd;
};

// MIPS ECOFF keeps 32-bit tables; every other machine the 64-bit ones.
bool uses_32bit_tables(uint16_t magic, bool swapped)
{
  // MIPS magic numbers differ by byte order, so each order has its own list. A number from the
  // other list selects the 64-bit tables.
  if ( swapped )
    return magic == 0x0163 || magic == 0x0140 || magic == 0x0160;
  return magic == 0x0142 || magic == 0x0162;
}

// The stream with the two facts the decoders need about it. The stream position is shared, so a
// table must be sought just before it is read.
struct ecoff_reader_t {
  linput_t *li;
  bool be;     // tables are big-endian
  bool narrow; // 32-bit layouts

  uint16_t u16(const uint8_t *p) const { return load_u16(p, be); }
  uint32_t u32(const uint8_t *p) const { return load_u32(p, be); }
  uint64_t u64(const uint8_t *p) const { return load_u64(p, be); }

  // Clamps the count to the file and reads count entries of `size` bytes.
  bool read_table(uint32_t &count, size_t size, const char *what, std::vector<uint8_t> &raw)
  {
    // Cleared first, so a false result leaves an empty buffer. The caller's count is changed in
    // place.
    raw.clear();
    if ( count == 0 )
      return false;
    check_count(li, &count, size, what);
    // Clamping can bring the count down to 0, so it is tested again before anything is sized.
    if ( count == 0 )
      return false;
    raw.resize(size_t(count) * size);
    linput_read_exact(li, raw.data(), raw.size());
    return true;
  }
};

} // namespace

// Widens a 12-byte 32-bit ECOFF symbol into the 16-byte form.
void widen_ecoff_symbol(const uint8_t raw[12], uint8_t out[16], bool swap)
{
  // The narrow record has the string offset first and the value second; the wide form reverses
  // them. Both are written in host byte order, so the reader must copy them out without swapping.
  uint32_t iss = swap ? load_be32(raw) : load_le32(raw);
  uint64_t value = swap ? load_be32(raw + 4) : load_le32(raw + 4);
  memcpy(out, &value, 8);
  memcpy(out + 8, &iss, 4);
  // The packed bits keep their file order, as `decode_sym_bits` expects.
  memcpy(out + 12, raw + 8, 4);
}

// Names are padded to eight characters to hold the column. An unknown class is formatted into a
// static buffer that the next unknown class overwrites, so the result must be used before then. 28
// gives the number right-aligned in eight places.
const char *ecoff_storage_class_name(unsigned sc)
{
  static const char *const names[] = {
      "Nil     ", "Text    ", "Data    ", "Bss     ", "Register", "Abs     ", "Undefned",
      "CdbLocal", "Bits    ", "Dbx     ", "RegImage", "Info    ", "UserStru", "SData   ",
      "SBss    ", "RData   ", "Var     ", "Common  ", "SCommon ", "VarReg  ", "Variant ",
      "SUndefnd", "Init    ", "BasedVar", "XData   ", "PData   ", "Fini    ", "RConst  ",
  };
  static char buf[16];
  if ( sc < sizeof(names) / sizeof(names[0]) )
    return names[sc];
  format_bounded(buf, sizeof(buf), "%8d", int(sc));
  return buf;
}

// The numbers have gaps, so this uses a sorted table instead of an array index. Its static buffer
// is separate from the one for storage classes, which lets one print call use both results.
const char *ecoff_symbol_type_name(unsigned st)
{
  static constexpr value_name_t names[] = {
      {0, "Nil     "},  {1, "Global  "},  {2, "Static  "},  {3, "Param   "},  {4, "Local   "},
      {5, "Label   "},  {6, "Proc    "},  {7, "Block   "},  {8, "End     "},  {9, "Member  "},
      {10, "Typedef "}, {11, "File    "}, {12, "RegReloc"}, {13, "Forward "}, {14, "StatProc"},
      {15, "Constant"}, {16, "StaParam"}, {26, "Struct  "}, {27, "Union   "}, {28, "Enum    "},
      {34, "Indirect"}, {60, "Str     "}, {61, "Number  "}, {62, "Expr    "}, {63, "Type    "},
  };
  static_assert(table_sorted_by_value(names));
  if ( const char *name = find_value_name(names, st) )
    return name;
  static char buf[16];
  format_bounded(buf, sizeof(buf), "%8d", int(st));
  return buf;
}

namespace {

// Splits 32 bits into a 6-bit type, a 5-bit class, one ignored bit and a 20-bit index. Big-endian
// files fill each byte from the top, little-endian ones from the bottom. Type 6, class 1, index 5
// is 18 20 00 05 in the first and 46 50 00 00 in the second.
void decode_sym_bits(const uint8_t b[4], bool be, unsigned *st, unsigned *sc, unsigned *index)
{
  if ( be )
  {
    *st = b[0] >> 2;
    *sc = ((b[0] & 3) << 3) | (b[1] >> 5);
    *index = ((b[1] & 0xF) << 16) | (b[2] << 8) | b[3];
  }
  else
  {
    *st = b[0] & 0x3F;
    *sc = (b[0] >> 6) | ((b[1] & 7) << 2);
    *index = (b[1] >> 4) | (b[2] << 4) | (uint32_t(b[3]) << 12);
  }
}

// Reads from the current position, so the caller must seek to the symbolic header first.
void read_hdrr(ecoff_reader_t &e, ecoff_hdrr &h)
{
  if ( e.narrow )
  {
    uint8_t b[96];
    linput_read_exact(e.li, b, sizeof(b));
    h.magic = e.u16(b);
    h.vstamp = e.u16(b + 2);
    // After the two 16-bit fields the narrow header is 23 words, 96 bytes in all. Counts and
    // offsets alternate, except that the line group has three words: count, byte length, offset.
    uint32_t w[23];
    for ( int i = 0; i < 23; i++ )
      w[i] = e.u32(b + 4 + 4 * i);
    h.ilineMax = w[0];
    h.cbLine = w[1];
    h.cbLineOffset = w[2];
    h.idnMax = w[3];
    h.cbDnOffset = w[4];
    h.ipdMax = w[5];
    h.cbPdOffset = w[6];
    h.isymMax = w[7];
    h.cbSymOffset = w[8];
    h.ioptMax = w[9];
    h.cbOptOffset = w[10];
    h.iauxMax = w[11];
    h.cbAuxOffset = w[12];
    h.issMax = w[13];
    h.cbSsOffset = w[14];
    h.issExtMax = w[15];
    h.cbSsExtOffset = w[16];
    h.ifdMax = w[17];
    h.cbFdOffset = w[18];
    h.crfd = w[19];
    h.cbRfdOffset = w[20];
    h.iextMax = w[21];
    h.cbExtOffset = w[22];
    return;
  }
  uint8_t b[144];
  linput_read_exact(e.li, b, sizeof(b));
  h.magic = e.u16(b);
  h.vstamp = e.u16(b + 2);
  // The wide header groups the 11 counts before the 64-bit fields. The pointers stand in file
  // order, so reordering them would put values in the wrong fields.
  uint32_t *counts[] = {&h.ilineMax, &h.idnMax,    &h.ipdMax, &h.isymMax, &h.ioptMax, &h.iauxMax,
                        &h.issMax,   &h.issExtMax, &h.ifdMax, &h.crfd,    &h.iextMax};
  for ( int i = 0; i < 11; i++ )
    *counts[i] = e.u32(b + 4 + 4 * i);
  uint64_t *offs[] = {&h.cbLine,      &h.cbLineOffset, &h.cbDnOffset,    &h.cbPdOffset, &h.cbSymOffset, &h.cbOptOffset,
                      &h.cbAuxOffset, &h.cbSsOffset,   &h.cbSsExtOffset, &h.cbFdOffset, &h.cbRfdOffset, &h.cbExtOffset};
  // The 64-bit fields start at 48, after 4 bytes of magic and stamp and 11 counts of 4, and end at
  // 144.
  for ( int i = 0; i < 12; i++ )
    *offs[i] = e.u64(b + 48 + 8 * i);
}

// Positions the stream at a table; offsets past 32 bits are refused.
void seek_table(ecoff_reader_t &e, const input_file_t &f, uint64_t offset)
{
  // Offsets are relative to the start of the input file, which may itself lie at `f.base` within
  // the stream.
  if ( (offset >> 32) != 0 )
    fatal_error("Sorry, ZUP can't handle 64-bit values yet");
  linput_seek(e.li, int64_t(f.base) + int64_t(int32_t(uint32_t(offset))), SEEK_SET);
}

// Reads the table of count entries of `size` bytes at the offset, the count clamped to the file,
// and decodes each entry; nothing is read for a count of 0.
template <typename T, typename Decode>
void read_records(ecoff_reader_t &e, const input_file_t &f, uint64_t offset, uint32_t &count, size_t size,
                  const char *what, std::vector<T> &out, Decode decode)
{
  out.clear();
  if ( count == 0 )
    return;
  // The seek comes before the count check and the read, since `read_table` reads from the current
  // position.
  seek_table(e, f, offset);
  std::vector<uint8_t> raw;
  if ( !e.read_table(count, size, what, raw) )
    return;
  // Sized from the clamped count. The output was emptied above, so the new entries are
  // value-initialized and fields a narrow layout lacks print as zero.
  out.resize(count);
  for ( uint32_t i = 0; i < count; i++ )
    decode(raw.data() + size_t(i) * size, out[i]);
}

// Narrow symbols go through `widen_ecoff_symbol`, whose output is already in host order, so it is
// copied; wide ones are converted field by field.
void decode_sym(const ecoff_reader_t &e, const uint8_t *p, ecoff_sym &s)
{
  if ( e.narrow )
  {
    uint8_t w[16];
    widen_ecoff_symbol(p, w, e.be);
    memcpy(&s.value, w, 8);
    memcpy(&s.iss, w + 8, 4);
    memcpy(s.bits, w + 12, 4);
  }
  else
  {
    s.value = e.u64(p);
    s.iss = e.u32(p + 8);
    memcpy(s.bits, p + 12, 4);
  }
}

// The narrow record puts its own fields before the symbol: two bytes, a 16-bit `ifd`, then 12
// bytes, 16 in all. The wide one has the 16-byte symbol first, then four bytes and a 32-bit `ifd`,
// 24 in all.
void decode_ext(const ecoff_reader_t &e, const uint8_t *p, ecoff_ext &x)
{
  if ( e.narrow )
  {
    x.e[0] = p[0];
    x.e[1] = p[1];
    x.ifd = e.u16(p + 2);
    decode_sym(e, p + 4, x.sym);
  }
  else
  {
    decode_sym(e, p, x.sym);
    memcpy(x.e, p + 16, 4);
    x.ifd = e.u32(p + 20);
  }
}

void decode_pdr(const ecoff_reader_t &e, const uint8_t *p, ecoff_pdr &d)
{
  if ( e.narrow )
  {
    d.adr = e.u32(p);
    // Pointers in file order: word k is read at 4 + 4k, so the eight words end at 36, where the
    // two 16-bit registers follow.
    uint32_t *w[] = {&d.isym, &d.iline, &d.regmask, &d.regoffset, &d.iopt, &d.fregmask, &d.fregoffset, &d.frameoffset};
    for ( int k = 0; k < 8; k++ )
      *w[k] = e.u32(p + 4 + 4 * k);
    d.framereg = e.u16(p + 36);
    d.pcreg = e.u16(p + 38);
    d.lnLow = e.u32(p + 40);
    d.lnHigh = e.u32(p + 44);
    // The line offset is last in the narrow record but follows the address directly in the wide
    // one.
    d.cbLineOffset = e.u32(p + 48);
  }
  else
  {
    d.adr = e.u64(p);
    d.cbLineOffset = e.u64(p + 8);
    // Ten words from 16 to 56. The line numbers `lnLow` and `lnHigh` belong to this run here,
    // while the narrow layout has them after the registers.
    uint32_t *w[] = {&d.isym,     &d.iline,      &d.regmask,     &d.regoffset, &d.iopt,
                     &d.fregmask, &d.fregoffset, &d.frameoffset, &d.lnLow,     &d.lnHigh};
    for ( int k = 0; k < 10; k++ )
      *w[k] = e.u32(p + 16 + 4 * k);
    d.gp_prologue = p[56];
    d.bits1 = p[57];
    d.bits2 = p[58];
    d.localoff = p[59];
    d.framereg = e.u16(p + 60);
    d.pcreg = e.u16(p + 62);
  }
}

// Beyond widths, the layouts differ in order: the narrow one has `cbSs` among the first words and
// the line offset and length at its end, while the wide one starts with the 64-bit fields.
void decode_fdr(const ecoff_reader_t &e, const uint8_t *p, ecoff_fdr &d)
{
  if ( e.narrow )
  {
    d.adr = e.u32(p);
    d.rss = e.u32(p + 4);
    d.issBase = e.u32(p + 8);
    d.cbSs = e.u32(p + 12);
    d.isymBase = e.u32(p + 16);
    d.csym = e.u32(p + 20);
    d.ilineBase = e.u32(p + 24);
    d.cline = e.u32(p + 28);
    d.ioptBase = e.u32(p + 32);
    d.copt = e.u32(p + 36);
    // These two are 16 bits wide in the narrow layout, so the fields after them start at 44
    // instead of 48.
    d.ipdFirst = e.u16(p + 40);
    d.cpd = e.u16(p + 42);
    d.iauxBase = e.u32(p + 44);
    d.caux = e.u32(p + 48);
    d.rfdBase = e.u32(p + 52);
    d.crfd = e.u32(p + 56);
    d.bits1 = p[60];
    memcpy(d.bits2, p + 61, 3);
    d.cbLineOffset = e.u32(p + 64);
    d.cbLine = e.u32(p + 68);
  }
  else
  {
    d.adr = e.u64(p);
    d.cbLineOffset = e.u64(p + 8);
    d.cbLine = e.u64(p + 16);
    d.cbSs = e.u64(p + 24);
    uint32_t *w[] = {&d.rss,  &d.issBase,  &d.isymBase, &d.csym,     &d.ilineBase, &d.cline,   &d.ioptBase,
                     &d.copt, &d.ipdFirst, &d.cpd,      &d.iauxBase, &d.caux,      &d.rfdBase, &d.crfd};
    // Fourteen words from 32 to 88. The flag bytes follow up to 92, and the last four bytes of the
    // 96-byte record are not read.
    for ( int k = 0; k < 14; k++ )
      *w[k] = e.u32(p + 32 + 4 * k);
    d.bits1 = p[88];
    memcpy(d.bits2, p + 89, 3);
  }
}

// Returns the text at an offset, or an empty text when the offset is outside the string space. A
// space of 10 bytes is held as 11, so offsets 0 to 9 are accepted and 10 is not. The empty test
// comes first because `size() - 1` would wrap to a huge number.
const char *string_in(const std::vector<uint8_t> &ss, uint64_t off)
{
  // The string space was read with a NUL added after it, so a text never runs past it.
  if ( ss.empty() || off >= ss.size() - 1 )
    return "";
  return reinterpret_cast<const char *>(ss.data()) + off;
}

} // namespace

// Loads the tables first and prints most of them afterwards. The header fields are printed before
// loading, so they show the counts as recorded in the file, whereas later headings show the
// clamped ones.
void dump_ecoff_symbolic(coff_reader_t *r, const input_file_t &f)
{
  const coff_file_header &fh = r->header;
  ecoff_reader_t e{r->li, r->swapped, uses_32bit_tables(fh.magic, r->swapped)};
  // The file header's symbol pointer leads to the symbolic header here, not to a plain COFF symbol
  // table.
  linput_seek(r->li, int64_t(f.base) + int64_t(int32_t(uint32_t(fh.symptr))), SEEK_SET);
  ecoff_hdrr h;
  read_hdrr(e, h);
  print_stdout("\nECOFF symbol table header\n\n");
  print_stdout("FILE HEADER at %08llX:\n", (unsigned long long)fh.symptr);
  print_stdout("magic         %04X\n", h.magic);
  print_stdout("vstamp        %04X\n", h.vstamp);
  print_stdout("ilineMax      %08X\n", h.ilineMax);
  print_stdout("cbLineOffset  %s %08llX\n", format_coff_address(fh, h.cbLineOffset), (unsigned long long)h.cbLine);
  print_stdout("cbDnOffset    %s %08X\n", format_coff_address(fh, h.cbDnOffset), h.idnMax);
  print_stdout("cbPdOffset    %s %08X\n", format_coff_address(fh, h.cbPdOffset), h.ipdMax);
  print_stdout("cbSymOffset   %s %08X\n", format_coff_address(fh, h.cbSymOffset), h.isymMax);
  print_stdout("cbOptOffset   %s %08X\n", format_coff_address(fh, h.cbOptOffset), h.ioptMax);
  print_stdout("cbAuxOffset   %s %08X\n", format_coff_address(fh, h.cbAuxOffset), h.iauxMax);
  print_stdout("cbSsOffset    %s %08X\n", format_coff_address(fh, h.cbSsOffset), h.issMax);
  print_stdout("cbSsExtOffset %s %08X\n", format_coff_address(fh, h.cbSsExtOffset), h.issExtMax);
  print_stdout("cbFdOffset    %s %08X\n", format_coff_address(fh, h.cbFdOffset), h.ifdMax);
  print_stdout("cbRfdOffset   %s %08X\n", format_coff_address(fh, h.cbRfdOffset), h.crfd);
  print_stdout("cbExtOffset   %s %08X\n", format_coff_address(fh, h.cbExtOffset), h.iextMax);

  // ---- the tables, in file order of the header
  std::vector<uint8_t> lines;
  // Read by hand, not through `read_records`, because the length is a 64-bit byte count.
  if ( h.cbLine != 0 )
  {
    seek_table(e, f, h.cbLineOffset);
    int64_t pos = linput_tell(r->li);
    int64_t size = linput_size(r->li);
    uint64_t n = h.cbLine;
    // Limits the length to what remains in the stream. At position 100 of 120 bytes, a length of
    // 50 becomes 20; a position past the end gives 0.
    if ( pos < 0 || pos > size )
      n = 0;
    else if ( n > uint64_t(size - pos) )
      n = uint64_t(size - pos);
    // `h.cbLine` itself is left unchanged, so the heading further down shows the recorded length
    // while the loop there prints the bytes actually read.
    if ( n != h.cbLine )
      show_warning("AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s",
                   "ECOFF lines", (unsigned long long)h.cbLine, (unsigned long long)n, "");
    lines.resize(size_t(n));
    if ( n != 0 )
      linput_read_exact(r->li, lines.data(), size_t(n));
  }

  std::vector<ecoff_dnr> dnrs;
  read_records(e, f, h.cbDnOffset, h.idnMax, 8, "ECOFF dnr count", dnrs, [&](const uint8_t *p, ecoff_dnr &d) {
    d = {e.u32(p), e.u32(p + 4)};
  });
  std::vector<ecoff_pdr> pdrs;
  // The record sizes passed here must match the offsets used in the decoder: 52 bytes narrow, 64
  // wide.
  read_records(e, f, h.cbPdOffset, h.ipdMax, e.narrow ? 52 : 64, "ECOFF pdnr count", pdrs,
               [&](const uint8_t *p, ecoff_pdr &d) { decode_pdr(e, p, d); });
  std::vector<ecoff_sym> syms;
  read_records(e, f, h.cbSymOffset, h.isymMax, e.narrow ? 12 : 16, "ECOFF symbol count", syms,
               [&](const uint8_t *p, ecoff_sym &s) { decode_sym(e, p, s); });
  std::vector<ecoff_opt> opts;
  read_records(e, f, h.cbOptOffset, h.ioptMax, 12, "ECOFF opt count", opts, [&](const uint8_t *p, ecoff_opt &o) {
    memcpy(o.raw, p, 8);
    o.offset = e.u32(p + 8);
  });
  std::vector<uint32_t> auxs;
  read_records(e, f, h.cbAuxOffset, h.iauxMax, 4, "ECOFF aux count", auxs,
               [](const uint8_t *p, uint32_t &a) { memcpy(&a, p, 4); });

  std::vector<uint8_t> ss, ssext;
  if ( h.issMax != 0 )
  {
    seek_table(e, f, h.cbSsOffset);
    // The appended NUL is what `string_in` relies on to end the last text. It is added only after
    // a successful read, so a failed one leaves the vector empty.
    if ( e.read_table(h.issMax, 1, "ECOFF ss", ss) )
      ss.push_back(0);
  }
  if ( h.issExtMax != 0 )
  {
    seek_table(e, f, h.cbSsExtOffset);
    if ( e.read_table(h.issExtMax, 1, "ECOFF ssext", ssext) )
      ssext.push_back(0);
  }

  std::vector<ecoff_fdr> fdrs;
  // Must be loaded before the local symbols are listed, since it holds the string base each of
  // them needs.
  read_records(e, f, h.cbFdOffset, h.ifdMax, e.narrow ? 72 : 96, "ECOFF fdr count", fdrs,
               [&](const uint8_t *p, ecoff_fdr &d) { decode_fdr(e, p, d); });
  std::vector<uint32_t> rfds;
  read_records(e, f, h.cbRfdOffset, h.crfd, 4, "ECOFF rfd count", rfds,
               [&](const uint8_t *p, uint32_t &d) { d = e.u32(p); });
  std::vector<ecoff_ext> exts;
  read_records(e, f, h.cbExtOffset, h.iextMax, e.narrow ? 16 : 24, "ECOFF ext count", exts,
               [&](const uint8_t *p, ecoff_ext &x) { decode_ext(e, p, x); });

  // ---- external symbols
  unsigned st, sc, index;
  if ( h.iextMax != 0 )
  {
    print_stdout(
        "\nEXTERNAL SYMBOL TABLE (%d items)\n  #  T     value         stype    sclass  index e1 e2 e3 e4   IFD    Name\n"
        "---- - ---------------- -------- -------- ----- -- -- -- -- -------- ----\n",
        int(h.iextMax));
    for ( size_t i = 0; i < exts.size(); i++ )
    {
      const ecoff_ext &x = exts[i];
      // The packed bits are still in file order, so the byte order is needed here again.
      decode_sym_bits(x.sym.bits, e.be, &st, &sc, &index);
      print_stdout("%4d E %16s %s %s %05X %02X %02X %02X %02X %08X %x %s\n", int(i),
                   format_coff_address(fh, x.sym.value), ecoff_symbol_type_name(st), ecoff_storage_class_name(sc),
                   index, x.e[0], x.e[1], x.e[2], x.e[3], x.ifd, x.sym.iss,
                   printable(string_in(ssext, x.sym.iss)).c_str());
    }
  }
  print_stdout("\n");

  // Local string offsets are relative to their file's string base.
  for ( const ecoff_fdr &d : fdrs )
    for ( uint64_t k = 0; k < d.csym; k++ )
    {
      // Added in 64 bits, so a large base cannot wrap around to a low index.
      uint64_t at = uint64_t(d.isymBase) + k;
      // Later indexes of this descriptor are larger still, so its loop can stop.
      if ( at >= syms.size() )
        break;
      // Changes the symbols in place: base 0x100 and offset 5 give 0x105. It must run once, and
      // before the listing below looks up the names.
      syms[size_t(at)].iss += d.issBase;
    }

  if ( h.isymMax != 0 )
  {
    print_stdout("\nSYMBOL TABLE (%d items)\n  #  T     value         stype    sclass  index Name\n"
                 "---- - ---------------- -------- -------- ----- ----\n",
                 int(h.isymMax));
    for ( size_t i = 0; i < syms.size(); i++ )
    {
      const ecoff_sym &s = syms[i];
      decode_sym_bits(s.bits, e.be, &st, &sc, &index);
      // Local symbols are numbered after the external ones: with 3 externals, the first local is
      // number 3.
      print_stdout("%4d L %16s %s %s %05X %s\n", int(i + h.iextMax), format_coff_address(fh, s.value),
                   ecoff_symbol_type_name(st), ecoff_storage_class_name(sc), index,
                   printable(string_in(ss, s.iss)).c_str());
    }
  }
  print_stdout("\n");

  if ( h.iauxMax != 0 )
  {
    print_stdout("\nAUXILLARY TABLE (%d items)\n", int(h.iauxMax));
    for ( size_t i = 0; i < auxs.size(); i++ )
    {
      print_stdout(" %08X", auxs[i]);
      // Eight words to a row.
      if ( (i + 1) % 8 == 0 )
        print_stdout("\n");
    }
  }
  print_stdout("\n");

  for ( size_t i = 0; i < fdrs.size(); i++ )
  {
    const ecoff_fdr &d = fdrs[i];
    print_stdout("\nFILE DESCRIPTOR %d:\n", int(i));
    print_stdout("adr          %s\n", format_coff_address(fh, d.adr));
    print_stdout("cbLineOffset %s\n", format_coff_address(fh, d.cbLineOffset));
    print_stdout("cbLine       %s\n", format_coff_address(fh, d.cbLine));
    print_stdout("cbSs         %s\n", format_coff_address(fh, d.cbSs));
    print_stdout("rss          %08X\n", d.rss);
    print_stdout("issBase      %08X\n", d.issBase);
    print_stdout("isymBase     %08X\n", d.isymBase);
    print_stdout("csym         %08X\n", d.csym);
    print_stdout("ilineBase    %08X\n", d.ilineBase);
    print_stdout("cline        %08X\n", d.cline);
    print_stdout("ioptBase     %08X\n", d.ioptBase);
    print_stdout("copt         %08X\n", d.copt);
    print_stdout("ipdFirst     %08X\n", d.ipdFirst);
    print_stdout("cpd          %08X\n", d.cpd);
    print_stdout("iauxBase     %08X\n", d.iauxBase);
    print_stdout("caux         %08X\n", d.caux);
    print_stdout("rfdBase      %08X\n", d.rfdBase);
    print_stdout("crfd         %08X\n", d.crfd);
    print_stdout("bits1[1]     %02X\n", d.bits1);
    print_stdout("bits2[3]     %02X %02X %02X\n", d.bits2[0], d.bits2[1], d.bits2[2]);
  }
  print_stdout("\n");

  if ( h.ipdMax != 0 )
  {
    print_stdout(
        "\nPROCECURE DESCRIPTIONS (%d items)\n    address         line offset     isym    iline   regmask  regoff     iopt   fregmask fergoff  frameoff   lnLow   lnHigh  gp b1 b2 lo frrg pcrg\n"
        "---------------- ---------------- -------- -------- -------- -------- -------- -------- -------- -------- -------- -------- -- -- -- -- ---- ----\n",
        int(h.ipdMax));
    for ( const ecoff_pdr &d : pdrs )
    {
      // Printed piece by piece, but the widths must add up to the columns of the heading above.
      print_stdout("%16s ", format_coff_address(fh, d.adr));
      print_stdout("%16s ", format_coff_address(fh, d.cbLineOffset));
      print_stdout("%08X %08X %08X %08X %08X %08X %08X %08X %08X %08X ", d.isym, d.iline, d.regmask, d.regoffset,
                   d.iopt, d.fregmask, d.fregoffset, d.frameoffset, d.lnLow, d.lnHigh);
      print_stdout("%02X %02X %02X %02X %04X %04X\n", d.gp_prologue, d.bits1, d.bits2, d.localoff, d.framereg, d.pcreg);
    }
  }
  print_stdout("\n");

  if ( h.cbLine != 0 )
  {
    print_stdout("\nLINE OFFSETS (%lld items):\n", (long long)h.cbLine);
    for ( size_t i = 0; i < lines.size(); i++ )
    {
      print_stdout(" %02X", lines[i]);
      // Sixteen bytes to a row.
      if ( (i + 1) % 16 == 0 )
        print_stdout("\n");
    }
  }
  print_stdout("\n");

  if ( h.idnMax != 0 )
  {
    print_stdout("\nDENSE LINE OFFSETS (%d items)\n   rfd      index\n -------- --------\n", int(h.idnMax));
    for ( const ecoff_dnr &d : dnrs )
      print_stdout(" %08X %08X\n", d.rfd, d.index);
  }
  print_stdout("\n");

  if ( h.ioptMax != 0 )
  {
    print_stdout("\nOPTIMIZER SYMBOLS (%d items)\n offset   rfd index ot   value\n-------- ---- ----- -- --------\n",
                 int(h.ioptMax));
    for ( const ecoff_opt &o : opts )
    {
      const uint8_t *b = o.raw;
      uint32_t value, rfd, idx;
      // Byte 0 is the type, bytes 1 to 3 the value, and the last four bytes hold a 12-bit file
      // number and a 20-bit index that share byte 5. For 12 34 56 78 in those four, big-endian
      // gives 123 and 45678, little-endian 412 and 78563.
      if ( e.be )
      {
        value = uint32_t(load_uint(b + 1, 3, true));
        rfd = ((b[4] << 4) | (b[5] >> 4)) & 0xFFF;
        // The mask drops the upper half of byte 5, which belongs to the file number.
        idx = ((uint32_t(b[5]) << 16) | load_be16(b + 6)) & 0xFFFFF;
      }
      else
      {
        value = uint32_t(load_le(b + 1, 3));
        rfd = ((b[5] << 8) | b[4]) & 0xFFF;
        // Here the upper half of byte 5 is the low end of the index, so the last two bytes move up
        // by four bits.
        idx = ((uint32_t(load_le16(b + 6)) << 4) | (b[5] >> 4)) & 0xFFFFF;
      }
      print_stdout("%08X %04X %05X %02X %08X\n", o.offset, rfd, idx, b[0], value);
    }
  }
  print_stdout("\n");

  if ( h.crfd != 0 )
  {
    print_stdout("\nRELATIVE FILE DESCRIPTORS (%d items)\n", int(h.crfd));
    for ( size_t i = 0; i < rfds.size(); i++ )
    {
      print_stdout(" %08X", rfds[i]);
      if ( (i + 1) % 8 == 0 )
        print_stdout("\n");
    }
  }
  print_stdout("\n");
}

// Runs the same dump for symbolic data found in another container by building a reader and input
// description by hand. `desc` must have its symbol pointer at the symbolic header and a magic that
// selects the right table layout.
void dump_mdebug_section(linput_t *li, const coff_file_header &desc, bool big_endian)
{
  coff_reader_t r(li, opt_force_coff);
  r.header = desc;
  // Also selects the magic list in `uses_32bit_tables`, so it influences the layout as well as the
  // byte order.
  r.swapped = big_endian;
  input_file_t f;
  f.li = li;
  f.name = "";
  f.flags = 0;
  // With a base of 0, table offsets count from the start of the stream.
  f.base = 0;
  int64_t size = linput_size(li);
  // A negative size is stored as 0, since the field is unsigned.
  f.size = size > 0 ? uint64_t(size) : 0;
  f.table_ranges = nullptr;
  dump_ecoff_symbolic(&r, f);
}

// ---------------------------------------------------------------- Alpha dynamic sections

namespace {

struct dyn_name_t {
  uint32_t tag;
  const char *name;
  // Decides how the value is printed: looked up in the dynamic strings, as 64 bits, not at all, or
  // as its low 32 bits.
  int kind;
}; // kind: 0 string, 1 address, 2 none, 3 number

// Searched by tag. A tag missing here is not an error: it is printed as a hex number with its
// value.
constexpr dyn_name_t alpha_dyn_names[] = {
    {1, "NEEDED", 0},
    {3, "PLTGOT", 1},
    {4, "HASH", 1},
    {5, "STRTAB", 1},
    {6, "SYMTAB", 1},
    {10, "STRSZ", 3},
    {11, "SYMENT", 3},
    {12, "INIT", 1},
    {13, "FINI", 1},
    {14, "SONAME", 0},
    {15, "RPATH", 0},
    {16, "SYMBOLIC", 2},
    {17, "REL", 1},
    {18, "RELSZ", 3},
    {19, "RELENT", 3},
    {0x70000001, "RLD_VERSION", 3},
    {0x70000002, "TIME_STAMP", 3},
    {0x70000003, "ICHECKSUM", 3},
    {0x70000004, "IVERSION", 0},
    {0x70000005, "FLAGS", 3},
    {0x70000006, "BASE_ADDRESS", 1},
    {0x70000007, "MSYM", 1},
    {0x70000008, "CONFLICT", 1},
    {0x70000009, "LIBLIST", 1},
    {0x7000000A, "LOCAL_GOTNO", 3},
    {0x7000000B, "CONFLICTNO", 3},
    {0x70000010, "LIBLISTNO", 3},
    {0x70000011, "SYMTABNO", 3},
    {0x70000012, "UNREFEXTNO", 3},
    {0x70000013, "GOTSYM", 3},
    {0x70000014, "HIPAGENO", 3},
    {0x70000017, "SO_SUFFIX", 3},
};
// The lookup needs ascending tags, so an entry added in the wrong place stops the build.
static_assert(table_sorted_by_key(alpha_dyn_names, std::size(alpha_dyn_names), &dyn_name_t::tag));

// One of the sections looked for by name. `found` and `data` are separate because a section can
// exist and yet be empty, unreadable or not loaded; the table printers test `data`.
struct section_data_t {
  bool found = false;
  coff_section sec;
  std::vector<uint8_t> data;
};

// Fills `data` when the section was found and has a size. In the other cases, and when the read
// returns null, `data` stays empty and the caller leaves out the table.
void load_section(linput_t *li, section_data_t &s)
{
  if ( !s.found || s.sec.size == 0 )
    return;
  mem_block_t block = read_section_data(li, s.sec);
  if ( block != nullptr )
    s.data.assign(block.get(), block.get() + s.sec.size);
}

} // namespace

// Collects the sections of interest in one pass over the headers, then prints the dynamic entries,
// symbols and relocations, and last the raw bytes of four more sections. Those tables are read as
// little-endian, whatever `r->swapped` says; that flag is used for the section headers.
void dump_alpha_dynamic(coff_reader_t *r, const input_file_t &f)
{
  const coff_file_header &h = r->header;
  linput_seek(r->li, int64_t(f.base + coff_any_section_table_offset(h)), SEEK_SET);
  // The order matters: the results are stored under the same index, and the code below uses 0 to
  // 2, 3 to 6 and 7 directly. `.conflic` is cut to eight characters.
  static const char *const wanted[] = {".dynamic", ".dynsym",  ".dynstr",  ".hash",
                                       ".msym",    ".liblist", ".conflic", ".rel.dyn"};
  section_data_t secs[8];
  for ( uint32_t i = 0; i < h.nsects; i++ )
  {
    coff_section s;
    coff_read_section_header(r->li, h, &s, r->swapped);
    // One byte longer than the copied name, so a name that fills its field still ends in a NUL.
    char name[17];
    memcpy(name, s.name, 16);
    name[16] = '\0';
    for ( int k = 0; k < 8; k++ )
      if ( strcmp(name, wanted[k]) == 0 )
      {
        // If two sections share a name, the later one replaces the earlier.
        secs[k].found = true;
        secs[k].sec = s;
      }
  }
  section_data_t &dynamic = secs[0], &dynsym = secs[1], &dynstr = secs[2];
  // Loaded ahead of the rest because the lookup below serves the dynamic, symbol and relocation
  // tables.
  load_section(r->li, dynstr);
  auto str_at = [&](uint32_t o) -> const char * {
    if ( o == 0 )
      return "";
    if ( dynstr.data.empty() )
      return "??no dynstr??";
    if ( o >= dynstr.data.size() )
      return "??bad stroff??";
    const char *p = reinterpret_cast<const char *>(dynstr.data.data()) + o;
    // a text that runs to the end of the section is cut there
    if ( memchr(p, 0, dynstr.data.size() - o) == nullptr )
      return "??bad stroff??";
    return p;
  };

  load_section(r->li, dynamic);
  if ( !dynamic.data.empty() )
  {
    print_stdout("\nALPHA DYNAMIC TABLE (.dynamic)\n\n");
    // Entries are 16 bytes, with the tag at 0 and the value at 8. Division drops an incomplete
    // last one: 40 bytes hold two entries.
    size_t n = dynamic.data.size() / 16;
    for ( size_t i = 0; i < n; i++ )
    {
      const uint8_t *p = dynamic.data.data() + i * 16;
      uint32_t tag = load_le32(p);
      uint64_t value = load_le64(p + 8);
      // Tag 0 ends the table, even if the section has more entries after it.
      if ( tag == 0 )
        break;
      const dyn_name_t *dn = find_sorted_entry(alpha_dyn_names, std::size(alpha_dyn_names), tag, &dyn_name_t::tag);
      if ( dn == nullptr )
      {
        print_stdout("   %08X    ", tag);
        print_stdout(" %16X", uint32_t(value));
      }
      else
      {
        print_stdout("DT_%-12s", dn->name);
        switch ( dn->kind )
        {
          case 0:
            print_stdout(" %s", printable(str_at(uint32_t(value))).c_str());
            break;
          case 1:
            print_stdout(" %16llX", (unsigned long long)value);
            break;
          case 3:
            print_stdout(" %16X", uint32_t(value));
            break;
          default:
            break;
        }
        // The flags have already been printed as a number; their names follow on the same line, so
        // 0x3 adds `RHF_QUICKSTART` and `RHF_NOTPOT`.
        if ( tag == 0x70000005 )
        {
          static constexpr value_name_t rhf[] = {
              {0x1, " RHF_QUICKSTART"},
              {0x2, " RHF_NOTPOT"},
              {0x4, " RHF_NO_LIBRARY_REPLACEMENT"},
              {0x8, " RHF_NO_MOVE"},
              {0x4000000, " RHF_TLS"},
              {0x10000000, " RHF_RING_SEARCH"},
              {0x20000000, " RHF_DEPTH_FIRST"},
              {0x40000000, " RHF_USE_31BIT_ADDRESSES"},
          };
          print_flag_names(rhf, uint32_t(value));
        }
      }
      print_stdout("\n");
    }
  }

  load_section(r->li, dynsym);
  if ( !dynsym.data.empty() )
  {
    print_stdout(
        "\nALPHA DYNAMIC SYMBOL TABLE (.dynsym)\n\n N        Value        Size    Bind    Type    Class          Name\n"
        "--- ---------------- -------- ------- ------- -------- ------------------\n");
    // Each symbol takes 24 bytes: name offset at 0, value at 8, size at 16, info byte at 20,
    // section index at 22.
    size_t n = dynsym.data.size() / 24;
    for ( size_t i = 0; i < n; i++ )
    {
      const uint8_t *p = dynsym.data.data() + i * 24;
      // Binding in the upper four bits, type in the lower: 0x12 is a global function.
      uint8_t info = p[20];
      uint16_t shndx = load_le16(p + 22);
      char bind[16], type[16], cls[16];
      switch ( info >> 4 )
      {
        case 0:
          copy_string(bind, "LOCAL  ", sizeof(bind));
          break;
        case 1:
          copy_string(bind, "GLOBAL ", sizeof(bind));
          break;
        case 2:
          copy_string(bind, "WEAK   ", sizeof(bind));
          break;
        case 13:
          copy_string(bind, "DUPLCT ", sizeof(bind));
          break;
        default:
          // Still seven characters, as in `BIND=03`, so the columns stay aligned.
          format_bounded(bind, sizeof(bind), "BIND=%02X", info >> 4);
          break;
      }
      static const char *const types[] = {"NOTYPE  ", "OBJECT  ", "FUNC    ", "SECTION ", "FILE    "};
      if ( (info & 0xF) < 5 )
        copy_string(type, types[info & 0xF], sizeof(type));
      else
        format_bounded(type, sizeof(type), "TYPE=%02X ", info & 0xF);
      // These indexes are reserved markers, not real sections; other values are printed as a
      // section number.
      switch ( shndx )
      {
        case 0:
          copy_string(cls, "UNDEF  ", sizeof(cls));
          break;
        case 0xFF00:
          copy_string(cls, "ACOMMON", sizeof(cls));
          break;
        case 0xFF01:
          copy_string(cls, "TEXT   ", sizeof(cls));
          break;
        case 0xFF02:
          copy_string(cls, "DATA   ", sizeof(cls));
          break;
        case 0xFFF1:
          copy_string(cls, "ABS    ", sizeof(cls));
          break;
        case 0xFFF2:
          copy_string(cls, "COMMON ", sizeof(cls));
          break;
        default:
          format_bounded(cls, sizeof(cls), "%7d", int(shndx));
          break;
      }
      char bt[40];
      format_bounded(bt, sizeof(bt), "%s %s", bind, type);
      print_stdout("%3d %16llX %08X %s %s %s\n", int(i), (unsigned long long)load_le64(p + 8), load_le32(p + 16), bt,
                   cls, printable(str_at(load_le32(p))).c_str());
    }
  }

  section_data_t &reldyn = secs[7];
  // Comes after the symbol table has been loaded, because relocation names are found through it.
  load_section(r->li, reldyn);
  if ( !reldyn.data.empty() )
  {
    print_stdout("\nALPHA DYNAMIC RELOCATION TABLE (.rel.dyn)\n\n      Offset         Type     Idx          Name\n"
                 "---------------- ------------ --- ---------------------\n");
    size_t n = reldyn.data.size() / 16;
    for ( size_t i = 0; i < n; i++ )
    {
      const uint8_t *p = reldyn.data.data() + i * 16;
      // The low byte is the relocation type and the upper 24 bits the symbol index: 0x503 is type
      // 3 against symbol 5.
      uint32_t info = load_le32(p + 8);
      print_stdout("%16llX ", (unsigned long long)load_le64(p));
      char tbuf[16];
      const char *tn = coff_reloc_name(&ecoff_alpha_relocs, int32_t(info & 0xFF));
      if ( tn == nullptr )
      {
        // A type without a name is shown as a number padded to the 12-character column.
        format_bounded(tbuf, sizeof(tbuf), "  %08X  ", info & 0xFF);
        tn = tbuf;
      }
      uint32_t sym = info >> 8;
      // Three outcomes are kept apart: `?` when there is no symbol table, an empty name when the
      // index is past its end, and otherwise the symbol's name from the dynamic strings.
      const char *sname = "?";
      if ( !dynsym.data.empty() )
        sname = uint64_t(sym) < dynsym.data.size() / 24 ? str_at(load_le32(dynsym.data.data() + size_t(sym) * 24)) : "";
      print_stdout("%-12s %3d %s\n", tn, int(sym), printable(sname).c_str());
    }
  }

  // In the order of entries 3 to 6 of the wanted names, which the loop pairs with them by adding
  // 3.
  static const char *const titles[] = {"HASH\n", "MSYM\n", "LIBLIST\n", "CONFLICT\n"};
  for ( int k = 0; k < 4; k++ )
  {
    const section_data_t &s = secs[3 + k];
    // A section that was not found is still passed on, with a length of 0 and its title.
    if ( s.found )
      show_hex_file(r->li, int64_t(s.sec.scnptr), size_t(s.sec.size), "%s", titles[k]);
    else
      show_hex_file(r->li, 0, 0, "%s", titles[k]);
  }
}
