// CodeView symbol records: the symbols stream walk, hashed streams and one record by kind.
#include "cv_cursor.hpp"
#include "support/printable.hpp"
#include <iterator>
#include "cv_fields.hpp"
#include "cv_tables.hpp"
#include "support/support.hpp"

// Prints CodeView symbol records as text. dump_cv_symbols cuts a stream into records by their
// length, and dump_cv_symbol turns the kind into a body and a width. Most bodies are pure field
// lists printed from body_layouts; the others, whose content depends on their own values, have a
// function or a case. cv_machine is state shared across records: a compile record sets it and
// later records name their registers by it, so the order of the stream matters. It starts as 0xFF,
// which has no register table. Records can nest through S_ENTRYTHIS, and symbol_depth bounds that.
uint8_t cv_machine = 0xFF;

namespace {

// S_ENTRYTHIS nests whole records; deeper nesting than this is not real debug information.
constexpr int max_symbol_nesting = 32;
// The nesting level of dump_cv_symbol, kept by depth_guard_t; code that recurses into records must
// go through that function to be counted.
int symbol_depth = 0;

// Must stay sorted by value, which the assertion below enforces at build time. Gaps are fine: 7
// has no entry and prints as "Unknown".
constexpr value_name_t machine_names[] = {
    {0, "Intel 8080"},
    {1, "Intel 8086"},
    {2, "Intel 80286"},
    {3, "Intel 80386"},
    {4, "Intel 80486"},
    {5, "Intel Pentium"},
    {6, "Intel Pentium Pro"},
    {16, "MIPS R4000"},
    {17, "Reserved for future MIPS processor"},
    {18, "Reserved for future MIPS processor"},
    {32, "MC68000"},
    {33, "MC68010"},
    {34, "MC68020"},
    {35, "MC68030"},
    {36, "MC68040"},
    {48, "DEC Alpha"},
    {64, "PPC 601"},
    {65, "PPC 603"},
    {66, "PPC 604"},
    {67, "PPC 620"},
};
static_assert(table_sorted_by_value(machine_names));

// Indexed by the language byte itself. print_compile tests against a literal 8, so a new entry
// needs that bound raised too.
const char *const language_names[] = {"C", "C++", "Fortran", "Masm", "Pascal", "Basic", "Cobol", "Linker"};
// The index is a two-bit field, so the four entries cover every value and no bound check is
// needed.
const char *const float_packages[] = {"Hardware", "Emulator", "Altmath", "Unknown"};
// Indexed by a three-bit field; print_cv_model tests for 3 to 7 before it looks here.
const char *const model_names[] = {"Near", "Far", "Huge"};

// The shapes a record can have. A shape is handled either by an entry in body_layouts or by a case
// in dump_cv_symbol; one with neither would print its heading line and nothing else.
enum body_t : uint8_t {
  body_reserved,
  body_none,
  body_compile,
  body_register,
  body_constant,
  body_udt,
  body_search,
  body_objname,
  body_manyreg,
  body_return,
  body_entrythis,
  body_bprel,
  body_data,
  body_proc,
  body_thunk,
  body_block,
  body_with,
  body_label,
  body_cexmodel,
  body_vftpath,
  body_regrel,
  body_thread,
  body_mips,
  body_ref,
  body_vfttable,
};

// Several kinds share one body and differ only in field widths, so the width sits beside the body.
struct kind_body_t {
  uint16_t kind;
  body_t body;
  // True when the G::offset fields of the record are 32 bits, false when they are 16.
  bool wide;
};

// Kinds 0x0104 and 0x0204 both map to body_proc, the first with 16-bit offsets and the second with
// 32-bit ones. A kind not listed, such as 0x0008, becomes body_reserved and is dumped as hex. New
// rows go in by kind, as the assertion below demands.
constexpr kind_body_t kind_bodies[] = {
    {0x0001, body_compile, false},   {0x0002, body_register, false}, {0x0003, body_constant, false},
    {0x0004, body_udt, false},       {0x0005, body_search, false},   {0x0006, body_none, false},
    {0x0007, body_none, false},      {0x0009, body_objname, false},  {0x000A, body_none, false},
    {0x000B, body_udt, false},       {0x000C, body_manyreg, false},  {0x000D, body_return, false},
    {0x000E, body_entrythis, false}, {0x0100, body_bprel, false},    {0x0101, body_data, false},
    {0x0102, body_data, false},      {0x0103, body_data, false},     {0x0104, body_proc, false},
    {0x0105, body_proc, false},      {0x0106, body_thunk, false},    {0x0107, body_block, false},
    {0x0108, body_with, false},      {0x0109, body_label, false},    {0x010A, body_cexmodel, false},
    {0x010B, body_vftpath, false},   {0x010C, body_regrel, false},   {0x0200, body_bprel, true},
    {0x0201, body_data, true},       {0x0202, body_data, true},      {0x0203, body_data, true},
    {0x0204, body_proc, true},       {0x0205, body_proc, true},      {0x0206, body_thunk, true},
    {0x0207, body_block, true},      {0x0208, body_with, true},      {0x0209, body_label, true},
    {0x020A, body_cexmodel, true},   {0x020B, body_vftpath, true},   {0x020C, body_regrel, true},
    {0x020D, body_thread, true},     {0x020E, body_thread, true},    {0x0300, body_mips, true},
    {0x0301, body_mips, true},       {0x0400, body_ref, true},       {0x0401, body_ref, true},
    {0x0402, body_none, false},      {0x1001, body_register, true},  {0x1002, body_constant, true},
    {0x1003, body_udt, true},        {0x1004, body_udt, true},       {0x1005, body_manyreg, true},
    {0x1006, body_bprel, true},      {0x1007, body_data, true},      {0x1008, body_data, true},
    {0x1009, body_data, true},       {0x100A, body_proc, true},      {0x100B, body_proc, true},
    {0x100C, body_vfttable, true},   {0x100D, body_regrel, true},    {0x100E, body_thread, true},
    {0x100F, body_thread, true},     {0x1010, body_mips, true},      {0x1011, body_mips, true},
};
static_assert(table_sorted_by_key(kind_bodies, std::size(kind_bodies), &kind_body_t::kind));

// On a miss *wide is left as it was, so the caller must set it first.
body_t find_body(uint16_t kind, bool *wide)
{
  const kind_body_t *p = find_sorted_entry(kind_bodies, std::size(kind_bodies), kind, &kind_body_t::kind);
  if ( p == nullptr )
    return body_reserved;
  *wide = p->wide;
  return p->body;
}

using G = cv_get_t;
using P = cv_put_t;

// Each name is a complete output line with its tabs and line break, because it is printed as it
// stands after the number. Flags of 0x5 give the frame pointer line and the far return line.
constexpr value_name_t proc_flag_names[] = {
    {0x1, "\t\tFunction has frame pointer omitted.\n"},
    {0x2, "\t\tFunction is interrupt routine.\n"},
    {0x4, "\t\tFunction performs far return.\n"},
    {0x8, "\t\tFunction never returns.\n"},
};
// Used by the layouts of both procedures and labels, so a change here shows in both.
constexpr cv_flags_t proc_flags = {proc_flag_names, std::size(proc_flag_names)};
constexpr value_name_t return_flag_names[] = {
    {0x1, "\t\tPush varargs right to left\n"},
    {0x2, "\t\tCallee stack cleanup\n"},
};

// Also printed by the register list case of dump_cv_symbol, outside the layouts.
const char *const type_label = "\tType       : ";
const char *const segment_label = "\tSegment    : ";
const char *const offset_label = "\tOffset     : ";

// The bodies that are fields and nothing more.
struct body_layout_t {
  body_t body;
  cv_layout_t layout;
};

// Each entry lists the fields in file order, then the lines in print order, which refer to fields
// by slot. Slots count from 0, and type_old takes none: in body_data the type is slot 0, the
// offset 1, the segment 2 and the name 3. Inserting a field therefore shifts the slot numbers of
// all lines that use later fields. Entries left out of either array are zero or default, which is
// the end mark. body_mips uses all 17 fields, so it has no end mark and cannot grow without a
// larger cv_max_fields.
const body_layout_t body_layouts[] = {
    {body_register, {{G::type, G::u16, G::name}, {{P::name, 2}, {P::reg, 1}, {P::type_at, 0, type_label}}}},
    {body_constant,
     {{G::type, G::known, G::name}, {{P::name, 2}, {P::numeric, 1, "\tValue      : "}, {P::type_at, 0, type_label}}}},
    {body_udt, {{G::type, G::name}, {{P::name, 1}, {P::type_at, 0, type_label}}}},
    {body_search, {{G::u32, G::u16}, {{P::hex8, 0, "\tSymOff     : "}, {P::hex4, 1, segment_label}}}},
    {body_objname, {{G::u32, G::name}, {{P::hex8, 0, "\tSignature  : "}, {P::name, 1, "\tFile name  : "}}}},
    {body_bprel,
     {{G::offset, G::type, G::name}, {{P::name, 2}, {P::hex_offset, 0, offset_label}, {P::type_at, 1, type_label}}}},
    {body_data,
     {{G::type_v11, G::offset, G::u16, G::type_old, G::name},
      {{P::name, 3}, {P::hex4, 2, segment_label}, {P::hex_offset, 1, offset_label}, {P::type_at, 0, type_label}}}},
    {body_proc,
     {{G::u32, G::u32, G::u32, G::offset, G::offset, G::offset, G::type_v11, G::offset, G::u16, G::type_old, G::u8,
       G::name},
      {{P::name, 10},
       {P::hex2, 9, "\tFlags      : ", &proc_flags},
       {P::hex4, 8, segment_label},
       {P::hex_offset, 7, offset_label},
       {P::hex_offset, 3, "\tLength     : "},
       {P::hex_offset, 4, "\tDebug start: "},
       {P::hex_offset, 5, "\tDebug end  : "},
       {P::type_at, 6, type_label},
       {P::hex8, 0, "\tpParent    : "},
       {P::hex8, 1, "\tpEnd       : "},
       {P::hex8, 2, "\tpNext      : "}}}},
    {body_block,
     {{G::u32, G::u32, G::offset, G::offset, G::u16, G::name},
      {{P::name, 5},
       {P::hex4, 4, segment_label},
       {P::hex_offset, 3, offset_label},
       {P::hex_offset, 2, "\tLength     : "},
       {P::hex8, 0, "\tpParent    : "},
       {P::hex8, 1, "\tpEnd       : "}}}},
    {body_with,
     {{G::u32, G::u32, G::offset, G::offset, G::u16, G::name},
      {{P::name, 5, "\tExpression : "},
       {P::hex4, 4, segment_label},
       {P::hex_offset, 3, offset_label},
       {P::hex4, 2, "\tLength     : "},
       {P::hex8, 0, "\tpParent    : "},
       {P::hex8, 1, "\tpEnd       : "}}}},
    {body_label,
     {{G::offset, G::u16, G::u8, G::name},
      {{P::name, 3},
       {P::hex2, 2, "\tFlags      : ", &proc_flags},
       {P::hex4, 1, segment_label},
       {P::hex_offset, 0, offset_label}}}},
    {body_vftpath,
     {{G::offset, G::u16, G::u16, G::u16},
      {{P::hex4, 1, segment_label},
       {P::hex_offset, 0, offset_label},
       {P::type_at, 2, "\tRoot type  : "},
       {P::type_at, 3, "\tBase type  : "}}}},
    {body_regrel,
     {{G::offset, G::type_v11, G::u16, G::type_old, G::name},
      {{P::name, 3}, {P::reg, 2}, {P::hex_offset, 0, offset_label}, {P::type_at, 1, type_label}}}},
    {body_thread,
     {{G::type_v11, G::u32, G::u16, G::type_old, G::name},
      {{P::name, 3}, {P::hex4, 2, segment_label}, {P::hex8, 1, offset_label}, {P::type_at, 0, type_label}}}},
    {body_mips,
     {{G::u32, G::u32, G::u32, G::u32, G::u32, G::u32, G::u32, G::u32, G::u32, G::u32, G::type_v11, G::u32, G::u16,
       G::type_old, G::u8, G::u8, G::name},
      {{P::name, 15},
       {P::hex4, 12, segment_label},
       {P::hex8, 11, offset_label},
       {P::hex8, 3, "\tLength     : "},
       {P::hex8, 4, "\tDebug start: "},
       {P::hex8, 5, "\tDebug end  : "},
       {P::hex8, 6, "\tInt regmask: "},
       {P::hex8, 7, "\tFP  regmask: "},
       {P::hex8, 8, "\tInt offset : "},
       {P::hex8, 9, "\tFP  offset : "},
       {P::reg_byte, 13, "\tReturn reg : "},
       {P::reg_byte, 14, "\tFrame ptr  : "},
       {P::type_at, 10, type_label},
       {P::hex8, 0, "\tpParent    : "},
       {P::hex8, 1, "\tpEnd       : "},
       {P::hex8, 2, "\tpNext      : "}}}},
    {body_ref,
     {{G::u32, G::u32, G::u16},
      {{P::hex8, 0, "\tChecksum   : "}, {P::hex8, 1, offset_label}, {P::hex4, 2, "\tModule     : "}}}},
    {body_vfttable,
     {{G::u32, G::u32, G::u32, G::u16},
      {{P::type_at, 0, "\tRoot       : "},
       {P::type_at, 1, "\tPath       : "},
       {P::hex8, 2, offset_label},
       {P::hex4, 3, segment_label}}}},
};

// A null result is normal: it tells dump_cv_symbol that the body has code of its own.
const cv_layout_t *find_body_layout(body_t body)
{
  for ( const body_layout_t &b : body_layouts )
    if ( b.body == body )
      return &b.layout;
  return nullptr;
}

// S_THUNK: the fields, then what the ordinal adds, then the rest of the fields.
const cv_layout_t thunk_layout = {
    {G::u32, G::u32, G::u32, G::offset, G::u16, G::u16, G::u8, G::name},
    {{P::name, 7}},
};
// The slots are those of thunk_layout, so the two must change together. These lines are separate
// because the text for the ordinal comes between the name and them.
const cv_line_t thunk_tail[] = {
    {P::hex4, 4, segment_label},     {P::hex_offset, 3, offset_label}, {P::hex4, 5, "\tLength     : "},
    {P::hex8, 0, "\tpParent    : "}, {P::hex8, 1, "\tpEnd       : "},  {P::hex8, 2, "\tpNext      : "},
};
// S_CEXMODEL: segment and offset, then what the model adds.
const cv_layout_t cexmodel_layout = {
    {G::offset, G::u16, G::u16},
    {{P::hex4, 1, segment_label}, {P::hex_offset, 0, offset_label}},
};

// Each register is one byte. A count of 0 prints nothing, and the caller ends the line.
void print_cv_register_list(const uint8_t *regs, size_t count, uint8_t machine)
{
  for ( size_t i = 0; i < count; i++ )
    print_stdout("%s%s", i == 0 ? "" : ",", cv_register_name(regs[i], machine));
}

// Label is the middle of the line, without tabs or colon; values from 3 up have no name.
void print_cv_model(const char *label, unsigned n)
{
  print_stdout("\t  %s      : (%d) %s\n", label, n, n < 3 ? model_names[n] : "Unknown");
}

// Takes the flags word apart by bit fields. With 0x0828, bits 3-4 give 1 (Emulator), bits 5-7 give
// 1 (Far code), bits 8-10 give 0 (Near data), and 0x800 marks a 32-bit program.
void print_compile(cv_cursor &c)
{
  char name[cv_name_size];
  uint8_t machine = c.read_u8();
  // Stored for the records that follow, whose register numbers mean nothing without the machine.
  // It stays in force until the next compile record.
  cv_machine = machine;
  uint8_t language = c.read_u8();
  uint16_t flags = c.read_u16();
  c.read_name(name, sizeof(name));
  print_stdout("\tMachine    : (%02X) %s\n", machine, find_value_name(machine_names, machine, "Unknown"));
  print_stdout("\tLanguage   : (%02X) %s\n", language, language < 8 ? language_names[language] : "Unknown");
  print_stdout("\tFlags      : (%04X)\n", flags);
  if ( flags & 0x1 )
    print_stdout("\t  Pcode is present\n");
  if ( flags & 0x6 )
    print_stdout("\t  Floating point presicion conforms ANSI C rules\n");
  unsigned fp = (flags >> 3) & 3;
  print_stdout("\t  Floating package: (%d) %s\n", fp, float_packages[fp]);
  print_cv_model("Code model", (flags >> 5) & 7);
  print_cv_model("Data model", (flags >> 8) & 7);
  if ( flags & 0x800 )
    print_stdout("\t  32-bit program\n");
  print_stdout("\tVersion    : %s\n", printable(name).c_str());
}

// Flags and a style byte; style 1 alone is followed by more data, a count and that many register
// bytes.
void print_return(cv_cursor &c)
{
  uint16_t flags = c.read_u16();
  uint8_t style = c.read_u8();
  print_stdout("\tFlags      : %04X\n", flags);
  print_flag_names(return_flag_names, flags);
  print_stdout("\tStyle      : (%02X) ", style);
  // Indexed by style. The null entry holds the place of style 1, which the branch below handles
  // before the table is used.
  static const char *const styles[] = {
      "Void return\n",
      nullptr,
      "Indirect caller-allocated near\n",
      "Indirect caller-allocated far\n",
      "Indirect returnee-allocated near\n",
      "Indirect returnee-allocated far\n",
  };
  if ( style == 1 )
  {
    print_stdout("Return value is in: ");
    uint8_t n = c.read_u8();
    const uint8_t *regs = c.take_block(n);
    print_cv_register_list(regs, n, cv_machine);
    print_stdout("\n");
  }
  else
  {
    print_stdout("%s", style < 6 ? styles[style] : "Unknown\n");
  }
}

// The fixed fields come from the layout, and the model in slot 2 then decides what follows. Models
// 33 and 64 each carry two more words; the others end here.
void print_cexmodel(cv_cursor &c, bool wide)
{
  cv_fields_t f;
  // The result can be ignored: reading stops early only on an unknown numeric leaf, and this
  // layout has no such field.
  read_cv_fields(cexmodel_layout.gets, c, wide, f);
  print_cv_lines(cexmodel_layout.lines, std::size(cexmodel_layout.lines), f, c, wide);
  uint16_t model = uint16_t(f.v[2]);
  print_stdout("\tModel      : %04X ", model);
  if ( model == 0 )
    print_stdout("Not executable code (e.g., a table)\n");
  else if ( model == 1 )
    print_stdout("Compiler generated jump table\n");
  else if ( model == 2 )
    print_stdout("Padding for data\n");
  else if ( model <= 31 )
    print_stdout("Reserved for specific noncode types.\n");
  else if ( model == 32 )
    print_stdout("Native model (no processor specified)\n");
  else if ( model == 33 )
  {
    uint16_t subtype = c.read_u16();
    uint16_t flags = c.read_u16();
    static const char *const subtypes[] = {
        "Do not stop execution until next model record\n",
        "pfm\n",
        "False call - continue tracing\n",
        "External call\n",
    };
    print_stdout("Microfocus COBOL\n");
    print_stdout("\t\tSubtype: (%04X) %s", subtype, subtype < 4 ? subtypes[subtype] : "Unknown\n");
    print_stdout("\t\tFlags  : %04X\n", flags);
  }
  else if ( model == 34 )
    print_stdout("Code padding for alignment\n");
  else if ( model == 35 )
    print_stdout("Code\n");
  else if ( model == 64 )
  {
    uint16_t header = c.read_u16();
    uint16_t spi = c.read_u16();
    print_stdout("Pcode\n");
    print_stdout("\t\tOffset of pcode proc function header: %04X\n", header);
    print_stdout("\t\tOffset of pcode segment's SPI       : %04X\n", spi);
  }
  else
    print_stdout("Unknown\n");
}

// The ordinal's extra data lies after the name, at the end of the record, yet is printed before
// the segment and the links. So all fixed fields are read into f first, and thunk_tail prints the
// remaining ones from it at the end.
void print_thunk(cv_cursor &c, bool wide)
{
  cv_fields_t f;
  read_cv_fields(thunk_layout.gets, c, wide, f);
  print_cv_lines(thunk_layout.lines, std::size(thunk_layout.lines), f, c, wide);
  // Slot 6 is the single byte before the name.
  uint8_t ordinal = uint8_t(f.v[6]);
  switch ( ordinal )
  {
    case 0:
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "NOTYPE");
      break;
    case 1: {
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "ADJUSTOR");
      // The delta precedes the target's name in the record, so it must be read first.
      uint16_t delta = c.read_u16();
      char target[cv_name_size];
      c.read_name(target, sizeof(target));
      print_stdout("\t\t'this' delta   : %04X\n", delta);
      print_stdout("\t\tTarget function: %s\n", printable(target).c_str());
      break;
    }
    case 2:
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "VCALL");
      print_stdout("\t\tVtable displacement: %04X\n", c.read_u16());
      break;
    case 3: {
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "PCODE");
      uint16_t eseg = c.read_u16();
      uint16_t eoff = c.read_u16();
      print_stdout("\t\tEntry segment: %04X\n", eseg);
      print_stdout("\t\tEntry offset : %04X\n", eoff);
      break;
    }
    default:
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "Unknown");
      break;
  }
  // Reads slots 0 to 5 kept in f, so it does not matter how far the switch moved c.
  print_cv_lines(thunk_tail, std::size(thunk_tail), f, c, wide);
}

