// The debug directory of PE, TE and DBG images: the entry table and each entry's data by type.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include "codeview_api.hpp"
#include "support/listing_bound.hpp"
#include "support/printable.hpp"
#include "debug_directory.hpp"
#include "formats/coff/coff_dump.hpp"
#include "formats/windows/pe_parts.hpp"
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "driver/option_switches.hpp"

namespace {

using block_t = mem_owner_t<uint8_t>;

struct debug_entry_t {
  uint32_t characteristics;
  uint32_t time_date_stamp;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t type;
  uint32_t size_of_data;
  uint32_t address_of_raw_data;
  uint32_t pointer_to_raw_data;
};
// Entries are copied out of the raw directory at multiples of this size, and the same size gives
// the number of entries.
static_assert(sizeof(debug_entry_t) == 28);

// Indexed by the type number, so the position of each string matters; debug_type_name guards the
// upper bound of 16.
const char *const debug_type_names[] = {
    "Unknown",       "COFF",    "CODEVIEW", "FPO",   "MISC",       "EXCEPTION", "FIXUP", "OMAP to SRC",
    "OMAP from SRC", "BORLAND", "Unknown",  "CLSID", "VC_FEATURE", "POGO",      "ILTCG", "MPX",
};

// Indexed by the top two bits of a record's flag byte, which can only give 0 to 3.
const char *const fpo_frames[] = {"FPO", "TRAP", "TSS", "NONFPO"};
const char *const feature_names[] = {"Pre-VC++ 11.00", "C/C++", "/GS", "/sdl", "guardN"};


// Walks 16-byte records and ignores a shorter tail. Locals and arguments are stored as counts of
// 4-byte units and shown in bytes. The last byte packs the rest: 0xC3 means 3 saved registers, no
// SEH, no BP and frame kind 3, NONFPO.
void print_fpo_table(const uint8_t *b, size_t len)
{
  print_stdout("\nFPO debug info\n\n");
  print_stdout(" ADDRESS   SIZE    LOCALS  ARGS PROLOG REGS SEH BP FRAME\n"
               "-------- -------- -------- ----   --    --  --- -- -----\n");
  for ( size_t off = 0; off + 16 <= len; off += 16 )
  {
    const uint8_t *r = b + off;
    uint8_t flags = r[15];
    print_stdout("%08X %08X %08X %04X   %02X    %2d   %c  %c  %s\n", load_host32(r), load_host32(r + 4),
                 load_host32(r + 8) * 4, unsigned(load_le16(r + 12)) * 4, r[14], flags & 7, (flags & 0x8) ? 'Y' : 'N',
                 (flags & 0x10) ? 'Y' : 'N', fpo_frames[flags >> 6]);
  }
  print_stdout("\n\n");
}

void print_misc(const uint8_t *b, size_t len)
{
  // A record shorter than its header shows the fields it has, the missing bytes as zeros.
  uint8_t head[12] = {};
  std::memcpy(head, b, std::min<size_t>(len, sizeof(head)));
  uint32_t data_type = load_host32(head);
  print_stdout("\nMISC debug info\n\n");
  print_stdout("type: %d%s\n", data_type, data_type == 1 ? " (exe name)" : "");
  print_stdout("length: %d\n", load_host32(head + 4));
  print_stdout("unicode: %d\n", head[8]);
  // The text or data starts at byte 12. Returning here also keeps the subtraction below from
  // wrapping.
  if ( len < 12 )
  {
    print_stdout("\n\n");
    return;
  }
  size_t n = len - 12;
  // Only type 1 holds an executable name; other types are shown as hex.
  if ( data_type != 1 )
  {
    show_hex(b + 12, n, "data:\n");
    print_stdout("\n\n");
    return;
  }
  str_t text;
  if ( head[8] != 0 )
  {
    // Counts whole 16-bit units, so an odd last byte is dropped: 7 bytes give 3 units. The buffer
    // has one unit more than is copied.
    size_t units = n / 2;
    std::unique_ptr<uint16_t[]> w(new uint16_t[units + 1]);
    std::memcpy(w.get(), b + 12, units * 2);
    if ( !utf16_to_utf8(text, w.get(), ssize_t(units)) )
      str_from_cstr(text, "");
  }
  else
  {
    str_append(text, b + 12, n);
  }
  print_stdout("exe name: %s", printable(str_cstr(text)).c_str());
  print_stdout("\n\n");
  // Both encodings fill the same buffer, which is released here; the returns above happen before
  // it exists.
  array_free(text);
}

void print_features(const uint8_t *b, size_t len)
{
  print_stdout("Compiler feature info:\n");
  if ( len < 4 )
    return;
  // The bound admits complete 4-byte counters only. Counters past the fifth are still printed, but
  // without a name.
  for ( size_t i = 0; (i + 1) * 4 <= len; i++ )
  {
    print_stdout("  counter %d", int(i));
    if ( i <= 4 )
      print_stdout(" (%s)", feature_names[i]);
    print_stdout(": %u\n", load_host32(b + 4 * i));
  }
}

// Prints a 4-byte signature and then a run of variable-length records: RVA, size and a
// NUL-terminated name padded to a multiple of 4. A block shorter than the signature is zero-filled
// for display and has no records.
void print_contributions(const uint8_t *b, size_t len)
{
  uint8_t head[4] = {};
  std::memcpy(head, b, std::min<size_t>(len, 4));
  uint32_t sig = load_host32(head);
  print_stdout("COFF Sections contribution info:\n");
  print_stdout("contribution type: %04X", sig);
  const char *what;
  switch ( sig )
  {
    case 0:
      what = nullptr;
      break;
    case 0x4C544347:
      what = "LTCG";
      break;
    case 0x50474900:
      what = "PGINSTRUMENT";
      break;
    case 0x50474F00:
      what = "PGOPTIMIZE";
      break;
    case 0x50475500:
      what = "PGUPDATE";
      break;
    default:
      what = "unknown";
      break;
  }
  if ( what == nullptr )
    print_stdout(" (normal)\n");
  else
  {
    // The signature's bytes are reversed to read as text on a little-endian host: 0x4C544347 is
    // stored as 47 43 54 4C and shown as LTCG.
    const char tag[4] = {char(head[3]), char(head[2]), char(head[1]), char(head[0])};
    print_stdout(" ('%s') %s\n", printable(tag, 4).c_str(), what);
  }

  // Signed, because padding after the last name can step beyond the block; the count then goes
  // negative and ends the loop.
  int64_t remaining = int64_t(len) - 4;
  size_t at = 4;
  for ( int index = 0; remaining > 8; index++ )
  {
    print_stdout("section %d: ", index);
    const uint8_t *e = b + at;
    // The loop condition guarantees at least one byte after the two fixed fields. A name without a
    // NUL runs to the end of the block.
    size_t room = size_t(remaining - 8);
    const void *nul = std::memchr(e + 8, 0, room);
    int n = int(nul != nullptr ? static_cast<const uint8_t *>(nul) - (e + 8) : ptrdiff_t(room));
    print_stdout("RVA: %08X Size: %08X Name: '%s'\n", load_host32(e), load_host32(e + 4),
                 printable(reinterpret_cast<const char *>(e + 8), size_t(n)).c_str());

    // Counts the NUL and rounds up to 4: an 8-character name takes (8 + 4) & ~3 = 12 bytes, so the
    // whole record is 20 bytes long.
    size_t step = (size_t(n) + 1 + 3) & ~size_t(3);
    at += 8 + step;
    remaining -= int64_t(8 + step);
  }
}

// Picks the printer for an entry by its type number. The input is needed only for its line-number
// flag, which is passed on to the CodeView dump.
void print_entry_data(const debug_entry_t &e, const uint8_t *b, size_t len, const input_file_t *input)
{
  switch ( e.type )
  {
    case 1:
      dump_coff_debug_info(b, len);
      break;
    case 2:
      dump_codeview_safe(b, len, true, (input->flags & input_flag_line_numbers) != 0);
      break;
    case 3:
      print_fpo_table(b, len);
      break;
    case 4:
      print_misc(b, len);
      break;
    case 5:
      show_hex(b, len, "EXCEPTION (length %d)\n", int(len));
      break;
    case 6:
      show_hex(b, len, "FIXUP (length %d)\n", int(len));
      break;
    case 7:
      print_omap_table("OMAP TO SRC", b, len);
      break;
    case 8:
      print_omap_table("OMAP FROM SRC", b, len);
      break;
    case 9:
      show_hex(b, len, "BORLAND (length %d)\n", int(len));
      break;
    case 11:
      show_hex(b, len, "CLSID (length %d)\n", int(len));
      break;
    case 12:
      print_features(b, len);
      break;
    case 13:
      print_contributions(b, len);
      break;
    default:
      show_hex(b, len, "Unknown debug type %d, of length %d\n", int(e.type), int(len));
      break;
  }
}

} // namespace

