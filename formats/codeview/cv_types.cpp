// CodeView type records: one record of the global type table, leaf by leaf.
#include "cv_cursor.hpp"
#include "support/printable.hpp"
#include <iterator>
#include "cv_fields.hpp"
#include "cv_tables.hpp"
#include "support/support.hpp"

namespace {

// Prints CodeView type records as text. dump_cv_type cuts one record out of the input as a cursor
// of its own and hands its leaves, one after another, to print_leaf, which tries the table of
// plain field layouts first and then a switch for leaves with lists, packed or optional parts. The
// leaves share that cursor, so a printer must consume exactly the bytes of its leaf, or the next
// leaf word is read from the wrong place. Type indices become text in cv_primitive_type_name,
// which returns one shared static buffer.
constexpr value_name_t primitive_base_names[] = {
    {0x00, "NOTYPE"},    {0x01, "ABS"},       {0x02, "SEGMENT"},  {0x03, "VOID"},    {0x04, "CURRENCY"},
    {0x05, "NBASICSTR"}, {0x06, "FBASICSTR"}, {0x07, "NOTTRANS"}, {0x10, "CHAR"},    {0x11, "SHORT"},
    {0x12, "LONG"},      {0x13, "QUAD"},      {0x20, "UCHAR"},    {0x21, "USHORT"},  {0x22, "ULONG"},
    {0x23, "UQUAD"},     {0x30, "BOOL08"},    {0x31, "BOOL16"},   {0x32, "BOOL32"},  {0x33, "BOOL64"},
    {0x40, "REAL32"},    {0x41, "REAL64"},    {0x42, "REAL80"},   {0x43, "REAL128"}, {0x44, "REAL48"},
    {0x50, "CPLX32"},    {0x51, "CPLX64"},    {0x52, "CPLX80"},   {0x53, "CPLX128"}, {0x60, "BIT"},
    {0x61, "PASCHAR"},   {0x70, "RCHAR"},     {0x71, "WCHAR"},    {0x72, "INT2"},    {0x73, "UINT2"},
    {0x74, "INT4"},      {0x75, "UINT4"},     {0x76, "INT8"},     {0x77, "UINT8"},
};
// The keys are the low byte of a type index. Missing values, such as 0x08, are legal input and
// simply have no symbolic name.
static_assert(table_sorted_by_value(primitive_base_names));

// Covers pointer modes 0 to 5, although the mode field can hold 0 to 7; cv_primitive_type_name
// tests for mode <= 5 before it uses this array. Mode 4 with base 0x74 gives T_32PINT4.
const char *const mode_prefixes[] = {"", "P", "PF", "PH", "32P", "32PF"};
// Has eight entries because it is indexed by the three-bit mode without a range check.
const char *const mode_texts[] = {
    "", "Near ptr to", "Far ptr to", "Huge ptr to", "32-bit ptr to", "32-bit far ptr to", "64-bit ptr to", "Reserved",
};
// Indexed by bits 4 to 7 of a type index without a range check, hence sixteen entries. The second
// half is reached when bit 0x80 is set.
const char *const kind_texts[] = {
    "Special",  "Signed integral", "Unsigned integral", "Boolean",
    "Real",     "Complex",         "Special2",          "Real int",
    "Reserved", "Reserved",        "Reserved",          "Reserved",
    "Reserved", "Reserved",        "Reserved",          "Reserved for debugger expression evaluator",
};
// This and the size arrays below are indexed by the low three bits of a type index, so they must
// keep eight entries, fillers included. The type kind decides which array is used.
const char *const special_sizes[] = {
    "No type",
    "Absolute",
    "Segment",
    "Void",
    "Basic 8-byte currency",
    "Near Basic string",
    "Far Basic string",
    "Untranslated type from previous Microsoft symbol formats",
};
const char *const real_sizes[] = {"32 bit", "64 bit",   "80 bit",   "128 bit",
                                  "48 bit", "Reserved", "Reserved", "Reserved"};
const char *const special2_sizes[] = {"Bit",     "Pascal CHAR", "Unknown", "Unknown",
                                      "Unknown", "Unknown",     "Unknown", "Unknown"};
const char *const realint_sizes[] = {
    "Char", "Wide char", "2-byte sint", "2-byte uint", "4-byte sint", "4-byte uint", "8-byte sint", "8-byte uint",
};
// Serves kinds 1 to 3, the signed, unsigned and boolean types, which are what is left once the
// other kinds have been picked out.
const char *const int_sizes[] = {"1 byte",   "2 byte",   "4 byte",   "8 byte",
                                 "Reserved", "Reserved", "Reserved", "Reserved"};

// The pointer type field has five bits and can reach 31, so print_pointer checks against the
// literal 12 before indexing. Adding an entry means changing that number too.
const char *const pointer_types[] = {
    "Near 16-bit",
    "Far 16-bit",
    "Huge",
    "Based on segment",
    "Based on value",
    "Based on segment of value",
    "Based on address of symbol",
    "Based on segment of symbol address",
    "Based on type ",
    "Based on self",
    "Near 32-bit",
    "Far 32-bit",
};
const char *const pointer_modes[] = {"Pointer", "Reference", "Pointer to data member", "Pointer to method"};
const char *const access_texts[] = {"No access protection\n", "Private\n", "Protected\n", "Public\n"};
// Indexed by attribute bits 2 to 4. The texts here and in access_texts end the line themselves, so
// the printing code adds no newline.
const char *const property_texts[] = {
    "Vanilla method\n",
    "Virtual method\n",
    "Static method\n",
    "Friend method\n",
    "Introducing virtual method\n",
    "Pure virtual method\n",
    "Pure introducing virtual method\n",
    "Reserved\n",
};
// Seven names for a four-bit descriptor; print_leaf checks d < 7 and prints "Unknown" for 7 to 15.
const char *const vtshape_names[] = {
    "Near16",
    "Far16",
    "Thin",
    "Address point displacement to outermost class. This is at entry[-1] from table address",
    "Far pointer to metaclass descriptor. This is at entry[-2] from table address",
    "Near32",
    "Far32",
};
// Value 6 has no entry, so the convention has to be looked up and cannot serve as an index: 7 is
// "Near stdcall" but stands in the seventh row, at index 6.
constexpr value_name_t call_conv_names[] = {
    {0, "Near C"},       {1, "Far C"},        {2, "Near Pascal"}, {3, "Far Pascal"},   {4, "Near fastcall"},
    {5, "Far fastcall"}, {7, "Near stdcall"}, {8, "Far stdcall"}, {9, "Near syscall"}, {10, "Far syscall"},
    {11, "This call"},   {12, "MIPS call"},   {13, "Generic"},
};
static_assert(table_sorted_by_value(call_conv_names));

// The three lines shared by the formats for classes with virtual bases. In such a row they are the
// last three fields, in this order.
const char *const f2_lines[] = {
    "\t\tDisplacement to data                  : ",
    "\t\t'this' displ. to virt. base table ptr : ",
    "\t\tDisplacement within virtual base table: ",
};

// One representation of a pointer to member: its text, field width and the lines of its fields.
struct member_pointer_format_t {
  // Ends with its own newline and completes the "Format:" line already begun by
  // print_cv_member_pointer.
  const char *text;
  uint8_t width; // 2 or 4 bytes per field
  // At most 5, the size of lines below and of the value array in print_cv_member_pointer.
  uint8_t nfields;
  uint8_t null_field; // the field whose value marks a null pointer
  // Compared with the field after it has been widened to 32 bits, so a two-byte field of all ones
  // is written 0xFFFF here, not 0xFFFFFFFF.
  uint32_t null_value;
  // When set, field 1 must be the segment, and it has to be zero as well before the pointer counts
  // as null.
  bool null_needs_segment_zero;
  // Labels in the order of the fields in the record. Entries from nfields on are null pointers and
  // must not be printed.
  const char *lines[5];
};

// The row number is the format number stored in the record, 0 to 13, so rows must not be
// reordered. Row 2, for example, reads three two-byte fields and takes the pointer as null when
// the third is 0xFFFF; row 8 reads offset and segment and wants both to be zero.
const member_pointer_format_t member_pointer_formats[] = {
    {"16:16 data for class with no virtual functions or virtual bases\n",
     2,
     1,
     0,
     0xFFFF,
     false,
     {"\t\tDisplacement to data: "}},
    {"16:16 data for class with virtual functions\n", 2, 1, 0, 0xFFFF, false, {"\t\tDisplacement to data: "}},
    {"16:16 data for class with virtual bases\n", 2, 3, 2, 0xFFFF, false, {f2_lines[0], f2_lines[1], f2_lines[2]}},
    {"16:32 data for classes with or without virtual functions and no virtual bases\n",
     4,
     1,
     0,
     0x80000000u,
     false,
     {"\t\tDisplacement to data: "}},
    {"16:32 data for class with virtual bases\n", 4, 3, 2, 0xFFFFFFFFu, false, {f2_lines[0], f2_lines[1], f2_lines[2]}},
    {"16:16 method non-virtual bases with single address point\n", 2, 1, 0, 0, false, {"\t\tOffset of function: "}},
    {"16:16 method non-virtual bases with multiple address points\n",
     2,
     2,
     0,
     0,
     false,
     {"\t\tOffset of function           : ", "\t\tDisplacement of address point: "}},
    {"16:16 method with virtual bases\n",
     2,
     4,
     0,
     0,
     false,
     {"\t\tOffset of function                    : ", f2_lines[0], f2_lines[1], f2_lines[2]}},
    {"16:16 far method non-virtual bases with single address point\n",
     2,
     2,
     0,
     0,
     true,
     {"\t\tOffset  of function: ", "\t\tSegment of function: "}},
    {"16:16 far method non-virtual bases with multiple address points\n",
     2,
     3,
     0,
     0,
     true,
     {"\t\tOffset  of function          : ", "\t\tSegment of function          : ",
      "\t\tDisplacement of address point: "}},
    {"16:16 far method with virtual bases\n",
     2,
     5,
     0,
     0,
     false,
     {"\t\tOffset of function                    : ", "\t\tSegment of function                   : ", f2_lines[0],
      f2_lines[1], f2_lines[2]}},
    {"16:32 method non-virtual bases with single address point\n", 4, 1, 0, 0, false, {"\t\tOffset of function: "}},
    {"16:32 method non-virtual bases with multiple address points\n",
     4,
     2,
     0,
     0,
     false,
     {"\t\tOffset of function           : ", "\t\tDisplacement of address point: "}},
    {"16:32 method with virtual bases\n",
     4,
     4,
     0,
     0,
     false,
     {"\t\tOffset of function                    : ", f2_lines[0], f2_lines[1], f2_lines[2]}},
};

// Holds the result of cv_primitive_type_name. The next call overwrites it, so a caller must print
// or copy the text before asking for another; two such calls in the arguments of one print would
// show the same type twice.
char primitive_buf[2048];

const char *type_text(uint32_t index) { return cv_primitive_type_name(index); }

void print_index_line(const char *label, uint32_t index) { print_stdout("%s%s\n", label, type_text(index)); }


// The rest of the record as a hex dump; the record ends.
void dump_rest(cv_cursor &c, const char *title)
{
  size_t n;
  const uint8_t *rest = c.take_rest(&n);
  // The title goes through "%s" so that it is not itself taken as a format string.
  show_hex(rest, n, "%s", title);
}

using G = cv_get_t;
using P = cv_put_t;

// The flags are bits that can occur together. The texts bring their own indentation and newline.
constexpr value_name_t modifier_flag_names[] = {
    {0x1, "\t\tConstant\n"},
    {0x2, "\t\tVolatile\n"},
    {0x4, "\t\tUnaligned\n"},
};
constexpr cv_flags_t modifier_flags = {modifier_flag_names, std::size(modifier_flag_names)};
// These rows are not in numeric order and have no sort check: the table is matched bit by bit, not
// searched by value.
constexpr value_name_t pointer_flag_names[] = {
    {0x400, "\t\tConstant\n"},
    {0x200, "\t\tVolatile\n"},
    {0x800, "\t\tUnaligned\n"},
    {0x100, "\t\tFlat32\n"},
};
constexpr cv_flags_t pointer_flags = {pointer_flag_names, std::size(pointer_flag_names)};

// The leaves from first to last that are fields and nothing more.
struct leaf_layout_t {
  struct {
    // Both ends are included; a row for one leaf repeats its code.
    uint16_t first, last;
  } leaves;
  cv_layout_t layout;
};

// The first list of a row gives the fields in record order, the second the lines to print, with
// the number of the field each one shows. The two orders are independent: LF_ARRAY stores its name
// last, as field 3, and prints it first. A field that is not printed must still be listed to keep
// the later ones in place, like field 2 of LF_PROCEDURE. An empty row means a leaf without a body;
// after LF_FIELDLIST (0x0204) the members follow as leaves of their own in the same record.
const leaf_layout_t leaf_layouts[] = {
    // LF_MODIFIER
    {{0x0001, 0x0001},
     {{G::u16, G::u16}, {{P::hex4, 0, "\tAttributes : ", &modifier_flags}, {P::type_name, 1, "\tIndex      : "}}}},
    // LF_ARRAY
    {{0x0003, 0x0003},
     {{G::u16, G::u16, G::numeric, G::name},
      {{P::name, 3},
       {P::numeric, 2, "\tLength     : "},
       {P::type_name, 0, "\tElem.type  : "},
       {P::type_name, 1, "\tIdx type   : "}},
      true}},
    // LF_CLASS, LF_STRUCTURE
    {{0x0004, 0x0005},
     {{G::u16, G::u16, G::u16, G::u16, G::u16, G::numeric, G::name},
      {{P::name, 6},
       {P::numeric, 5, "\tLength     : "},
       {P::hex4, 0, "\tCount      : "},
       {P::property, 2},
       {P::type_name, 1, "\tFieldlist  : "},
       {P::type_name, 3, "\tdList      : "},
       {P::type_name, 4, "\tvshape     : "}}}},
    // LF_UNION
    {{0x0006, 0x0006},
     {{G::u16, G::u16, G::u16, G::numeric, G::name},
      {{P::name, 4},
       {P::numeric, 3, "\tLength     : "},
       {P::type_name, 1, "\tField      : "},
       {P::hex4, 0, "\tCount      : "},
       {P::property, 2}}}},
    // LF_ENUM
    {{0x0007, 0x0007},
     {{G::u16, G::u16, G::u16, G::u16, G::name},
      {{P::name, 4},
       {P::hex4, 0, "\tCount      : "},
       {P::type_name, 1, "\tType       : "},
       {P::type_name, 2, "\tFieldlist  : "},
       {P::property, 3}}}},
    // LF_PROCEDURE
    {{0x0008, 0x0008},
     {{G::u16, G::u8, G::u8, G::u16, G::u16},
      {{P::type_name, 0, "\tReturn type: "},
       {P::type_name, 4, "\tArglist    : "},
       {P::hex4, 3, "\t# of args  : "},
       {P::call_conv, 1, "\tCalling cnv: "}}}},
    // LF_MFUNCTION
    {{0x0009, 0x0009},
     {{G::u16, G::u16, G::u16, G::u8, G::u8, G::u16, G::u16, G::u32},
      {{P::type_name, 0, "\tReturn type: "},
       {P::type_name, 6, "\tArglist    : "},
       {P::dec, 5, "\t# of args  : "},
       {P::call_conv, 3, "\tCalling cnv: "},
       {P::type_name, 1, "\tClass      : "},
       {P::type_name, 2, "\tThis       : "},
       {P::hex8, 7, "\tThis adjust: "}}}},
    // LF_COBOL0
    {{0x000B, 0x000B}, {{G::u16}, {{P::type_name, 0, "\tParent     : "}, {P::rest, 0, "\tData       : "}}}},
    // LF_COBOL1
    {{0x000C, 0x000C}, {{}, {{P::rest, 0, "\tData       : "}}}},
    // LF_BARRAY
    {{0x000D, 0x000D}, {{G::u16}, {{P::type_name, 0, "\tType       : "}}}},
    {{0x000F, 0x0010}, {}},
    // LF_DIMARRAY
    {{0x0011, 0x0011},
     {{G::u16, G::u16, G::name},
      {{P::name, 2}, {P::type_name, 0, "\tType       : "}, {P::type_name, 1, "\tDimensions : "}}}},
    // LF_PRECOMP
    {{0x0013, 0x0013},
     {{G::u16, G::u16, G::u32, G::name},
      {{P::name, 3},
       {P::type_name, 0, "\tStart idx  : "},
       {P::hex4, 1, "\t#of indexes: "},
       {P::hex8, 2, "\tSignature  : "}}}},
    // LF_ENDPRECOMP
    {{0x0014, 0x0014}, {{G::u32}, {{P::hex8, 0, "\tSignature  : "}}}},
    // LF_SKIP
    {{0x0200, 0x0200}, {{G::u16}, {{P::type_name, 0, "\tIndex      : "}, {P::rest, 0, "\tPadding    : "}}}},
    // LF_DEFARG
    {{0x0202, 0x0202}, {{G::u16, G::name}, {{P::type_name, 0, "\tIndex      : "}, {P::name, 1, "\tDefValue   : "}}}},
    // LF_LIST
    {{0x0203, 0x0203}, {{}, {{P::rest, 0, "\tData       : "}}}},
    {{0x0204, 0x0204}, {}},
    // LF_BITFIELD
    {{0x0206, 0x0206},
     {{G::u8, G::u8, G::u16},
      {{P::hex2, 0, "\tLength     : "}, {P::hex2, 1, "\tPosition   : "}, {P::type_name, 2, "\tType       : "}}}},
    // LF_ENUMERATE
    {{0x0403, 0x0403},
     {{G::u16, G::numeric, G::name}, {{P::name, 2}, {P::numeric, 1, "\tValue      : "}, {P::attributes, 0}}}},
    // LF_FRIENDFCN
    {{0x0404, 0x0404}, {{G::u16, G::name}, {{P::name, 1}, {P::type_name, 0, "\tType       : "}}}},
    // LF_INDEX
    {{0x0405, 0x0405}, {{G::u16}, {{P::type_name, 0, "\tType       : "}}}},
    // LF_MEMBER
    {{0x0406, 0x0406},
     {{G::u16, G::u16, G::numeric, G::name},
      {{P::name, 3}, {P::numeric, 2, "\tOffset     : "}, {P::type_name, 0, "\tType       : "}, {P::attributes, 1}}}},
    // LF_STMEMBER
    {{0x0407, 0x0407},
     {{G::u16, G::u16, G::name}, {{P::name, 2}, {P::type_name, 0, "\tType       : "}, {P::attributes, 1}}}},
    // LF_METHOD
    {{0x0408, 0x0408},
     {{G::u16, G::u16, G::name},
      {{P::name, 2}, {P::hex4, 0, "\tOccurrences: "}, {P::type_name, 1, "\tMethod list: "}}}},
    // LF_NESTTYPE
    {{0x0409, 0x0409}, {{G::u16, G::name}, {{P::name, 1}, {P::type_name, 0, "\tIndex      : "}}}},
    {{0x040A, 0x040B}, {{G::u16}, {{P::type_name, 0, "\tIndex      : "}}}},
    // LF_VFUNCOFF
    {{0x040D, 0x040D}, {{G::u16, G::u32}, {{P::type_name, 0, "\tType       : "}, {P::hex8, 1, "\tOffset     : "}}}},
};

// The first matching row wins, so ranges should not overlap; the order of the rows is otherwise
// free. A null result is normal and sends print_leaf on to its switch.
const cv_layout_t *find_leaf_layout(uint16_t leaf)
{
  for ( const leaf_layout_t &l : leaf_layouts )
    if ( leaf >= l.leaves.first && leaf <= l.leaves.last )
      return &l.layout;
  return nullptr;
}

// The fixed part is the attribute and type words. What follows depends on the attributes: first
// data for the pointer type, then data for a pointer to member, and they must be read in that
// order. Attribute 0x044A splits into type 10 (Near 32-bit), mode 2 (Pointer to data member) and
// the flag 0x400 (Constant).
void print_pointer(cv_cursor &c)
{
  uint16_t attr = c.read_u16();
  uint16_t type = c.read_u16();
  unsigned ptype = attr & 0x1F, mode = (attr >> 5) & 7;
  print_stdout("\tAttributes : %04X\n", attr);
  print_flag_names(pointer_flag_names, attr);
  print_stdout("\tPtr type   : (%d) %s\n", ptype, ptype < 12 ? pointer_types[ptype] : "Unknown");
  print_stdout("\tPtr mode   : (%d) %s\n", mode, mode < 4 ? pointer_modes[mode] : "Unknown");
  print_index_line("\tIndex      : ", type);
  if ( ptype == 3 )
  {
    print_stdout("\t\tSegment: %04X\n", c.read_u16());
  }
  else if ( ptype == 6 )
  {
    // The length counts the kind word but not itself. With the kind already read, length - 2 bytes
    // of symbol data remain: a length of 0x10 leaves 14.
    uint16_t reclen = c.read_u16();
    uint16_t kind = c.read_u16();
    cv_cursor sym = c.take_part(uint16_t(reclen - 2));
    // The symbol gets a cursor of its own, so its printer works on that part and not on the rest
    // of the pointer record.
    dump_cv_symbol(kind, sym);
    print_stdout("-----------\n");
  }
  else if ( ptype == 8 )
  {
    uint16_t base = c.read_u16();
    char name[cv_name_size];
    c.read_name(name, sizeof(name));
    print_index_line("\t\tBase type: ", base);
    print_stdout("\t\tType name: %s\n", printable(name).c_str());
  }
  // Only these two modes carry a class and format behind the pointer. Reading them for another
  // mode would eat into the next leaf.
  if ( mode == 2 || mode == 3 )
    print_cv_member_pointer(c);
}

// Prints one leaf's body; answers false when the leaf ends the record.
bool print_leaf(uint16_t leaf, cv_cursor &c)
{
  // A leaf with a row in leaf_layouts never reaches the switch, so a case added below for such a
  // leaf has no effect. The layout printer's answer is passed on with the same meaning.
  if ( const cv_layout_t *layout = find_leaf_layout(leaf) )
    return print_cv_layout(*layout, c, false);
  switch ( leaf )
  {
    case 0x0002:
      print_pointer(c);
      return true;
    case 0x000A: { // LF_VTSHAPE
      uint16_t count = c.read_u16();
      print_stdout("\tDescriptors: %04X\n", count);
      // Declared outside the loop because one byte serves two descriptors and must survive into
      // the next round.
      uint8_t byte = 0;
      for ( unsigned i = 0; i < count; i++ )
      {
        if ( i % 2 == 0 )
          byte = c.read_u8();
        // The low half comes first: byte 0x65 gives descriptor 5 (Near32) and then 6 (Far32). With
        // an odd count the high half of the last byte is left unused, so 3 descriptors take 2
        // bytes.
        unsigned d = i % 2 == 0 ? byte & 0xF : byte >> 4;
        print_stdout("\t  desc %4d: (%d) %s\n", i, d, d < 7 ? vtshape_names[d] : "Unknown");
      }
      return true;
    }
    case 0x000E: { // LF_LABEL
      uint16_t mode = c.read_u16();
      print_stdout("\tMode       : %d (%s)\n", mode, mode == 0 ? "Near" : mode == 4 ? "Far" : "Unknown");
      return true;
    }
    case 0x0012: { // LF_VFTPATH
      uint16_t count = c.read_u16();
      // Asks for the bytes of the whole list at once, before the count or an entry is printed.
      c.need(size_t(count) * 2);
      print_stdout("\t# of bases : %04X\n", count);
      for ( unsigned i = 0; i < count; i++ )
      {
        print_stdout("\t  Bases: %s", type_text(c.read_u16()));
        print_stdout("\n");
      }
      return true;
    }
    case 0x0015: { // LF_OEM
      uint16_t oem = c.read_u16();
      uint16_t rec = c.read_u16();
      uint16_t count = c.read_u16();
      print_stdout("\tOEM id     : %04X\n", oem);
      print_stdout("\trecOEM     : %04X\n", rec);
      print_stdout("\t#of indexes: %04X\n", count);
      for ( unsigned i = 0; i < count; i++ )
      {
        uint16_t idx = c.read_u16();
        print_stdout("\t  Index %3d: %s\n", i, type_text(idx));
      }
      dump_rest(c, "\tData       : ");
      // The dump took the remaining bytes, so there is no further leaf to look for in this record.
      return false;
    }
    case 0x0201:   // LF_ARGLIST
    case 0x0205: { // LF_DERIVED
      uint16_t count = c.read_u16();
      print_stdout("\tCount      : %04X\n", count);
      for ( unsigned i = 0; i < count; i++ )
      {
        uint16_t t = c.read_u16();
        // Both leaves have the same shape, a count and that many 16-bit indices; just the label
        // differs.
        print_stdout(leaf == 0x0201 ? "\t  Arg %d: %s\n" : "\t  Type %d: %s\n", i, type_text(t));
      }
      return true;
    }
    case 0x0207: // LF_METHODLIST
      // The list has no count and runs to the end of the record, so no other leaf can follow it.
      while ( !c.at_end() )
      {
        uint16_t attr = c.read_u16();
        uint16_t type = c.read_u16();
        print_cv_attributes(attr);
        print_index_line("\tType       : ", type);
        // Tests property bits 2 and 0 in place: the offset is there for properties 4 and 6, the
        // introducing virtual methods. Attribute 0x13 has property 4 and 0x13 & 0x14 = 0x10, so
        // four more bytes are read; 0x17 has property 5, gives 0x14, and has none.
        if ( (attr & 0x14) == 0x10 )
          print_stdout("\tVtab offset: %08X\n", c.read_u32());
      }
      return true;
    case 0x0208:
    case 0x0209:
    case 0x020A:
    case 0x020B:
    case 0x020C:
    case 0x0400:
    case 0x0401:
    case 0x0402:
      print_stdout("NOT IMPLEMENTED!!!\n");
      return false;
    case 0x040C: { // LF_ONEMETHOD
      uint16_t attr = c.read_u16();
      uint16_t type = c.read_u16();
      unsigned prop = (attr >> 2) & 7;
      bool has_vtab = prop == 1 || prop == 4 || prop == 5 || prop == 6;
      // The offset stands before the name in the record, so it has to be read, or found absent,
      // before the name, although the name is printed first.
      uint32_t vtab = has_vtab ? c.read_u32() : 0;
      char name[cv_name_size];
      c.read_name(name, sizeof(name));
      print_cv_name(name);
      if ( has_vtab )
        print_stdout("\tVtable off : %08X\n", vtab);
      print_index_line("\tType       : ", type);
      print_cv_attributes(attr);
      return true;
    }
    default:
      break;
  }
  // A range test in place of seventeen case labels; it matches the last block of cv_leaf_names.
  if ( leaf >= 0x8000 && leaf <= 0x8010 )
  {
    // The value stands as a leaf of its own: read it again from its leaf word.
    c.step_back(2);
    cv_numeric_t v;
    c.read_numeric_leaf(&v);
    dump_cv_numeric_leaf(v);
    return true;
  }
  // The size of an unknown leaf cannot be told, so the rest of the record is shown as bytes and
  // the record ends here.
  dump_rest(c, "!!!UNKNOWN!!!\n");
  return false;
}

} // namespace

