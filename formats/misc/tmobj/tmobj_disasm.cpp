// The TriMedia VLIW disassembler and its operation table.
#include <cstring>
#include <vector>
#include "support/support.hpp"
#include "tmobj_disasm.hpp"

// Null means not built. As a constant initialiser it is in place before any constructor runs, so
// the null tests in the init and lookup functions hold even during static start-up.
tmobj_operation_row_t *tmobj_opcode_table = nullptr;

namespace {

// One filled slot of the opcode table. The index is written out because the numbering has gaps,
// for instance 59 to 63, and rows for unused numbers must stay empty.
struct tmobj_builtin_row_t {
  uint16_t index;
  tmobj_operation_row_t row;
};

// Operation shapes: immediate range, flags, sources, scale, shift.
// clang-format off
#define TM_R2(n, u) { n, 0, 0, 0x200, 0, 2, 1, 0, u }            // two sources and a destination
#define TM_R1(n, u) { n, 0, 0, 0x200, 0, 1, 1, 0, u }            // one source and a destination
#define TM_R0(n, u) { n, 0, 0, 0x200, 0, 0, 1, 0, u }            // a destination only
#define TM_W2(n, u) { n, 0, 0, 0x201, 0, 2, 1, 0, u }            // two sources, no destination
#define TM_W1(n, u) { n, 0, 0, 0x201, 0, 1, 1, 0, u }            // one source, no destination
// The range fixes how many raw bits count when tmobj_operation_immediate extends the sign: 63 -
// (-64) is 127, which is seven one bits.
#define TM_SI7(n) { n, -64, 63, 0x280, 0, 1, 1, 0, 1 }           // signed 7-bit compares
#define TM_UI7(n) { n, 0, 127, 0x300, 0, 1, 1, 0, 1 }            // unsigned 7-bit immediates
#define TM_SH5(n) { n, 0, 31, 0x300, 0, 1, 1, 0, 6 }             // shift counts
// The range is given after scaling, and sc must equal 1 << sh. For ld32d, -256 to 255 with shift 2
// leaves 511 >> 2 = 127, so seven raw bits, and each raw step is worth 4.
#define TM_LD(n, lo, hi, sc, sh, u) { n, lo, hi, 0x282, 0, 1, sc, sh, u }   // displacement loads
// Unlike a load, a store has two register operands and no destination, so the decoder has to find
// room for the displacement in a field that otherwise names a register.
#define TM_ST(n, lo, hi, sc, sh) { n, lo, hi, 0x285, 0, 2, sc, sh, 4 }     // displacement stores
#define TM_SD(n, u) { n, -64, 63, 0x281, 0, 1, 1, 0, u }         // cache operations with displacement
#define TM_PSEUDO(n) { n, 0, 0, 0x200, 0, 2, 1, 0, 255 }
// clang-format on

const tmobj_builtin_row_t tmobj_builtin_rows[] = {
    {0, TM_SI7("igtri")},
    {1, TM_SI7("igeqi")},
    {2, TM_SI7("ilesi")},
    {3, TM_SI7("ineqi")},
    {4, TM_SI7("ieqli")},
    {5, TM_UI7("iaddi")},
    {6, TM_LD("ild16d", -128, 127, 2, 1, 4)},
    {7, TM_LD("ld32d", -256, 255, 4, 2, 4)},
    {8, TM_LD("uld8d", -64, 63, 1, 0, 4)},
    {9, TM_SH5("lsri")},
    {10, TM_SH5("asri")},
    {11, TM_SH5("asli")},
    {12, TM_R2("iadd", 1)},
    {13, TM_R2("isub", 1)},
    {14, TM_R2("igeq", 1)},
    {15, TM_R2("igtr", 1)},
    {16, TM_R2("bitand", 1)},
    {17, TM_R2("bitor", 1)},
    {18, TM_R2("asr", 6)},
    {19, TM_R2("asl", 6)},
    {20, TM_R1("ifloat", 8)},
    {21, TM_R1("ifixrz", 8)},
    {22, TM_R2("fadd", 8)},
    {23, TM_R2("imin", 2)},
    {24, TM_R2("imax", 2)},
    {25, TM_R2("iavgonep", 2)},
    {26, TM_R2("ume8uu", 2)},
    {27, TM_R2("imul", 9)},
    {28, TM_R2("fmul", 9)},
    {29, TM_ST("h_st8d", -64, 63, 1, 0)},
    {30, TM_ST("h_st16d", -128, 127, 2, 1)},
    {31, TM_ST("h_st32d", -256, 255, 4, 2)},
    {32, TM_UI7("isubi")},
    {33, TM_R2("ugtr", 1)},
    {34, TM_UI7("ugtri")},
    {35, TM_R2("ugeq", 1)},
    {36, TM_UI7("ugeqi")},
    {37, TM_R2("ieql", 1)},
    {38, TM_UI7("ueqli")},
    {39, TM_R2("ineq", 1)},
    {40, TM_UI7("uneqi")},
    {41, TM_UI7("ulesi")},
    {42, TM_SI7("ileqi")},
    {43, TM_UI7("uleqi")},
    {44, TM_R1("h_iabs", 1)},
    {45, TM_R2("carry", 1)},
    {46, TM_R2("izero", 1)},
    {47, TM_R2("inonzero", 1)},
    {48, TM_R2("bitxor", 1)},
    {49, TM_R2("bitandinv", 1)},
    {50, TM_R1("bitinv", 1)},
    {51, TM_R1("sex16", 1)},
    {52, TM_R2("packbytes", 1)},
    {53, TM_R2("pack16lsb", 1)},
    {54, TM_R2("pack16msb", 1)},
    {55, TM_R2("ubytesel", 1)},
    {56, TM_R2("ibytesel", 1)},
    {57, TM_R2("mergelsb", 1)},
    {58, TM_R2("mergemsb", 1)},
    {64, TM_R2("ume8ii", 2)},
    {65, TM_R1("h_dspiabs", 2)},
    {66, TM_R2("dspiadd", 2)},
    {67, TM_R2("dspuadd", 2)},
    {68, TM_R2("dspisub", 2)},
    {69, TM_R2("dspusub", 2)},
    {70, TM_R2("dspidualadd", 2)},
    {71, TM_R2("dspidualsub", 2)},
    {72, TM_R1("h_dspidualabs", 2)},
    {73, TM_R2("quadavg", 2)},
    {74, TM_R2("iclipi", 2)},
    {75, TM_R2("uclipi", 2)},
    {76, TM_R2("uclipu", 2)},
    {77, TM_R2("iflip", 2)},
    {78, TM_R2("dspuquadaddui", 2)},
    {80, TM_R2("quadumin", 2)},
    {81, TM_R2("quadumax", 2)},
    {82, TM_R2("dualiclipi", 2)},
    {83, TM_R2("dualuclipi", 2)},
    {89, TM_R2("quadumulmsb", 3)},
    {90, TM_R2("ufir8uu", 3)},
    {91, TM_R2("ifir8ui", 3)},
    {92, TM_R2("ifir8ii", 3)},
    {93, TM_R2("ifir16", 3)},
    {94, TM_R2("ufir16", 3)},
    {95, TM_R2("dspidualmul", 3)},
    {96, TM_R2("lsr", 6)},
    {97, TM_R2("rol", 6)},
    {98, TM_SH5("roli")},
    {99, TM_R2("funshift1", 6)},
    {100, TM_R2("funshift2", 6)},
    {101, TM_R2("funshift3", 6)},
    {102, TM_R2("dualasr", 6)},
    {103, TM_R2("mergedual16lsb", 6)},
    {108, TM_R2("fdiv", 11)},
    {109, TM_R2("fdivflags", 11)},
    {110, TM_R1("fsqrt", 11)},
    {111, TM_R1("fsqrtflags", 11)},
    {112, TM_R2("faddflags", 8)},
    {113, TM_R2("fsub", 8)},
    {114, TM_R2("fsubflags", 8)},
    {115, TM_R1("fabsval", 8)},
    {116, TM_R1("fabsvalflags", 8)},
    {117, TM_R1("ifloatrz", 8)},
    {118, TM_R1("ifloatrzflags", 8)},
    {119, TM_R1("ufloatrz", 8)},
    {120, TM_R1("ufloatrzflags", 8)},
    {121, TM_R1("ifixieee", 8)},
    {122, TM_R1("ifixieeeflags", 8)},
    {123, TM_R1("ufixieee", 8)},
    {124, TM_R1("ufixieeeflags", 8)},
    {125, TM_R1("ufixrz", 8)},
    {126, TM_R1("ufixrzflags", 8)},
    {127, TM_R1("ufloat", 8)},
    {128, TM_R1("ufloatflags", 8)},
    {129, TM_R1("ifixrzflags", 8)},
    {130, TM_R1("ifloatflags", 8)},
    {138, TM_R2("umul", 9)},
    {139, TM_R2("imulm", 9)},
    {140, TM_R2("umulm", 9)},
    {141, TM_R2("dspimul", 9)},
    {142, TM_R2("dspumul", 9)},
    {143, TM_R2("fmulflags", 9)},
    {144, TM_R2("fgtr", 10)},
    {145, TM_R2("fgtrflags", 10)},
    {146, TM_R2("fgeq", 10)},
    {147, TM_R2("fgeqflags", 10)},
    {148, TM_R2("feql", 10)},
    {149, TM_R2("feqlflags", 10)},
    {150, TM_R2("fneq", 10)},
    {151, TM_R2("fneqflags", 10)},
    {152, TM_R1("fsign", 10)},
    {153, TM_R1("fsignflags", 10)},
    {154, TM_R0("cycles", 10)},
    {155, TM_R0("hicycles", 10)},
    {156, TM_R0("readdpc", 10)},
    {157, TM_R0("readspc", 10)},
    {158, TM_R0("readpcsw", 10)},
    {159, TM_W1("writespc", 10)},
    {160, TM_W1("writedpc", 10)},
    {161, {"writepcsw", 0, 0, 0x209, 0, 2, 1, 0, 10}},
    {162, TM_R0("curcycles", 10)},
    {176, {"jmpt", 0, 0, 0x211, 0, 2, 1, 0, 7}},
    {177, {"ijmpt", 0, 0, 0x211, 0, 2, 1, 0, 7}},
    {178, {"jmpi", 0, 0xFFFFFFFF, 0x311, 0, 0, 1, 0, 7}},
    {179, {"ijmpi", 0, 0xFFFFFFFF, 0x311, 0, 0, 1, 0, 7}},
    {180, {"jmpf", 0, 0, 0x211, 0, 2, 1, 0, 7}},
    {181, {"ijmpf", 0, 0, 0x211, 0, 2, 1, 0, 7}},
    {184, {"iclr", 0, 0, 0x201, 0, 0, 1, 0, 5}},
    {191, {"uimm", 0, 0xFFFFFFFF, 0x340, 0, 0, 1, 0, 0}},
    {192, TM_LD("ild8d", -64, 63, 1, 0, 4)},
    {193, TM_R2("ild8r", 4)},
    {194, TM_R2("uld8r", 4)},
    {195, TM_R2("ild16r", 4)},
    {196, TM_R2("ild16x", 4)},
    {197, TM_LD("uld16d", -128, 127, 2, 1, 4)},
    {198, TM_R2("uld16r", 4)},
    {199, TM_R2("uld16x", 4)},
    {200, TM_R2("ld32r", 4)},
    {201, TM_R2("ld32x", 4)},
    {202, TM_LD("rdtag", -64, 63, 1, 0, 5)},
    {203, TM_LD("rdstatus", -64, 63, 1, 0, 5)},
    {205, TM_SD("dcb", 5)},
    {206, TM_SD("dinvalid", 5)},
    {209, TM_SD("prefd", 5)},
    {210, TM_W2("prefr", 5)},
    {211, TM_W2("pref16x", 5)},
    {212, TM_W2("pref32x", 5)},
    {213, TM_SD("allocd", 5)},
    {214, TM_W2("allocr", 5)},
    {215, TM_W2("allocx", 5)},
    {255, {"nop", 0, 0, 0x201, 0, 0, 0, 255, 255}},
    // Assembler forms that the encoder maps onto the rows above; decoding never reaches them.
    {256, TM_PSEUDO("alloc")},
    {257, TM_PSEUDO("borrow")},
    {258, TM_PSEUDO("dspiabs")},
    {259, TM_PSEUDO("dspidualabs")},
    {260, TM_PSEUDO("fleq")},
    {261, TM_PSEUDO("fleqflags")},
    {262, TM_PSEUDO("fles")},
    {263, TM_PSEUDO("flesflags")},
    {264, TM_PSEUDO("iabs")},
    {265, TM_PSEUDO("ident")},
    {266, TM_PSEUDO("ild16")},
    {267, TM_PSEUDO("ild8")},
    {268, TM_PSEUDO("ileq")},
    {269, TM_PSEUDO("iles")},
    {270, TM_PSEUDO("ineg")},
    {271, TM_PSEUDO("ld32")},
    {272, TM_PSEUDO("lsl")},
    {273, TM_PSEUDO("lsli")},
    {274, TM_PSEUDO("pref")},
    {275, TM_PSEUDO("sex8")},
    {276, TM_PSEUDO("st16")},
    {277, TM_PSEUDO("st16d")},
    {278, TM_PSEUDO("st32")},
    {279, TM_PSEUDO("st32d")},
    {280, TM_PSEUDO("st8")},
    {281, TM_PSEUDO("st8d")},
    {282, TM_PSEUDO("ueql")},
    {283, TM_PSEUDO("uld16")},
    {284, TM_PSEUDO("uld8")},
    {285, TM_PSEUDO("uleq")},
    {286, TM_PSEUDO("ules")},
    {287, TM_PSEUDO("umin")},
    {288, TM_PSEUDO("uneq")},
    {289, TM_PSEUDO("zex16")},
    {290, TM_PSEUDO("zex8")},
};

// Opcode numbers looked up by name in tmobj_opcode_table_reset. They are zero until then, and zero
// is the number of igtri, so the reset must run before anything is decoded.
uint16_t tmobj_nop_opcode, tmobj_uimm_opcode, tmobj_jmpi_opcode, tmobj_ijmpi_opcode;
// Bytes taken by an operation of each format. The first three are common to formats 0 to 2, the
// rest is an extension stored after all the common parts. Format 3 marks an absent slot and takes
// no bytes.
const uint8_t tmobj_format_size[4] = {3, 4, 5, 0};

struct tmobj_table_owner_t {
  tmobj_table_owner_t() { tmobj_opcode_table_init(); }
  ~tmobj_table_owner_t() { tmobj_free_opcode_table(); }
};

// A byte of the instruction stream; nothing at or beyond end is read.
uint8_t tmobj_byte(const uint8_t *p, const uint8_t *end) { return p < end ? *p : 0; }

// For names that must exist: a missing one ends in interr, and the read of the row afterwards
// relies on that call not returning.
uint16_t tmobj_opcode_of(const char *mnemonic)
{
  const tmobj_operation_row_t *row = tmobj_find_operation(mnemonic);
  if ( row == nullptr )
    interr(10083);
  return row->opcode;
}

bool tmobj_has_imm(const tmobj_operation_row_t *row) { return (row->flags & tmobj_op_has_imm) != 0; }

} // namespace

