// Amiga hunk files: the walk over the hunks and the statistics that name the kind of file.
#include <cstring>
#include "amiga.hpp"
#include "support/printable.hpp"
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "driver/option_switches.hpp"
#include "support/record_print.hpp"

// Walks the hunks of an Amiga file in order, prints each one and closes with statistics that name
// the kind of file. amiga_walk_hunks reads the big-endian id and either handles the hunk itself or
// passes it to one of the walk_ functions. These read from the shared input position and must
// leave it at the next id, since nothing else marks where a hunk starts. Counts gather in one
// amiga_stats_t, whose executables count also steers the walk, because it changes how id 0x3F7 is
// read.
extern const format_handler_t amiga_handler;
const format_handler_t amiga_handler = {
    "AMIGA", amiga_probe, brief_unsupported, amiga_dump, nullptr, nullptr, nullptr, nullptr,
};

// Has no initialisers, so amiga_dump clears it before the walk. The byte totals are 32-bit and
// wrap on overflow.
struct amiga_stats_t {
  uint32_t executables, units, libraries, code_hunks, data_hunks, bss_hunks, debug_hunks, symbol_hunks, ext_hunks,
      reloc_hunks, symbol_entries, reloc_entries, ext_entries, code_bytes, data_bytes, bss_bytes, debug_bytes,
      ppc_code_hunks, ppc_code_bytes;
};

void amiga_walk_hunks(const input_file_t &f, amiga_stats_t &st);
void amiga_read_name(const input_file_t &f, char *buf1024, uint32_t length);