// A nested record inside S_ENTRYTHIS: length, kind and a body that must lie in the outer one.
void print_nested(cv_cursor &c)
{
  uint16_t reclen = c.read_u16();
  uint16_t kind = c.read_u16();
  // The length counts the kind word but not itself: a reclen of 16 leaves 14 bytes of body.
  cv_cursor inner = c.take_part(uint16_t(reclen - 2));
  // Goes back through the full dispatcher, so the inner record may be of any kind, another
  // S_ENTRYTHIS included.
  dump_cv_symbol(kind, inner);
}

// One more level of nesting; past the limit the blob is malformed.
struct depth_guard_t : nesting_scope_t<int> {
  // enter() runs before the base is built, so a throw at the limit happens before this scope has
  // begun.
  depth_guard_t() : nesting_scope_t(enter()) {}
  static int &enter()
  {
    // A call that finds the depth already at 32 throws, which stops a chain of nested records
    // before it can exhaust the stack.
    if ( symbol_depth >= max_symbol_nesting )
      throw bad_cv_t();
    return symbol_depth;
  }
};

} // namespace

const char *cv_symbol_kind_name(uint16_t kind)
{
  return find_value_name(cv_symbol_kind_names, cv_symbol_kind_names_count, kind, "Unknown");
}

// Register numbers overlap between processors, so the machine picks the table first. A machine
// outside the ranges, such as the initial 0xFF of cv_machine, gives "Unknown" whatever the
// register.
const char *cv_register_name(uint32_t reg, uint8_t machine)
{
  const value_name_t *table;
  size_t n;
  if ( machine >= 1 && machine <= 5 )
  {
    table = cv_x86_registers;
    n = cv_x86_registers_count;
  }
  else if ( machine >= 16 && machine <= 18 )
  {
    table = cv_mips_registers;
    n = cv_mips_registers_count;
  }
  else if ( machine >= 32 && machine <= 36 )
  {
    table = cv_m68k_registers;
    n = cv_m68k_registers_count;
  }
  else if ( machine == 48 )
  {
    table = cv_alpha_registers;
    n = cv_alpha_registers_count;
  }
  else if ( machine >= 64 && machine <= 67 )
  {
    table = cv_ppc_registers;
    n = cv_ppc_registers_count;
  }
  else
  {
    return "Unknown";
  }
  return find_value_name(table, n, reg, "Unknown");
}