// Builds the table in two passes, first empty rows for every number and then the built-in rows on
// top, so that a gap is recognised by its null mnemonic.
void tmobj_opcode_table_init()
{
  // Makes repeated calls harmless. The static owner, tmobj_find_operation and
  // tmobj_disassemble_unit can each be the first to need the table.
  if ( tmobj_opcode_table != nullptr )
    return;
  auto *table = static_cast<tmobj_operation_row_t *>(alloc_or_throw(sizeof(tmobj_operation_row_t) * tmobj_opcode_rows));
  for ( size_t i = 0; i < tmobj_opcode_rows; i++ )
  {
    table[i] = tmobj_operation_row_t{nullptr, 0, 0, 0, 0, 0, 0, 0, 0};
    table[i].opcode = uint16_t(i);
  }
  for ( const tmobj_builtin_row_t &b : tmobj_builtin_rows )
  {
    table[b.index] = b.row;
    // The copied row carries opcode 0 from its macro, so the number has to be set again after the
    // copy. iadd, for example, gets 12 here.
    table[b.index].opcode = uint16_t(b.index);
  }
  // Published only once every row is filled, so a non-null pointer means a complete table.
  tmobj_opcode_table = table;
}

// Clearing the pointer lets a later init build the table again. Row pointers held by decoded
// operations or returned by tmobj_find_operation dangle after this call.
void tmobj_free_opcode_table()
{
  mem_free(tmobj_opcode_table);
  tmobj_opcode_table = nullptr;
}