const char *cv_leaf_name(uint16_t leaf) { return find_value_name(cv_leaf_names, cv_leaf_names_count, leaf, "Unknown"); }

// Returns "Unknown" for a value without a row, such as 6 or 14.
const char *cv_call_conv_name(uint8_t cc) { return find_value_name(call_conv_names, cc, "Unknown"); }

// Indices from 0x1000 on refer to records and become just "@1003". Lower ones are built-in types
// packed in bits: mode in bits 8 to 10, kind in 4 to 7, size in 0 to 2. 0x0474 has mode 4, kind 7
// and size 4 and gives "@0474 (T_32PINT4 - 32-bit ptr to Real int 4-byte sint)". The result lives
// in primitive_buf until the next call.
const char *cv_primitive_type_name(uint32_t index)
{
  if ( index >= 0x1000 )
  {
    format_bounded(primitive_buf, sizeof(primitive_buf), "@%04X", index);
    return primitive_buf;
  }
  unsigned mode = (index >> 8) & 7;
  unsigned k = (index >> 4) & 0xF;
  // Bit 3 is in neither the kind nor the size, but it stays in the base looked up below. So 0x0078
  // gets the size text of 0x0070, while its symbolic name stays "Unknown".
  unsigned s = index & 7;
  const char *size;
  // Must come first: kinds 8 to 15 would otherwise fall through to the integer sizes.
  if ( index & 0x80 )
    size = "Unknown";
  else if ( k == 0 )
    size = special_sizes[s];
  else if ( k == 4 || k == 5 )
    size = real_sizes[s];
  else if ( k == 6 )
    size = special2_sizes[s];
  else if ( k == 7 )
    size = realint_sizes[s];
  else
    size = int_sizes[s];

  char symbolic[64] = "Unknown";
  uint32_t base = index & 0xFF;
  const char *base_name = find_value_name(primitive_base_names, base, nullptr);
  // The mode test also keeps the index inside mode_prefixes, which has six entries. Bit 0x800 lies
  // outside the three fields, so an index with it set gets no symbolic name.
  bool named = base_name != nullptr && (index & 0x800) == 0 && mode <= 5;
  // Among pointers, only those to VOID and to bases from 0x10 up, except BIT and PASCHAR, have a
  // symbolic name: 0x0403 becomes T_32PVOID, while 0x0402 stays "Unknown".
  if ( named && mode != 0 && !(base == 0x03 || (base >= 0x10 && base != 0x60 && base != 0x61)) )
    named = false;
  if ( named )
    format_bounded(symbolic, sizeof(symbolic), "T_%s%s", mode_prefixes[mode], base_name);
  format_bounded(primitive_buf, sizeof(primitive_buf), "@%04X (%s - %s %s %s)", index, symbolic, mode_texts[mode],
                 kind_texts[k], size);
  return primitive_buf;
}

