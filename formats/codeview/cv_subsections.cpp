// Printers of the subsections of an NBxx CodeView directory.
#include "cv_cursor.hpp"
#include "support/fixed_text.hpp"
#include <algorithm>
#include <cstring>
#include "support/support.hpp"

namespace {

// Prints one CodeView directory subsection as text, with a printer for each subsection kind.
// dump_cv_subsection picks the printer from the subsection code, and blobs of version 2 use a code
// set of their own. Each printer reads its fields in file order from the cursor it is handed,
// often holding them back because the name comes late in the file but first in the output. Symbols
// and type records go on to dump_cv_symbols, dump_cv_hashed_symbols and dump_cv_type. The segment
// map also draws on the shared table cv_segment_names, and offsets into the whole blob go through
// a second cursor over all of it.
void print_nb02_module(cv_cursor &c)
{
  char name[cv_name_size];
  // Five words and two bytes make up the 12 fixed bytes, the first segment's seg, off and cb among
  // them.
  c.need(12);
  uint16_t seg = c.read_u16();
  uint16_t off = c.read_u16();
  uint16_t cb = c.read_u16();
  uint16_t ovl = c.read_u16();
  uint16_t lib = c.read_u16();
  uint8_t nseg = c.read_u8();
  c.read_u8();
  c.read_name(name, sizeof(name));
  print_stdout("%s\n", printable(name).c_str());
  print_stdout("\tOverlay number : %04X\n", ovl);
  print_stdout("\tLibrary index  : %d.\n", lib);
  print_stdout("\t# of segments  : %d.\n", nseg);
  print_stdout("\tseg   offset   cbSeg\n\t---- -------- --------\n");
  print_stdout("\t%04X %08X %08X\n", seg, off, cb);
  // Starts at 1 because the first segment was in the fixed part; the others follow the module
  // name, three words each.
  for ( unsigned i = 1; i < nseg; i++ )
  {
    seg = c.read_u16();
    off = c.read_u16();
    cb = c.read_u16();
    print_stdout("\t%04X %08X %08X\n", seg, off, cb);
  }
}

// The version 2 form has a 16-bit offset and a fixed part of 6 bytes; otherwise wide picks a 16-
// or 32-bit offset. The name follows the type in both.
void print_public(cv_cursor &c, bool nb02, bool wide)
{
  char name[cv_name_size];
  if ( nb02 )
    c.need(6);
  uint32_t off = nb02 ? c.read_u16() : c.read_offset(wide);
  uint16_t seg = c.read_u16();
  uint16_t type = c.read_u16();
  c.read_name(name, sizeof(name));
  print_stdout("%s\n", printable(name).c_str());
  if ( nb02 )
    print_stdout("\tOffset     : %04X\n", off);
  else
    print_stdout("\tOffset     : %*X\n", wide ? 8 : 4, off);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tType       : @%04X\n", type);
}

// The name lies after the segment array but is printed before it, so the array is skipped first
// and read later through a second cursor.
void print_module(cv_cursor &c)
{
  char name[cv_name_size];
  uint16_t ovl = c.read_u16();
  uint16_t lib = c.read_u16();
  uint16_t nseg = c.read_u16();
  uint16_t style_word = c.read_u16();
  char style[3] = {0, 0, 0};
  // The low byte is the first letter: 0x5643 gives 0x43, 0x56, which prints as "CV".
  style[0] = char(style_word & 0xFF);
  style[1] = char(style_word >> 8);
  uint64_t segs = c.pos();
  // An entry is 12 bytes: two words, then two 32-bit numbers, as the loop below reads them.
  c.skip_array(nseg, 12);
  if ( c.at_end() )
    copy_string(name, " <map2dbg bug detected>", sizeof(name));
  else
    c.read_name(name, sizeof(name));
  print_stdout("%s\n", printable(name).c_str());
  print_stdout("\tOverlay number : %04X\n", ovl);
  print_stdout("\tLibrary index  : %d.\n", lib);
  print_stdout("\t# of segments  : %d.\n", nseg);
  print_stdout("\tDebugging style: %04X (%2s)\n", style_word, printable_field(style, 2).c_str());
  if ( nseg == 0 )
    return;
  print_stdout("\tseg  pad   offset   cbSeg\n\t---- ---- -------- --------\n");
  // Goes back to the position saved before the skip; c itself stays after the name.
  cv_cursor s = c.from(segs);
  for ( unsigned i = 0; i < nseg; i++ )
  {
    uint16_t seg = s.read_u16();
    uint16_t pad = s.read_u16();
    uint32_t off = s.read_u32();
    uint32_t cb = s.read_u32();
    print_stdout("\t%04X %04X %08X %08X\n", seg, pad, off, cb);
  }
}

// One source file and one segment: a name, the segment, a count, then that many pairs of line
// number and offset. Only the offset changes size with wide.
void print_src_ln_seg(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  c.read_name(name, sizeof(name));
  uint16_t seg = c.read_u16();
  uint16_t count = c.read_u16();
  print_stdout("%s\n", printable(name).c_str());
  print_stdout("\tSegment          : %04X\n", seg);
  print_stdout("\t# of line/offsets: %u.\n", count);
  for ( unsigned i = 0; i < count; i++ )
  {
    uint16_t line = c.read_u16();
    uint32_t off = c.read_offset(wide);
    print_stdout("\t%5u: %08X\n", line, off);
  }
}


// Walks a three-level tree: module, files, then the line table of each file's segments. The
// offsets that link the levels count from the start of the subsection, so both lower levels are
// reached with c.from.
void print_src_module(cv_cursor &c, bool line_numbers)
{
  uint16_t nfile = c.read_u16();
  uint16_t nseg = c.read_u16();
  const uint8_t *file_offsets = c.take_array(nfile, 4);
  const uint8_t *ranges = c.take_array(nseg, 8);
  const uint8_t *seg_numbers = c.take_array(nseg, 2);
  print_stdout("(%u files, %u segments)\n", nfile, nseg);
  print_stdout("\tseg   start     end\n\t---- -------- --------\n");
  for ( unsigned i = 0; i < nseg; i++ )
    print_stdout("\t%04X %08X %08X\n", load_le16(seg_numbers + 2 * i), load_host32(ranges + 8 * i),
                 load_host32(ranges + 8 * i + 4));

  char name[cv_name_size];
  for ( unsigned f = 0; f < nfile; f++ )
  {
    // A file entry gets its own cursor, as entries may lie anywhere in the subsection and need not
    // follow each other.
    cv_cursor fc = c.from(load_host32(file_offsets + 4 * f));
    uint16_t fseg = fc.read_u16();
    uint16_t pad = fc.read_u16();
    const uint8_t *line_offsets = fc.take_array(fseg, 4);
    const uint8_t *franges = fc.take_array(fseg, 8);
    fc.read_name(name, sizeof(name));
    print_stdout("\tFile %s\n", printable(name).c_str());
    print_stdout("\t\t# of segs: %d.\n", fseg);
    print_stdout("\t\tPadding  : %04X\n", pad);
    print_stdout("\t\tseg   start     end    lnnums\n\t\t---- -------- -------- ------\n");
    for ( unsigned s = 0; s < fseg; s++ )
    {
      cv_cursor lc = c.from(load_host32(line_offsets + 4 * s));
      uint16_t seg = lc.read_u16();
      uint16_t npair = lc.read_u16();
      // The line table keeps two parallel arrays, all offsets first and then all line numbers;
      // entry i of one belongs to entry i of the other.
      const uint8_t *offsets = lc.take_array(npair, 4);
      print_stdout("\t\t%04X %08X %08X %6u\n", seg, load_host32(franges + 8 * s), load_host32(franges + 8 * s + 4),
                   npair);
      // The line number array is taken only when it will be printed; the count npair is shown
      // either way.
      if ( line_numbers && npair != 0 )
      {
        const uint8_t *lines = lc.take_array(npair, 2);
        for ( unsigned i = 0; i < npair; i++ )
          print_stdout("\t\t\t\t\t\t\t%6u: %08X\n", load_le16(lines + 2 * i), load_host32(offsets + 4 * i));
      }
    }
  }
}

// Entry 0 is read to get past it but gives only a line break, so the first library listed has
// number 1.
void print_libraries(cv_cursor &c)
{
  char name[cv_name_size];
  for ( unsigned i = 0; !c.at_end(); i++ )
  {
    c.read_name(name, sizeof(name));
    if ( i == 0 )
      print_stdout("\n");
    else
      print_stdout("\t%2d. %s\n", i, printable(name).c_str());
  }
}

// Cuts the subsection into type records with its offset table and hands each to dump_cv_type. A
// record has no length here: it ends where the next one starts.
void print_global_types(cv_cursor &c, const cv_blob_t &blob)
{
  if ( cv_version == 5 )
    return;
  if ( cv_version == 11 )
  {
    print_stdout("unsupported type section format - we don't support NB11\n");
    return;
  }
  uint32_t flags = c.read_u32();
  if ( flags != 1 && flags != 2 )
  {
    print_stdout("(unknown types signature %08X)\n", flags);
    return;
  }
  uint32_t ntypes = c.read_u32();
  const uint8_t *offsets = c.take_array(ntypes, 4);
  print_stdout("(%u types; flags=%08X)\n", ntypes, flags);
  // Offsets count from the subsection (versions 7 and 8) or from the end of the offset table,
  // and may name any byte of the blob; the last record ends with the subsection.
  uint64_t base_off = (cv_version == 7 || cv_version == 8) ? c.blob_offset() - c.pos() : c.blob_offset();
  if ( base_off >= blob.length )
    throw bad_cv_t();
  const cv_cursor whole(&blob, blob.data, blob.data + blob.length);
  uint64_t sub_end = c.blob_offset() + c.left();
  // The cursor whole starts at the first byte of the blob, so its pos() is a blob offset. With no
  // types there is no first offset to load.
  uint64_t start = ntypes != 0 ? whole.from(base_off + load_host32(offsets)).pos() : 0;
  for ( uint32_t l = 0; l < ntypes; l++ )
  {
    uint64_t end = l + 1 < ntypes ? whole.from(base_off + load_host32(offsets + 4 * (l + 1))).pos() : sub_end;
    // Offsets that go backwards leave a record no room: the table is not usable past it.
    if ( end < start )
      throw bad_cv_t();
    // The check above keeps start at or before end, so the range is never negative; equal offsets
    // give an empty record.
    cv_cursor tc(&blob, blob.data + start, blob.data + end);
    // Type indices count from 0x1000 in table order, so the third record (l = 2) is 0x1002.
    dump_cv_type(uint16_t(0x1000 + l), tc);
    start = end;
  }
}

// A view into a names table, not a copy: use length, and keep the table alive as long as the
// piece.
struct text_piece_t {
  const char *text = "";
  int length = 0;
};

// The NUL-terminated text at the position, ending at the table's end at the latest; the
// position moves past it and its NUL.
text_piece_t take_text(byte_cursor_t &names)
{
  text_piece_t t;
  t.length = int(names.take_text(&t.text));
  return t;
}

// The cursor comes by value, so seeking here leaves the caller's position alone. A missing table
// or an offset past its end gives an empty piece.
text_piece_t name_at(byte_cursor_t names, uint64_t offset)
{
  if ( names.data() == nullptr || offset >= names.size() )
    return text_piece_t();
  names.seek(offset);
  return take_text(names);
}

// Finds a group by its number among pairs of texts and returns the first text of its pair. Group 2
// skips pairs 0 and 1, four texts, and takes the fifth. Group 0 means no group; a table that ends
// too soon gives an empty piece.
text_piece_t group_name(byte_cursor_t names, unsigned group)
{
  if ( names.data() == nullptr || group == 0 )
    return text_piece_t();
  for ( unsigned i = 0; i < group; i++ )
  {
    for ( int k = 0; k < 2; k++ )
    {
      if ( names.at_end() )
        return text_piece_t();
      take_text(names);
    }
  }
  if ( names.at_end() )
    return text_piece_t();
  return take_text(names);
}

// Segment and class are byte offsets into cv_segment_names, while the group is a pair number,
// hence the two lookups. With that table absent the three name columns stay blank.
void print_seg_map(cv_cursor &c)
{
  print_stdout("\n");
  uint16_t nseg = c.read_u16();
  // The second header word is not shown but must be read to reach the first entry.
  c.read_u16();
  print_stdout(" #      segname     segclass   group   offset    size   ovl frame rwx 32  grp abs sel\n");
  print_stdout("-- ---------------- -------- -------- -------- -------- ---- ---- --- --- --- --- ---\n");
  for ( unsigned i = 0; i < nseg; i++ )
  {
    uint16_t flags = c.read_u16();
    uint16_t ovl = c.read_u16();
    uint16_t group = c.read_u16();
    uint16_t frame = c.read_u16();
    uint16_t iseg = c.read_u16();
    uint16_t iclass = c.read_u16();
    uint32_t off = c.read_u32();
    uint32_t cb = c.read_u32();
    text_piece_t seg = name_at(cv_segment_names, iseg);
    // Offset 0 means no class, whereas for a segment name it is a valid place in the table.
    text_piece_t cls = iclass != 0 ? name_at(cv_segment_names, iclass) : text_piece_t();
    text_piece_t grp = group_name(cv_segment_names, group);
    // Longer names are cut to the column widths 16, 8 and 8 so that the numbers stay aligned.
    int sl = std::min(seg.length, 16), cl = std::min(cls.length, 8), gl = std::min(grp.length, 8);
    // Flags 0x010D, for example, print as "r-x", 32 Yes, grp No, abs No, sel Yes.
    print_stdout("%02X %-16s %-8s %-8s %08X %08X %04X %04X %c%c%c %s %s %s %s\n", i + 1,
                 printable_field(seg.text, size_t(sl)).c_str(), printable_field(cls.text, size_t(cl)).c_str(),
                 printable_field(grp.text, size_t(gl)).c_str(), off, cb, ovl, frame, (flags & 0x1) ? 'r' : '-',
                 (flags & 0x2) ? 'w' : '-', (flags & 0x4) ? 'x' : '-', (flags & 0x8) ? "Yes" : "No ",
                 (flags & 0x1000) ? "Yes" : "No ", (flags & 0x200) ? "Yes" : "No ", (flags & 0x100) ? "Yes" : "No ");
  }
}

// Lists the texts in pairs; the number printed is the pair number that group_name counts by.
void print_seg_names(cv_cursor &c)
{
  print_stdout("\n");
  for ( unsigned i = 0; !c.at_end(); i++ )
  {
    text_piece_t a = take_text(c.bytes);
    text_piece_t b = take_text(c.bytes);
    print_stdout("\t%04X %-16s %s\n", i, printable_field(a.text, size_t(a.length)).c_str(),
                 printable_field(b.text, size_t(b.length)).c_str());
  }
}

// Each module has a first index and a count into one shared list of name offsets. A start of 3 and
// a count of 2 give references 3 and 4.
void print_file_index(cv_cursor &c, const cv_blob_t &blob)
{
  uint16_t nmod = c.read_u16();
  uint16_t nref = c.read_u16();
  const uint8_t *mod_start = c.take_array(nmod, 2);
  const uint8_t *ref_count = c.take_array(nmod, 2);
  const uint8_t *name_ref = c.take_array(nref, 4);
  // Name offsets count from here, the end of the reference array.
  uint64_t names_off = c.blob_offset();
  print_stdout("(#mods=%u; # of file name refs=%u)\n", nmod, nref);
  print_stdout("\tMod  File name\n\t---- ------------------\n");
  const cv_cursor names(&blob, blob.data, blob.data + blob.length);
  char name[cv_name_size];
  for ( unsigned m = 0; m < nmod; m++ )
  {
    unsigned n = load_le16(ref_count + 2 * m);
    for ( unsigned i = 0; i < n; i++ )
    {
      unsigned k = load_le16(mod_start + 2 * m) + i;
      // Start and count come from the file, so their sum is checked before it indexes name_ref.
      if ( k >= nref )
        throw bad_cv_t();
      cv_cursor nc = names.from(names_off + load_host32(name_ref + 4 * k));
      nc.read_name(name, sizeof(name));
      print_stdout("\t%04X %s\n", m + 1, printable(name).c_str());
    }
  }
}

} // namespace