namespace {
// The table is built before main and released at exit.
tmobj_table_owner_t tmobj_table_owner;
} // namespace

// Linear search with an exact, case-sensitive match; the lowest index wins if a name occurs twice.
// Returns null for an unknown name, and otherwise a pointer into the shared table, which the
// caller must not free.
const tmobj_operation_row_t *tmobj_find_operation(const char *mnemonic)
{
  if ( tmobj_opcode_table == nullptr )
    tmobj_opcode_table_init();
  for ( size_t i = 0; i < tmobj_opcode_rows; i++ )
    if ( tmobj_opcode_table[i].mnemonic != nullptr && strcmp(tmobj_opcode_table[i].mnemonic, mnemonic) == 0 )
      return &tmobj_opcode_table[i];
  return nullptr;
}

// Fills the cached opcode numbers the decoder compares against. The first lookup builds the table
// if needed; the built-in rows give 255, 191, 178 and 179.
void tmobj_opcode_table_reset()
{
  tmobj_nop_opcode = tmobj_opcode_of("nop");
  tmobj_uimm_opcode = tmobj_opcode_of("uimm");
  tmobj_jmpi_opcode = tmobj_opcode_of("jmpi");
  tmobj_ijmpi_opcode = tmobj_opcode_of("ijmpi");
}