const char *debug_type_name(uint32_t type) { return type < 16 ? debug_type_names[type] : "Unknown"; }

// Prints pairs of 32-bit values. Both the count and the loop ignore an incomplete last entry, so
// 20 bytes show as 2 entries.
void print_omap_table(const char *title, const uint8_t *b, size_t len)
{
  print_stdout("%s -- %d entries\n", title, int(len / 8));
  for ( size_t off = 0; off + 8 <= len; off += 8 )
    print_stdout("\t%08X  %08X\n", load_host32(b + off), load_host32(b + off + 4));
  print_stdout("\n");
}

void dump_coff_debug_info(const uint8_t *b, size_t len)
{
  if ( len < 32 )
  {
    print_stdout("!!! Bad COFF Debug Info !!!\n\n");
    return;
  }
  // The header is eight 32-bit values. The first is the symbol count and the second the offset of
  // the symbols from the start of this block.
  uint32_t h[8];
  std::memcpy(h, b, sizeof(h));
  print_stdout("COFF Debug Info Header\n\n\tNumberOfSymbols     : %08X (%6u.)\n\tLvaToFirstSymbol    : %08X\n"
               "\tNumberOfLinenumbers : %08X (%6u.)\n\tLvaToFirstLinenumber: %08X\n\tRvaToFirstByteOfCode: %08X\n"
               "\tRvaToLastByteOfCode : %08X\n\tRvaToFirstByteOfData: %08X\n\tRvaToLastByteOfData : %08X\n\n",
               h[0], h[0], h[1], h[2], h[2], h[3], h[4], h[5], h[6], h[7]);
  // A symbol table said to start beyond the block is an empty one at its end.
  size_t lva = std::min<size_t>(h[1], len);
  // The reader has no stream, because the symbols are parsed from the block already in memory.
  coff_reader_t reader(nullptr, opt_force_coff);
  reader.anomaly_cb = print_coff_anomaly;
  if ( coff_symbols_from_memory(&reader, b + lva, h[0], len - lva, false) != nullptr )
  {
    dump_coff_symbols(&reader, true, false);
    print_stdout("\n\n");
  }
}