namespace {

constexpr value_name_t hunk_names[] = {
    {0x3E7, "HUNK_UNIT"},         {0x3E8, "HUNK_NAME"},        {0x3E9, "HUNK_CODE"},
    {0x3EA, "HUNK_DATA"},         {0x3EB, "HUNK_BSS"},         {0x3EC, "HUNK_(ABS)RELOC32"},
    {0x3ED, "HUNK_(REL)RELOC16"}, {0x3EE, "HUNK_(REL)RELOC8"}, {0x3EF, "HUNK_EXT"},
    {0x3F0, "HUNK_SYMBOL"},       {0x3F1, "HUNK_DEBUG"},       {0x3F2, "HUNK_END"},
    {0x3F3, "HUNK_HEADER"},       {0x3F5, "HUNK_OVERLAY"},     {0x3F6, "HUNK_BREAK"},
    {0x3F7, "HUNK_DREL32"},       {0x3F8, "HUNK_DREL16"},      {0x3F9, "HUNK_DREL8"},
    {0x3FA, "HUNK_LIB"},          {0x3FB, "HUNK_INDEX"},       {0x3FC, "HUNK_RELOC32SHORT"},
    {0x3FD, "HUNK_RELRELOC32"},   {0x3FE, "HUNK_ABSRELOC16"},  {0x3FF, "HUNK_DREL32EXE"},
    {0x4E9, "HUNK_PPC_CODE"},     {0x4EC, "HUNK_RELRELOC26"},
};

constexpr value_name_t ext_type_texts[] = {
    {1, "  EXT_DEF"},       {2, "  EXT_ABS"},      {3, "  EXT_RES"},     {0x81, "  EXT_REF32"},
    {0x82, "  EXT_COMMON"}, {0x83, "  EXT_REF16"}, {0x84, "  EXT_REF8"},
};
static_assert(table_sorted_by_value(hunk_names));
static_assert(table_sorted_by_value(ext_type_texts));

const char *plural_y(uint32_t n) { return n == 1 ? "y" : "ies"; }


// "\t\t\t" shortened by one tab for each 8 characters of the name.
const char *name_padding(const char *name)
{
  // A 10-character name gives 10 / 8 = 1 and so two tabs. The result points into a static array
  // and stays valid after the return.
  size_t len = strlen(name);
  static const char tabs[] = "\t\t\t";
  return len >= 24 ? "" : &tabs[len / 8];
}

// Reads count big-endian words of width bytes in blocks and prints each with fmt; the words the
// file holds are printed before a cut list ends the run.
void print_offsets(const input_file_t &f, uint32_t count, size_t width, const char *fmt)
{
  // 4096 is a multiple of both widths in use, 2 and 4, so no entry is split between two blocks.
  uint8_t buf[4096];
  uint64_t want = uint64_t(count) * width;
  uint64_t avail = bytes_left_at(f.li, uint64_t(linput_tell(f.li)));
  // A cut list is rounded down to whole entries: three longwords claimed with 10 bytes left give
  // 8, so two offsets are printed before fail_short_read is called.
  uint64_t left = want <= avail ? want : avail / width * width;
  while ( left != 0 )
  {
    size_t n = left < sizeof(buf) ? size_t(left) : sizeof(buf);
    read_exact(f, buf, n);
    for ( size_t i = 0; i < n; i += width )
      print_stdout(fmt, width == 4 ? load_be32(buf + i) : uint32_t(load_be16(buf + i)));
    left -= n;
  }
  if ( want > avail )
    fail_short_read(f);
}

// Reads groups of a count, a target hunk and that many offsets until a count of 0. With short_form
// each of these is 16 bits wide instead of 32.
void walk_relocations(const input_file_t &f, amiga_stats_t &st, bool short_form)
{
  print_stdout("\n");
  st.reloc_hunks++;
  // Needed for its parity at the end. Each group adds a count and a target, an even number of
  // 16-bit words, and the closing 0 adds one, so the list has an odd length exactly when total is
  // even: 2 offsets make 2 + 2 + 1 = 5 words, or 10 bytes, and 2 bytes of padding follow.
  uint64_t total = 0;
  size_t width = short_form ? 2 : 4;
  for ( ;; )
  {
    uint32_t n = short_form ? read_u16(f, true) : read_u32(f, true);
    if ( n == 0 )
      break;
    uint32_t target = short_form ? read_u16(f, true) : read_u32(f, true);
    st.reloc_entries += n;
    total += n;
    print_stdout("  Summary\t%6d entr%s to hunk %d\n", int(n), plural_y(n), int(target));
    if ( opt_no_fixups )
      skip_exact(f, uint64_t(n) * width);
    else
      print_offsets(f, n, width, short_form ? "  Offset\t\t%04x\n" : "  Offset\t\t%08x\n");
  }
  // Short relocations end on a longword boundary.
  if ( short_form && total % 2 == 0 )
    skip_exact(f, 2);
}

// Each entry opens with a longword holding the type in its top byte and the name length in
// longwords below it: 0x01000002 is an EXT_DEF with an 8-byte name. What follows depends on the
// type, and the switch has to consume exactly that much for the next head to be found.
void walk_ext(const input_file_t &f, amiga_stats_t &st)
{
  print_stdout("\n");
  st.ext_hunks++;
  for ( ;; )
  {
    uint32_t head = read_u32(f, true);
    if ( head == 0 )
      break;
    st.ext_entries++;
    uint32_t type = head >> 24, length = head & 0xFFFFFF;
    print_value_name(ext_type_texts, type, "  EXT_??? (%02x)\n");
    // Starts empty because name_padding reads it even when the entry has no name.
    char name[1024] = "";
    if ( length != 0 )
    {
      amiga_read_name(f, name, length);
      print_stdout("\t%s", printable(name).c_str());
    }
    else if ( type >= 1 && type <= 3 )
    {
      print_stdout("\t???");
    }
    switch ( type )
    {
      case 1:
      case 2:
      case 3:
        print_stdout("%s= %08X", name_padding(name), read_u32(f, true));
        break;
      case 0x81:
      case 0x83:
      case 0x84:
      case 0xE5: {
        uint32_t n = read_u32(f, true);
        print_stdout("%s= %d entr%s", name_padding(name), int(n), plural_y(n));
        skip_exact(f, uint64_t(n) * 4);
        break;
      }
      case 0x82: {
        uint32_t size = read_u32(f, true);
        print_stdout("\tSize = %d bytes", int(size * 4));
        uint32_t n = read_u32(f, true);
        skip_exact(f, uint64_t(n) * 4);
        break;
      }
      default:
        break;
    }
    print_stdout("\n");
  }
}

void walk_symbols(const input_file_t &f, amiga_stats_t &st)
{
  print_stdout("\n");
  st.symbol_hunks++;
  for ( ;; )
  {
    uint32_t head = read_u32(f, true);
    if ( head == 0 )
      break;
    st.symbol_entries++;
    char name[1024];
    amiga_read_name(f, name, head & 0xFFFFFF);
    print_stdout("  Symbol\t%s", printable(name).c_str());
    print_stdout("%s %08X\n", name_padding(name), read_u32(f, true));
  }
}

// Raising the executables count makes amiga_walk_hunks treat later 0x3F7 hunks as short
// relocations. Names come first, up to a length of 0, then the number of hunks, the first and last
// hunk and one size for each.
void walk_header(const input_file_t &f, amiga_stats_t &st)
{
  print_stdout("\n");
  st.executables++;
  for ( ;; )
  {
    uint32_t length = read_u32(f, true);
    if ( length == 0 )
      break;
    char name[1024];
    amiga_read_name(f, name, length);
    print_stdout("  Name =\t%s\n", printable(name).c_str());
  }
  print_stdout("  Numhunks =\t%6d (", int(read_u32(f, true)));
  uint32_t first = read_u32(f, true);
  print_stdout("%d to ", int(first));
  uint32_t last = read_u32(f, true);
  print_stdout("%d)\n", int(last));
  // Both ends are included: first 0 and last 2 give 3 sizes.
  uint32_t count = last - first + 1;
  for ( uint32_t i = 0; i < count; i++ )
  {
    uint32_t size = read_u32(f, true) * 4;
    print_stdout("  Hunk %03d =\t%6d (%08X) bytes", int(i), int(size), size);
    print_stdout("\n");
  }
  print_stdout("\n");
}

void walk_overlay(const input_file_t &f)
{
  print_stdout("\n");
  uint32_t t = read_u32(f, true);
  print_stdout("  TableSize\t%6d (%08X) bytes\n", int(t * 4), t * 4);
  auto rest = [&]() {
    int64_t pos = linput_tell(f.li) - int64_t(f.base);
    return uint32_t(int64_t(f.size) - pos);
  };
  if ( t == 0 )
  {
    uint32_t next = read_u32(f, true);
    uint32_t r = rest();
    if ( next == 0x3F6 )
      print_stdout("\n\nLeft Space\t%6d (%08X) bytes\n", int(r), r);
    else
      print_stdout("  DataSize\t%6d (%08X) bytes\n", int(r + 8), r + 8);
    print_stdout("\n");
    return;
  }
  uint32_t w = read_u32(f, true);
  if ( uint64_t(t) * 4 > UINT32_MAX )
    fatal_out_of_memory("overlay table");
  mem_block_t table = load_at(f, uint64_t(linput_tell(f.li)), uint64_t(t) * 4);
  // Tells two layouts apart. If w and the t longwords just loaded are followed by a value in the
  // range of hunk ids, the table is taken to be t + 1 longwords. Otherwise it is t longwords, w
  // and the first t - 1 loaded, and the last loaded one and x already belong to the data, which is
  // why 8 is added to the rest.
  uint32_t x = read_u32(f, true);
  array_t<uint32_t> words;
  array_scope_t<uint32_t> words_scope(words);
  // Both branches below store exactly t words without checking for room, so the space must be
  // there first.
  array_reserve_to(words, t);
  if ( x >= 0x3E7 && x <= 0x3FE )
  {
    // Steps back over x, so that amiga_walk_hunks reads it as the next hunk id.
    linput_seek(f.li, -4, SEEK_CUR);
    print_stdout("  Levels\t%6d\n", int(w - 2));
    print_stdout("  Entries\t%6d\n", int32_t(t + 1 - w) / 8);
    for ( uint32_t i = 0; i < t; i++ )
      words.data[words.size++] = load_be32(table.get() + 4 * size_t(i));
  }
  else
  {
    uint32_t r = rest();
    print_stdout("  DataSize\t%6d (%08X) bytes\n", int(r + 8), r + 8);
    words.data[words.size++] = w;
    for ( uint32_t i = 0; i + 1 < t; i++ )
      words.data[words.size++] = load_be32(table.get() + 4 * size_t(i));
  }
  for ( size_t i = 0; i < words.size; i += 4 )
  {
    print_stdout("  Data %04X\t", unsigned(i * 4));
    for ( size_t k = i; k < i + 4 && k < words.size; k++ )
      print_stdout(k + 1 < words.size ? "%08X " : "%08X", words.data[k]);
    print_stdout("\n");
  }
  print_stdout("\n");
}

} // namespace

