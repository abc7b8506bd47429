// Microsoft and IBM object modules and libraries: the record, the probe, the queries and the dump.
#include "omf_dump.hpp"
#include "support/printable.hpp"
#include "driver/option_switches.hpp"
#include "support/record_print.hpp"

namespace {

bool omf_probe(const input_file_t &f) { return omf_probe_file(f, true, false) != 0; }

void omf_brief(const input_file_t &f) { print_stdout("%s OMF\n", (f.flags & input_flag_ibm_omf) ? "IBM" : "MS"); }

// Returns the x86 bits of wanted, or 0 for no. The option is tested first, so a strict run answers
// without probing the file at all.
platform_mask_t omf_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  if ( opt_decompilable_strict || omf_probe_file(f, false, false) != 1 )
    return 0;
  return wanted & platform_x86;
}

} // namespace

// A const object at namespace scope has internal linkage by default; this declaration gives the
// handler external linkage so other source files can refer to it.
extern const format_handler_t omf_handler;
const format_handler_t omf_handler = {
    "OMF", omf_probe, omf_brief, omf_dump, omf_is_decompilable, nullptr, nullptr, nullptr,
};

namespace {

// Keyed by the record type byte. Where a type has a pair of entries, the odd value is the 32-bit
// form, which offset_is32 tests through bit 0. Names are padded to eight characters to keep the
// dump's columns aligned.
const value_name_t record_names[] = {
    {0x6E, "RHEADR  "}, {0x70, "REGINT  "}, {0x72, "REDATA  "}, {0x74, "RIDATA  "}, {0x76, "OVLDEF  "},
    {0x78, "ENDREC  "}, {0x7A, "BLKDEF  "}, {0x7C, "BLKEND  "}, {0x7E, "DEBSYM  "}, {0x80, "THEADR  "},
    {0x82, "LHEADR  "}, {0x84, "PEDATA  "}, {0x86, "PIDATA  "}, {0x88, "COMENT  "}, {0x8A, "MODEND  "},
    {0x8B, "MODEND32"}, {0x8C, "EXTDEF  "}, {0x8E, "TYPDEF  "}, {0x90, "PUBDEF  "}, {0x91, "PUBDEF32"},
    {0x92, "LOCSYM  "}, {0x94, "LINNUM  "}, {0x95, "LINNUM32"}, {0x96, "LNAMES  "}, {0x98, "SEGDEF  "},
    {0x99, "SEGDEF32"}, {0x9A, "GRPDEF  "}, {0x9C, "FIXUPP  "}, {0x9D, "FIXUPP32"}, {0x9E, "NONAME  "},
    {0xA0, "LEDATA  "}, {0xA1, "LEDATA32"}, {0xA2, "LIDATA  "}, {0xA3, "LIDATA32"}, {0xA4, "LIBHED  "},
    {0xA6, "LIBNAM  "}, {0xA8, "LIBLOC  "}, {0xB0, "COMDEF  "}, {0xB2, "BAKPAT  "}, {0xB3, "BAKPAT32"},
    {0xB4, "LEXTDEF "}, {0xB6, "LPUBDEF "}, {0xB7, "LPUBDEF2"}, {0xB8, "LCOMDEF "}, {0xBA, "COMFIX  "},
    {0xBB, "COMFIX32"}, {0xBC, "CEXTDEF "}, {0xC0, "SELDEF  "}, {0xC2, "COMDAT  "}, {0xC3, "COMDAT32"},
    {0xC4, "LINSYM  "}, {0xC5, "LINSYM32"}, {0xC6, "ALIAS   "}, {0xC8, "NBKPAT  "}, {0xC9, "NBKPAT32"},
    {0xCA, "LLNAMES "}, {0xCC, "VERNUM  "}, {0xCE, "VENDEXT "}, {0xF0, "LIBF0   "}, {0xF1, "LIBF1   "},
    {0xF3, "LIBF3   "},
};

// Records the dump only names: one fixed line follows the row head.
const value_name_t record_remarks[] = {
    {0x6E, "* module that has been produced by LINK-86/LOCATE-86\n"},
    {0x70, "* register initialization record\n"},
    {0x72, "* relocatable enumerated data record\n"},
    {0x74, "* relocatable iterated data record\n"},
    {0x76, "* overlay definition record\n"},
    {0x78, "* end record\n"},
    {0x7A, "* block definition record\n"},
    {0x7C, "* block end record\n"},
    {0x7E, "* debug symbols record\n"},
    {0x84, "* physical enumerated data record\n"},
    {0x86, "* physical iterated data record\n"},
    {0x9E, "* unnamed (not used) record\n"},
    {0xA4, "* library header record\n"},
    {0xA6, "* library module names record\n"},
    {0xA8, "* library module locations record\n"},
    {0xBA, "unsupported: communal fixup record\n"},
    {0xBB, "unsupported: communal fixup record\n"},
    {0xC0, "unsupported: selector definition record\n"},
};

// Keyed by the four-bit location field that print_fixupp extracts. The values 7, 8, 12, 14 and 15
// have no entry and take the BAD form there.
const value_name_t fixup_locations[] = {
    {0, "byte "}, {1, "off16"}, {2, "seg16"},  {3, "ptr16"},  {4, "high8"},  {5, "off16"},
    {6, "ptr48"}, {9, "off32"}, {10, "tls32"}, {11, "ptr32"}, {13, "off32"},
};

// The keys are the attribute byte masked with 0x1C and left unshifted, hence the steps of 4. All
// eight possible values must stay listed, because print_segdef passes the result straight to %s
// without a null test.
const value_name_t combinations[] = {
    {0x00, " private"}, {0x04, " unk_comb"}, {0x08, " public"}, {0x0C, " unk_comb"},
    {0x10, " public"},  {0x14, " stack"},    {0x18, " common"}, {0x1C, " public"},
};

// Keyed by the high four bits of the COMDAT attribute byte. Values from 4 up are absent on
// purpose: print_comdat takes a null lookup as a reserved value and stops.
const value_name_t comdat_selections[] = {
    {0, "no match (only one instance allowed)"},
    {1, "pick any"},
    {2, "same size"},
    {3, "exact match"},
};
// Keyed by the low four bits of the same attribute byte. Value 0 also changes the record's layout,
// since a public base then follows the type index.
const value_name_t comdat_allocations[] = {
    {0, "explicit"}, {1, "CODE16"}, {2, "DATA16"}, {3, "CODE32"}, {4, "DATA32"},
};
const value_name_t variable_types[] = {{0x77, "array"}, {0x79, "struct"}, {0x7B, "scalar"}};

// A field the record layouts call offset-sized.
bool offset_is32(const omf_record &r) { return (r.type & 1) != 0 || omf_offset_mode != 0; }

// The first byte steers everything: 0x80 marks a main module and 0x40 says that a start address
// follows. With 0xC1 both texts appear, and bit 0 being set suppresses the "absolute" note.
void print_modend(omf_record &r)
{
  uint8_t t = omf_get_byte(r);
  if ( t & 0x80 )
    print_stdout(" main module");
  if ( t & 0x20 )
    print_stdout("\n*Warning* SEGBIT should be 0 and is not!\n");
  if ( t & 0x40 )
  {
    if ( (t & 1) == 0 )
      print_stdout(" absolute(ignored)");
    print_stdout(" start address");
    // The fix data byte is read here and not inside omf_print_fixdat, because its P bit is still
    // needed for the warning after the address has been printed.
    uint8_t x = omf_get_byte(r);
    omf_print_fixdat(x, r, offset_is32(r));
    if ( x & 4 )
      print_stdout("\n*Warning* P bit should be 0\n");
  }
  print_stdout("\n");
  // In a library another module may follow, with names and segments numbered afresh, so module
  // state is dropped. This has to come after the start address, which may refer to that state.
  omf_reset_module();
}

// Reads entries until the body is used up. The first one shares the line with the row head; later
// ones are indented to the same column.
void print_typdef(omf_record &r)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\t\t\t");
    str_t name{};
    array_scope_t<char> keep(name);
    // The name comes first in the entry but is printed last, after the fields behind it have been
    // read, so it is held in a string of its own.
    str_from_cstr(name, omf_get_name(r));
    omf_get_byte(r);
    uint8_t leaf = omf_get_byte(r);
    if ( leaf == 0x61 )
    {
      print_stdout("far ");
      uint8_t vt = omf_get_byte(r);
      if ( vt != 0x77 )
        print_stdout("*Warning* bad variable type (%02X) ", vt);
      // A far entry carries an element count and then the index of the element type. A near entry
      // has a single length instead, given in bits.
      uint32_t count = omf_get_comdef_length(r);
      uint16_t index = omf_get_index(r);
      print_stdout("%s, #elems %d, typeidx %d\n", printable(str_cstr(name)).c_str(), count, index);
    }
    else if ( leaf == 0x62 )
    {
      uint8_t vt = omf_get_byte(r);
      print_value_name(variable_types, vt, "?unk%02X");
      uint32_t bits = omf_get_comdef_length(r);
      print_stdout(" %s, bits: %d\n", printable(str_cstr(name)).c_str(), bits);
    }
    else
    {
      // The size of an entry depends on its leaf byte, so after an unknown leaf the start of the
      // next entry can't be found and the rest of the record is left alone.
      print_stdout("*Warning* bad variable modifier (not near/far): %02X\n", leaf);
      return;
    }
  }
}