// Prints the heading, then the body. The cursor must cover just this record, since some bodies
// read up to its end.
void dump_cv_symbol(uint16_t kind, cv_cursor &c)
{
  // Taken before any output, so a record nested too deeply prints not even its heading.
  depth_guard_t guard;
  print_stdout(" %04X: %s\n", kind, cv_symbol_kind_name(kind));
  // Needs its value here because find_body does not write it for an unknown kind.
  bool wide = false;
  body_t body = find_body(kind, &wide);
  // Layouts are tried first; the switch below sees only the bodies without one.
  if ( const cv_layout_t *layout = find_body_layout(body) )
  {
    print_cv_layout(*layout, c, wide);
    return;
  }
  switch ( body )
  {
    case body_none:
      break;
    case body_compile:
      print_compile(c);
      break;
    // The register count is part of the record, which a fixed layout cannot express. All fields
    // are read before printing, as the name comes last in the file and first in the output.
    case body_manyreg: {
      uint32_t type = c.read_type();
      uint8_t n = c.read_u8();
      const uint8_t *regs = c.take_block(n);
      char name[cv_name_size];
      c.read_name(name, sizeof(name));
      print_cv_name(name);
      print_stdout("\tRegs       : ");
      print_cv_register_list(regs, n, cv_machine);
      print_stdout("\n");
      print_stdout("%s@%04X\n", type_label, type);
      break;
    }
    case body_return:
      print_return(c);
      break;
    case body_entrythis:
      print_nested(c);
      break;
    case body_thunk:
      print_thunk(c, wide);
      break;
    case body_cexmodel:
      print_cexmodel(c, wide);
      break;
    // An unknown kind still has a known length, so its bytes can be shown and the walk goes on
    // with the next record.
    case body_reserved: {
      size_t n;
      const uint8_t *rest = c.take_rest(&n);
      show_hex(rest, n, "Reserved:");
      break;
    }
    default:
      break;
  }
}

