// The GEOS handler: geodes of the GEOS operating system in their GEOS1 and GEOS2 layouts:
// the file header, the geode header, libraries, exports, segments and their fixups.
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/listing_bound.hpp"
#include "support/support.hpp"

// Recognises geode files from their first 256 bytes and prints their structure as a text listing.
// The probe settles that the signature is one of two values, and the dump relies on this when it
// picks the matching table of header offsets. After the two headers the dump reads libraries,
// exports and segments one straight after the other with no seek between them, so the order of
// these reads follows the order in the file. Fixups come last and are reached by seeking, because
// each table lies behind its own segment. All the fixup listings draw on one shared byte budget.
bool geos_probe(const input_file_t &f);
void geos_dump(const input_file_t &f);
char *geos_token_text(char *buf, const uint8_t *token);

// A const object at namespace scope has internal linkage by default; this earlier extern
// declaration lets other source files refer to the record.
extern const format_handler_t geos_handler;
const format_handler_t geos_handler = {
    "GEOS", geos_probe, brief_unsupported, geos_dump, nullptr, nullptr, nullptr, nullptr,
};

// GEOS characters 0x80 to 0xFF in code page 437.
extern const uint8_t geos_to_cp437[128];
// Indexed by the character minus 0x80, so 0x80 takes entry 0 and 0xFF entry 127. Several
// characters share one replacement, so the conversion cannot be reversed. No entry is zero, which
// keeps a converted text from ending early.
const uint8_t geos_to_cp437[128] = {
    0x8E, 0x8F, 0x80, 0x90, 0xA5, 0x99, 0x9A, 0xA0, 0x85, 0x83, 0x84, 0x61, 0x86, 0x87, 0x82, 0x8A, 0x88, 0x89, 0xA1,
    0x8D, 0x8C, 0x8B, 0xA4, 0xA2, 0x95, 0x93, 0x94, 0x6F, 0xA3, 0x97, 0x96, 0x81, 0x2B, 0xF8, 0x9B, 0x9C, 0x15, 0xF9,
    0x14, 0xE1, 0x52, 0x43, 0x7E, 0x27, 0x22, 0xD8, 0x92, 0x30, 0xEC, 0xF1, 0xF3, 0xF2, 0x9D, 0xE6, 0xEB, 0xE4, 0xE3,
    0xE3, 0xF4, 0xA6, 0xA7, 0xEA, 0x91, 0xED, 0xA8, 0xAD, 0xAA, 0xFB, 0x9F, 0xF7, 0x1E, 0xAE, 0xAF, 0x5F, 0x20, 0x41,
    0x41, 0x4F, 0x99, 0x94, 0x2D, 0xC4, 0x22, 0x22, 0x60, 0x27, 0xF6, 0x04, 0x98, 0x59, 0x2F, 0xE8, 0x3C, 0x3E, 0x79,
    0x59, 0x2B, 0xFA, 0x2C, 0x22, 0x70, 0x41, 0x45, 0x41, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49, 0x4F, 0x4F, 0x20, 0x4F,
    0x55, 0x55, 0x55, 0x2C, 0x5E, 0x7E, 0x2D, 0x60, 0xF8, 0xF8, 0x2C, 0x22, 0x2C, 0x27,
};