// Shared by LINNUM and LINSYM, which differ only in what precedes the pairs. The line number is
// always 16 bits wide and only the offset varies, so a pair takes 4 or 6 bytes.
void print_line_pairs(omf_record &r)
{
  bool is32 = offset_is32(r);
  while ( omf_bytes_left(r) != 0 )
  {
    uint16_t line = uint16_t(omf_get_value(r, false));
    uint32_t offset = omf_get_value(r, is32);
    print_stdout("\t\t\t%5u: %08X\n", line, offset);
  }
}

void print_linnum(omf_record &r)
{
  // The group index is not shown, but it must be consumed to reach the segment index behind it.
  omf_get_index(r);
  uint16_t seg = omf_get_index(r);
  print_stdout("Segment %s(%d)\n", printable(omf_segment_name(seg)).c_str(), seg);
  print_line_pairs(r);
}

void print_segdef(omf_record &r)
{
  uint8_t acbp = omf_get_byte(r);
  // The top three bits hold the alignment, and zero there means absolute.
  if ( (acbp & 0xE0) == 0 )
  {
    // An absolute segment: its frame number and offset come before the length.
    omf_get_value(r, false);
    omf_get_byte(r);
  }
  uint32_t length = omf_get_value(r, offset_is32(r));
  uint16_t name = omf_get_index(r);
  uint16_t cls = omf_get_index(r);
  uint16_t ovl = omf_get_index(r);
  // A 16-bit field can't express a full 64K segment, so length 0 with bit 0x02 set stands for it:
  // type 0x98 with length 0 prints 00010000. The 32-bit counterpart, 4 GB, doesn't fit in uint32_t
  // either and is shown as FFFFFFFF.
  if ( length == 0 && (acbp & 0x02) )
    length = (r.type & 1) ? 0xFFFFFFFFu : 0x10000u;
  // The number shown is the size of omf_segments before the push at the end, which is the slot
  // this segment will take. Printing after the push would shift it by one.
  print_stdout("%3zu. %s=%d '%s'=%d", omf_segments.size, printable(omf_lname(name)).c_str(), name,
               printable(omf_lname(cls)).c_str(), cls);
  // Overlay name indexes 0 and 1 are treated as nothing worth showing.
  if ( ovl > 1 )
    print_stdout(" ovr:%s=%d", printable(omf_lname(ovl)).c_str(), ovl);
  omf_print_alignment(acbp);
  print_stdout("%s", find_value_name(combinations, acbp & 0x1C));
  if ( acbp & 1 )
    print_stdout(" use32");
  print_stdout(" len=%08X\n", length);
  // Segments must be appended in file order, one for each SEGDEF, because other records refer to
  // them by number.
  array_push(omf_segments, omf_segment_t{length, name, cls, ovl, acbp});
}

