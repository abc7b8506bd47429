// CodeView symbol records: the symbols stream walk, hashed streams and one record by kind.
#include "cv_cursor.hpp"
#include "cv_tables.hpp"
#include "support/support.hpp"

uint8_t cv_machine = 0xFF;

namespace {

// S_ENTRYTHIS nests whole records; deeper nesting than this is not real debug information.
constexpr int max_symbol_nesting = 32;
int symbol_depth = 0;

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

const char *const language_names[] = {"C", "C++", "Fortran", "Masm", "Pascal", "Basic", "Cobol", "Linker"};
const char *const float_packages[] = {"Hardware", "Emulator", "Altmath", "Unknown"};
const char *const model_names[] = {"Near", "Far", "Huge"};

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

struct kind_body_t {
  uint16_t kind;
  body_t body;
  bool wide;
};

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

body_t find_body(uint16_t kind, bool *wide)
{
  const kind_body_t *p = find_sorted_entry(kind_bodies, std::size(kind_bodies), kind, &kind_body_t::kind);
  if ( p == nullptr )
    return body_reserved;
  *wide = p->wide;
  return p->body;
}

int hex_width(bool wide) { return wide ? 8 : 4; }

void print_cv_register(uint32_t r, uint8_t machine)
{
  if ( r < 256 )
    print_stdout("\tRegister   : %04X (%s)\n", r, cv_register_name(r, machine));
  else
    print_stdout("\tRegister   : %04X (%s:%s)\n", r, cv_register_name(r >> 8, machine),
                 cv_register_name(r & 0xFF, machine));
}

void print_cv_register_list(const uint8_t *regs, size_t count, uint8_t machine)
{
  for ( size_t i = 0; i < count; i++ )
    print_stdout("%s%s", i == 0 ? "" : ",", cv_register_name(regs[i], machine));
}

void print_cv_proc_flags(uint8_t f)
{
  print_stdout("\tFlags      : %02X\n", f);
  if ( f & 0x1 )
    print_stdout("\t\tFunction has frame pointer omitted.\n");
  if ( f & 0x2 )
    print_stdout("\t\tFunction is interrupt routine.\n");
  if ( f & 0x4 )
    print_stdout("\t\tFunction performs far return.\n");
  if ( f & 0x8 )
    print_stdout("\t\tFunction never returns.\n");
}

void print_cv_model(const char *label, unsigned n)
{
  print_stdout("\t  %s      : (%d) %s\n", label, n, n < 3 ? model_names[n] : "Unknown");
}

void print_type(uint32_t type) { print_stdout("\tType       : @%04X\n", type); }

void print_compile(cv_cursor &c)
{
  char name[cv_name_size];
  uint8_t machine = c.read_u8();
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
  print_stdout("\tVersion    : %s\n", name);
}

void print_return(cv_cursor &c)
{
  uint16_t flags = c.read_u16();
  uint8_t style = c.read_u8();
  print_stdout("\tFlags      : %04X\n", flags);
  if ( flags & 0x1 )
    print_stdout("\t\tPush varargs right to left\n");
  if ( flags & 0x2 )
    print_stdout("\t\tCallee stack cleanup\n");
  print_stdout("\tStyle      : (%02X) ", style);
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

void print_bprel(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  uint32_t off = c.read_offset(wide);
  uint32_t type = c.read_type();
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
  print_type(type);
}

void print_label(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  uint8_t flags = c.read_u8();
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  print_cv_proc_flags(flags);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
}

void print_data(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  uint32_t type = 0;
  if ( cv_version == 11 )
    type = c.read_u32();
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  if ( cv_version != 11 )
    type = c.read_u16();
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
  print_type(type);
}

void print_regrel(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  uint32_t off = c.read_offset(wide);
  uint32_t type, reg;
  if ( cv_version == 11 )
  {
    type = c.read_u32();
    reg = c.read_u16();
  }
  else
  {
    reg = c.read_u16();
    type = c.read_u16();
  }
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  print_cv_register(reg, cv_machine);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
  print_type(type);
}

void print_block(cv_cursor &c, bool wide, bool with)
{
  char name[cv_name_size];
  uint32_t parent = c.read_u32();
  uint32_t end = c.read_u32();
  uint32_t len = c.read_offset(wide);
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  c.read_name(name, sizeof(name));
  if ( with )
    print_stdout("\tExpression : %s\n", name);
  else
    print_cv_name(name);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
  if ( with )
    print_stdout("\tLength     : %04X\n", len);
  else
    print_stdout("\tLength     : %0*X\n", hex_width(wide), len);
  print_stdout("\tpParent    : %08X\n", parent);
  print_stdout("\tpEnd       : %08X\n", end);
}

void print_proc(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  uint32_t parent = c.read_u32();
  uint32_t end = c.read_u32();
  uint32_t next = c.read_u32();
  uint32_t len = c.read_offset(wide);
  uint32_t dbg_start = c.read_offset(wide);
  uint32_t dbg_end = c.read_offset(wide);
  uint32_t type = 0;
  if ( cv_version == 11 )
    type = c.read_u32();
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  if ( cv_version != 11 )
    type = c.read_u16();
  uint8_t flags = c.read_u8();
  c.read_name(name, sizeof(name));
  int w = hex_width(wide);
  print_cv_name(name);
  print_cv_proc_flags(flags);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", w, off);
  print_stdout("\tLength     : %0*X\n", w, len);
  print_stdout("\tDebug start: %0*X\n", w, dbg_start);
  print_stdout("\tDebug end  : %0*X\n", w, dbg_end);
  print_type(type);
  print_stdout("\tpParent    : %08X\n", parent);
  print_stdout("\tpEnd       : %08X\n", end);
  print_stdout("\tpNext      : %08X\n", next);
}

void print_cexmodel(cv_cursor &c, bool wide)
{
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  uint16_t model = c.read_u16();
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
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

void print_vftpath(cv_cursor &c, bool wide)
{
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  uint16_t root = c.read_u16();
  uint16_t path = c.read_u16();
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
  print_stdout("\tRoot type  : @%04X\n", root);
  print_stdout("\tBase type  : @%04X\n", path);
}

void print_thunk(cv_cursor &c, bool wide)
{
  char name[cv_name_size];
  uint32_t parent = c.read_u32();
  uint32_t end = c.read_u32();
  uint32_t next = c.read_u32();
  uint32_t off = c.read_offset(wide);
  uint16_t seg = c.read_u16();
  uint16_t len = c.read_u16();
  uint8_t ordinal = c.read_u8();
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  switch ( ordinal )
  {
    case 0:
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "NOTYPE");
      break;
    case 1: {
      print_stdout("\tOrdinal    : (%02X) %s\n", ordinal, "ADJUSTOR");
      uint16_t delta = c.read_u16();
      char target[cv_name_size];
      c.read_name(target, sizeof(target));
      print_stdout("\t\t'this' delta   : %04X\n", delta);
      print_stdout("\t\tTarget function: %s\n", target);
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
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %0*X\n", hex_width(wide), off);
  print_stdout("\tLength     : %04X\n", len);
  print_stdout("\tpParent    : %08X\n", parent);
  print_stdout("\tpEnd       : %08X\n", end);
  print_stdout("\tpNext      : %08X\n", next);
}

void print_thread(cv_cursor &c)
{
  char name[cv_name_size];
  uint32_t type = 0;
  if ( cv_version == 11 )
    type = c.read_u32();
  uint32_t off = c.read_u32();
  uint16_t seg = c.read_u16();
  if ( cv_version != 11 )
    type = c.read_u16();
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %08X\n", off);
  print_type(type);
}

void print_mips(cv_cursor &c)
{
  char name[cv_name_size];
  uint32_t v[10];
  for ( uint32_t &x : v )
    x = c.read_u32();
  uint32_t type = 0;
  if ( cv_version == 11 )
    type = c.read_u32();
  uint32_t off = c.read_u32();
  uint16_t seg = c.read_u16();
  if ( cv_version != 11 )
    type = c.read_u16();
  uint8_t ret_reg = c.read_u8();
  uint8_t frame_reg = c.read_u8();
  c.read_name(name, sizeof(name));
  print_cv_name(name);
  print_stdout("\tSegment    : %04X\n", seg);
  print_stdout("\tOffset     : %08X\n", off);
  print_stdout("\tLength     : %08X\n", v[3]);
  print_stdout("\tDebug start: %08X\n", v[4]);
  print_stdout("\tDebug end  : %08X\n", v[5]);
  print_stdout("\tInt regmask: %08X\n", v[6]);
  print_stdout("\tFP  regmask: %08X\n", v[7]);
  print_stdout("\tInt offset : %08X\n", v[8]);
  print_stdout("\tFP  offset : %08X\n", v[9]);
  print_stdout("\tReturn reg : %02X (%s)\n", ret_reg, cv_register_name(ret_reg, cv_machine));
  print_stdout("\tFrame ptr  : %02X (%s)\n", frame_reg, cv_register_name(frame_reg, cv_machine));
  print_type(type);
  print_stdout("\tpParent    : %08X\n", v[0]);
  print_stdout("\tpEnd       : %08X\n", v[1]);
  print_stdout("\tpNext      : %08X\n", v[2]);
}

// A nested record inside S_ENTRYTHIS: length, kind and a body that must lie in the outer one.
void print_nested(cv_cursor &c)
{
  uint16_t reclen = c.read_u16();
  uint16_t kind = c.read_u16();
  cv_cursor inner = c.take_part(uint16_t(reclen - 2));
  dump_cv_symbol(kind, inner);
}

// One more level of nesting; past the limit the blob is malformed.
struct depth_guard_t : nesting_scope_t<int> {
  depth_guard_t() : nesting_scope_t(enter()) {}
  static int &enter()
  {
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

void dump_cv_symbol(uint16_t kind, cv_cursor &c)
{
  depth_guard_t guard;
  print_stdout(" %04X: %s\n", kind, cv_symbol_kind_name(kind));
  bool wide = false;
  char name[cv_name_size];
  switch ( find_body(kind, &wide) )
  {
    case body_none:
      break;
    case body_compile:
      print_compile(c);
      break;
    case body_register: {
      uint32_t type = c.read_type();
      uint16_t reg = c.read_u16();
      c.read_name(name, sizeof(name));
      print_cv_name(name);
      print_cv_register(reg, cv_machine);
      print_type(type);
      break;
    }
    case body_constant: {
      uint32_t type = c.read_type();
      cv_numeric_t value;
      if ( !c.read_numeric_leaf(&value) )
      {
        print_stdout("\tUnknown leaf type %04X\n", value.leaf);
        break;
      }
      c.read_name(name, sizeof(name));
      print_cv_name(name);
      print_stdout("\tValue      : ");
      dump_cv_numeric_leaf(value);
      print_type(type);
      break;
    }
    case body_udt: {
      uint32_t type = c.read_type();
      c.read_name(name, sizeof(name));
      print_cv_name(name);
      print_type(type);
      break;
    }
    case body_search: {
      uint32_t sym_off = c.read_u32();
      uint16_t seg = c.read_u16();
      print_stdout("\tSymOff     : %08X\n", sym_off);
      print_stdout("\tSegment    : %04X\n", seg);
      break;
    }
    case body_objname: {
      uint32_t sig = c.read_u32();
      c.read_name(name, sizeof(name));
      print_stdout("\tSignature  : %08X\n", sig);
      print_stdout("\tFile name  : %s\n", name);
      break;
    }
    case body_manyreg: {
      uint32_t type = c.read_type();
      uint8_t n = c.read_u8();
      const uint8_t *regs = c.take_block(n);
      c.read_name(name, sizeof(name));
      print_cv_name(name);
      print_stdout("\tRegs       : ");
      print_cv_register_list(regs, n, cv_machine);
      print_stdout("\n");
      print_type(type);
      break;
    }
    case body_return:
      print_return(c);
      break;
    case body_entrythis:
      print_nested(c);
      break;
    case body_bprel:
      print_bprel(c, wide);
      break;
    case body_data:
      print_data(c, wide);
      break;
    case body_proc:
      print_proc(c, wide);
      break;
    case body_thunk:
      print_thunk(c, wide);
      break;
    case body_block:
      print_block(c, wide, false);
      break;
    case body_with:
      print_block(c, wide, true);
      break;
    case body_label:
      print_label(c, wide);
      break;
    case body_cexmodel:
      print_cexmodel(c, wide);
      break;
    case body_vftpath:
      print_vftpath(c, wide);
      break;
    case body_regrel:
      print_regrel(c, wide);
      break;
    case body_thread:
      print_thread(c);
      break;
    case body_mips:
      print_mips(c);
      break;
    case body_ref: {
      uint32_t sum = c.read_u32();
      uint32_t off = c.read_u32();
      uint16_t mod = c.read_u16();
      print_stdout("\tChecksum   : %08X\n", sum);
      print_stdout("\tOffset     : %08X\n", off);
      print_stdout("\tModule     : %04X\n", mod);
      break;
    }
    case body_vfttable: {
      uint32_t root = c.read_u32();
      uint32_t path = c.read_u32();
      uint32_t off = c.read_u32();
      uint16_t seg = c.read_u16();
      print_stdout("\tRoot       : @%04X\n", root);
      print_stdout("\tPath       : @%04X\n", path);
      print_stdout("\tOffset     : %08X\n", off);
      print_stdout("\tSegment    : %04X\n", seg);
      break;
    }
    case body_reserved: {
      size_t n;
      const uint8_t *rest = c.take_rest(&n);
      show_hex(rest, n, "Reserved:");
      break;
    }
  }
}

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
    cv_cursor rec = c.take_part(uint16_t(reclen - 2));
    dump_cv_symbol(kind, rec);
  }
}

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
  if ( n > c.left() )
  {
    print_stdout("** Truncated too long stream %u->%u\n", cb_symbol, unsigned(c.left()));
    n = c.left();
  }
  cv_cursor syms = c.take_part(n);
  dump_cv_symbols(syms, false);
}
