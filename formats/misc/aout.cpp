// a.out files: the exec header, derived offsets, loader information and the symbol table.
#include "aout.hpp"
#include "support/fixed_text.hpp"
#include <cstring>
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "driver/option_switches.hpp"

// Recognises a.out files from their first 32 bytes and prints the header, loader and symbol data
// those bytes lead to. The probe, the dump and the platform check all go through header_from_raw,
// which settles the byte order, while classify_words turns magic and file size into a class from 0
// to 6. aout_dump then derives the symbol and string offsets from the header sizes and hands them,
// with the swapped flag, to print_symbols. The header is read at the stream's current position, so
// callers must have it at the header's first byte.
bool aout_probe(const input_file_t &f);
void aout_dump(const input_file_t &f);
platform_mask_t aout_is_decompilable(const input_file_t &f, platform_mask_t wanted);

extern const format_handler_t aout_handler;
const format_handler_t aout_handler = {
    "AOUT", aout_probe, brief_unsupported, aout_dump, aout_is_decompilable, nullptr, nullptr, nullptr,
};

namespace {

constexpr value_name_t magic_names[] = {
    {0xCC, "QMAGIC"}, {0x107, "OMAGIC"}, {0x108, "NMAGIC"}, {0x10B, "ZMAGIC"}, {0x10D, "BMAGIC"}, {0x111, "CMAGIC"},
};

constexpr value_name_t machine_names[] = {
    {0, "M_UNKNOWN"},        {1, "M_68010"},          {2, "M_68020"},         {3, "M_SPARC"},
    {12, "M_HPUX"},          {44, "M_HP300"},         {64, "M_NS32032"},      {69, "M_NS32532"},
    {100, "M_386"},          {101, "M_29K"},          {102, "M_386_DYNIX"},   {103, "M_ARM"},
    {131, "M_SPARCLET"},     {134, "M_386_NETBSD"},   {135, "M_68K_NETBSD"},  {136, "M_68K4K_NETBSD"},
    {137, "M_532_NETBSD"},   {138, "M_SPARC_NETBSD"}, {139, "M_PMAX_NETBSD"}, {140, "M_VAX_NETBSD"},
    {141, "M_ALPHA_NETBSD"}, {143, "M_ARM6_NETBSD"},  {147, "M_SPARCLET_1"},  {151, "M_MIPS1"},
    {152, "M_MIPS2"},        {163, "M_SPARCLET_2"},   {179, "M_SPARCLET_3"},  {195, "M_SPARCLET_4"},
    {200, "M_HP200"},        {211, "M_SPARCLET_5"},   {227, "M_SPARCLET_6"},  {243, "M_SPARCLET_7"},
};

constexpr value_name_t symbol_type_names[] = {
    {0, "UNDF"},   {1, "EXT"},     {2, "ABS"},    {4, "TEXT"},   {6, "DATA"},   {8, "BSS"},
    {10, "INDR"},  {12, "FN_SEQ"}, {13, "WEAKU"}, {14, "WEAKA"}, {15, "WEAKT"}, {16, "WEAKD"},
    {17, "WEAKB"}, {18, "COMM"},   {20, "SETA"},  {22, "SETT"},  {24, "SETD"},  {26, "SETB"},
    {28, "SETV"},  {30, "TYPE"},   {31, "FN"},    {224, "STAB"},
};
// The build stops here when an entry is out of ascending value order, so a new name goes in by its
// number, not at the end.
static_assert(table_sorted_by_value(magic_names));
static_assert(table_sorted_by_value(machine_names));
static_assert(table_sorted_by_value(symbol_type_names));

// Indexed by the class from classify_words, so the order is fixed. Classes 0 and 6 share a text
// but differ in effect: 6 is non-zero and still passes aout_probe.
const char *const class_texts[] = {
    "unrecognized format",
    "demand-paged executable with nullptr-ptr check",
    "object or impure executable",
    "demand-paged executable",
    "core",
    "pure executable",
    "unrecognized format",
};

constexpr size_t header_size = 32;
constexpr size_t symbol_size = 12;
constexpr uint32_t loader_page = 4096;

bool is_host_magic(uint32_t magic)
{
  // CMAGIC is left out, so a core file is recognised only through the swapped path of
  // header_from_raw.
  return magic == aout_qmagic || magic == aout_omagic || magic == aout_nmagic || magic == aout_zmagic;
}

void parse_header(const uint8_t *p, aout_header_t &h)
{
  // The pointers follow the order of the words in the file; word i comes from byte 4 * i, so p
  // must have 32 readable bytes.
  uint32_t *w[] = {&h.a_info, &h.a_text, &h.a_data, &h.a_bss, &h.a_syms, &h.a_entry, &h.a_trsize, &h.a_drsize};
  for ( size_t i = 0; i < 8; i++ )
    *w[i] = load_le32(p + 4 * i);
}

void print_loader_info(const input_file_t &f, uint32_t offset)
{
  // The third word of this record is the address of the loader information; the first two are not
  // used.
  uint8_t rec[12];
  read_exact_at(f, f.base + offset, rec, sizeof(rec));
  uint32_t ldinfo = load_le32(rec + 8);
  print_stdout("-----------\n");
  print_stdout("ldinfo at  : %08X\n", ldinfo);
  uint8_t raw[60];
  // Loader addresses lie one 4096-byte page above their file offsets, so ldinfo 0x3000 is read at
  // 0x2000 from the base. The symbol and string addresses below are converted the same way.
  read_exact_at(f, f.base + uint32_t(ldinfo - loader_page), raw, sizeof(raw));
  static const char *const labels[15] = {
      "unknown0   : %08X\n", "onemoretabl: %08X\n", "unknown1   : %08X\n", "off_5060   : %08X\n", "ldentry    : %08X\n",
      "imports    : %08X\n", "pairs      : %08X\n", "symbols    : %08X\n", "unknown2   : %08X\n", "unknown3   : %08X\n",
      "strings    : %08X\n", "unknown4   : %08X\n", "unknown5   : %08X\n", "unknown6   : %08X\n", "unknown7   : %08X\n",
  };
  uint32_t w[15];
  for ( size_t i = 0; i < 15; i++ )
  {
    w[i] = load_le32(raw + 4 * i);
    print_stdout(labels[i], w[i]);
  }
  uint32_t symbols = w[7], strings = w[10];
  // The symbols end where the strings begin, at 16 bytes each: symbols 0x2000 and strings 0x2140
  // give 0x140 >> 4 = 20 entries.
  uint32_t count = (strings - symbols) >> 4;
  print_stdout("\n #  Address   Flags    Zero           Name (total %d symbols)\n"
               "--- -------- -------- --------  -----------------------------\n",
               int(count));
  // This is the only seek for the entries, which are then read one after another. The name lookup
  // inside the loop must therefore leave the stream position as it found it.
  linput_seek(f.li, int64_t(f.base + uint32_t(symbols - loader_page)), SEEK_SET);
  for ( uint32_t i = 0; i < count; i++ )
  {
    uint8_t e[16];
    read_exact(f, e, sizeof(e));
    uint32_t name_off = load_le32(e), flags = load_le32(e + 4);
    uint32_t addr = load_le32(e + 8), zero = load_le32(e + 12);
    char name[1024];
    linput_read_cstr(f.li, int64_t(f.base + uint32_t(strings - loader_page + name_off)), name, sizeof(name));
    // Flags 0x206 print as FKD and flags 0x4 as .K. in the order of the legend.
    print_stdout("%3d. %08X %08X %c%c%c %08X %s\n", int(i), addr, flags, (flags & 0x200) ? 'F' : '.',
                 (flags & 0x4) ? 'K' : '.', (flags & 0x2) ? 'D' : '.', zero, printable(name).c_str());
  }
  print_stdout("\nLegend: F-func, K-known, D-data\n");
}

void print_symbols(const input_file_t &f, const aout_header_t &h, bool swapped, uint32_t symoff, uint32_t stroff)
{
  if ( h.a_syms == 0 )
    return;
  if ( h.a_syms > 0x7FFFFFFF )
  {
    print_stdout("Symbol table too big: %zu\n", size_t(h.a_syms));
    return;
  }
  // The string table's size counts its own four bytes; a table the file cannot hold is cut to
  // what the file has, so names past the end show as unknown.
  uint64_t strpos = f.base + stroff;
  uint8_t sizebuf[4] = {0, 0, 0, 0};
  linput_seek(f.li, int64_t(strpos), SEEK_SET);
  uint32_t strsize = 0;
  if ( linput_read(f.li, sizebuf, 4) == 4 )
    strsize = load_u32(sizebuf, swapped);
  if ( int32_t(strsize) < 0 )
  {
    print_stdout("String table too big: %d\n", int32_t(strsize));
    return;
  }
  uint64_t avail = bytes_left_at(f.li, strpos);
  if ( strsize > avail )
    strsize = uint32_t(avail);
  mem_block_t strings = alloc_block(strsize);
  if ( strsize != 0 )
  {
    linput_seek(f.li, int64_t(strpos), SEEK_SET);
    read_exact(f, strings.get(), strsize);
  }
  print_stdout("  #    Value    Type  Desc Other   Name\n");
  print_stdout("----- -------- -------- ---- -- -----------------\n");
  // Bytes left over after the last whole entry are ignored: an a_syms of 100 gives 8 entries.
  uint32_t count = h.a_syms / symbol_size;
  uint64_t sympos = f.base + symoff;
  // The size check in classify_words leaves out the relocations and skips machine 3, so the
  // symbols may still run past the end. The count is cut to the whole entries the file holds.
  uint64_t fits = bytes_left_at(f.li, sympos) / symbol_size;
  if ( count > fits )
    count = uint32_t(fits);
  mem_block_t table = alloc_block(size_t(count) * symbol_size);
  if ( count != 0 )
    read_exact_at(f, sympos, table.get(), size_t(count) * symbol_size);
  for ( uint32_t i = 0; i < count; i++ )
  {
    const uint8_t *e = table.get() + size_t(i) * symbol_size;
    uint32_t stroffset = load_u32(e, swapped);
    uint8_t type = e[4];
    int8_t other = int8_t(e[5]);
    int16_t desc = int16_t(load_u16(e + 6, swapped));
    uint32_t value = load_u32(e + 8, swapped);
    // Offsets count from the start of the string table, its four size bytes included, so the first
    // name is at offset 4.
    const char *name = stroffset < strsize ? reinterpret_cast<const char *>(strings.get() + stroffset) : "???";
    char tbuf[10];
    // desc and other are sign-extended before printing, so the widths are only minimums: a desc of
    // 0x0012 prints 0012, but 0x8001 prints FFFF8001.
    print_stdout("%5d %08X %-8s %04X %02X %s\n", int(i), value, aout_symbol_type_name(type, tbuf, sizeof(tbuf)),
                 uint32_t(int32_t(desc)), uint32_t(int32_t(other)), printable(name).c_str());
  }
}

} // namespace