// Accepts input whose first longword is 0x3F3, HUNK_HEADER. Four bytes are consumed, so the
// position must be back at the first hunk before amiga_dump starts.
bool amiga_probe(const input_file_t &f)
{
  uint8_t b[4];
  return linput_read(f.li, b, 4) == 4 && b[0] == 0 && b[1] == 0 && b[2] == 3 && b[3] == 0xF3;
}

// length counts longwords, and buf1024 must have room for 1024 bytes. A length of 300 means 1200
// bytes: 1023 are kept, the terminator is added and 177 are skipped. A length of 0 gives an empty
// string.
void amiga_read_name(const input_file_t &f, char *buf1024, uint32_t length)
{
  uint64_t bytes = uint64_t(length) * 4;
  size_t keep = bytes < 1023 ? size_t(bytes) : 1023;
  if ( keep != 0 )
    read_exact(f, buf1024, keep);
  buf1024[keep] = '\0';
  // The rest of a longer name is passed over, so the next field is read where it lies.
  if ( bytes > keep )
    skip_exact(f, bytes - keep);
}

void amiga_walk_hunks(const input_file_t &f, amiga_stats_t &st)
{
  for ( ;; )
  {
    uint8_t b[4];
    // Running out of bytes at this point is the normal end of the walk, so the result is tested
    // here instead of using read_exact.
    ssize_t got = linput_read(f.li, b, 4);
    if ( got < 4 )
    {
      if ( got > 0 )
        print_stdout("There %s %zd extra byte%s at end of file.\n", got == 1 ? "is" : "are", got, got == 1 ? "" : "s");
      return;
    }
    uint32_t id = load_be32(b);
    // The switch goes by the low 16 bits while the name is looked up by the whole id, so
    // 0x400003E9 prints as an unknown hunk but is walked as code.
    uint32_t kind = id & 0xFFFF;
    // After a HUNK_HEADER, 0x3F7 holds short relocations, the form this switch handles under
    // 0x3FF.
    if ( kind == 0x3F7 && st.executables != 0 )
      kind = 0x3FF;
    const char *name = find_value_name(hunk_names, id, "UNKNOWN HUNK");
    if ( id == 0x3F7 && st.executables != 0 )
      name = "HUNK_DREL32EXE";
    bool low = strcmp(name, "HUNK_NAME") == 0 || strcmp(name, "UNKNOWN HUNK") == 0;
    print_stdout("%s %d", printable(name).c_str(), int(low ? id & 0xFFFF : id));
    switch ( kind )
    {
      case 0x3E7: {
        st.units++;
        char text[1024];
        amiga_read_name(f, text, read_u32(f, true));
        print_stdout("\t\"%s\"\n\n", printable(text).c_str());
        break;
      }
      case 0x3E8: {
        char text[1024];
        amiga_read_name(f, text, read_u32(f, true));
        print_stdout("\t\"%s\"\n", printable(text).c_str());
        break;
      }
      case 0x3E9:
      case 0x3EA:
      case 0x3EB:
      case 0x4E9: {
        // The top three bits are not part of the size: 0x40000010 is 0x10 longwords, 64 bytes.
        uint32_t size = (read_u32(f, true) & 0x1FFFFFFF) * 4;
        switch ( kind )
        {
          case 0x3E9:
            st.code_hunks++;
            st.code_bytes += size;
            break;
          case 0x3EA:
            st.data_hunks++;
            st.data_bytes += size;
            break;
          case 0x3EB:
            st.bss_hunks++;
            st.bss_bytes += size;
            break;
          default:
            st.ppc_code_hunks++;
            st.ppc_code_bytes += size;
            break;
        }
        // A BSS hunk stores its size and no contents.
        if ( kind != 0x3EB )
          skip_exact(f, size);
        print_stdout("\t%6d (%08X) bytes", int(size), size);
        print_stdout("\n");
        break;
      }
      case 0x3EC:
      case 0x3ED:
      case 0x3EE:
      case 0x3F7:
      case 0x3F8:
      case 0x3F9:
      case 0x3FD:
      case 0x3FE:
      case 0x4EC:
        walk_relocations(f, st, false);
        break;
      case 0x3FC:
      case 0x3FF:
        walk_relocations(f, st, true);
        break;
      case 0x3EF:
        walk_ext(f, st);
        break;
      case 0x3F0:
        walk_symbols(f, st);
        break;
      case 0x3F1: {
        st.debug_hunks++;
        uint32_t size = read_u32(f, true) * 4;
        skip_exact(f, size);
        st.debug_bytes += size;
        print_stdout("\t%6d (%08X) bytes\n", int(size), size);
        break;
      }
      case 0x3F2:
      case 0x3F6:
        print_stdout("\n\n");
        break;
      case 0x3F3:
        walk_header(f, st);
        break;
      case 0x3F5:
        walk_overlay(f);
        break;
      // Nothing is skipped after the size, so the loop goes on to walk and count the hunks inside
      // the library.
      case 0x3FA: {
        st.libraries++;
        uint32_t size = read_u32(f, true);
        print_stdout("\t%6d (%08X) bytes\n\n", int(size), size);
        break;
      }
      case 0x3FB: {
        uint32_t size = read_u32(f, true);
        print_stdout("\t%6d (%08X) bytes\n", int(size), size);
        uint16_t text_size = read_u16(f, true);
        // Signed, since a size of 0 gives -2 and must skip nothing. The 2 bytes are the text size
        // just read.
        int64_t rest = int64_t(size) * 4 - 2;
        if ( rest > 0 )
          skip_exact(f, uint64_t(rest));
        print_stdout("  Textsize =\t%6d bytes\n\n", int(text_size));
        break;
      }
      // The length of an unknown hunk cannot be told, so the walk ends here. amiga_dump still
      // prints what was counted.
      default:
        print_stdout(" - Aborting!\n\n");
        return;
    }
  }
}