// Works in two passes: it prints the whole entry table first, then the data of each entry. A
// directory that does not fit in the file is fatal, while an entry whose data can't be reached
// gets a message and the next one is tried. The image serves only to find data given by RVA, so
// its section table must be loaded before the call.
void dump_debug_directory(pe_image_t *image, const input_file_t *input, int offset, size_t size)
{
  // Keeping the size within a signed 32-bit range makes the signed comparison with the remaining
  // file length below valid.
  if ( size > 0x7FFFFFFF )
  {
    print_stdout("Debug directory too big: %zu\n", size);
    return;
  }
  // An offset of zero means that there is no directory, and fewer than 28 bytes can't hold one
  // entry; both print nothing.
  if ( offset == 0 || size < sizeof(debug_entry_t) )
    return;
  linput_t *li = input->li;
  int64_t file_size = linput_size(li);
  int64_t pos = int64_t(input->base) + offset;
  if ( pos < 0 || pos > file_size || int64_t(size) > file_size - pos )
  {
    // The directory is not all in the file: the read comes up short, which is fatal.
    reading_scope_t reading("the debug directory");
    fail_short_read(*input, pos, size);
  }
  block_t dir(static_cast<uint8_t *>(try_malloc(size)));
  if ( !dir )
    fatal_out_of_memory("debug directory, size %zu\n", size);
  linput_seek(li, pos, SEEK_SET);
  read_exact(*input, dir.get(), size);
  // A partial entry at the end is ignored: 60 bytes give 2 entries.
  size_t count = size / sizeof(debug_entry_t);

  print_stdout("\nDEBUG DIRECTORY\n\n  Flags  DateTime Ver   Type                     Size   AddrRaw  PtrRaw\n"
               "-------- -------- --- -------- --------------- -------- -------- --------\n");
  for ( size_t i = 0; i < count; i++ )
  {
    debug_entry_t e;
    std::memcpy(&e, dir.get() + i * sizeof(e), sizeof(e));
    print_stdout("%08X %08X %d.%d %08X %-15s %08X %08X %08X\n", e.characteristics, e.time_date_stamp, e.major_version,
                 e.minor_version, e.type, debug_type_name(e.type), e.size_of_data, e.address_of_raw_data,
                 e.pointer_to_raw_data);
  }
  print_stdout("\n");

  // The entries' data is shown until it adds up to more than the file holds: entries past that
  // point can only show bytes already shown again.
  uint64_t data_shown = 0;
  for ( size_t i = 0; i < count; i++ )
  {
    debug_entry_t e;
    std::memcpy(&e, dir.get() + i * sizeof(e), sizeof(e));
    if ( e.size_of_data == 0 )
      continue;
    // The first entry with data is always tried, whatever its size. In a 1000-byte file, entries
    // of 600, 300 and 200 bytes stop at the third, as 900 + 200 exceeds 1000.
    if ( data_shown != 0 && data_shown + e.size_of_data > uint64_t(file_size) )
    {
      uint64_t more = 0;
      for ( size_t k = i; k < count; k++ )
      {
        debug_entry_t rest;
        std::memcpy(&rest, dir.get() + k * sizeof(rest), sizeof(rest));
        // Empty entries would have shown nothing, so they aren't counted as left out.
        more += rest.size_of_data != 0;
      }
      print_entries_not_shown(more);
      print_stdout("\n");
      return;
    }
    // The claimed size is added before the checks below, so entries that fail them use up the
    // allowance too.
    data_shown += e.size_of_data;
    if ( e.pointer_to_raw_data > input->size )
    {
      print_stdout("wrong debug information file offset %x\n", e.pointer_to_raw_data);
      continue;
    }
    // The RVA is preferred when there is one, and the file pointer is the fallback. The pointer
    // check above applies in both cases.
    if ( e.address_of_raw_data != 0 )
      image->seek_rva(li, e.address_of_raw_data);
    else
      linput_seek(li, int64_t(input->base) + e.pointer_to_raw_data, SEEK_SET);
    // Never more than the stream still holds: a longer read would come up short anyway.
    int64_t here = linput_tell(li);
    int64_t room = here < 0 || here > file_size ? 0 : file_size - here;
    size_t want = std::min<uint64_t>(e.size_of_data, uint64_t(room));
    block_t data;
    ssize_t got = 0;
    if ( want != 0 )
    {
      data.reset(static_cast<uint8_t *>(try_malloc(want)));
      if ( !data )
        fatal_out_of_memory("debug section %d (size %u.)\n", int(i + 1), e.size_of_data);
      got = linput_read(li, data.get(), want);
      if ( got < 0 )
        got = 0;
    }
    // Compared with the claimed size and not with the clipped one, so data cut off by the end of
    // the file is reported here and never reaches the type printers.
    if ( size_t(got) < e.size_of_data )
    {
      print_stdout("0x%X: can't read the input file (read %zd bytes)\n", e.pointer_to_raw_data, got);
      continue;
    }
    print_entry_data(e, data.get(), e.size_of_data, input);
    print_stdout("\n");
  }
}