void print_grpdef(omf_record &r)
{
  uint16_t g = omf_get_index(r);
  print_stdout("%s(%d) == ", printable(omf_lname(g)).c_str(), g);
  // The group is registered before its members are read, so a malformed member list doesn't change
  // the numbering of later groups.
  array_push(omf_groups, g);
  while ( omf_bytes_left(r) != 0 )
  {
    // Each member is tagged 0xFF before its segment index. Another tag would have an unknown
    // layout, so reading stops there.
    if ( omf_get_byte(r) != 0xFF )
    {
      print_stdout("*Warning* byte must be == 0xFF\n");
      return;
    }
    uint16_t seg = omf_get_index(r);
    print_stdout(" %s(%d)", printable(omf_segment_name(seg)).c_str(), seg);
  }
  print_stdout("\n");
}

// Bit 7 of an entry's first byte tells a fixup (set) from a thread definition (clear). Threads are
// stored by number, 0 to 3, and a later definition replaces the earlier one.
void print_fixupp(omf_record &r)
{
  for ( ;; )
  {
    // Placed at the top of the loop, this newline ends the row head, then each entry in turn, and
    // also closes the row of an empty record.
    print_stdout("\n");
    if ( omf_bytes_left(r) == 0 )
      break;
    uint8_t b = omf_get_byte(r);
    print_stdout("\t\t\t");
    if ( b & 0x80 )
    {
      uint8_t low = omf_get_byte(r);
      print_stdout("%s", (b & 0x40) ? "segrel " : "slfrel ");
      // The data offset has ten bits, two from the first byte and eight from the second. For bytes
      // E5 10 it is 0110, the location is (E5 >> 2) & 0F = 9, that is off32, and bit 0x40 makes it
      // segment relative.
      print_stdout("%04X: ", ((b & 3) << 8) | low);
      unsigned loc = (b >> 2) & 0xF;
      print_value_name(fixup_locations, loc, "BAD%02d");
      uint8_t x = omf_get_byte(r);
      omf_print_fixdat(x, r, offset_is32(r));
    }
    else
    {
      unsigned n = b & 3;
      uint16_t index = 0;
      if ( b & 0x40 )
      {
        unsigned method = (b >> 2) & 7;
        // Frame methods 4 and up carry no index. Reading one anyway would swallow the first byte
        // of the next entry.
        if ( method < 4 )
          index = omf_get_index(r);
        print_stdout("FRAME  %d: ", n);
        omf_print_frame(method, index);
        omf_frame_threads[n] = {index, b};
      }
      else
      {
        // Only two bits are taken here, against three for a frame, so the method is 0 to 3 and an
        // index always follows.
        unsigned method = (b >> 2) & 3;
        index = omf_get_index(r);
        print_stdout("TARGET %d: ", n);
        omf_print_target(method, index);
        omf_target_threads[n] = {index, b};
      }
    }
  }
}