namespace {

constexpr uint32_t geos1_signature = 0x53CF45C7;
constexpr uint32_t geos2_signature = 0x53C145C7;
constexpr size_t geos_file_header_size = 256;
constexpr size_t geode_header_size = 88;

// Byte offsets of the fields whose place differs between the layouts. All count from the start of
// the file header except geode_header, a position in the file, and segment_base, which is added to
// each stored segment position.
struct geos_layout_t {
  const char *title;
  uint32_t flags, release, protocol, token, creator, name, password, geode_header, segment_base;
};

// The password offset of 0 means that this layout has none; geos_dump reads that field for GEOS2
// only.
const geos_layout_t geos1_layout = {"File Format: GEOS1 file\n\n", 6, 8, 16, 20, 26, 32, 0, 200, 0};
const geos_layout_t geos2_layout = {"File Format: GEOS2 file\n\n", 42, 44, 52, 56, 62, 4, 204, 256, 256};

const value_name_t geos_attributes[] = {
    {0x8000, " GA_PROCESS"},
    {0x4000, " GA_LIBRARY"},
    {0x2000, " GA_DRIVER"},
    {0x1000, " GA_KEEP_FILE_OPEN"},
    {0x0800, " GA_SYSTEM"},
    {0x0400, " GA_MULTI_LAUNCHABLE"},
    {0x0200, " GA_APPLICATION"},
    {0x0100, " GA_DRIVER_INITIALIZED"},
    {0x0080, " GA_LIBRARY_INITIALIZED"},
    {0x0040, " GA_GEODE_INITIALIZED"},
    {0x0020, " GA_USES_COPROC"},
    {0x0010, " GA_REQUIRES_COPROC"},
    {0x0008, " GA_HAS_GENERAL_CONSUMER_MODE"},
    {0x0004, " GA_ENTRY_POINTS_IN_C"},
};

const value_name_t geos_segment_flags[] = {
    {0x8000, " ZEROINIT"}, {0x4000, " LOCK"},     {0x2000, " NO_ERR"},      {0x1000, " UI"},
    {0x0800, " RONLY"},    {0x0400, " OBJ_RES"},  {0x0200, " CODE"},        {0x0100, " CONFORMING"},
    {0x0080, " FIXED"},    {0x0040, " SHARABLE"}, {0x0020, " DISCARDABLE"}, {0x0010, " SWAPABLE"},
    {0x0008, " LMEM"},     {0x0004, " DEBUG"},    {0x0002, " DISCARDED"},   {0x0001, " SWAPPED"},
};

const value_name_t geode_types[] = {
    {1, "Application"},
    {2, "Library"},
    {3, "Driver"},
};

const value_name_t geos_library_types[] = {
    {0x2000, "Driver"},
    {0x4000, "Library"},
};

// A text copied up to its NUL or its maximum length and converted to code page 437.
void geos_copy_text(char *dst, const uint8_t *src, size_t max)
{
  // The destination needs max + 1 bytes, since the NUL is written even when all max characters are
  // taken. The limit is tested before src[i] is read, so a field without a NUL is not overrun.
  size_t i = 0;
  for ( ; i < max && src[i] != 0; i++ )
    dst[i] = char(src[i] < 0x80 ? src[i] : geos_to_cp437[src[i] - 0x80]);
  dst[i] = '\0';
}

// The bytes a segment's fixups can reach: offsets are 16-bit and a fixup reads at most four
// bytes, so one block read at the segment's position serves them all.
struct geos_segment_view_t {
  const input_file_t &f;
  uint64_t pos;
  bytevec_t block;
  // Count of valid bytes in block. It stays 0 when the seek or the read fails, which sends every
  // lookup to the direct read in u16.
  size_t got = 0;
  geos_segment_view_t(const input_file_t &file, uint64_t seg_pos) : f(file), pos(seg_pos)
  {
    // The highest fixup offset is 0xFFFF, and its second word starts at 0x10001 and ends before
    // 0x10003, so the four extra bytes cover it.
    bytevec_resize(block, 0x10000 + 4);
    if ( seek_in_object(f, pos) )
    {
      ssize_t n = linput_read(f.li, block.data, block.size);
      got = n > 0 ? size_t(n) : 0;
    }
  }
  ~geos_segment_view_t() { array_free(block); }
  // The destructor frees block, so a copied view would free the same memory twice.
  geos_segment_view_t(const geos_segment_view_t &) = delete;
  geos_segment_view_t &operator=(const geos_segment_view_t &) = delete;
  // The u16 at offset off of the segment; a place past the end of the file ends the run as
  // a short read does.
  uint16_t u16(uint32_t off)
  {
    // Within a complete block this test holds for every offset a fixup can give; the direct read
    // below is reached only when fewer bytes could be loaded.
    if ( size_t(off) + 2 <= got )
      return load_le16(block.data + off);
    uint8_t b[2];
    seek_in_object(f, pos + off);
    read_exact(f, b, 2);
    return load_le16(b);
  }
};

// A segment lists at most max_values_shown fixups, and the segments of one dump together no
// more fixup bytes than the file holds (budget): the tables of a real file do not overlap, so only
// segments that share one table again and again reach that end.
void geos_print_fixups(const input_file_t &f, int seg, uint64_t seg_pos, uint32_t seg_size, uint16_t fix_size,
                       uint64_t &budget)
{
  // The table starts at the segment's end rounded up to 16 bytes: a size of 0x123 puts it 0x130
  // bytes after seg_pos. The 64-bit sum cannot wrap for a position near 4 GB.
  uint64_t table = seg_pos + ((uint64_t(seg_size) + 15) & ~uint64_t(15));
  bytevec_t fix;
  array_scope_t<uint8_t> guard(fix);
  seek_in_object(f, table);
  read_block(f, fix, fix_size);
  print_stdout("\nFIXUPS FOR SEGMENT %d (%d elements)\n", seg, fix_size / 4);
  if ( fix_size < 4 )
    return;
  size_t count = fix.size / 4;
  size_t listed = count < max_values_shown ? count : size_t(max_values_shown);
  // Division by 4 turns the bytes left into whole entries, so the subtraction below cannot take
  // the budget under zero. Once it is used up, later segments print their heading and the number
  // of entries left out.
  if ( listed > budget / 4 )
    listed = size_t(budget / 4);
  budget -= 4 * uint64_t(listed);
  geos_segment_view_t view(f, seg_pos);
  for ( size_t i = 0; i < 4 * listed; i += 4 )
  {
    uint16_t type = load_le16(fix.data + i);
    uint16_t off = load_le16(fix.data + i + 2);
    print_stdout("  %04X ", off);
    // The low byte of type holds the source in its upper half and the kind in its lower half,
    // while the high byte is the library number. A type of 0x0213 thus prints "Library #2" and
    // then, for kind 3, "seg #" with the value.
    uint16_t source = type & 0xF0;
    bool program = source == 0x20;
    if ( source == 0x10 )
      print_stdout("Library #%d ", type >> 8);
    else if ( source == 0x20 )
      print_stdout("Program    ");
    else if ( source == 0x00 )
      print_stdout("Kernel     ");
    else
      print_stdout("??? (%02X)   ", type);
    uint16_t kind = type & 0x0F;
    // Read before the kind is examined, so even an entry of unknown kind needs its offset to lie
    // inside the file.
    uint16_t value = view.u16(off);
    if ( kind > 4 )
      print_stdout("??? [%02X]\n", type);
    else if ( kind == 1 )
      print_stdout(program ? "off  %04X" : "off #%u", value);
    else if ( kind == 2 || kind == 3 )
      print_stdout(program ? "seg  %04X" : "seg #%u", value);
    else if ( program )
      print_stdout("seg  %04X off %04X", view.u16(uint32_t(off) + 2), value);
    else
      print_stdout("ent #%u", value);
    print_stdout("\n");
  }
  if ( listed < count )
  {
    print_stdout("  ");
    print_values_not_shown(count - listed);
    print_stdout("\n");
  }
}

} // namespace

