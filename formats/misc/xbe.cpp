// The XE/XBE handler: the two executable formats of the Xbox, the XBE image and the older XE
// format: their headers, certificate, sections, TLS directory and library versions.
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/support.hpp"
#include "support/record_print.hpp"

// Declared ahead because the handler table below takes their addresses before the definitions,
// which stand outside the unnamed namespace at the end.
bool xbox_probe(const input_file_t &f);
void xbox_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage in C++; this extern declaration gives the
// handler external linkage, so other translation units can refer to it.
extern const format_handler_t xbe_handler;
const format_handler_t xbe_handler = {
    "XE/XBE", xbox_probe, brief_unsupported, xbox_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

// The highest XE field printed is the 16-bit one at offset 150, so 152 bytes cover it exactly. The
// XBE header likewise ends with the 32-bit field at 372, which makes 376.
constexpr size_t xe_header_size = 152;
constexpr size_t xbe_header_size = 376;
constexpr size_t xbe_certificate_size = 464;
// Read little-endian, this is the bytes 'X', 'E', 0, 0, so the two bytes after the letters must be
// zero as well.
constexpr uint32_t xe_magic = 0x00004558;
constexpr uint32_t xbe_magic = 0x48454258; // "XBEH"

// The entry point and the kernel thunk address are stored XOR-ed with a key of the image kind.
constexpr uint32_t xbe_entry_key_retail = 0xA8FC57AB;
constexpr uint32_t xbe_entry_key_debug = 0x94859D4B;
constexpr uint32_t xbe_thunk_key_retail = 0x5B6D40B6;
constexpr uint32_t xbe_thunk_key_debug = 0xEFB1F152;

// Bit masks. Each text starts with its own space, so the names can be appended directly to the hex
// value that xbe_dump prints first.
const value_name_t xbe_init_flags[] = {
    {0x1, " [Mount drive]"},
    {0x2, " [Format drive]"},
    {0x4, " [Memory 64MB]"},
    {0x8, " [No hard disk]"},
};

const value_name_t xbe_media_types[] = {
    {0x1, " HDD"},
    {0x2, " XBOX_DVD"},
    {0x4, " ANY_CD_OR_DVD"},
    {0x8, " CD"},
    {0x10, " 1LAYER_DVDROM"},
    {0x20, " 2LAYER_DVDROM"},
    {0x40, " 1LAYER_DVDR"},
    {0x80, " 2LAYER_DVDR"},
    {0x100, " USB"},
    {0x40000000, " UNLOCKED_HDD"},
};

const value_name_t xbe_regions[] = {
    {0x1, " US_CANADA"},
    {0x2, " JAPAN"},
    {0x4, " ELSEWHERE"},
    {0x80000000, " DEBUG"},
};

// Whole values, not bits: find_value_name picks one row and falls back to "?", where the tables
// above go through print_flag_names.
const value_name_t xbe_approval[] = {
    {0, "unapproved"},
    {1, "possibly approved"},
    {2, "approved"},
};

// The XE header's plain number fields, in runs between the dates and names.
const record_field_t xe_head_fields[] = {
    {4, 4, "d04         : %08X\n"},  {8, 4, "d08         : %08X\n"},  {12, 4, "hdrsize     : %08X blocks\n"},
    {16, 4, "d10         : %08X\n"}, {20, 4, "d14         : %08X\n"}, {24, 4, "d18         : %08X\n"},
};
// The dNN labels carry the field's offset in hex while the first column has it in decimal: d20 is
// offset 32 and d5C is offset 92. Keep the two in step when adding a row. Offset 28, between this
// run and the previous one, is the timestamp that xe_dump prints itself.
const record_field_t xe_middle_fields[] = {
    {32, 4, "d20         : %08X\n"}, {36, 4, "d24         : %08X\n"}, {40, 4, "d28         : %08X\n"},
    {44, 4, "d2C         : %08X\n"}, {48, 4, "d30         : %08X\n"}, {52, 4, "d34         : %08X\n"},
    {56, 4, "d38         : %08X\n"}, {60, 4, "d3C         : %08X\n"}, {64, 4, "d40         : %08X\n"},
    {68, 4, "d44         : %08X\n"}, {72, 4, "blocksize   : %08X\n"}, {76, 4, "tlsptr      : %08X\n"},
    {80, 2, "d50         : %04X\n"}, {82, 2, "#seg        : %d\n"},   {84, 2, "#seginfo    : %d\n"},
    {86, 2, "#import     : %d\n"},
};
const record_field_t xe_image_fields[] = {
    {90, 2, "d5A         : %04X\n"},  {92, 4, "d5C         : %08X\n"},  {96, 4, "imagebase   : %08X\n"},
    {100, 4, "entry       : %08X\n"}, {104, 4, "d68         : %08X\n"}, {108, 4, "d6C         : %08X\n"},
    {112, 4, "d70         : %08X\n"},
};
// Starts at 124 because 116, 120 and 122 hold a date and two string offsets, which need more than
// a number format.
const record_field_t xe_tail_fields[] = {
    {124, 4, "d7C         : %08X\n"}, {128, 4, "d80         : %08X\n"}, {132, 4, "d84         : %08X\n"},
    {136, 4, "d88         : %08X\n"}, {140, 4, "d8C         : %08X\n"}, {144, 4, "d90         : %08X\n"},
};

// The XBE image header's plain number fields, in runs between the dates, flags and keyed addresses.
const record_field_t xbe_size_fields[] = {
    {260, 4, "baseaddr       : %08X\n"},
    {264, 4, "hdrsize        : %08X\n"},
    {268, 4, "imagesize      : %08X\n"},
    {272, 4, "imghdrsize     : %08X\n"},
};
const record_field_t xbe_section_fields[] = {
    {280, 4, "certificate    : %08X\n"},
    {284, 4, "nsections      : %d\n"},
    {288, 4, "sections       : %08X\n"},
};
// Starts at 300: the flags at 292 and the keyed entry address at 296 are printed by xbe_dump
// between this run and the previous one.
const record_field_t xbe_pe_fields[] = {
    {300, 4, "tlsdir         : %08X\n"}, {304, 4, "pe_stackcomm   : %08X\n"}, {308, 4, "pe_heapres     : %08X\n"},
    {312, 4, "pe_heapcom     : %08X\n"}, {316, 4, "pe_baseaddr    : %08X\n"}, {320, 4, "pe_imagesize   : %08X\n"},
    {324, 4, "pe_checksum    : %08X\n"},
};
const record_field_t xbe_library_fields[] = {
    {348, 4, "impdir         : %08X\n"}, {352, 4, "nlibver        : %d\n"},   {356, 4, "libver         : %08X\n"},
    {360, 4, "kern_libver    : %08X\n"}, {364, 4, "xapi_libver    : %08X\n"}, {368, 4, "logo_bitmap    : %08X\n"},
    {372, 4, "logo_bitmapsize: %08X\n"},
};
// These offsets count from the start of the TLS directory, not from the image header.
const record_field_t xbe_tls_fields[] = {
    {0, 4, "tls data start : %08X\n"},  {4, 4, "tls data end   : %08X\n"},  {8, 4, "tls index      : %08X\n"},
    {12, 4, "tls callbacks  : %08X\n"}, {16, 4, "tls zerofill   : %08X\n"},
};
// These offsets count from the start of the certificate and follow the media and region words at
// 156 and 160.
const record_field_t xbe_certificate_tail_fields[] = {
    {164, 4, "ratings        : %08X\n"},
    {168, 4, "disknum        : %08X\n"},
    {172, 4, "version        : %08X\n"},
};

// The variant for probing: a failed seek or a short read gives false, so a file too small for the
// header is simply not recognised.
bool xbox_read_at(const input_file_t &f, uint64_t off, void *buf, size_t size)
{
  if ( !seek_in_object(f, off) )
    return false;
  return linput_read(f.li, buf, size) == ssize_t(size);
}

// The text at an offset of the object, at most 1024 bytes; empty when nothing can be read.
const char *xbox_string_at(const input_file_t &f, uint64_t off, char *buf)
{
  buf[0] = '\0';
  // The sum is unsigned, so an overflow wraps and shows up as a result smaller than off. The
  // second test keeps the value within the signed position that linput_read_cstr takes.
  uint64_t pos = f.base + off;
  if ( pos < off || pos > uint64_t(INT64_MAX) )
    return buf;
  // A failed read may leave something in the buffer, so it is emptied again. Callers can then
  // print the result without a check. The buffer must have room for 1024 bytes.
  if ( linput_read_cstr(f.li, int64_t(pos), buf, 1024) == nullptr )
    buf[0] = '\0';
  return buf;
}

// The variant for dumping: it gives the caller no result to test, so it belongs after the format
// has been recognised.
void xbox_read_exact_at(const input_file_t &f, uint64_t off, void *buf, size_t size)
{
  seek_in_object(f, off);
  read_exact(f, buf, size);
}

// h must hold at least xe_header_size bytes. The 16-bit counts in it determine where every later
// table starts, so nothing after the header has a stored offset of its own.
void xe_dump(const input_file_t &f, const uint8_t *h)
{
  uint32_t d50 = load_le16(h + 80);
  uint32_t nseg = load_le16(h + 82);
  uint32_t nseginfo = load_le16(h + 84);
  uint32_t nimport = load_le16(h + 86);
  // The tables lie back to back. With d50 = 2, 3 segments, 1 seginfo record and 4 imports, the
  // segments start at 96 + 56 = 152, the seginfo records at 152 + 96 = 248 and the strings at 248
  // + 20 + 64 = 332.
  uint64_t seg_table = 96 + uint64_t(d50) * 28;
  uint64_t seginfo_table = seg_table + uint64_t(nseg) * 32;
  uint64_t strings = seginfo_table + uint64_t(nseginfo) * 20 + uint64_t(nimport) * 16;
  char text[1024];
  auto w = [&](uint32_t off) { return load_le32(h + off); };
  // Header names are 16-bit offsets into the string area, whereas import records use a 32-bit one.
  // Each call overwrites the shared text buffer, so a result must be printed before the next
  // lookup.
  auto s = [&](uint32_t off) { return xbox_string_at(f, strings + load_le16(h + off), text); };

  print_stdout("XE (X-box) format file\n\n");
  print_record_fields(h, xe_head_fields, false);
  // The format has no newline because the text is expected to bring its own, as the C library's
  // ctime does.
  print_stdout("timestamp   : %s", ctime_text_t(w(28)).text);
  print_record_fields(h, xe_middle_fields, false);
  print_stdout("xcname      : %s\n", printable(s(88)).c_str());
  print_record_fields(h, xe_image_fields, false);
  print_stdout("stamp2      : %s", ctime_text_t(w(116)).text);
  print_stdout("exename     : %s\n", printable(s(120)).c_str());
  print_stdout("d7A         : %s\n", printable(s(122)).c_str());
  print_record_fields(h, xe_tail_fields, false);
  print_stdout("kernel      : %s\n", printable(s(148)).c_str());
  print_stdout("d96         : %s\n", printable(s(150)).c_str());

  print_stdout("\n");
  print_stdout(" #   Name     Start    Size\n");
  print_stdout("-- -------- -------- -------- -------- -------- -------- --------\n");
  for ( uint32_t i = 0; i < nseg; i++ )
  {
    uint8_t e[32];
    xbox_read_exact_at(f, seg_table + 32 * uint64_t(i), e, sizeof(e));
    print_stdout("%2d %8s %08X %08X %08X %08X %08X %08X\n", i, printable_field(e, 8).c_str(), load_le32(e + 8),
                 load_le32(e + 12), load_le32(e + 16), load_le32(e + 20), load_le32(e + 24), load_le32(e + 28));
  }
  print_stdout("\n");
  for ( uint32_t i = 0; i < nseginfo; i++ )
  {
    uint8_t e[20];
    xbox_read_exact_at(f, seginfo_table + 20 * uint64_t(i), e, sizeof(e));
    print_stdout("%2d.", i);
    for ( uint8_t b : e )
      print_stdout(" %02X", b);
    print_stdout("\n");
  }
  print_stdout("\n");
  print_stdout(" #           Address            NameOff  Name\n");
  print_stdout("--- -------- -------- -------- -------- --------\n");
  for ( uint32_t i = 0; i < nimport; i++ )
  {
    uint8_t e[16];
    read_exact(f, e, sizeof(e));
    uint32_t name_off = load_le32(e + 12);
    print_stdout("%3d %08X %08X %08X %08X %s\n", i, load_le32(e), load_le32(e + 4), load_le32(e + 8), name_off,
                 printable(xbox_string_at(f, strings + name_off, text)).c_str());
  }
}

// cert_addr is a memory address. The caller passes it only when it is nonzero.
void xbe_print_certificate(const input_file_t &f, uint32_t base, uint32_t cert_addr)
{
  uint8_t c[xbe_certificate_size];
  // Subtracting the image base turns an address into an offset in the object: base 00010000 and
  // address 00010178 give 0x178, or 376, just behind the header. The cast keeps 32 bits, so an
  // address below the base wraps to a large offset instead of a negative one.
  xbox_read_exact_at(f, uint32_t(cert_addr - base), c, sizeof(c));
  print_stdout("\n");
  print_stdout("CERTIFICATE DETAILS\n");
  print_stdout("-------------------\n");
  print_stdout("datetime       : %s", ctime_text_t(load_le32(c + 4)).text);
  print_stdout("title id       : %08X\n", load_le32(c + 8));
  print_stdout("title          : \"");
  // The title is up to 40 units of 16 bits, from offset 12 to 91. A zero unit ends it early, and a
  // title filling all 40 has no terminator.
  for ( int i = 0; i < 40; i++ )
  {
    uint16_t ch = load_le16(c + 12 + 2 * i);
    if ( ch == 0 )
      break;
    // Only the low byte is shown, and spaces and control codes become dots: 0x0041 passes on 'A',
    // 0x0020 prints '.', and 0x3042 is reduced to 0x42.
    uint8_t low = uint8_t(ch);
    print_stdout("%c", low <= 32 ? '.' : hex_column_char(low));
  }
  print_stdout("\"\n");
  // The list of up to 16 ids ends at the first zero, so a zero in the first place means an empty
  // list and the whole line is left out.
  if ( load_le32(c + 92) != 0 )
  {
    print_stdout("alt_titles     :");
    for ( int i = 0; i < 16; i++ )
    {
      uint32_t id = load_le32(c + 92 + 4 * i);
      if ( id == 0 )
        break;
      print_stdout(" %08X", id);
    }
    print_stdout("\n");
  }
  uint32_t media = load_le32(c + 156);
  print_stdout("media types    : %08X", media);
  print_flag_names(xbe_media_types, media);
  print_stdout("\n");
  uint32_t region = load_le32(c + 160);
  print_stdout("region         : %08X", region);
  print_flag_names(xbe_regions, region);
  print_stdout("\n");
  print_record_fields(c, xbe_certificate_tail_fields, false);
}

// An address stored XOR-ed with a key, shown as stored and as decoded with either kind's key.
void xbe_print_keyed(const char *label, uint32_t stored, uint32_t retail_key, uint32_t debug_key)
{
  // The code does not decide which kind the image is; the reader picks the plausible value. A
  // stored entry of A8FD57AB shows 00010000 with the retail key and 3C78CAE0 with the debug key.
  print_stdout("%s%08X (retail: %08X, debug: %08X)\n", label, stored, stored ^ retail_key, stored ^ debug_key);
}

// h must hold the full xbe_header_size bytes. Pointers in the header are memory addresses, so
// every table or string is found by subtracting base first. An excessive count ends the dump at
// that point, leaving out whatever would follow.
void xbe_dump(const input_file_t &f, const uint8_t *h)
{
  auto w = [&](uint32_t off) { return load_le32(h + off); };
  uint32_t base = w(260);
  char text[1024];
  print_stdout("XBE (X-box) format file\n\n");
  print_record_fields(h, xbe_size_fields, false);
  print_stdout("datetime       : %s", ctime_text_t(w(276)).text);
  print_record_fields(h, xbe_section_fields, false);
  print_stdout("flags          : %08X", w(292));
  print_flag_names(xbe_init_flags, w(292));
  print_stdout("\n");
  xbe_print_keyed("entry          : ", w(296), xbe_entry_key_retail, xbe_entry_key_debug);
  print_record_fields(h, xbe_pe_fields, false);
  print_stdout("pe_datetime    : %s", ctime_text_t(w(328)).text);
  print_stdout("deb_pathname   : %08X %s\n", w(332),
               printable(xbox_string_at(f, uint32_t(w(332) - base), text)).c_str());
  print_stdout("deb_filename   : %08X %s\n", w(336),
               printable(xbox_string_at(f, uint32_t(w(336) - base), text)).c_str());
  print_stdout("uni_filename   : %08X\n", w(340));
  xbe_print_keyed("kernel_thunk   : ", w(344), xbe_thunk_key_retail, xbe_thunk_key_debug);
  print_record_fields(h, xbe_library_fields, false);

  // A zero address stands for no certificate; without this test the subtraction of base would
  // yield a meaningless offset.
  if ( w(280) != 0 )
    xbe_print_certificate(f, base, w(280));

  print_stdout("\n");
  print_stdout("SECTION HEADERS\n");
  print_stdout("---------------\n");
  print_stdout(" #        Name        Start    Size   FileOff  FileSize Flags  HeadRef  TailRef\n");
  print_stdout("-- ---------------- -------- -------- -------- -------- ------ -------- --------\n");
  uint32_t nsec = w(284);
  // At 56 bytes a record, 38347922 sections take 2147483632 bytes, the largest multiple below
  // 2^31. One more would pass that limit. Stopping here also skips the TLS directory and the
  // library versions.
  if ( nsec > 38347922 )
  {
    print_stdout("Section count too big!\n");
    return;
  }
  uint32_t sec_table = uint32_t(w(288) - base);
  for ( uint32_t i = 0; i < nsec; i++ )
  {
    uint8_t s[56];
    // Every record is read at its computed offset, so it does not matter where the name lookup of
    // the previous round left the file position.
    xbox_read_exact_at(f, uint64_t(sec_table) + 56 * uint64_t(i), s, sizeof(s));
    uint32_t flags = load_le32(s);
    // Called for its effect on text, which is empty when the name cannot be read; the section is
    // then listed with a blank name.
    xbox_string_at(f, uint32_t(load_le32(s + 20) - base), text);
    // The six letters stand for bits 0 to 5 in order, with a dot for a clear bit: flags of 0x07
    // print as "WPX...".
    print_stdout("%2d %-16s %08X %08X %08X %08X %c%c%c%c%c%c %08X %08X\n", i, printable_field(text, 16).c_str(),
                 load_le32(s + 4), load_le32(s + 8), load_le32(s + 12), load_le32(s + 16), (flags & 0x01) ? 'W' : '.',
                 (flags & 0x02) ? 'P' : '.', (flags & 0x04) ? 'X' : '.', (flags & 0x08) ? 'I' : '.',
                 (flags & 0x10) ? 'H' : '.', (flags & 0x20) ? 'T' : '.', load_le32(s + 28), load_le32(s + 32));
  }

  if ( w(300) != 0 )
  {
    uint8_t t[28];
    xbox_read_exact_at(f, uint32_t(w(300) - base), t, sizeof(t));
    print_stdout("\n");
    print_stdout("TLS DIRECTORY\n");
    print_stdout("---------------\n");
    print_record_fields(t, xbe_tls_fields, false);
  }

  print_stdout("\n");
  print_stdout("LIBRARY VERSIONS\n");
  print_stdout("----------------\n");
  print_stdout(" #    Name  Version & Approved status\n");
  print_stdout("-- -------- -------------------------\n");
  uint32_t nlib = w(352);
  // The same 2^31 limit for records of 16 bytes: 0x7FFFFFF of them take 0x7FFFFFF0 bytes, and
  // 0x8000000 would take exactly 2^31.
  if ( nlib >= 0x8000000 )
  {
    print_stdout("Versions count too big!\n");
    return;
  }
  // One seek serves the whole loop, since the records are contiguous and nothing else is read in
  // between. A read from elsewhere added to the loop would have to restore the position.
  if ( nlib != 0 )
    seek_in_object(f, uint32_t(w(356) - base));
  for ( uint32_t i = 0; i < nlib; i++ )
  {
    uint8_t v[16];
    read_exact(f, v, sizeof(v));
    uint16_t flags = load_le16(v + 14);
    str_t status;
    array_scope_t<char> guard(status);
    str_sprintf(status, "%s", find_value_name(xbe_approval, flags >> 13, "?"));
    if ( (flags & 0x8000) != 0 )
      str_cat_sprintf(status, " debug");
    // The fourth part of the version is just the low nine bits of the flags word; the status text
    // comes from its upper bits.
    print_stdout("%2d %-8s %d.%d.%d.%d %s\n", i, printable_field(v, 8).c_str(), load_le16(v + 8), load_le16(v + 10),
                 load_le16(v + 12), flags & 0x1FF, str_cstr(status));
  }
}

} // namespace