// There is no length field for the data: whatever remains after the segment index and the offset
// is the data, so both must be read before the bytes are counted.
void print_ledata(omf_record &r)
{
  uint16_t seg = omf_get_index(r);
  uint32_t offset = omf_get_value(r, offset_is32(r));
  uint64_t n = omf_bytes_left(r);
  show_hex(r.body.data + r.cursor, size_t(n), "Segment: %s(%d), Offset: %08X, Length: %04X\n",
           printable(omf_segment_name(seg)).c_str(), seg, offset, unsigned(n));
}

void print_lidata(omf_record &r)
{
  uint16_t seg = omf_get_index(r);
  uint32_t offset = omf_get_value(r, offset_is32(r));
  print_stdout("Segment: %s(%d), Offset: %08X\n", printable(omf_segment_name(seg)).c_str(), seg, offset);
  // Iterated blocks stand back to back with no count, so the loop relies on omf_print_lidata_block
  // moving the cursor past each one.
  while ( omf_bytes_left(r) != 0 )
    omf_print_lidata_block(r, (r.type & 1) != 0, 2);
  print_stdout("\n");
}

// Used by both back-patch records. Offset and value share one width, so a pair takes 4 bytes in
// the 16-bit form and 8 in the 32-bit form.
void print_fixup_pairs(omf_record &r)
{
  bool is32 = offset_is32(r);
  while ( omf_bytes_left(r) != 0 )
  {
    uint32_t offset = omf_get_value(r, is32);
    uint32_t value = omf_get_value(r, is32);
    print_stdout("\t\t\t%08X: %08X\n", offset, value);
  }
}

void print_bakpat(omf_record &r)
{
  uint16_t seg = omf_get_index(r);
  print_stdout("Segment %s(%d) ", printable(omf_segment_name(seg)).c_str(), seg);
  // When the location type is not accepted, the pairs are not printed and the record ends here.
  if ( !omf_print_location_type(omf_get_byte(r)) )
    return;
  print_stdout("\n");
  print_fixup_pairs(r);
}

void print_nbkpat(omf_record &r)
{
  uint8_t loc = omf_get_byte(r);
  // The name index follows the location byte, so both are read before either is used.
  uint16_t name = omf_get_index(r);
  if ( !omf_print_location_type(loc) )
    return;
  print_stdout(" %s\n", printable(omf_lname(name)).c_str());
  print_fixup_pairs(r);
}