void amiga_dump(const input_file_t &f)
{
  print_stdout("AMIGA HUNK format file\n\n");
  amiga_stats_t st;
  memset(&st, 0, sizeof(st));
  amiga_walk_hunks(f, st);
  // The order of the tests decides: one PPC code hunk outweighs a header, and a header outweighs a
  // library. With none of these, three HUNK_UNITs give an old style library, while one or none
  // gives an object.
  const char *type;
  if ( st.ppc_code_hunks != 0 )
    type = "PPC-WOS Object";
  else if ( st.executables != 0 )
    type = "Executable";
  else if ( st.libraries != 0 )
    type = "New style link library";
  else if ( st.units < 2 )
    type = "Object";
  else
    type = "Old style link library";
  print_stdout("STATISTICS:\nFile type: %s\n", type);
  print_stdout("HUNK_CODE\t%6d with total %6d. (%08X) bytes\n", int(st.code_hunks), int(st.code_bytes), st.code_bytes);
  if ( st.ppc_code_hunks != 0 )
    print_stdout("HUNK_PPC_CODE\t%6d with total %6d. (%08X) bytes\n", int(st.ppc_code_hunks), int(st.ppc_code_bytes),
                 st.ppc_code_bytes);
  print_stdout("HUNK_DATA\t%6d with total %6d. (%08X) bytes\n", int(st.data_hunks), int(st.data_bytes), st.data_bytes);
  print_stdout("HUNK_BSS\t%6d with total %6d. (%08X) bytes\n", int(st.bss_hunks), int(st.bss_bytes), st.bss_bytes);
  print_stdout("HUNK_DEBUG\t%6d with total %6d. (%08X) bytes\n", int(st.debug_hunks), int(st.debug_bytes),
               st.debug_bytes);
  print_stdout("HUNK_EXT\t%6d with total %6d. entr%s\n", int(st.ext_hunks), int(st.ext_entries),
               plural_y(st.ext_entries));
  print_stdout("HUNK_RELOC\t%6d with total %6d. entr%s\n", int(st.reloc_hunks), int(st.reloc_entries),
               plural_y(st.reloc_entries));
  print_stdout("HUNK_SYMBOL\t%6d with total %6d. entr%s\n", int(st.symbol_hunks), int(st.symbol_entries),
               plural_y(st.symbol_entries));
}
