// HP-UX SOM files: header, auxiliary headers, space, subspace and symbol dictionaries, and the
// dynamic-loader header with its import and export tables.
#include <cstring>
#include "hpsom.hpp"
#include "support/fixed_text.hpp"
#include "driver/handler.hpp"
#include "support/support.hpp"

// Checks and lists HP-UX SOM files, whose numbers are big-endian. The dump loads the 128-byte
// header into words and prints it, then visits each table whose size or count is not zero. A small
// state record carries findings forward: the space dictionary yields the subspace index of $TEXT$,
// the subspace dictionary turns it into the position of the dynamic-loader header and also finds
// the data base address, and the loader listing needs both. The spaces must therefore be printed
// before the subspaces, and the loader part after both. Dictionary entries are read in sequence,
// while their names are fetched from elsewhere in the file with the position restored.
extern const format_handler_t hpsom_handler;
// Probe and dump are the two working entries of this record; the extern declaration above gives
// the const object external linkage.
const format_handler_t hpsom_handler = {
    "HPSOM", hpsom_probe, brief_unsupported, hpsom_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t header_size = 128;
const char rule[] = "\n-----------------------------------------------------------------------\n";

// The texts carry the closing parenthesis and the newline because hpsom_dump opens the parenthesis
// and prints nothing after the name. A new entry, and the fallback text there, must end the same
// way.
constexpr value_name_t system_ids[] = {
    {0x20B, "PA-RISC 1.0)\n"},
    {0x210, "PA-RISC 1.1)\n"},
    {0x214, "PA-RISC 2.0)\n"},
};
// Holds the same eight values as known_magic. A value added only there would pass the probe and
// print as unknown.
constexpr value_name_t magic_texts[] = {
    {0x104, "Executable Library)\n"},
    {0x106, "Relocatable)\n"},
    {0x107, "Non-sharable, executable)\n"},
    {0x108, "Sharable, executable)\n"},
    {0x10B, "Sharable, demand-loadable executable)\n"},
    {0x10D, "Dynamic Load Library)\n"},
    {0x10E, "Shared Library)\n"},
    {0x619, "Relocatable Library)\n"},
};
constexpr value_name_t symbol_types[] = {
    {0, "NULL"},      {1, "ABSOLUTE"}, {2, "DATA"},     {3, "CODE"},      {4, "PRI_PROG"},  {5, "SEC_PROG"},
    {6, "ENTRY"},     {7, "STORAGE"},  {8, "STUB"},     {9, "MODULE"},    {10, "SYM_EXT"},  {11, "ARG_EXT"},
    {12, "MILLICOD"}, {13, "PLABEL"},  {14, "OCT_DIS"}, {15, "MILLIEXT"}, {16, "TSTORAGE"},
};
constexpr value_name_t scope_names[] = {{0, "UND"}, {1, "EXT"}, {2, "LOC"}, {3, "GLB"}};
constexpr value_name_t dl_flag_names[] = {
    {0x1, " ELAB_DEFINED"},         {0x2, " INIT_DEFINED"},      {0x4, " SHLIB_PATH_ENABLE"},
    {0x8, " EMBED_PATH_ENABLE"},    {0x10, " SHLIB_PATH_FIRST"}, {0x20, " SEARCH_ALL_STORS"},
    {0x40, " SHLIB_INTERNAL_NAME"},
};
// The build stops if an entry is added out of ascending order in one of these tables.
static_assert(table_sorted_by_value(system_ids));
static_assert(table_sorted_by_value(magic_texts));
static_assert(table_sorted_by_value(symbol_types));
static_assert(table_sorted_by_value(scope_names));
static_assert(table_sorted_by_value(dl_flag_names));

struct som_header_t {
  uint32_t w[32];
  // Takes a byte offset into the header, as the format counts it, not a word index: at(44) is
  // w[11]. The offset must be a multiple of 4 below 128.
  uint32_t at(size_t off) const { return w[off / 4]; }
  // The first word packs two fields: the system id in its upper half and the magic in its lower
  // half.
  uint16_t system_id() const { return uint16_t(w[0] >> 16); }
  uint16_t a_magic() const { return uint16_t(w[0]); }
};

bool known_magic(uint16_t m)
{
  static const uint16_t magics[] = {0x104, 0x106, 0x107, 0x108, 0x10B, 0x10D, 0x10E, 0x619};
  for ( uint16_t k : magics )
    if ( k == m )
      return true;
  return false;
}

// The bool parameter turns any nonzero mask result into true, so a test such as fl & 0x8000 can be
// passed without losing its high bits.
char flag(bool set, char c) { return set ? c : '.'; }

// A name by its offset into a string table: the four bytes before the offset hold its length.
void read_name(const input_file_t &f, uint32_t table, uint32_t table_size, uint32_t offset, char *buf1024)
{
  // Set first so that every early return, and a length that cannot be read, leaves a valid empty
  // string.
  buf1024[0] = '\0';
  if ( offset >= table_size )
    return;
  uint64_t at = f.base + uint64_t(table) + offset;
  // Without this the position of the length, four bytes back, would go below zero.
  if ( at < 4 )
    return;
  // The callers walk a dictionary with sequential reads and ask for names in between; putting the
  // position back lets their next entry follow on.
  int64_t saved = linput_tell(f.li);
  linput_seek(f.li, int64_t(at - 4), SEEK_SET);
  uint8_t lb[4];
  if ( linput_read(f.li, lb, 4) == 4 )
  {
    uint32_t len = load_be32(lb);
    // The caller's buffer holds 1024 bytes, so longer names are cut to leave room for the NUL.
    if ( len > 1023 )
      len = 1023;
    ssize_t got = linput_read(f.li, buf1024, len);
    // Ends the text after the bytes that really arrived: a short read gives a shorter name, and a
    // failed one an empty name.
    buf1024[got > 0 ? got : 0] = '\0';
  }
  linput_seek(f.li, saved, SEEK_SET);
}

void print_aux_headers(const input_file_t &f, uint32_t location, uint32_t size)
{
  print_stdout("%sAUXILLARY HEADERS\n\n(M-mandatory, C-copy, A-append, I-ignore)\n\n"
               "Type  Length  MCAI Details\n---- -------- ---- -------\n",
               rule);
  linput_seek(f.li, int64_t(f.base + location), SEEK_SET);
  uint64_t rest = size;
  // Every round takes at least 8 bytes off rest, so the loop ends. With a size of 48, one header
  // of length 40 brings it exactly to zero.
  while ( rest != 0 )
  {
    uint8_t buf[8 + 4087];
    // Clearing the buffer for each header makes the fields of a short type 4 header print as zero
    // instead of showing bytes from the one before.
    memset(buf, 0, sizeof(buf));
    read_exact(f, buf, 8);
    // the top four bits of the first word: mandatory (bit 31), copy, append, ignore (bit 28)
    uint8_t flags = buf[0];
    uint16_t type = load_be16(buf + 2);
    uint32_t length = load_be32(buf + 4);
    // Keeps the body inside buf, which has 4087 bytes after the 8-byte head.
    if ( length > 4087 )
      fatal_error("Too big aux_header size %zu\n", size_t(length) + 8);
    // Guards the subtraction at the end of the loop: rest is unsigned and would wrap to a huge
    // value. A leftover of 1 to 7 bytes also ends here, as even an empty header takes 8.
    if ( uint64_t(length) + 8 > rest )
      fatal_error("Illegal aux header size %zu, rest %zu\n", size_t(length) + 8, size_t(rest));
    if ( length != 0 )
      read_exact(f, buf + 8, length);
    print_stdout("%04X %08X %c%c%c%c ", type, length, flag(flags & 0x80, 'M'), flag(flags & 0x40, 'C'),
                 flag(flags & 0x20, 'A'), flag(flags & 0x10, 'I'));
    if ( type == 4 )
    {
      // Ten words, 40 bytes, follow the head. They are not printed in stored order: the fill value
      // is the last word but is shown beside the bss size.
      uint32_t v[10];
      for ( int i = 0; i < 10; i++ )
        v[i] = load_be32(buf + 8 + 4 * i);
      print_stdout("HPUX      Size  Address  Pointer\n");
      print_stdout("\t\t          -------- -------- --------\n");
      print_stdout("\t\t   text : %08X %08X %08X\n", v[0], v[1], v[2]);
      print_stdout("\t\t   data : %08X %08X %08X\n", v[3], v[4], v[5]);
      print_stdout("\t\t   bss  : %08X (fill:%08X)\n", v[6], v[9]);
      print_stdout("\t\t   entry: %08X\n", v[7]);
      print_stdout("\t\t   flags: %08X\n", v[8]);
    }
    else
    {
      print_stdout("UNKNOWN\n");
    }
    rest -= uint64_t(length) + 8;
  }
}

// Filled by print_spaces and print_subspaces and used by print_dl. The first two fields are 64-bit
// so that -1 can mean "not found" while any 32-bit value from the file, 0 and 0xFFFFFFFF included,
// stays distinct from it.
struct dump_state_t {
  int64_t dl_location = -1;
  int64_t text_subspace = -1;
  // Start address of the first subspace whose space index is not 0; print_dl adds it to the table
  // offsets of the imports. It remains 0 if there is no such subspace.
  uint32_t data_base = 0;
  bool data_base_found = false;
};

void print_spaces(const input_file_t &f, const som_header_t &h, dump_state_t &st)
{
  uint32_t loc = h.at(44), count = h.at(48);
  print_stdout("%sSPACE DICTIONARY\n\n(L-loadable, D-defined, P-private, I-intermediate code, T-thread specific)\n\n",
               rule);
  // Sets the position once; the entries are then read in a row, which works because read_name
  // returns to where it started.
  linput_seek(f.li, int64_t(f.base + loc), SEEK_SET);
  print_stdout("      Name       LDPIT Space  Subsp  LoadFix    InitP  Sort\n"
               "---------------- ----- ---- -------- -------- -------- --\n");
  for ( uint32_t i = 0; i < count; i++ )
  {
    uint8_t e[36];
    read_exact(f, e, sizeof(e));
    char name[1024];
    read_name(f, h.at(68), h.at(72), load_be32(e), name);
    uint8_t fl = e[4];
    uint32_t subspace_index = load_be32(e + 12);
    print_stdout("%-16s %c%c%c%c%c %4d %4d(%2d) %4d(%2d) %4d(%2d) %02X\n", printable_field(name, 16).c_str(),
                 flag(fl & 0x80, 'L'), flag(fl & 0x40, 'D'), flag(fl & 0x20, 'P'), flag(fl & 0x10, 'I'),
                 flag(fl & 0x08, 'T'), int(load_be32(e + 8)), int(subspace_index), int(load_be32(e + 16)),
                 int(load_be32(e + 20)), int(load_be32(e + 24)), int(load_be32(e + 28)), int(load_be32(e + 32)), e[6]);
    // Compared with the full name, not the 16 characters printed. If several spaces bear this
    // name, the last one decides.
    if ( strcmp(name, "$TEXT$") == 0 )
      st.text_subspace = subspace_index;
  }
}

void print_subspaces(const input_file_t &f, const som_header_t &h, dump_state_t &st)
{
  uint32_t loc = h.at(52), count = h.at(56);
  print_stdout("%sSUBSPACE DICTIONARY\n\n(R-memory_resident, D-dup_common, I-is_common, L-is_loadable, "
               "F-initially_frozen)\n(1-first, C-code_only, N-replicate_init, O-continuation, T-is_tspecific)\n"
               "(Q-quadrant, AC-access bits, Sr-sort key)\n\n",
               rule);
  linput_seek(f.li, int64_t(f.base + loc), SEEK_SET);
  print_stdout(" #       Name       Sp  FileLoc  IniLen   Offset   TotLen Align  Fixups  RDILF1CNOT Q AC Sr\n"
               "-- ---------------- -- -------- -------- -------- -------- ---- -------- ---------- - -- --\n");
  for ( uint32_t i = 0; i < count; i++ )
  {
    uint8_t e[40];
    read_exact(f, e, sizeof(e));
    char name[1024];
    read_name(f, h.at(68), h.at(72), load_be32(e + 28), name);
    uint32_t space = load_be32(e), file_loc = load_be32(e + 8), start = load_be32(e + 16);
    // These bytes pack single flags around wider fields. The access bits are the upper seven bits
    // of b4, and the quadrant is bits 3 and 4 of b5: a b5 of 0x30 gives the L flag and quadrant 2.
    uint8_t b4 = e[4], b5 = e[5], b7 = e[7];
    print_stdout("%2d %-16s %2d %08X %08X %08X %08X %04X %4d(%2d) %c%c%c%c%c%c%c%c%c%c %d %02X %02X\n", int(i),
                 printable_field(name, 16).c_str(), int(space), file_loc, load_be32(e + 12), start, load_be32(e + 20),
                 load_be16(e + 26), int(load_be32(e + 32)), int(load_be32(e + 36)), flag(b4 & 0x01, 'R'),
                 flag(b5 & 0x80, 'D'), flag(b5 & 0x40, 'I'), flag(b5 & 0x20, 'L'), flag(b5 & 0x04, 'F'),
                 flag(b5 & 0x02, '1'), flag(b5 & 0x01, 'C'), flag(b7 & 0x80, 'N'), flag(b7 & 0x40, 'O'),
                 flag(b7 & 0x20, 'T'), int((b5 >> 3) & 3), unsigned(b4 >> 1), e[6]);
    // Needs the index left by print_spaces. While that is still -1 no entry matches, dl_location
    // stays -1 and hpsom_dump leaves out the loader listing.
    if ( int64_t(i) == st.text_subspace )
      st.dl_location = file_loc;
    // The separate flag keeps the first match even when its start address is 0.
    if ( space != 0 && !st.data_base_found )
    {
      st.data_base = start;
      st.data_base_found = true;
    }
  }
}

void print_symbols(const input_file_t &f, const som_header_t &h)
{
  uint32_t loc = h.at(92), count = h.at(96);
  print_stdout("%sSYMBOL TABLE\n\n(H-hidden, S-secondary_def, M-must_qualify, I-initially_frozen,\n"
               "R-memory_resident, C-is_common, D-dup_common, L-check level)\n\n",
               rule);
  linput_seek(f.li, int64_t(f.base + loc), SEEK_SET);
  print_stdout("  #  Subspace   Value    Type Scope HSMFRCD L               Name\n"
               "---- -------- -------- -------- --- ------- - --------------------------------\n");
  for ( uint32_t i = 0; i < count; i++ )
  {
    uint8_t e[20];
    read_exact(f, e, sizeof(e));
    char name[1024], qualifier[1024];
    // Symbol names come from the symbol string table at 108, not from the space strings at 68 that
    // the two dictionaries above use.
    read_name(f, h.at(108), h.at(112), load_be32(e + 4), name);
    read_name(f, h.at(108), h.at(112), load_be32(e + 8), qualifier);
    // The low six bits of b0 are the type. In b1 the upper four bits are the scope, the next three
    // the check level and the lowest the M flag: 0x37 means GLB, level 3 and M set.
    uint8_t b0 = e[0], b1 = e[1];
    uint16_t fl = load_be16(e + 2);
    char scope_buf[8];
    const char *scope = find_value_name(scope_names, b1 >> 4, nullptr);
    // The scope field can reach 15 but only 0 to 3 have names; the others print as two hex digits.
    if ( scope == nullptr )
    {
      format_bounded(scope_buf, sizeof(scope_buf), "%02X", b1 >> 4);
      scope = scope_buf;
    }
    print_stdout("%4d %08X %08X %-8s %3s %c%c%c%c%c%c%c %X %s %s\n", int(i), load_be32(e + 12), load_be32(e + 16),
                 hpsom_symbol_type_name(b0 & 0x3F), scope, flag(b0 & 0x80, 'H'), flag(b0 & 0x40, 'S'),
                 flag(b1 & 0x01, 'M'), flag(fl & 0x8000, 'I'), flag(fl & 0x4000, 'R'), flag(fl & 0x2000, 'C'),
                 flag(fl & 0x1000, 'D'), unsigned((b1 >> 1) & 7), printable(name).c_str(),
                 printable(qualifier).c_str());
  }
}

// A name in the DL string table; an index outside it prints as a number.
const char *dl_name(const mem_block_t &strings, uint32_t size, uint32_t index, char *buf, size_t bufsize)
{
  // With an empty table every index is outside, so the block is not touched. The number takes 10
  // characters and a NUL, which the 16-byte buffers of print_dl can hold.
  if ( (index & 0x80000000u) || index >= size )
  {
    format_bounded(buf, bufsize, "0x%08X", index);
    return buf;
  }
  // This points into the table itself, so the result is valid only as long as strings is.
  return reinterpret_cast<const char *>(strings.get() + index);
}

void print_dl(const input_file_t &f, const dump_state_t &st)
{
  print_stdout("%sDL HEADER\n\n", rule);
  // The table offsets in the loader header that are followed below count from this position, not
  // from the start of the file.
  uint64_t dl = f.base + uint64_t(st.dl_location);
  uint8_t raw[112];
  read_exact_at(f, dl, raw, sizeof(raw));
  auto w = [&](size_t off) { return load_be32(raw + off); };
  uint32_t version = w(0);
  print_stdout("header version number              : %d", int(version));
  print_stdout(version == 0x54EF630   ? " (old header)\n"
               : version == 0x58C7910 ? " (new header)\n"
                                      : " (unknown version)\n");
  print_stdout("data offset of LT pointer (R19)    : %08X\n", w(4));
  print_stdout("text offset of shlib list          : %08X %8d\n", w(8), int(w(12)));
  print_stdout("text offset of import list         : %08X %8d\n", w(16), int(w(20)));
  print_stdout("text offset of export hash table   : %08X %8d\n", w(24), int(w(28)));
  print_stdout("text offset of export list         : %08X %8d\n", w(32), int(w(36)));
  print_stdout("text offset of string table        : %08X %08X\n", w(40), w(44));
  print_stdout("text offset of reloc records       : %08X %8d\n", w(48), int(w(52)));
  print_stdout("data offset of DLT                 : %08X %8d\n", w(56), int(w(64)));
  print_stdout("data offset of PLT                 : %08X %8d\n", w(60), int(w(68)));
  uint16_t highest = load_be16(raw + 72), flags = load_be16(raw + 74);
  print_stdout("highest version number seen        : %04X\n", highest);
  print_stdout("various flags                      : %04X", flags);
  for ( const value_name_t &fl : dl_flag_names )
    if ( flags & fl.value )
      print_stdout("%s", fl.name);
  print_stdout("\n");
  print_stdout("text offset of export extension tbl: %08X\n", w(76));
  print_stdout("text offset of module table        : %08X %8d\n", w(80), int(w(84)));
  print_stdout("import index of elaborator         : %08X\n", w(88));
  print_stdout("import index of initializer        : %08X %8d\n", w(92), int(w(100)));
  print_stdout("index into string table for search : %08X\n", w(96));
  print_stdout("size of the TSD area               : %08X\n", w(104));
  print_stdout("text offset of fastbind info       : %08X\n", w(108));

  uint32_t str_size = w(44);
  mem_block_t strings;
  if ( str_size != 0 )
  {
    uint64_t at = dl + w(40);
    // Checked against the bytes left in the file before memory is requested, so a wild size cannot
    // cause a huge allocation.
    if ( str_size > bytes_left_at(f.li, at) )
      fail_short_read(f);
    // The extra zeroed byte ends the last string when the table itself lacks a final NUL; dl_name
    // hands out plain C strings and depends on it.
    auto *p = static_cast<uint8_t *>(try_calloc(size_t(str_size) + 1, 1));
    if ( p == nullptr )
      fatal_out_of_memory("dl_strings");
    strings.reset(p);
    read_exact_at(f, at, p, str_size);
  }
  else
  {
    strings = alloc_block(0);
  }

  char buf[16];
  uint32_t import_count = w(20);
  if ( import_count != 0 )
  {
    print_stdout("%sIMPORT TABLE\n\n(B-bypassable, T-is_tp_relative)\n\n", rule);
    // One seek is enough, since the names come from memory and the loop leaves the file position
    // alone between entries.
    linput_seek(f.li, int64_t(dl + w(16)), SEEK_SET);
    print_stdout(" Address   Type   BT     Name\n-------- -------- -- ------------\n");
    uint32_t dlt_count = w(64);
    for ( uint32_t i = 0; i < import_count; i++ )
    {
      uint8_t e[8];
      read_exact(f, e, sizeof(e));
      // Import entries carry no address, so it follows from their order: the first dlt_count
      // entries use 4-byte DLT slots, the rest 8-byte PLT slots. With a dlt_count of 3, entry 2
      // lies at the DLT offset plus 8 and entry 4 at the PLT offset plus 8, both added to the data
      // base.
      uint32_t addr = i < dlt_count ? st.data_base + w(56) + 4 * i : st.data_base + w(60) + 8 * (i - dlt_count);
      print_stdout("%08X %8s %c%c %s\n", addr, hpsom_symbol_type_name(e[6]), flag(e[7] & 0x80, 'B'),
                   flag(e[7] & 0x40, 'T'),
                   printable(dl_name(strings, str_size, load_be32(e), buf, sizeof(buf))).c_str());
    }
  }
  uint32_t export_count = w(36);
  if ( export_count != 0 )
  {
    print_stdout("%sEXPORT TABLE\n\n(T-is_tp_relative)\n\n", rule);
    linput_seek(f.li, int64_t(dl + w(32)), SEEK_SET);
    print_stdout(" Address   Type   T Size/Ver     Name\n-------- -------- - -------- ------------\n");
    for ( uint32_t i = 0; i < export_count; i++ )
    {
      uint8_t e[20];
      read_exact(f, e, sizeof(e));
      print_stdout("%08X %8s %c ", load_be32(e + 8), hpsom_symbol_type_name(e[16]), flag(e[17] & 0x80, 'T'));
      // The meaning of the field at 12 depends on the type: for STORAGE, value 7, it is a 32-bit
      // size, otherwise its first half is a version. The version text is padded to the same eight
      // columns.
      if ( e[16] == 7 )
        print_stdout("%08X", load_be32(e + 12));
      else
        print_stdout("v=%04X  ", load_be16(e + 12));
      print_stdout(" %s\n", printable(dl_name(strings, str_size, load_be32(e + 4), buf, sizeof(buf))).c_str());
    }
  }
}

} // namespace