// Each COMDAT external takes a slot in omf_extnames, the same list the IBM form of COMDAT adds to,
// so both draw on one numbering. The number printed is the list size before the push, which is the
// new slot.
void print_cextdef(omf_record &r)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\t\t\t");
    uint16_t name = omf_get_index(r);
    uint16_t type = omf_get_index(r);
    print_stdout("%zu. type=%d name: %2d %s\n", omf_extnames.size, type, name, printable(omf_lname(name)).c_str());
    str_t *row = array_push(omf_extnames);
    *row = str_t();
    str_from_cstr(*row, omf_lname(name));
  }
}

const value_name_t comdat_flags[] = {
    {0x01, "Continuation "},
    {0x02, "Iterated data "},
    {0x04, "Local "},
    {0x08, "Data in code "},
};

// Fields must be read in the order they are stored, since several later ones exist or change form
// according to flags, attr and the ibm argument. A reserved selection or allocation ends the
// record early.
void print_comdat(omf_record &r, bool ibm)
{
  uint8_t flags = omf_get_byte(r);
  uint8_t attr = omf_get_byte(r);
  uint8_t align = omf_get_byte(r);
  uint32_t offset = omf_get_value(r, offset_is32(r));
  uint16_t type = omf_get_index(r);
  print_stdout("Offset: %08X ", offset);
  print_flag_names(comdat_flags, flags);
  if ( flags > 15 )
    print_stdout("*Warning* unknown flag %02X", flags);
  print_stdout("Selection: ");
  // The attribute byte holds two fields: 0x11 gives selection 1, "pick any", and allocation 1,
  // CODE16.
  const char *sel = find_value_name(comdat_selections, attr >> 4);
  if ( sel == nullptr )
  {
    print_stdout("*Warning* reserved value %02X\n", attr);
    return;
  }
  print_stdout("%s", sel);
  print_stdout(" Allocation: ");
  const char *alloc = find_value_name(comdat_allocations, attr & 0xF);
  if ( alloc == nullptr )
  {
    print_stdout("*Warning* reserved value %02X\n", attr);
    return;
  }
  print_stdout("%s", alloc);
  print_stdout(" Alignment %02X: ", align);
  // omf_print_alignment takes a segment attribute byte with the alignment in its top three bits,
  // so the value is shifted up: 3 becomes 0x60. Zero means the alignment of the segment definition
  // applies.
  if ( align & 7 )
    omf_print_alignment(uint8_t(align << 5));
  else
    print_stdout("useSEGDEFalignment");
  print_stdout(" ");
  if ( type != 0 )
    print_stdout("type: %d ", type);
  // Only an explicit allocation names its own segment, so the base fields are present in that case
  // alone and must be consumed before the name.
  if ( (attr & 0xF) == 0 )
    omf_print_public_base(r);
  // The IBM form stores the name as text and it becomes a new external, whereas the other form
  // stores an index into the names already read.
  if ( ibm )
  {
    size_t number = omf_extnames.size;
    str_t *row = array_push(omf_extnames);
    *row = str_t();
    str_from_cstr(*row, omf_get_name(r));
    print_stdout(" Name(%zu): %s", number, printable(str_cstr(*row)).c_str());
  }
  else
  {
    uint16_t name = omf_get_index(r);
    print_stdout(" Name(%d): %s", name, printable(omf_lname(name)).c_str());
  }
  if ( flags & 0x02 )
  {
    while ( omf_bytes_left(r) != 0 )
      omf_print_lidata_block(r, offset_is32(r), 2);
    print_stdout("\n");
  }
  else
  {
    uint64_t n = omf_bytes_left(r);
    // With no data left, a valid pointer is passed along with length 0 instead of a position at
    // the end of the body.
    show_hex(n ? r.body.data + r.cursor : (const uint8_t *)"", size_t(n), " Length: %04X\n", unsigned(n));
    print_stdout("\n");
  }
}

void print_linsym(omf_record &r)
{
  uint8_t flags = omf_get_byte(r);
  uint16_t name = omf_get_index(r);
  print_stdout("%s", printable(omf_lname(name)).c_str());
  if ( flags & 1 )
    print_stdout(" Continuation");
  print_stdout("\n");
  print_line_pairs(r);
}

void print_alias(omf_record &r)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\t\t\t");
    // Two separate calls are needed: C++ doesn't fix the order in which arguments are evaluated,
    // so reading both names within one call could swap alias and target.
    print_stdout("%-30s -> ", printable(omf_get_name(r)).c_str());
    print_stdout("%s\n", printable(omf_get_name(r)).c_str());
  }
}