void aout_swap_header(aout_header_t &h)
{
  // Every header word must be in this list, or it would keep the old byte order. Swapping twice
  // restores the header.
  uint32_t *w[] = {&h.a_info, &h.a_text, &h.a_data, &h.a_bss, &h.a_syms, &h.a_entry, &h.a_trsize, &h.a_drsize};
  for ( uint32_t *p : w )
    *p = swap32(*p);
}

namespace {

// The class of a header in host order (swap: it was read in the other order), by its magic and
// whether the file holds its layout.
int classify_words(const aout_header_t &h, bool swap, int64_t s)
{
  int cls;
  switch ( aout_magic(h) )
  {
    case aout_qmagic:
      cls = 1;
      break;
    case aout_omagic:
      cls = 2;
      break;
    case aout_zmagic:
      cls = 3;
      break;
    case aout_nmagic:
      cls = 5;
      break;
    case aout_cmagic:
      // Class 4 needs a swapped header; a CMAGIC met in host order is not accepted.
      cls = swap ? 4 : 0;
      break;
    default:
      cls = 0;
      break;
  }
  // Machine 3 keeps the class its magic gave, with no check against the file size.
  if ( cls == 0 || aout_machine(h) == 3 )
    return cls;
  // Summed in 64 bits so that large header values cannot wrap round and pass for a small file.
  uint64_t e = uint64_t(h.a_text) + h.a_data + h.a_syms;
  switch ( aout_magic(h) )
  {
    case aout_zmagic:
      if ( uint64_t(s) < e )
        return 0;
      // With e = 0x3000, a size below 0x3000 gives class 0, 0x3000 to 0x33FF gives 6, and 0x3400
      // or more gives 3. The 1024 bytes are the ZMAGIC header block that aout_dump also adds.
      return uint64_t(s) < e + 1024 ? 6 : 3;
    case aout_qmagic:
      // QMAGIC counts its header as part of the text, so no extra room is asked for; the default
      // case adds the 32 header bytes.
      return uint64_t(s) < e ? 0 : cls;
    default:
      return uint64_t(s) < e + 32 ? 0 : cls;
  }
}

// The header of 32 raw bytes in host order, and its class in a file of s bytes. A magic that is
// not a host one is read in the other order. NetBSD keeps a_midmag big-endian and the other
// words in the machine's own order (nasm -f aoutb): when the header swapped as a whole does not
// fit the file, the other words are tried as they are; *swapped then stays false, since the
// symbols are in host order too.
int header_from_raw(const uint8_t *raw, int64_t s, aout_header_t &h, bool &swapped)
{
  parse_header(raw, h);
  swapped = false;
  // A host magic settles the order: if the size check then fails, the swapped reading is not
  // tried.
  if ( is_host_magic(aout_magic(h)) )
    return classify_words(h, false, s);
  // Kept before the swap because the mixed-order attempt below needs the words as they were read.
  aout_header_t as_read = h;
  aout_swap_header(h);
  swapped = true;
  uint32_t m = aout_machine(h);
  // A swapped magic counts only with one of these machine numbers, which keeps chance matches out.
  // On this return h stays swapped.
  if ( !(m == 3 || (m >= 134 && m <= 141) || m == 143) )
    return 0;
  int cls = classify_words(h, true, s);
  if ( cls != 0 )
    return cls;
  aout_header_t mixed = as_read;
  // Example: the bytes 00 86 01 07 read as 0x07018600, whose magic 0x8600 is unknown; swapped they
  // are 0x00860107, OMAGIC for machine 134. Only this word is taken from the swapped header.
  mixed.a_info = h.a_info;
  int mixed_cls = classify_words(mixed, true, s);
  if ( mixed_cls != 0 )
  {
    h = mixed;
    swapped = false;
  }
  return mixed_cls;
}

} // namespace