// The temporary made by printable lives until the end of the whole print statement, so its c_str()
// is valid there; keeping that pointer for a later statement would not work.
void print_cv_name(const char *name) { print_stdout("\tName       : %s\n", printable(name).c_str()); }

// Bits 0 and 1 are the access, 2 to 4 the method property, 5 to 7 single flags. 0x0013 prints
// "Public" and "Introducing virtual method". Higher bits show up in the hex value alone.
void print_cv_attributes(uint16_t a)
{
  print_stdout("\tAtributes  : %04X\n", a);
  print_stdout("\t  Access   : %s", access_texts[a & 3]);
  print_stdout("\t  Property : %s", property_texts[(a >> 2) & 7]);
  if ( a & 0x20 )
    print_stdout("\t  Not-instantiated method\n");
  if ( a & 0x40 )
    print_stdout("\t  Cannot be inherited\n");
  if ( a & 0x80 )
    print_stdout("\t  Cannot be constructed\n");
}

// The place of a text in the list is its bit number, so the list must keep its order and the loop
// bound must match its length of 9. 0x0082 prints the lines for bit 1 (constructors) and bit 7
// (forward reference).
void print_cv_property(uint16_t p)
{
  static const char *const words[] = {
      "\t\tStructure is packed\n",
      "\t\tClass has constructors and/or destructors\n",
      "\t\tClass has overloaded operators\n",
      "\t\tClass is a nested class\n",
      "\t\tClass contains nested classes\n",
      "\t\tClass has overloaded assignment\n",
      "\t\tClass has casting methods\n",
      "\t\tClass/structure is a forward (incomplete) reference\n",
      "\t\tThis is a scoped definition\n",
  };
  print_stdout("\tProperty   : %04X\n", p);
  for ( unsigned i = 0; i < 9; i++ )
    if ( p & (1u << i) )
      print_stdout("%s", words[i]);
}