// An instruction's slot formats come from the instruction before it, so the first one needs an
// assumed state: all five slots present in the longest format. That makes it 2 + 1 + 5 * 5 = 28
// bytes.
void tmobj_initial_state(tmobj_decoder_state_t &st)
{
  for ( int i = 0; i < 5; i++ )
  {
    st.format[i] = 2;
    st.present[i] = true;
  }
  st.m = 5;
}

// Decodes the instruction at p with the formats in st, then replaces st with the formats it
// announces for its successor. Calls must therefore follow stream order with the same st. The
// layout is two header bytes, three common bytes for each of the first three operations, one more
// header byte if there are over three, the remaining common parts, and finally the extensions.
void tmobj_decode_instruction(const tmobj_operation_row_t *table, tmobj_cycle_t &cycle, const uint8_t *p,
                              const uint8_t *end, tmobj_decoder_state_t &st)
{
  // A size of zero tells the caller that decoding failed; the real size is stored only after all
  // five slots succeed. A valid instruction has at least its two header bytes.
  cycle.size = 0;
  cycle.next_size = 0;
  cycle.next_ops = 0;
  // Start of the extension bytes. With five operations this is 2 + 15 + 1 = 18 bytes past p.
  const uint8_t *x = p + 2 + 3 * st.m + (st.m > 3 ? 1 : 0);
  uint32_t size = 2 + (st.m > 3 ? 1 : 0);
  uint32_t j = 0;
  const tmobj_operation_row_t *nop = &table[tmobj_nop_opcode];
  for ( int i = 0; i < 5; i++ )
  {
    tmobj_operation_t &op = cycle.ops[i];
    // Set before the presence test, so an empty slot still formats as a nop and fields that an
    // encoding omits have defined values.
    op = tmobj_operation_t{nop, 1, 0, 0, 0, 0};
    // An empty slot has no bytes, so j, x and size stay put: i counts slots, while j counts the
    // operations actually stored.
    if ( !st.present[i] )
      continue;
    uint8_t fmt = st.format[i];
    // From the fourth operation on, the offset is one larger to step over the extra header byte at
    // p + 11.
    const uint8_t *q = j < 3 ? p + 3 * j + 2 : p + 3 * j + 3;
    uint8_t b0 = tmobj_byte(q, end), b1 = tmobj_byte(q + 1, end), b2 = tmobj_byte(q + 2, end);
    // Two opcode bits for each operation live in the headers: bits 7-6, 5-4 and 3-2 of byte 1 for
    // the first three, bits 7-6 and 5-4 of byte 11 for the other two.
    uint8_t e = j < 3 ? (tmobj_byte(p + 1, end) >> (2 * (3 - j))) & 3 : (tmobj_byte(p + 11, end) >> (2 * (6 - j))) & 3;
    // Read for every format, although a three-byte operation has no extension and a four-byte one
    // has a single byte. The surplus values may belong to the next operation.
    uint8_t e0 = tmobj_byte(x, end), e1 = tmobj_byte(x + 1, end);
    // Five opcode bits, so the short forms reach only rows 0 to 31. With e = 1 and b2 >> 5 = 4 the
    // result is 12, iadd.
    uint32_t base = (uint32_t(e) << 3) | (b2 >> 5);
    uint32_t opcode = base;
    if ( fmt == 1 )
    {
      // With the top bit set, the extension supplies three high opcode bits. With it clear, the
      // byte is a seven-bit operand and the opcode stays below 32.
      if ( (e0 & 0x80) != 0 )
        opcode = base | ((e0 & 7u) << 5);
    }
    else if ( fmt == 2 )
    {
      // In the longest format the top bits of e0 pick the operations with a 32-bit immediate
      // directly, because their usual opcode bits are needed for the value itself.
      if ( (e0 & 0x80) != 0 )
        opcode = tmobj_uimm_opcode;
      else if ( (e0 & 0xE0) == 0 )
        opcode = tmobj_jmpi_opcode;
      else if ( (e0 & 0xE0) == 0x20 )
        opcode = tmobj_ijmpi_opcode;
      else
        opcode = base | ((e0 & 7u) << 5);
    }
    // Every opcode formed here lies below 0x100.
    const tmobj_operation_row_t *row = &table[opcode & 0xFF];
    // The number falls in a gap of the table. Returning here leaves size at zero and st untouched.
    if ( row->mnemonic == nullptr )
      return;
    op.row = row;
    if ( opcode != tmobj_nop_opcode )
    {
      // The 24 common bits hold three 7-bit fields and three opcode bits: src1 in the low bits of
      // b0, then a, then b. Bytes 0x85, 0x43, 0x82 give src1 = 5, a = 1 | 6 = 7 and b = 1 | 8 = 9;
      // as a three-byte iadd that is r5 and r7 into r9.
      uint8_t a = uint8_t((b0 >> 7) | ((b1 << 1) & 0x7E));
      uint8_t b = uint8_t((b1 >> 6) | ((b2 << 2) & 0x7C));
      if ( opcode == tmobj_uimm_opcode || opcode == tmobj_jmpi_opcode || opcode == tmobj_ijmpi_opcode )
      {
        // The 32 bits are gathered from all fields but b: v0 from a and bit 0 of b0, v1 from the
        // other src1 bits and two bits of b2, v2 from the top of b2, e and five bits of e0, v3
        // from e1. The field b remains for the one register: destination for uimm, guard for the
        // jumps.
        uint32_t v0 = uint8_t(a | ((b0 & 1) << 7));
        uint32_t v1 = uint8_t(((b0 & 0x7F) >> 1) | (((b2 >> 5) & 3) << 6));
        uint32_t v2 = uint8_t((e << 1) | (b2 >> 7) | (e0 << 3));
        uint32_t v3 = e1;
        op.immediate = v0 | (v1 << 8) | (v2 << 16) | (v3 << 24);
        if ( opcode == tmobj_uimm_opcode )
          op.dest = b;
        else
          op.guard = b;
      }
      else
      {
        op.src1 = b0 & 0x7F;
        bool imm = tmobj_has_imm(row);
        bool has_dest = (row->flags & tmobj_op_no_dest) == 0;
        if ( fmt == 2 )
        {
          op.guard = b;
          // Bit 0 of the last byte says what its upper seven bits are: an immediate when clear,
          // which leaves a for the second source as a store needs, or a destination register when
          // set.
          if ( (e1 & 1) == 0 )
          {
            op.immediate = e1 >> 1;
            op.src2 = a;
          }
          else
          {
            op.dest = e1 >> 1;
            if ( imm )
              op.immediate = a;
            else
              op.src2 = a;
          }
        }
        else if ( fmt == 1 && (e0 & 0x80) != 0 )
        {
          // Bit 6 decides whether b is the destination or the guard; there is no room for both
          // along with two sources.
          if ( (e0 & 0x40) != 0 )
            op.dest = b;
          else
            op.guard = b;
          // The top bits 101 mark a guarded operation with one source: b is already the guard, so
          // a is free to be the destination.
          if ( imm )
            op.immediate = a;
          else if ( (e0 & 0xE0) == 0xA0 )
            op.dest = a;
          else
            op.src2 = a;
        }
        else if ( fmt == 1 )
        {
          op.guard = b;
          // Only rows 0 to 31 get here. Among them just the three stores lack a destination, and
          // they have two sources, so their displacement set here is not overwritten below.
          if ( has_dest )
            op.dest = e0;
          else
            op.immediate = e0;
          if ( row->sources == 2 )
            op.src2 = a;
          else
            op.immediate = a;
        }
        else if ( !imm )
        {
          // The shortest form has no spare field: with two sources b must be the destination and
          // no guard is encoded, while with one source b can hold the guard.
          if ( row->sources == 2 )
          {
            op.src2 = a;
            op.dest = b;
          }
          else
          {
            op.dest = a;
            op.guard = b;
          }
        }
        else if ( row->sources == 2 )
        {
          op.src2 = a;
          op.immediate = b;
        }
        else
        {
          op.immediate = a;
          op.dest = b;
        }
      }
    }
    // Steps over this operation's extension only, which is 0, 1 or 2 bytes; a nop has to advance
    // it as well.
    x += tmobj_format_size[fmt] - 3;
    j++;
    size += tmobj_format_size[fmt];
  }
  cycle.size = size;
  // The template of the next instruction: two bits per slot, from the low bits of byte 0 up.
  uint32_t m = 0;
  uint32_t next = 0;
  for ( int k = 0; k < 5; k++ )
  {
    // Must come after the slots above are decoded, since it overwrites the formats they used. Byte
    // 0 = 0xE4 means formats 0, 1, 2 and 3 for slots 0 to 3; if slot 4 is absent too, three
    // operations remain and next_size is 2 + 3 + 4 + 5 = 14.
    uint8_t fmt = (tmobj_byte(p + (k >> 2), end) >> ((2 * k) % 8)) & 3;
    st.format[k] = fmt;
    st.present[k] = fmt != 3;
    if ( fmt != 3 )
    {
      m++;
      next += tmobj_format_size[fmt];
    }
  }
  st.m = m;
  cycle.next_ops = m;
  cycle.next_size = 2 + (m > 3 ? 1 : 0) + next;
}