// The token takes six bytes: four characters and a 16-bit number. The buffer must hold 16 bytes;
// the longest result, such as "ABCD/65535", needs 11 with its NUL. A first byte of zero means no
// token and gives "-".
char *geos_token_text(char *buf, const uint8_t *token)
{
  if ( token[0] == 0 )
  {
    copy_string(buf, "-", 16);
    return buf;
  }
  format_bounded(buf, 16, "%4.4s/%u", reinterpret_cast<const char *>(token), load_le16(token + 4));
  return buf;
}

bool geos_probe(const input_file_t &f)
{
  uint8_t h[geos_file_header_size];
  // A file shorter than the 256-byte header is refused here, so the tests below read only filled
  // bytes.
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  uint32_t sig = load_le32(h);
  // The signature alone is not enough: GEOS1 also needs a zero word at 4, and GEOS2 the value 1 at
  // 40.
  return (sig == geos1_signature && load_le16(h + 4) == 0) || (sig == geos2_signature && load_le16(h + 40) == 1);
}

void geos_dump(const input_file_t &f)
{
  uint8_t h[geos_file_header_size];
  seek_in_object(f, 0);
  read_exact(f, h, sizeof(h));
  // Anything other than the GEOS2 signature is taken as GEOS1, which holds because geos_probe
  // admits only these two.
  bool geos2 = load_le32(h) == geos2_signature;
  const geos_layout_t &l = geos2 ? geos2_layout : geos1_layout;

  char text[128];
  char token[16];
  print_stdout("%s", l.title);
  geos_copy_text(text, h + l.name, 36);
  print_stdout("Name     : %s\n", printable(text).c_str());
  print_stdout("Token    : %s\n", printable(geos_token_text(token, h + l.token)).c_str());
  print_stdout("Creator  : %s\n", printable(geos_token_text(token, h + l.creator)).c_str());
  print_stdout("Release  : %u.%u.%u.%u\n", load_le16(h + l.release), load_le16(h + l.release + 2),
               load_le16(h + l.release + 4), load_le16(h + l.release + 6));
  print_stdout("Protocol : %u.%03u\n", load_le16(h + l.protocol), load_le16(h + l.protocol + 2));
  print_stdout("Flags    : %04X\n", load_le16(h + l.flags));
  if ( geos2 )
    print_stdout("Password : %s\n", printable_field(h + l.password, 8).c_str());
  geos_copy_text(text, h + 68, 100);
  print_stdout("User info: %s\n", printable(text).c_str());
  geos_copy_text(text, h + 168, 24);
  print_stdout("Copyright: %s\n", printable(text).c_str());

  // Read separately because it runs past the file header: in GEOS1 it covers 200 to 287, in GEOS2
  // 256 to 343. The read leaves the stream at the library table.
  uint8_t g[geode_header_size];
  seek_in_object(f, l.geode_header);
  read_exact(f, g, sizeof(g));
  print_stdout("\n");
  print_stdout("Permanent name : %s%s\n", printable_field(g + 44, 8).c_str(), printable_field(g + 52, 4).c_str());
  uint16_t type = load_le16(g + 28);
  print_stdout("Type           : %02X %s\n", type, find_value_name(geode_types, type, "Unknown"));
  uint16_t attr = load_le16(g + 26);
  print_stdout("Attributes     : %04X", attr);
  print_flag_names(geos_attributes, attr);
  print_stdout("\n");
  // These three attribute bits decide which entry points are shown. Each is stored with the offset
  // word first, so the later word is printed before the colon.
  if ( (attr & 0x8000) != 0 )
  {
    print_stdout("Process entry  : %d:%04X\n", load_le16(g + 18), load_le16(g + 16));
    print_stdout("App object     : %d:%04X\n", load_le16(g + 22), load_le16(g + 20));
  }
  if ( (attr & 0x4000) != 0 )
    print_stdout("Library init   : %d:%04X\n", load_le16(g + 70), load_le16(g + 68));
  if ( (attr & 0x2000) != 0 )
    print_stdout("Driver Table   : %d:%04X\n", load_le16(g + 66), load_le16(g + 64));
  print_stdout("Kernel protocol: %u.%03u\n", load_le16(g + 4), load_le16(g + 6));
  print_stdout("# of segments  : %d\n", load_le16(g + 8));
  print_stdout("# imported libs: %d\n", load_le16(g + 10));
  print_stdout("# exports      : %d\n", load_le16(g + 12));
  print_stdout("Stacksize/udata: %u bytes\n", load_le16(g + 14));

  // These words size the tables below; the counts printed above come from other fields and may
  // differ.
  uint16_t nexp = load_le16(g + 74);
  uint16_t nlib = load_le16(g + 76);
  uint16_t nseg = load_le16(g + 80);

  bytevec_t libs, exps, segs;
  array_scope_t<uint8_t> g1(libs), g2(exps), g3(segs);
  read_block(f, libs, size_t(nlib) * 14);
  print_stdout("\nLIBRARIES (%d entries)\n", nlib);
  if ( nlib != 0 )
    print_stdout(" #   Name     Type   Protocol\n-- -------- -------- --------\n");
  for ( uint32_t i = 0; i < nlib; i++ )
  {
    const uint8_t *e = libs.data + 14 * i;
    print_stdout("%2d %8s %8.8s %u.%03u\n", i, printable_field(e, 8).c_str(),
                 find_value_name(geos_library_types, load_le16(e + 8), "???"), load_le16(e + 10), load_le16(e + 12));
  }

  // Continues where the library entries ended; a seek added before this read would lose the place.
  read_block(f, exps, size_t(nexp) * 4);
  print_stdout("\nEXPORTS (%d entries)\n", nexp);
  for ( uint32_t i = 0; i < nexp; i++ )
  {
    const uint8_t *e = exps.data + 4 * i;
    print_stdout("%3d. %d:%04X\n", i, load_le16(e + 2), load_le16(e));
  }

  read_block(f, segs, size_t(nseg) * 10);
  print_stdout("\nSEGMENTS (%d entries)\n", nseg);
  if ( nseg != 0 )
    print_stdout(" # Size FilePtr FixLn Flags\n-- ---- -------- ---- ----\n");
  // The segment table is four arrays in a row, not an array of records. With three segments the
  // sizes start at 0, the positions at 6, the fixup lengths at 18 and the flags at 24, 30 bytes in
  // total.
  const uint8_t *sizes = segs.data;
  const uint8_t *positions = sizes + 2 * size_t(nseg);
  const uint8_t *fixlens = positions + 4 * size_t(nseg);
  const uint8_t *flags = fixlens + 2 * size_t(nseg);
  for ( uint32_t i = 0; i < nseg; i++ )
  {
    uint32_t pos = load_le32(positions + 4 * i) + l.segment_base;
    uint16_t seg_flags = load_le16(flags + 2 * i);
    print_stdout("%2d %04X %08X %04X %04X", i, load_le16(sizes + 2 * i), pos, load_le16(fixlens + 2 * i), seg_flags);
    print_flag_names(geos_segment_flags, seg_flags);
    print_stdout("\n");
  }
  // Starts at the file size and is passed by reference, so each segment's listing reduces what the
  // next may print.
  uint64_t fixup_budget = f.size;
  for ( uint32_t i = 0; i < nseg; i++ )
  {
    uint16_t fix_size = load_le16(fixlens + 2 * i);
    if ( fix_size == 0 )
      continue;
    // Widened before the base is added, so that a large stored position does not wrap as it would
    // in 32 bits.
    uint64_t pos = uint64_t(load_le32(positions + 4 * i)) + l.segment_base;
    geos_print_fixups(f, int(i), pos, load_le16(sizes + 2 * i), fix_size, fixup_budget);
  }
}