int aout_classify(linput_t *li, aout_header_t &h, bool *swapped)
{
  uint8_t raw[header_size];
  // A short read returns class 0 with h and *swapped untouched; a full one leaves the stream 32
  // bytes further on.
  if ( linput_read(li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return 0;
  bool swap = false;
  int cls = header_from_raw(raw, linput_size(li), h, swap);
  // *swapped is written only for a non-zero class, so callers should set it beforehand, as
  // aout_dump does.
  if ( cls != 0 && swapped != nullptr )
    *swapped = swap;
  return cls;
}

const char *aout_class_text(int cls) { return cls >= 0 && cls <= 6 ? class_texts[cls] : class_texts[0]; }

const char *aout_magic_name(uint32_t magic) { return find_value_name(magic_names, magic, "Unknown"); }

const char *aout_machine_name(uint32_t machine) { return find_value_name(machine_names, machine, "Unknown"); }

const char *aout_symbol_type_name(uint8_t type, char *buf, size_t size)
{
  // The result is either a table text or buf itself, so buf must live as long as the name is used.
  const char *name = find_value_name(symbol_type_names, type, nullptr);
  if ( name != nullptr )
    return name;
  format_bounded(buf, size, "%02X", type);
  return buf;
}

bool aout_probe(const input_file_t &f)
{
  aout_header_t h;
  return aout_classify(f.li, h) != 0;
}

platform_mask_t aout_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  if ( opt_decompilable_strict )
    return 0;
  uint8_t raw[header_size];
  read_exact(f, raw, sizeof(raw));
  aout_header_t h;
  bool swapped;
  header_from_raw(raw, linput_size(f.li), h, swapped);
  switch ( aout_machine(h) )
  {
    case 0:
    case 100:
    case 134:
      switch ( aout_magic(h) )
      {
        case aout_omagic:
          return wanted & platform_x86;
        case aout_zmagic:
        case aout_qmagic:
          // Demand-paged files qualify only with text and data in whole pages: a_text 0x3000 with
          // a_data 0x1000 passes, a_text 0x3010 does not.
          return (h.a_text % 4096 == 0 && h.a_data % 4096 == 0) ? wanted & platform_x86 : 0;
        default:
          return 0;
      }
    case 103:
      // For machine 103 the magic plays no part, unlike the x86 cases above.
      return wanted & platform_arm;
    default:
      return 0;
  }
}

void aout_dump(const input_file_t &f)
{
  aout_header_t h;
  bool swapped = false;
  // The class only picks the text shown beside the magic; the layout below is chosen by machine
  // and magic.
  int cls = aout_classify(f.li, h, &swapped);
  uint32_t magic = aout_magic(h), machine = aout_machine(h);
  print_stdout("File Format: AOUT file\n\n");
  print_stdout("ex.a_info  : %08X\n", h.a_info);
  print_stdout(" N_MAGIC   : %04X %s (%s)\n", magic, aout_magic_name(magic), aout_class_text(cls));
  print_stdout(" N_MACHTYPE: %02X %s\n", machine, aout_machine_name(machine));
  print_stdout("a_syms     : %08X\n", h.a_syms);
  uint32_t symoff, stroff;
  if ( machine == 3 )
  {
    // On machine 3 a ZMAGIC header is counted inside the text, so nothing is added for it.
    uint32_t hdr = magic == aout_zmagic ? 0 : 32;
    uint32_t txtadr;
    if ( magic == aout_omagic )
      txtadr = h.a_entry;
    else if ( magic == aout_zmagic )
      txtadr = h.a_entry < 0x2000 ? 0 : 0x2000;
    else
      txtadr = 0x2000;
    uint32_t treloff = h.a_text + h.a_data + hdr;
    // The file runs header, text, data, text relocations, data relocations, symbols, strings. With
    // hdr 0x20, text 0x100, data 0x40 and relocations 0x10 and 8, symoff is 0x178; an a_syms of
    // 0x24 puts stroff at 0x19C.
    symoff = h.a_text + h.a_data + h.a_trsize + h.a_drsize + hdr;
    stroff = symoff + h.a_syms;
    print_stdout("a_txtoff   : %08X\n", hdr);
    print_stdout("a_txtadr   : %08X\n", txtadr);
    print_stdout("a_treloff  : %08X\n", treloff);
    print_stdout("a_dreloff  : %08X\n", treloff + h.a_trsize);
    print_stdout("a_symoff   : %08X\n", symoff);
    print_stdout("a_stroff   : %08X\n", stroff);
  }
  else
  {
    // The top byte holds the flags; C0 prints both EX_PIC and EX_DYNAMIC.
    print_stdout(" N_FLAGS   : %02X", h.a_info >> 24);
    if ( h.a_info & 0x80000000u )
      print_stdout(" EX_PIC");
    if ( h.a_info & 0x40000000u )
      print_stdout(" EX_DYNAMIC");
    print_stdout("\n");
    print_stdout("ex.a_text  : %08X\n", h.a_text);
    print_stdout("ex.a_data  : %08X\n", h.a_data);
    print_stdout("ex.a_bss   : %08X\n", h.a_bss);
    print_stdout("ex.a_syms  : %08X\n", h.a_syms);
    print_stdout("ex.a_entry : %08X\n", h.a_entry);
    print_stdout("ex.a_trsize: %08X\n", h.a_trsize);
    print_stdout("ex.a_drsize: %08X\n", h.a_drsize);
    // These are the same header sizes that classify_words allows for: 1024 for ZMAGIC, 0 for
    // QMAGIC and 32 otherwise.
    uint32_t hdr = magic == aout_zmagic ? 1024 : magic == aout_qmagic ? 0 : 32;
    symoff = h.a_text + h.a_data + h.a_trsize + h.a_drsize + hdr;
    stroff = symoff + h.a_syms;
    if ( h.a_info & 0x80000000u )
      print_loader_info(f, h.a_text);
  }
  // Both branches have set symoff and stroff by now; they are relative to f.base, which
  // print_symbols adds.
  print_symbols(f, h, swapped, symoff, stroff);
}