void print_cv_member_pointer(cv_cursor &c)
{
  uint16_t cls = c.read_u16();
  uint16_t format = c.read_u16();
  print_stdout("\tClass : %04X\n", cls);
  print_stdout("\tFormat: (%d)", format);
  if ( format >= sizeof(member_pointer_formats) / sizeof(member_pointer_formats[0]) )
    return;
  const member_pointer_format_t &f = member_pointer_formats[format];
  print_stdout("%s", f.text);
  // Five slots match the largest nfields, and the zeros fill those a format does not use.
  uint32_t v[5] = {};
  // The fields are read before the null test so that the cursor has passed them even when nothing
  // is printed for a null pointer.
  for ( unsigned i = 0; i < f.nfields; i++ )
    v[i] = f.width == 2 ? c.read_u16() : c.read_u32();
  bool null = v[f.null_field] == f.null_value && (!f.null_needs_segment_zero || v[1] == 0);
  if ( null )
    return;
  // The digit count comes from the field width: two bytes print as four hex digits, four bytes as
  // eight.
  for ( unsigned i = 0; i < f.nfields; i++ )
    print_stdout("%s%0*X\n", f.lines[i], f.width * 2, v[i]);
}

void dump_cv_type(uint16_t index, cv_cursor &c)
{
  // The length word does not count itself, so the record takes length + 2 bytes in all.
  uint16_t length = c.read_u16();
  c.need(length);
  print_stdout("%04X: ", index);
  // The record keeps the type's begin: a numeric leaf is read again from its leaf word.
  cv_cursor rec = c.part_ending(length);
  // Moves the caller past the record before a leaf is read. Wherever the leaf loop stops, on an
  // unknown leaf for instance, the caller stands at the next record.
  c.skip(length);
  // A record may hold many leaves, as a field list does. A record of length 0 prints just its
  // index.
  while ( !rec.at_end() )
  {
    // Pad bytes between leaves: 0xF0 + n skips n bytes from the pad itself (0xF0 one).
    const uint8_t *pad;
    while ( (pad = rec.bytes.peek(1)) != nullptr && *pad >= 0xF0 )
    {
      // A pad of 0xF3 stands for three bytes with itself included, so the skip lands right behind
      // the run. For 0xF0 the low half is 0, and without the special case the loop would stay on
      // that byte forever.
      unsigned n = *pad & 0xF;
      rec.skip(n == 0 ? 1 : n);
    }
    // Padding that fills the record up to its end leaves no further leaf.
    if ( rec.at_end() )
      break;
    uint16_t leaf = rec.read_u16();
    print_stdout("%s (%04X)\n", cv_leaf_name(leaf), leaf);
    if ( !print_leaf(leaf, rec) )
      break;
  }
}