const char *hpsom_symbol_type_name(uint32_t type)
{
  // One static buffer serves all unnamed types, so such a result lasts only until the next unnamed
  // type is asked for. The listings here use it at once, with one call per print.
  static char buf[10];
  const char *name = find_value_name(symbol_types, type, nullptr);
  if ( name != nullptr )
    return name;
  format_bounded(buf, sizeof(buf), "%02X", type);
  return buf;
}

bool hpsom_probe(const input_file_t &f)
{
  uint8_t raw[header_size];
  if ( linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return false;
  uint32_t sum = 0;
  // The last header word, at 124, must equal the exclusive or of the 31 words before it. A block
  // of zeros also meets this, and it is the magic check below that refuses it.
  for ( size_t i = 0; i < 31; i++ )
    sum ^= load_be32(raw + 4 * i);
  if ( sum != load_be32(raw + 124) )
    return false;
  return known_magic(load_be16(raw + 2));
}

void hpsom_dump(const input_file_t &f)
{
  uint8_t raw[header_size];
  // Reads from the current position without seeking, so the stream must stand at the start of the
  // header.
  read_exact(f, raw, sizeof(raw));
  som_header_t h;
  for ( size_t i = 0; i < 32; i++ )
    h.w[i] = load_be32(raw + 4 * i);
  dump_state_t st;
  print_stdout("File Format: HP-UX SOM file\n\n");
  print_stdout("system_id               = %04X (%s", h.system_id(),
               find_value_name(system_ids, h.system_id(), "Unknown)\n"));
  print_stdout("a_magic                 = %04X (%s", h.a_magic(),
               find_value_name(magic_texts, h.a_magic(), "Unknown)\n"));
  print_stdout("version_id              = %08X\n", h.at(4));
  print_stdout("sys_clock file_time     = %d seconds %d nanoseconds\n", int(h.at(8)), int(h.at(12)));
  print_stdout("entry                   = %d:%d:%08X\n", int(h.at(16)), int(h.at(20)), h.at(24));
  print_stdout("som_length              = %08X\n", h.at(36));
  print_stdout("presumed_dp             = %08X\n\n", h.at(40));
  print_stdout(
      "  Name                    Location   Size      Qty\n-----------------------   -------- -------- --------\n");
  print_stdout("aux_header                %08X %08X\n", h.at(28), h.at(32));
  print_stdout("space                     %08X          %8d\n", h.at(44), int(h.at(48)));
  print_stdout("subspace                  %08X          %8d\n", h.at(52), int(h.at(56)));
  print_stdout("loader_fixup              %08X          %8d\n", h.at(60), int(h.at(64)));
  print_stdout("space_strings             %08X %08X\n", h.at(68), h.at(72));
  print_stdout("init_array                %08X          %8d\n", h.at(76), int(h.at(80)));
  print_stdout("compiler                  %08X          %8d\n", h.at(84), int(h.at(88)));
  print_stdout("symbol                    %08X          %8d\n", h.at(92), int(h.at(96)));
  print_stdout("fixup_request             %08X          %8d\n", h.at(100), int(h.at(104)));
  print_stdout("symbol_strings            %08X %08X\n", h.at(108), h.at(112));
  print_stdout("unloadable_sp             %08X %08X\n", h.at(116), h.at(120));
  // The sizes and counts are tested here because the printing functions write their headings
  // without looking at them.
  if ( h.at(32) != 0 )
    print_aux_headers(f, h.at(28), h.at(32));
  if ( h.at(48) != 0 )
    print_spaces(f, h, st);
  if ( h.at(56) != 0 )
    print_subspaces(f, h, st);
  if ( h.at(96) != 0 )
    print_symbols(f, h);
  // A position of 0 or more means that both dictionaries were present and the $TEXT$ subspace was
  // found, which is what print_dl requires.
  if ( st.dl_location >= 0 )
    print_dl(f, st);
}
