// OMF166 object files and libraries: a record loop of its own over one fixed record buffer.
#include <cstring>
#include "driver/handler.hpp"
#include "support/printable.hpp"
#include "support/byte_cursor.hpp"

namespace {

// Declared ahead because the handler table below needs their addresses before the bodies appear.
bool omf166_probe(const input_file_t &f);
void omf166_dump(const input_file_t &f);

} // namespace

extern const format_handler_t omf166_handler;
const format_handler_t omf166_handler = {
    "OMF166", omf166_probe, brief_unsupported, omf166_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr uint32_t max_record_length = 0x3FFD; // 16381
// The longest accepted record is 3 head bytes plus 16381, or 16384 bytes, which leaves 8 bytes to
// spare. Raising max_record_length means raising this too.
constexpr size_t record_buffer_size = 16392;

// Answered yes once: no later checksum error is reported in this run.
bool checksum_question_answered;

const value_name_t record_names[] = {
    {0x30, "RTXDEF  "}, {0x70, "DEPLST  "}, {0x72, "REGMSK  "}, {0x7C, "BLKEND  "}, {0x80, "THEADR  "},
    {0x82, "LHEADR  "}, {0x88, "COMENT  "}, {0x8A, "MODEND  "}, {0x8C, "EXTDEF  "}, {0x94, "LINNUM  "},
    {0x96, "LNAMES  "}, {0xA6, "LIBNAMES"}, {0xA8, "LIBLOC  "}, {0xB0, "SECDEF  "}, {0xB1, "GRPDEF  "},
    {0xB2, "TYPDEF  "}, {0xB3, "PUBDEF  "}, {0xB4, "FIXUPP  "}, {0xB5, "LOCSYM  "}, {0xB6, "DEBSYM  "},
    {0xB7, "BLKDEF  "}, {0xB8, "LEDATA  "}, {0xB9, "PEDATA  "}, {0xBA, "LIBHDR  "}, {0xC5, "XSECDEF "},
    {0xE0, "PHEADR  "}, {0xE1, "TSKDEF  "}, {0xE2, "TSKEND  "}, {0xE3, "REGDEF  "}, {0xE4, "PECDEF  "},
    {0xE5, "SSKDEF  "}, {0xE6, "GLBDEF  "}, {0xE7, "MODINF  "}, {0xE9, "VECTAB  "}, {0xF0, "TYPNEW  "},
};
// Indexed by a two-bit field whose place varies: group and section definitions keep it in the top
// bits of their first byte, data records in the low bits of the type byte.
const char *const memory_types[4] = {"BIT", "DATA", "CODE", "CONST"};
const char *const symbol_kinds[8] = {"BIT", "VAR", "LAB", "REGBANK", "INTNO", "CONST", "REGVAR", "AUTO"};
// Five entries for a full byte of input, so print_deplst has to check the range before indexing.
const char *const item_types[5] = {"outfile", "infile ", "include", "command", "objinput"};
// Indexed by a three-bit field, so all eight values are covered; those without a model name print
// as their number.
const char *const models[8] = {"0", "TINY", "SMALL", "COMPACT", "MEDIUM", "LARGE", "6", "7"};

// A read position inside one record; bytes at or past the record's end (the checksum byte)
// read as 0, so a truncated entry never reaches outside the record.
struct cursor_t {
  byte_cursor_t at;
  cursor_t(const uint8_t *record, size_t pos, size_t end) : at(record, end, pos) {}
  bool more() const { return !at.at_end(); }
  uint8_t byte()
  {
    uint8_t b = 0;
    // A failed read still advances, so the position counts the bytes asked for and not those
    // available. A truncated entry therefore leaves the cursor beyond the end.
    if ( !at.u8(&b) )
      at.pos++;
    return b;
  }
  uint16_t u16()
  {
    // The low byte is read in a statement of its own, because the operands of | have no fixed
    // evaluation order and both calls move the cursor.
    uint16_t lo = byte();
    return uint16_t(lo | (byte() << 8));
  }
  uint32_t u32()
  {
    uint32_t lo = u16();
    return lo | (uint32_t(u16()) << 16);
  }
  // An index takes one byte below 0x80 and two bytes otherwise, high part first: 7F is 127, while
  // 81 05 is 0105.
  uint16_t index()
  {
    uint8_t b = byte();
    return b < 0x80 ? b : uint16_t(((b & 0x7F) << 8) | byte());
  }
  size_t left() const { return size_t(at.left()); }
  // The bytes from the position (or the end, when past it) to the end of the record.
  const uint8_t *rest() const { return at.here(); }
  // The record byte at offset, or 0 past the end.
  uint8_t byte_at(uint64_t offset) const
  {
    const uint8_t *p = at.block_at(offset, 1);
    return p != nullptr ? *p : 0;
  }
};

// The next number to show for each kind of item. omf166_dump sets them to 1 once, so they run on
// through all the modules of a library.
struct counters_t {
  int grpdef, xsecdef, extdef, lnames, block;
};

// The result lives in a static buffer and lasts until the next call, so a caller must print or
// copy it before reading another name. The length byte is at most 255, which leaves room for the
// terminator.
const char *omf166_get_name(cursor_t &c)
{
  static char name[256];
  unsigned n = c.byte();
  // A name that claims more than the record holds is cut to what is there, yet the cursor moves by
  // the full claimed length. That puts it past the end and stops the caller's loop.
  size_t take = n < c.left() ? n : c.left();
  memcpy(name, c.rest(), take);
  name[take] = '\0';
  c.at.pos += n;
  return name;
}

void omf166_print_base(cursor_t &c)
{
  uint16_t g = c.index();
  uint16_t s = c.index();
  // When both indexes are zero a third value follows, an absolute segment number. It is present
  // only then, so reading it unconditionally would shift all later fields.
  if ( g == 0 && s == 0 )
    print_stdout(" SEGM=%d", c.index());
  else
    print_stdout(" GIDX=%d SIDX=%d", g, s);
}

// The value8 argument says that values take one byte instead of two; print_debsym sets it for
// register bank symbols. The type index comes last in each entry but is printed right after the
// name.
void omf166_print_symbols(cursor_t &c, bool value8)
{
  while ( c.more() )
  {
    char name[256];
    strcpy(name, omf166_get_name(c));
    uint32_t v = value8 ? c.byte() : c.u16();
    uint8_t info = c.byte();
    uint16_t type = c.index();
    // The info byte holds a flag in bit 7, the symbol kind in bits 4 to 6 and a bit number in the
    // low four bits.
    unsigned k = (info >> 4) & 7;
    // For kinds other than BIT the flag means a negative value. The negation is done in 32 bits,
    // so 0004 prints as FFFFFFFC.
    if ( (info & 0x80) && k != 0 )
      v = 0u - v;
    print_stdout("\t\t\t%-32s TIDX=%04X %s ", printable(name).c_str(), type, symbol_kinds[k]);
    if ( k == 0 )
    {
      // For BIT symbols the same flag selects a register: value 3 with info 85 prints R3:5, and
      // with info 05 it prints 0003:5.
      print_stdout((info & 0x80) ? "R%d" : "%04X", v);
      print_stdout(":%d", info & 0xF);
    }
    else if ( k == 7 )
    {
      print_stdout("[R0+%04X]", v);
    }
    else
    {
      print_stdout("%04X", v);
    }
    print_stdout("\n");
  }
}

void print_hex_tail(cursor_t &c) { show_hex(c.rest(), c.left(), "\n"); }

void print_deplst(cursor_t &c)
{
  print_stdout("\n");
  while ( c.more() )
  {
    uint8_t t = c.byte();
    // An invocation line has only the tag and its text, without the extra byte and time stamp of a
    // file entry, so it must be handled before those are read.
    if ( t == 0xFF )
    {
      print_stdout("\t\t\t invocation line: %s\n", printable(omf166_get_name(c)).c_str());
      continue;
    }
    uint8_t b = c.byte();
    int32_t stamp = int32_t(c.u32());
    char text[64];
    format_ctime(text, sizeof(text), stamp);
    size_t n = strlen(text);
    // The ctime form of a date ends in a newline, which is removed so that the item type can
    // follow on the same row.
    if ( n != 0 && text[n - 1] == '\n' )
      text[n - 1] = '\0';
    print_stdout("\t\t\t %02X %s ", b, text);
    if ( t <= 4 )
      print_stdout("%s\n", item_types[t]);
    else
      print_stdout("UnkItyp%d", t);
    print_stdout(" %s\n", printable(omf166_get_name(c)).c_str());
  }
}

void print_regmsk(cursor_t &c)
{
  print_stdout("\n");
  while ( c.more() )
  {
    // Kind and value are read into locals before the name, because reads placed together in one
    // argument list could run in any order.
    uint8_t kind = c.byte();
    uint16_t value = c.u16();
    print_stdout("\t\t\t %s %04X %s\n", kind == 0 ? "PUB" : "EXT", value, printable(omf166_get_name(c)).c_str());
  }
}

void print_coment(cursor_t &c)
{
  uint8_t type = c.byte();
  uint8_t cls = c.byte();
  // The text runs up to the checksum byte, which becomes its terminator.
  size_t count = c.left();
  // Large enough for the longest record: with length 16381 the text has at most 16378 bytes, and
  // the terminator still fits.
  char text[record_buffer_size];
  memcpy(text, c.rest(), count);
  text[count] = '\0';
  if ( type & 0x80 )
    print_stdout("NP ");
  static const value_name_t comment_lines[] = {{0x00, "comment=%s"}, {0x4B, "input file=%s"}, {0x80, "comm128=%s"}};
  if ( const char *line = find_value_name(comment_lines, cls) )
  {
    // The table entry itself serves as the format string, so each line added to comment_lines must
    // contain exactly one %s.
    print_stdout(line, text);
  }
  else
  {
    print_stdout("!!unknown class %d", cls);
    // Copying the text didn't move the cursor, so the same bytes can be dumped again here.
    show_hex(c.rest(), count, "\n");
  }
  print_stdout("\n");
}

void print_extdef(cursor_t &c, counters_t &n)
{
  print_stdout("\n");
  while ( c.more() )
  {
    char name[256];
    strcpy(name, omf166_get_name(c));
    uint16_t type = c.index();
    print_stdout("\t\t\t %3d. %s", n.extdef++, printable(name).c_str());
    // Type index 0 means no type, so nothing is shown for it.
    if ( type != 0 )
      print_stdout(" TIDX=%04X", type);
    print_stdout("\n");
  }
}

void print_linnum(cursor_t &c)
{
  omf166_print_base(c);
  print_stdout("\n");
  while ( c.more() )
  {
    uint16_t line = c.u16();
    uint16_t offset = c.u16();
    print_stdout("\t\t\t %4d: %04X\n", line, offset);
  }
}

void print_lnames(cursor_t &c, counters_t &n)
{
  print_stdout("\n");
  while ( c.more() )
    print_stdout("\t\t\t %3d. %s\n", n.lnames++, printable(omf166_get_name(c)).c_str());
}

void print_huge(uint8_t f)
{
  // The larger size wins: with both bits set only XHUGE is printed.
  if ( f & 0x20 )
    print_stdout("XHUGE ");
  else if ( f & 0x10 )
    print_stdout("HUGE ");
}

void print_grpdef(cursor_t &c, counters_t &n)
{
  uint8_t f = c.byte();
  // The memory type is in the top two bits: a first byte of 90 gives index 2, CODE, and its bit
  // 0x10 adds HUGE.
  print_stdout("%d. %5s ", n.grpdef, memory_types[f >> 6]);
  print_huge(f);
  print_stdout("NAME=%d SEGMENTS:", c.index());
  while ( c.more() )
  {
    if ( c.byte() != 0xFF )
    {
      print_stdout("*Warning* byte must be == 0xFF\n");
      return;
    }
    print_stdout(" %d", c.index());
  }
  print_stdout("\n");
  n.grpdef++;
}

// The low three bits of the first byte decide both the base and the width of the symbol values:
// method 0 has a group and segment base with 16-bit values, method 2 a register bank index with
// 8-bit values.
void print_debsym(cursor_t &c)
{
  unsigned method = c.byte() & 7;
  if ( method == 0 )
  {
    omf166_print_base(c);
  }
  else if ( method == 2 )
  {
    print_stdout("BIDX=%d", c.index());
  }
  else
  {
    print_stdout("!!BAD FRAME METHOD!!");
  }
  print_stdout("\n");
  omf166_print_symbols(c, method == 2);
}

void print_blkdef(cursor_t &c, counters_t &n)
{
  // Blocks aren't numbered in the record itself; the number comes from the order in which the
  // definitions appear.
  print_stdout("BIDX=%d", n.block);
  omf166_print_base(c);
  char name[256];
  strcpy(name, omf166_get_name(c));
  uint16_t offset = c.u16();
  uint16_t length = c.u16();
  print_stdout(" NAME=%s OFF=%04X LEN=%04X", printable(name).c_str(), offset, length);
  print_stdout((c.byte() & 0x80) ? " PROC" : " BLOCK");
  // Two bytes between the procedure flag and the type index are skipped unprinted, and they must
  // be consumed for the index to be read correctly.
  c.byte();
  c.byte();
  print_stdout(" TIDX=%d\n", c.index());
  n.block++;
}

// A data record after its place is read: the memory type byte, the place and the data bytes.
void print_placed_data(cursor_t &c, unsigned section, uint32_t offset)
{
  uint8_t type = c.byte();
  print_stdout("%5s %d:%04X", memory_types[type & 3], section, offset);
  print_hex_tail(c);
}

// Here the place is one byte and a 16-bit offset, where print_section_data reads an index and a
// 32-bit offset. Both leave the cursor on the memory type byte that print_placed_data expects.
void omf166_print_pedata(cursor_t &c)
{
  uint8_t p = c.byte();
  uint16_t offset = c.u16();
  print_placed_data(c, p, offset);
}

void print_section_data(cursor_t &c)
{
  uint16_t section = c.index();
  uint32_t offset = c.u32();
  print_placed_data(c, section, offset);
}

void print_xsecdef(cursor_t &c, counters_t &n)
{
  // All fields are fetched first, in record order, since the output shows them in another grouping
  // and argument evaluation order is not fixed.
  uint8_t f = c.byte();
  uint8_t attr = c.byte();
  uint32_t length = c.u32();
  uint16_t name = c.index();
  uint16_t cls = c.index();
  uint8_t unk = c.byte();
  print_stdout("%d. %5s ", n.xsecdef++, memory_types[f >> 6]);
  print_huge(f);
  print_stdout("ATTR=%02X LEN=%08X NAME=%d CLASS=%d UNK=%02X\n", attr, length, name, cls, unk);
}

void print_fixups(cursor_t &c)
{
  print_stdout("\n");
  unsigned last_offset = 0;
  while ( c.more() )
  {
    uint64_t start = c.at.pos;
    uint8_t m = c.byte();
    uint8_t l = c.byte();
    // The first byte gives six bits of subtype and the top two bits of a ten-bit offset: bytes 16
    // 34 mean subtype 5 at offset 0234.
    unsigned sub = m >> 2;
    unsigned offset = ((m & 3u) << 8) | l;
    // Entries must be sorted by offset. Equal offsets are accepted; a smaller one suggests that
    // the entry sizes below no longer match the data, and the dump is given up.
    if ( offset < last_offset )
      fatal_error("wrong offset!\n");
    last_offset = offset;
    print_stdout("\t\t\tSUB=%02X OFF=%04X", sub, offset);
    uint64_t size;
    switch ( sub )
    {
      case 0:
      case 2:
      case 3:
      case 6:
      case 11:
      case 12:
      case 22:
        size = 11;
        break;
      case 5:
      case 37: {
        // The third byte decides between the two sizes and is looked at without moving the cursor;
        // it is still printed with the rest.
        uint8_t third = c.byte_at(start + 2);
        size = (third & 0x50) ? 11 : 12;
        break;
      }
      default:
        print_stdout(" (unknown subtype, skipping)");
        // The size of an unknown subtype can't be told, so the entry takes up everything to the
        // end of the record and the loop finishes after it.
        size = c.at.size() > start ? c.at.size() - start : 0;
        break;
    }
    // Starts behind the two bytes already decoded and stops at the record's end, even when the
    // entry's nominal size reaches further.
    for ( uint64_t i = start + 2; i < start + size && i < c.at.size(); i++ )
      print_stdout(" %02X", c.byte_at(i));
    c.at.pos = start + size;
    print_stdout("\n");
  }
}

// In the order they are printed.
const value_name_t module_flags[] = {{0x80, " DOUBLE-USED"}, {0x40, " FLOAT-USED"}, {0x20, " MOD167"}};

// One byte holds everything: 15 prints NOCASE, SEGMENTED and model (15 >> 2) & 7 = 5, LARGE, with
// none of the three leading flags.
void print_modinf(cursor_t &c)
{
  uint8_t f = c.byte();
  print_flag_names(module_flags, f);
  print_stdout((f & 2) ? " CASE" : " NOCASE");
  print_stdout((f & 1) ? " SEGMENTED" : " NONSEGMENTED");
  print_stdout(" MODEL: %s\n", models[(f >> 2) & 7]);
}

// Each case starts with the cursor on the first body byte and the row head still open, so every
// printer has to supply its own newline. Types without a case are shown as hex.
void print_body(uint8_t type, cursor_t &c, counters_t &n)
{
  switch ( type )
  {
    case 0x70:
      print_deplst(c);
      break;
    case 0x72:
      print_regmsk(c);
      break;
    case 0x80:
    case 0x82:
    case 0xE0:
      print_stdout("%s\n", printable(omf166_get_name(c)).c_str());
      break;
    case 0x88:
      print_coment(c);
      break;
    case 0x7C:
    case 0x8A:
      print_stdout("\n");
      break;
    case 0x8C:
      print_extdef(c, n);
      break;
    case 0x94:
      print_linnum(c);
      break;
    case 0x96:
      print_lnames(c, n);
      break;
    case 0xB1:
      print_grpdef(c, n);
      break;
    case 0xB5:
    case 0xE6:
      omf166_print_base(c);
      print_stdout("\n");
      omf166_print_symbols(c, false);
      break;
    case 0xB6:
      print_debsym(c);
      break;
    case 0xB7:
      print_blkdef(c, n);
      break;
    case 0xB9:
    case 0xE9:
      omf166_print_pedata(c);
      break;
    case 0xC4:
      print_section_data(c);
      break;
    case 0xC5:
      print_xsecdef(c, n);
      break;
    case 0xC6:
      print_fixups(c);
      break;
    case 0xE7:
      print_modinf(c);
      break;
    default:
      print_hex_tail(c);
      break;
  }
}

// The checksum byte makes the whole record add up to 0 modulo 256. For 70 01 00 8F the sum is
// 0100, so the result is 0 and the record is accepted.
unsigned record_sum(const uint8_t *buf, size_t n)
{
  unsigned sum = 0;
  for ( size_t i = 0; i < n; i++ )
    sum += buf[i];
  return sum & 0xFF;
}

// Judges the file by its first record alone, which must be complete and of type 0xBA or 0x70. The
// library type is enough in itself; the other needs a plausible first entry too.
bool omf166_probe_file(const input_file_t &f)
{
  static uint8_t buf[record_buffer_size];
  linput_seek(f.li, int64_t(f.base), SEEK_SET);
  if ( linput_read(f.li, buf, 3) != 3 )
    return false;
  uint8_t type = buf[0];
  uint32_t length = load_le16(buf + 1);
  if ( (type != 0xBA && type != 0x70) || length > max_record_length )
    return false;
  if ( linput_read(f.li, buf + 3, length) != ssize_t(length) )
    return false;
  // A checksum byte of 0 means that none was stored. With length 0 there is no such byte, and
  // length + 2 would point into the length field, hence the first test.
  if ( length != 0 && buf[length + 2] != 0 && record_sum(buf, length + 3) != 0 )
    return false;
  if ( type == 0xBA )
    return true;
  size_t body = length != 0 ? length - 1 : 0;
  if ( body < 2 )
    return false;
  uint8_t t = buf[3];
  // A file entry needs at least 7 bytes: type, a byte that must be 0 here, a four-byte time stamp
  // and a name length. The 0xFF form needs 3: tag, name length and one character.
  if ( t <= 4 )
    return buf[4] == 0 && body >= 7;
  return t == 0xFF && body >= 3;
}

bool omf166_probe(const input_file_t &f) { return omf166_probe_file(f); }

// Reading begins at the input's current position, so the caller must have placed it on the first
// record. A short read of a head or body ends the dump quietly.
void omf166_dump(const input_file_t &f)
{
  counters_t n = {1, 1, 1, 1, 1};
  print_stdout("OMF166 file format\n");
  print_stdout("\n");
  print_stdout("Position    Type    Len               Description\n"
               "-------- ---------- ---- -----------------------------------\n");
  static uint8_t buf[record_buffer_size];
  linput_t *li = f.li;
  for ( ;; )
  {
    int64_t position = linput_tell(li);
    if ( linput_read(li, buf, 3) != 3 )
      break;
    uint8_t type = buf[0];
    uint32_t length = load_le16(buf + 1);
    // Records of type 0xAA are stepped over by their length without a row, and before the length
    // limit is applied to them.
    if ( type == 0xAA )
    {
      linput_seek(li, length, SEEK_CUR);
      continue;
    }
    // Must come before the read: the length field can say up to 65535, far more than the buffer
    // holds.
    if ( length > max_record_length )
      fatal_error("Too long record (length=%u) is encountered at file position %08llX", length,
                  (unsigned long long)position);
    if ( linput_read(li, buf + 3, length) != ssize_t(length) )
      break;
    if ( type == 0x8A || type == 0x8B )
    {
      // Zero bytes may pad the space after a module's end. They are consumed until another value
      // turns up, which is pushed back by seeking one byte. At end of file the loop just stops,
      // and this record is still printed.
      for ( ;; )
      {
        int ch = linput_getc(li);
        if ( ch < 0 )
          break;
        if ( ch != 0 )
        {
          linput_seek(li, -1, SEEK_CUR);
          break;
        }
      }
    }
    if ( length != 0 && buf[length + 2] != 0 && record_sum(buf, length + 3) != 0 && !checksum_question_answered )
    {
      if ( !ask_yes_no(1, "Checksum error at file position %08llX, continue?", (unsigned long long)position) )
        break;
      checksum_question_answered = true;
    }
    const char *name = find_value_name(record_names, type);
    char unknown[16];
    if ( name == nullptr )
    {
      // Types handled in print_body but not listed in record_names, such as 0xC4 and 0xC6, also
      // get a hex number as their name.
      format_bounded(unknown, sizeof(unknown), "   %02X    ", type);
      name = unknown;
    }
    print_stdout("%08llX %-10s%4d ", (unsigned long long)position, name, int(length));
    // The end position is the checksum byte, which is excluded: with length 5 the body is bytes 3
    // to 6 and the checksum is byte 7. A record of length 0 gets the range 3 to 3, which is empty.
    cursor_t c(buf, 3, length != 0 ? size_t(length) + 2 : 3);
    print_body(type, c, n);
  }
}

} // namespace