void print_libf0(omf_record &r)
{
  // The widths are fixed at 32 and 16 bits here and don't depend on the record type or
  // omf_offset_mode.
  uint32_t dict = omf_get_value(r, true);
  uint16_t blocks = uint16_t(omf_get_value(r, false));
  uint8_t flags = omf_get_byte(r);
  print_stdout("Dictionary offset: %08X Number of Blocks: %u", dict, blocks);
  if ( flags & 1 )
    print_stdout(" case-sensitive");
  print_stdout("\n");
}

// Prints one record's body; false when the dump ends with it.
bool print_body(omf_record &r, bool ibm)
{
  // This lookup runs before the switch, so a type listed in record_remarks never reaches a case
  // below; giving such a type a real printer means removing its remark as well.
  const char *remark = find_value_name(record_remarks, r.type);
  if ( remark != nullptr )
  {
    print_stdout("%s", remark);
    return true;
  }
  switch ( r.type )
  {
    case 0x80:
    case 0x82:
    case 0xCC:
      print_stdout("%s\n", printable(omf_get_name(r, 0)).c_str());
      break;
    case 0x88:
      omf_print_coment(r);
      print_stdout("\n");
      break;
    case 0x8A:
    case 0x8B:
      print_modend(r);
      break;
    case 0x8C:
      omf_print_extdef(r, false);
      break;
    case 0x8E:
      print_typdef(r);
      break;
    case 0x90:
    case 0x91:
      omf_print_pubdef(r, false);
      break;
    case 0x92:
      print_stdout(" * local symbols record ");
      omf_print_pubdef(r, false);
      break;
    case 0x94:
    case 0x95:
      print_linnum(r);
      break;
    case 0x96:
      omf_print_lnames(r, false);
      break;
    case 0x98:
    case 0x99:
      print_segdef(r);
      break;
    case 0x9A:
      print_grpdef(r);
      break;
    case 0x9C:
    case 0x9D:
      print_fixupp(r);
      break;
    case 0xA0:
    case 0xA1:
      print_ledata(r);
      break;
    case 0xA2:
    case 0xA3:
      print_lidata(r);
      break;
    case 0xB0:
      omf_print_comdef(r, false);
      break;
    case 0xB2:
    case 0xB3:
      print_bakpat(r);
      break;
    case 0xB4:
      omf_print_extdef(r, true);
      break;
    case 0xB6:
    case 0xB7:
      omf_print_pubdef(r, true);
      break;
    case 0xB8:
      omf_print_comdef(r, true);
      break;
    case 0xBC:
      print_cextdef(r);
      break;
    case 0xC2:
    case 0xC3:
      print_comdat(r, ibm);
      break;
    case 0xC4:
    case 0xC5:
      print_linsym(r);
      break;
    case 0xC6:
      print_alias(r);
      break;
    case 0xC8:
    case 0xC9:
      print_nbkpat(r);
      break;
    case 0xCA:
      omf_print_lnames(r, true);
      break;
    case 0xCE:
      omf_dump_rest(r, "\n");
      break;
    case 0xF0:
      print_libf0(r);
      break;
    case 0xF1:
      print_stdout("Library End\n");
      // What follows the library end record is the dictionary, which is not made of records, so
      // the loop in omf_dump has to stop.
      return false;
    default:
      omf_dump_rest(r, "\n");
      break;
  }
  return true;
}

} // namespace

// Walks the records in file order and prints a row head, then the body. Order matters because
// definition records fill the shared name, segment, group and thread lists that later records look
// up by number. The lists are reset first, so nothing from an earlier file is used.
void omf_dump(const input_file_t &f)
{
  bool ibm = (f.flags & input_flag_ibm_omf) != 0;
  omf_reset_module();
  print_stdout("File format: %s OMF\n", ibm ? "IBM" : "MS");
  print_stdout("Position    Type    Len      Description (*-ignored by linker)\n"
               "-------- ---------- ---- -----------------------------------\n");
  omf_record r;
  uint8_t type;
  while ( omf_next_record(f, r, omf_flag_warn_checksum, &omf_record_position, &type) )
  {
    const char *name = find_value_name(record_names, type);
    char unknown[16];
    // Type 0xF3 gets its name only as the very first record; anywhere else it is shown by its hex
    // number like an unknown type.
    if ( name == nullptr || (type == 0xF3 && omf_record_position != 0) )
    {
      format_bounded(unknown, sizeof(unknown), "   %02X   ", type);
      name = unknown;
    }
    print_stdout("%08X %-10s%4d ", unsigned(omf_record_position), name, r.length);
    if ( !print_body(r, ibm) )
      break;
  }
}