// Expects cv_version to be set already. Codes without a printer get just a line break, which ends
// the heading line; line_numbers matters to the source module printer alone.
void dump_cv_subsection(uint16_t type, cv_cursor &c, const cv_blob_t &blob, bool line_numbers)
{
  if ( cv_version == 2 )
  {
    if ( type == 0x101 )
      print_nb02_module(c);
    else if ( type == 0x102 )
      print_public(c, true, false);
    else
      print_stdout("\n");
    return;
  }
  switch ( type )
  {
    case 0x120:
      print_module(c);
      break;
    case 0x121:
      print_stdout("UNKNOWN!!!! -- sstTypes\n");
      break;
    case 0x122:
      print_public(c, false, blob.wide);
      break;
    case 0x123:
    case 0x124:
    case 0x125:
      dump_cv_symbols(c, true);
      break;
    case 0x126:
      print_src_ln_seg(c, blob.wide);
      break;
    case 0x127:
      print_src_module(c, line_numbers);
      break;
    case 0x128:
      print_libraries(c);
      break;
    case 0x129:
    case 0x12A:
    case 0x134:
      dump_cv_hashed_symbols(c);
      break;
    case 0x12B:
      print_global_types(c, blob);
      break;
    case 0x12D:
      print_seg_map(c);
      break;
    case 0x12E:
      print_seg_names(c);
      break;
    case 0x133:
      print_file_index(c, blob);
      break;
    default:
      print_stdout("\n");
      break;
  }
}