// Returns an unsigned immediate as stored. A signed one is cut to the width implied by the row's
// range, sign-extended and multiplied by the scale: for ld32d a raw 127 becomes 127 - 128 = -1,
// then -4.
int64_t tmobj_operation_immediate(const tmobj_operation_t &op)
{
  const tmobj_operation_row_t *row = op.row;
  if ( (row->flags & tmobj_op_signed_imm) == 0 )
    return op.immediate;
  uint32_t d = (row->imm_max - uint32_t(row->imm_min)) >> (row->shift & 31);
  int k = 0;
  while ( k < 32 && ((d >> k) & 1) != 0 )
    k++;
  // The range must shift down to an unbroken run of low one bits. A zero width would make the k -
  // 1 below a negative shift count, and any other pattern has no definite sign bit.
  if ( k == 0 || (k < 32 && (d >> k) != 0) )
    fatal_error("wrong d: %x\n", d);
  int64_t v = op.immediate & (k < 32 ? ((1u << k) - 1) : 0xFFFFFFFFu);
  if ( (v >> (k - 1)) & 1 )
    v -= int64_t(1) << k;
  return v * row->scale;
}

// Builds text such as "IF r1 ld32d(-4) r5 -> r9", leaving out the parts the row does not have.
void tmobj_format_operation(char *buf, size_t size, const tmobj_operation_t &op)
{
  const tmobj_operation_row_t *row = op.row;
  size_t n = format_bounded(buf, size, "IF r%d %s", op.guard, row->mnemonic);
  // Tested before each append because size - n is unsigned: if n passed size, the difference would
  // wrap to a huge limit.
  if ( tmobj_has_imm(row) && n < size )
  {
    if ( (row->flags & tmobj_op_signed_imm) != 0 )
      n += format_bounded(buf + n, size - n, "(%d)", int(tmobj_operation_immediate(op)));
    else
      n += format_bounded(buf + n, size - n, "(%u)", uint32_t(tmobj_operation_immediate(op)));
  }
  if ( n < size )
  {
    if ( row->sources == 2 )
      n += format_bounded(buf + n, size - n, " r%d r%d", op.src1, op.src2);
    else if ( row->sources == 1 )
      n += format_bounded(buf + n, size - n, " r%d", op.src1);
  }
  if ( n < size && (row->flags & tmobj_op_no_dest) == 0 )
    format_bounded(buf + n, size - n, " -> r%d", op.dest);
}