// Walks records until the cursor is at its end. Only streams that open with a signature pass
// with_signature; for a signature other than 1 or 2 the records are not touched, as their format
// is unknown.
void dump_cv_symbols(cv_cursor &c, bool with_signature)
{
  if ( with_signature )
  {
    uint32_t sig = c.read_u32();
    if ( sig != 1 && sig != 2 )
    {
      print_stdout("(unknown symbols signature %08X)\n", sig);
      return;
    }
    print_stdout("(symbols signature: %08X)", sig);
  }
  print_stdout("\n");
  while ( !c.at_end() )
  {
    uint16_t reclen = c.read_u16();
    uint16_t kind = c.read_u16();
    // Each record gets a cursor of its own, cut by its length without the kind word. A printer
    // that leaves bytes unread thus does not shift the start of the next record.
    cv_cursor rec = c.take_part(uint16_t(reclen - 2));
    dump_cv_symbol(kind, rec);
  }
}

// A 16-byte header gives the sizes of the symbol table and of the two hash tables. Only the
// symbols are walked; the hash tables after them are reported by size.
void dump_cv_hashed_symbols(cv_cursor &c)
{
  uint16_t symhash = c.read_u16();
  uint16_t addrhash = c.read_u16();
  uint32_t cb_symbol = c.read_u32();
  uint32_t cb_symhash = c.read_u32();
  uint32_t cb_addrhash = c.read_u32();
  print_stdout("\n\tSymbol  hash function : %04X\n\tAddress hash function : %04X\n\tSize of symbol table  : %08X\n"
               "\tSize of symhash table : %08X\n\tSize of addrhash table: %08X\n",
               symhash, addrhash, cb_symbol, cb_symhash, cb_addrhash);
  size_t n = cb_symbol;
  // A size beyond the data is cut to what is there, with a notice: 0x500 claimed with 0x300 left
  // walks 0x300 bytes.
  if ( n > c.left() )
  {
    print_stdout("** Truncated too long stream %u->%u\n", cb_symbol, unsigned(c.left()));
    n = c.left();
  }
  cv_cursor syms = c.take_part(n);
  // The header takes the place of a signature here, so the records start at once.
  dump_cv_symbols(syms, false);
}