// The whole header has to be readable, not only the magic, so a truncated file is refused here and
// not halfway through the dump.
bool xe_probe_header(const input_file_t &f)
{
  uint8_t h[xe_header_size];
  return xbox_read_at(f, 0, h, sizeof(h)) && load_le32(h) == xe_magic;
}

bool xbe_probe_header(const input_file_t &f)
{
  uint8_t h[xbe_header_size];
  return xbox_read_at(f, 0, h, sizeof(h)) && load_le32(h) == xbe_magic;
}

// Each probe seeks to the start itself, so the second is not disturbed by what the first has read.
bool xbox_probe(const input_file_t &f) { return xe_probe_header(f) || xbe_probe_header(f); }

void xbox_dump(const input_file_t &f)
{
  // Sized for the larger header, so one buffer serves both formats.
  uint8_t h[xbe_header_size];
  seek_in_object(f, 0);
  // Only the 152 bytes of the smaller header are read at first, because a valid XE file may be
  // shorter than the 376 bytes of an XBE header.
  read_exact(f, h, xe_header_size);
  if ( load_le32(h) == xe_magic )
  {
    xe_dump(f, h);
    return;
  }
  // The first read has moved the position, so the XBE header is read again from its beginning and
  // in full.
  seek_in_object(f, 0);
  read_exact(f, h, xbe_header_size);
  if ( load_le32(h) != xbe_magic )
    fatal_error("XBE format magic is invalid");
  xbe_dump(f, h);
}