// Lists the unit at its byte length, while end bounds the actual reads. Everything is decoded
// before anything is printed, so a bad opcode late in the unit produces no partial listing. The
// cached opcode numbers must already be set.
void tmobj_disassemble_unit(const uint8_t *unit, size_t length, const uint8_t *end)
{
  if ( tmobj_opcode_table == nullptr )
    tmobj_opcode_table_init();
  std::vector<tmobj_cycle_t> cycles;
  tmobj_decoder_state_t st;
  tmobj_initial_state(st);
  const uint8_t *p = unit;
  size_t remaining = length;
  for ( ;; )
  {
    tmobj_cycle_t c;
    tmobj_decode_instruction(tmobj_opcode_table, c, p, end, st);
    if ( c.size == 0 )
      return; // an invalid opcode: the unit is not listed
    cycles.push_back(c);
    // The cycle that runs past the unit is still listed, but the loop has to stop before the
    // unsigned subtraction below wraps.
    if ( c.size > remaining )
      break;
    remaining -= c.size;
    p += c.size;
    // Stops when the announced successor does not fit. Since next_size is at least 2, this also
    // ends the loop at exactly zero bytes left: a 28-byte unit yields one cycle.
    if ( remaining < c.next_size )
      break;
  }
  char text[128];
  for ( size_t n = 0; n < cycles.size(); n++ )
  {
    print_stdout("  (* cycle %d *)\n", int(n));
    for ( int i = 0; i < 5; i++ )
    {
      // All five slots are printed, the empty ones as nops, so each cycle takes the same number of
      // lines.
      tmobj_format_operation(text, sizeof(text), cycles[n].ops[i]);
      print_stdout("  %s%c\n", text, i < 4 ? ',' : ';');
    }
    print_stdout("\n");
  }
  print_stdout("\n");
}
