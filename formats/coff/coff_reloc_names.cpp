// Relocation type names of every COFF numbering, and the choice of table by machine.
#include "coff_reloc_names.hpp"
#include <algorithm>
#include <iterator>
#include "coff_reader.hpp"

namespace {
// Turns numeric relocation types into names and picks, for a machine, the name table and evaluator
// its relocations need. Each block of rows is wrapped with its length and an optional fallback in
// a coff_reloc_names_t, and coff_reloc_name searches that chain. find_coff_reloc_kind looks the
// header magic up in a sorted list, filters by byte order and, for rows flagged so, lets the TI
// processor code replace the names, the evaluator or both. Its result then supplies the table for
// coff_reloc_name. Everything here is constant data, and compile-time checks keep the rows in the
// order the searches count on.
constexpr value_name_t arm64_names[] = {
    {0x0, "REL_ARM64_ABSOLUTE"},       {0x1, "REL_ARM64_ADDR32"},         {0x2, "REL_ARM64_ADDR32NB"},
    {0x3, "REL_ARM64_BRANCH26"},       {0x4, "REL_ARM64_PAGEBASE_REL21"}, {0x5, "REL_ARM64_REL21"},
    {0x6, "REL_ARM64_PAGEOFFSET_12A"}, {0x7, "REL_ARM64_PAGEOFFSET_12L"}, {0x8, "REL_ARM64_SECREL"},
    {0x9, "REL_ARM64_SECREL_LOW12A"},  {0xa, "REL_ARM64_SECREL_HIGH12A"}, {0xb, "REL_ARM64_SECREL_LOW12L"},
    {0xc, "REL_ARM64_TOKEN"},          {0xd, "REL_ARM64_SECTION"},        {0xe, "REL_ARM64_ADDR64"},
    {0xf, "REL_ARM64_BRANCH19"},       {0x10, "REL_ARM64_BRANCH14"},      {0x11, "REL_ARM64_REL32"},
};
// The numbering has holes: 0x8 and 0x9, for example, have no row. Since coff_mips_relocs has no
// fallback, such a type gets nullptr rather than a name, so callers must be ready for it.
constexpr value_name_t mips_names[] = {
    {0x0, "REL_MIPS_ABSOLUTE"},   {0x1, "REL_MIPS_REFHALF"},    {0x2, "REL_MIPS_REFWORD"},  {0x3, "REL_MIPS_JMPADDR"},
    {0x4, "REL_MIPS_REFHI"},      {0x5, "REL_MIPS_REFLO"},      {0x6, "REL_MIPS_GPREL"},    {0x7, "REL_MIPS_LITERAL"},
    {0xa, "REL_MIPS_SECTION"},    {0xb, "REL_MIPS_SECREL"},     {0xc, "REL_MIPS_SECRELLO"}, {0xd, "REL_MIPS_SECRELHI"},
    {0x10, "REL_MIPS_JMPADDR16"}, {0x22, "REL_MIPS_REFWORDNB"}, {0x25, "REL_MIPS_PAIR"},
};
constexpr value_name_t alpha_names[] = {
    {0x0, "REL_ALPHA_ABSOLUTE"},       {0x1, "REL_ALPHA_REFLONG"},    {0x2, "REL_ALPHA_REFQUAD"},
    {0x3, "REL_ALPHA_GPREL32"},        {0x4, "REL_ALPHA_LITERAL"},    {0x5, "REL_ALPHA_LITUSE"},
    {0x6, "REL_ALPHA_GPDISP"},         {0x7, "REL_ALPHA_BRADDR"},     {0x8, "REL_ALPHA_HINT"},
    {0x9, "REL_ALPHA_INLINE_REFLONG"}, {0xa, "REL_ALPHA_REFHI"},      {0xb, "REL_ALPHA_REFLO"},
    {0xc, "REL_ALPHA_PAIR"},           {0xd, "REL_ALPHA_MATCH"},      {0xe, "REL_ALPHA_SECTION"},
    {0xf, "REL_ALPHA_SECREL"},         {0x10, "REL_ALPHA_REFLONGNB"}, {0x11, "REL_ALPHA_SECRELLO"},
    {0x12, "REL_ALPHA_SECRELHI"},
};
constexpr value_name_t ppc_names[] = {
    {0x0, "REL_PPC_ABSOLUTE"},  {0x1, "REL_PPC_ADDR64"}, {0x2, "REL_PPC_ADDR32"},  {0x3, "REL_PPC_ADDR24"},
    {0x4, "REL_PPC_ADDR16"},    {0x5, "REL_PPC_ADDR14"}, {0x6, "REL_PPC_REL24"},   {0x7, "REL_PPC_REL14"},
    {0xa, "REL_PPC_ADDR32NB"},  {0xb, "REL_PPC_SECREL"}, {0xc, "REL_PPC_SECTION"}, {0xf, "REL_PPC_SECREL16"},
    {0x10, "REL_PPC_REFHI"},    {0x11, "REL_PPC_REFLO"}, {0x12, "REL_PPC_PAIR"},   {0x13, "REL_PPC_SECRELLO"},
    {0x14, "REL_PPC_SECRELHI"}, {0x15, "REL_PPC_GPREL"}, {0x16, "REL_PPC_TOKEN"},
};
constexpr value_name_t sh_names[] = {
    {0x0, "REL_SH3_ABSOLUTE"},        {0x1, "REL_SH3_DIRECT16"},       {0x2, "REL_SH3_DIRECT32"},
    {0x3, "REL_SH3_DIRECT8"},         {0x4, "REL_SH3_DIRECT8_WORD"},   {0x5, "REL_SH3_DIRECT8_LONG"},
    {0x6, "REL_SH3_DIRECT4"},         {0x7, "REL_SH3_DIRECT4_WORD"},   {0x8, "REL_SH3_DIRECT4_LONG"},
    {0x9, "REL_SH3_PCREL8_WORD"},     {0xa, "REL_SH3_PCREL8_LONG"},    {0xb, "REL_SH3_PCREL12_WORD"},
    {0xc, "REL_SH3_STARTOF_SECTION"}, {0xd, "REL_SH3_SIZEOF_SECTION"}, {0xe, "REL_SH3_SECTION"},
    {0xf, "REL_SH3_SECREL"},          {0x10, "REL_SH3_DIRECT32_NB"},   {0x11, "REL_SH3_GPREL4_LONG"},
    {0x12, "REL_SH3_TOKEN"},          {0x13, "REL_SHM_PCRELPT"},       {0x14, "REL_SHM_REFLO"},
    {0x15, "REL_SHM_REFHALF"},        {0x16, "REL_SHM_RELLO"},         {0x17, "REL_SHM_RELHALF"},
    {0x18, "REL_SHM_PAIR"},           {0x8000, "REL_SHM_NOMODE"},
};
constexpr value_name_t arm_names[] = {
    {0x0, "REL_ARM_ABSOLUTE"},   {0x1, "REL_ARM_ADDR32"},     {0x2, "REL_ARM_ADDR32NB"}, {0x3, "REL_ARM_BRANCH24"},
    {0x4, "REL_ARM_BRANCH11"},   {0x5, "REL_ARM_TOKEN"},      {0x8, "REL_ARM_BLX24"},    {0x9, "REL_ARM_BLX11"},
    {0xe, "REL_ARM_SECTION"},    {0xf, "REL_ARM_SECREL"},     {0x10, "REL_ARM_MOV32A"},  {0x11, "REL_ARM_MOV32T"},
    {0x12, "REL_ARM_BRANCH20T"}, {0x14, "REL_ARM_BRANCH24T"}, {0x15, "REL_ARM_BLX23T"},
};
// Gaps are filled by the fallback of coff_i386_relocs: type 0x3 is missing here and comes out as
// the generic IND16. Where both tables have a value, the row here wins, so 0x14 is REL_I386_REL32
// and not PCRLONG.
constexpr value_name_t i386_names[] = {
    {0x0, "REL_I386_ABSOLUTE"},  {0x1, "REL_I386_DIR16"},  {0x2, "REL_I386_REL16"},   {0x6, "REL_I386_DIR32"},
    {0x7, "REL_I386_DIR32NB"},   {0x9, "REL_I386_SEG12"},  {0xa, "REL_I386_SECTION"}, {0xb, "REL_I386_SECREL"},
    {0xc, "REL_I386_CLR_TOKEN"}, {0x14, "REL_I386_REL32"},
};
// These names are padded with spaces to eight characters, the length of ABSOLUTE. The padding is
// part of the string, so code that compares or prints a name has to reckon with it.
constexpr value_name_t amd64_names[] = {
    {0x0, "ABSOLUTE"}, {0x1, "ADDR64  "}, {0x2, "ADDR32  "}, {0x3, "ADDR32NB"}, {0x4, "REL32   "},  {0x5, "REL32_1 "},
    {0x6, "REL32_2 "}, {0x7, "REL32_3 "}, {0x8, "REL32_4 "}, {0x9, "REL32_5 "}, {0xa, "SECTION "},  {0xb, "SECREL  "},
    {0xc, "SECREL7 "}, {0xd, "TOKEN   "}, {0xe, "SREL32  "}, {0xf, "PAIR    "}, {0x10, "SSPAN32 "},
};
// The rows run from 0x0 to 0x15 without a gap. They serve as the fallback of the i386 names and as
// the names of machines listed with this table or not listed at all, so an edit here shows in all
// of them.
constexpr value_name_t generic_names[] = {
    {0x0, "ABS"},           {0x1, "DIR16"},    {0x2, "REL16"},    {0x3, "IND16"},    {0x4, "DIR24"},
    {0x5, "REL24"},         {0x6, "DIR32"},    {0x7, "OFF8"},     {0x8, "OFF16"},    {0x9, "SEG12"},
    {0xa, "DIR32 SWAPPED"}, {0xb, "AUX"},      {0xc, "OPT16"},    {0xd, "IND24"},    {0xe, "IND32"},
    {0xf, "RELBYTE"},       {0x10, "RELWORD"}, {0x11, "RELLONG"}, {0x12, "PCRBYTE"}, {0x13, "PCRWORD"},
    {0x14, "PCRLONG"},      {0x15, "PCR24"},
};
// Shares some rows with the generic table but does not fall back on it, so a type present only
// there, such as 0x1 (DIR16), has no name here. TI code 28 and the TI codes without a row use this
// table too.
constexpr value_name_t tic6x_names[] = {
    {0x0, "ABS"},
    {0x6, "DIR32"},
    {0xf, "RELBYTE"},
    {0x10, "RELWORD"},
    {0x11, "RELLONG"},
    {0x12, "PCRBYTE"},
    {0x13, "PCRWORD"},
    {0x14, "PCRLONG"},
    {0x50, "TMS320C6-Load or store long displacement"},
    {0x51, "TMS320C6-Data page pointer-based offset"},
    {0x52, "TMS320C6-21-bit packet PC relative"},
    {0x54, "TMS320C6-MVK instruction low half register"},
    {0x55, "TMS320C6-MVKH or MVKLH high half register"},
};
constexpr value_name_t tic54x_names[] = {
    {0x0, "ABS"},      {0x28, "PARTLS7"},   {0x29, "PARTMS9"},    {0x2a, "REL13"},
    {0x2b, "EXTWORD"}, {0x2c, "EXTWORD16"}, {0x2d, "EXTWORDMS7"},
};
constexpr value_name_t tic3x_names[] = {
    {0x0, "ABS"},      {0x5, "REL24"},  {0x10, "RELWORD"},  {0x11, "RELLONG"},
    {0x13, "PCRWORD"}, {0x15, "PCR24"}, {0x20, "PARTLS16"}, {0x21, "PARTMS8"},
};
// Some names differ by letter case alone: 0x88 is R_LD3_k8 and 0x8a is R_LD3_K8, and the l and L
// rows pair up the same way. Don't normalise the case or compare without regard to it. TI codes
// 55, 430 and 470 share this table.
constexpr value_name_t tic55x_names[] = {
    {0x5, "R_REL24"},      {0xf, "R_RELBYTE"},    {0x10, "R_RELWORD"},         {0x11, "R_RELLONG"},
    {0x12, "R_PCRBYTE"},   {0x13, "R_PCRWORD"},   {0x14, "R_PCRLONG"},         {0x78, "R_LD3_DMA"},
    {0x7a, "R_LD3_MDP"},   {0x7b, "R_LD3_PDP"},   {0x7c, "R_LD3_REL23"},       {0x7d, "R_C55P_XDPH"},
    {0x7e, "R_C55P_PDP"},  {0x88, "R_LD3_k8"},    {0x89, "R_LD3_k16"},         {0x8a, "R_LD3_K8"},
    {0x8b, "R_LD3_K16"},   {0x8c, "R_LD3_l8"},    {0x8d, "R_LD3_l16"},         {0x8e, "R_LD3_L8"},
    {0x8f, "R_LD3_L16"},   {0x90, "R_LD3_k4"},    {0x91, "R_LD3_k5"},          {0x92, "R_LD3_K5"},
    {0x93, "R_LD3_k6"},    {0x94, "R_LD3_k12"},   {0x95, "R_LD3_ABS16"},       {0x96, "RE_NONE"},
    {0xa4, "R_LD3_ABS24"}, {0xa5, "R_LD3_SP_K9"}, {0x4000, "RE_ADD"},          {0x4001, "RE_SUB"},
    {0x4002, "RE_NEG"},    {0x4003, "RE_MPY"},    {0x4004, "RE_DIV"},          {0x4005, "RE_MOD"},
    {0x4006, "RE_SR"},     {0x4007, "RE_ASR"},    {0x4008, "RE_SL"},           {0x4009, "RE_AND"},
    {0x400a, "RE_OR"},     {0x400b, "RE_XOR"},    {0x400c, "RE_NOTB"},         {0x400d, "RE_ULDFLD"},
    {0x400f, "RE_USTFLD"}, {0x4010, "RE_SSTFLD"}, {0x4011, "RE_PUSH"},         {0x4012, "RE_PUSHSK"},
    {0x4013, "RE_PUSHUK"}, {0x4014, "RE_PUSHPC"}, {0x4015, "RE_DUP"},          {0x4016, "RE_XSTFLD"},
    {0x5000, "RM_RANGE"},  {0x5001, "RM_OBJ"},    {0x5002, "RM_DWARF_LENGTH"},
};
// The texts ending in >> are cut short, and the cut makes two of them equal: 0x19 and 0x1b read
// the same. The text alone can't tell those types apart, so the number has to be kept where the
// difference matters.
constexpr value_name_t xcoff_names[] = {
    {0x0, "A(sym) Positive relocation."},
    {0x1, "-A(sym) Negative relocation."},
    {0x2, "A(sym-*) Relative to self."},
    {0x3, "A(sym-TOC) Relative to TOC."},
    {0x4, "A((sym-*)/2) IAR relative branch (non-modifiable)."},
    {0x5, "A(External TOC of sym) Global linkage - external TOC address."},
    {0x6, "A(Local TOC of sym) Local object TOC address."},
    {0x8, "A(sym) Branch absolute (non-modifiable)."},
    {0xa, "A(sym-*) Branch relative to self (non-modifiable)."},
    {0xc, "A(sym) Positive indirect load (modifiable L to LA)."},
    {0xd, "A(sym) Positive load address (modifiable LA to L)."},
    {0xf, "AL0(sym) Non-relocating reference to prevent garbage collec >>"},
    {0x12, "A(sym-TOC) TOC Relative indirect load (modifiable L to LA)."},
    {0x13, "A(sym-TOC) TOC Relative load address (modifiable LA to L)."},
    {0x14, "A((sym-*)/2) IAR relative branch (modifiable BALI to BA)."},
    {0x15, "A(sym) Absolute branch (modifiable BA to BALI)."},
    {0x16, "A(sym) Call absolute indirect (modifiable to call PC relati >>"},
    {0x17, "A(sym-*) Call PC relative modifiable to call absolute indi >>"},
    {0x18, "A(sym) Branch absolute (modifiable BA sym to BA fixed addre >>"},
    {0x19, "A(sym) Branch absolute constant (modifiable BA fixed addre >>"},
    {0x1a, "A(sym-*) Branch relative to self (modifiable BR sym-* to BA >>"},
    {0x1b, "A(sym) Branch absolute constant (modifiable BA fixed addre >>"},
};
// A second SH numbering that clashes with sh_names: type 0x3 is R_SH_PCREL8 here but
// REL_SH3_DIRECT8 there. The magic decides between them, 0x0500 and 0x0550 leading here.
constexpr value_name_t gnu_sh_names[] = {
    {0x0, "R_SH_UNUSED"},    {0x3, "R_SH_PCREL8"},        {0x4, "R_SH_PCREL16"},       {0x5, "R_SH_HIGH8"},
    {0x6, "R_SH_IMM24"},     {0x7, "R_SH_LOW16"},         {0x9, "R_SH_PCDISP8BY4"},    {0xa, "R_SH_PCDISP8BY2"},
    {0xb, "R_SH_PCDISP8"},   {0xc, "R_SH_PCDISP"},        {0xe, "R_SH_IMM32"},         {0x10, "R_SH_IMM8"},
    {0x11, "R_SH_IMM8BY2"},  {0x12, "R_SH_IMM8BY4"},      {0x13, "R_SH_IMM4"},         {0x14, "R_SH_IMM4BY2"},
    {0x15, "R_SH_IMM4BY4"},  {0x16, "R_SH_PCRELIMM8BY2"}, {0x17, "R_SH_PCRELIMM8BY4"}, {0x18, "R_SH_IMM16"},
    {0x19, "R_SH_SWITCH16"}, {0x1a, "R_SH_SWITCH32"},     {0x1b, "R_SH_USES"},         {0x1c, "R_SH_COUNT"},
    {0x1d, "R_SH_ALIGN"},    {0x1e, "R_SH_CODE"},         {0x1f, "R_SH_DATA"},         {0x20, "R_SH_LABEL"},
};
constexpr value_name_t h8_names[] = {
    {0xf, "R_RELBYTE"},    {0x10, "R_RELWORD"}, {0x11, "R_RELLONG"}, {0x12, "R_PCRBYTE"}, {0x13, "R_PCRWORD"},
    {0x14, "R_PCRLONG"},   {0x41, "R_MOV16B1"}, {0x42, "R_MOV16B2"}, {0x43, "R_JMP1"},    {0x44, "R_JMP2"},
    {0x46, "R_JMPL1"},     {0x47, "R_JMPL2"},   {0x48, "R_MOV24B1"}, {0x49, "R_MOV24B2"}, {0x4a, "R_MEM_INDIRECT"},
    {0x4b, "R_PCRWORD_B"}, {0x4c, "R_MOVL1"},   {0x4d, "R_MOVL2"},   {0x4e, "R_BCC_INV"}, {0x4f, "R_JMP_DEL"},
};
constexpr value_name_t z8k_names[] = {
    {0x0, "ZILOG_R_POS"}, {0x1, "ZILOG_R_NEG"}, {0x2, "ZILOG_R_RBA"}, {0x3, "ZILOG_R_RBR"},
    {0x4, "ZILOG_R_MSP"}, {0x5, "ZILOG_R_ADR"}, {0x6, "ZILOG_R_MSB"}, {0x7, "ZILOG_R_LSB"},
};
constexpr value_name_t epoc_arm_names[] = {
    {0x0, "RELOC_ARM_8"},       {0x1, "RELOC_ARM_16"},      {0x2, "RELOC_ARM_32"},     {0x3, "RELOC_ARM_26"},
    {0x4, "RELOC_ARM_DISP8"},   {0x5, "RELOC_ARM_DISP16"},  {0x6, "RELOC_ARM_DISP32"}, {0x7, "RELOC_ARM_26D"},
    {0x9, "RELOC_ARM_NEG16"},   {0xa, "RELOC_ARM_NEG32"},   {0xb, "RELOC_ARM_RVA32"},  {0xc, "RELOC_ARM_THUMB9"},
    {0xd, "RELOC_ARM_THUMB12"}, {0xe, "RELOC_ARM_THUMB23"},
};
// Types 0x1 to 0x8 carry the same suffixes as in alpha_names, but from 0x9 on the two part:
// ALPHA_R_SREL16 here, REL_ALPHA_INLINE_REFLONG there. Magics 0x0183 and 0x0185 lead here, 0x0184
// to the other.
constexpr value_name_t ecoff_alpha_names[] = {
    {0x0, "ALPHA_R_IGNORE"},   {0x1, "ALPHA_R_REFLONG"},    {0x2, "ALPHA_R_REFQUAD"},   {0x3, "ALPHA_R_GPREL32"},
    {0x4, "ALPHA_R_LITERAL"},  {0x5, "ALPHA_R_LITUSE"},     {0x6, "ALPHA_R_GPDISP"},    {0x7, "ALPHA_R_BRADDR"},
    {0x8, "ALPHA_R_HINT"},     {0x9, "ALPHA_R_SREL16"},     {0xa, "ALPHA_R_SREL32"},    {0xb, "ALPHA_R_SREL64"},
    {0xc, "ALPHA_R_OP_PUSH"},  {0xd, "ALPHA_R_OP_STORE"},   {0xe, "ALPHA_R_OP_PSUB"},   {0xf, "ALPHA_R_OP_PRSHIFT"},
    {0x10, "ALPHA_R_GPVALUE"}, {0x11, "ALPHA_R_GPRELHIGH"}, {0x12, "ALPHA_R_GPRELLOW"}, {0x13, "ALPHA_R_IMMED"},
};
constexpr value_name_t i960_names[] = {
    {0x11, "R_RELLONG"},       {0x19, "R_I960_IPRMED"}, {0x1b, "R_I960_OPTCALL"},
    {0x1c, "R_I960_OPTCALLX"}, {0x1d, "R_I960_IPR13"},  {0x1e, "R_I960_ALIGN"},
};
// A row put out of numeric order stops the build here instead of making lookups miss at run time.
// A new table needs its own line, as nothing checks one that isn't listed.
static_assert(table_sorted_by_value(arm64_names));
static_assert(table_sorted_by_value(mips_names));
static_assert(table_sorted_by_value(alpha_names));
static_assert(table_sorted_by_value(ppc_names));
static_assert(table_sorted_by_value(sh_names));
static_assert(table_sorted_by_value(arm_names));
static_assert(table_sorted_by_value(i386_names));
static_assert(table_sorted_by_value(amd64_names));
static_assert(table_sorted_by_value(generic_names));
static_assert(table_sorted_by_value(tic6x_names));
static_assert(table_sorted_by_value(tic54x_names));
static_assert(table_sorted_by_value(tic3x_names));
static_assert(table_sorted_by_value(tic55x_names));
static_assert(table_sorted_by_value(xcoff_names));
static_assert(table_sorted_by_value(gnu_sh_names));
static_assert(table_sorted_by_value(h8_names));
static_assert(table_sorted_by_value(z8k_names));
static_assert(table_sorted_by_value(epoc_arm_names));
static_assert(table_sorted_by_value(ecoff_alpha_names));
static_assert(table_sorted_by_value(i960_names));
} // namespace

// std::size takes the count from the array itself, so adding rows needs no second edit. The extern
// declarations in the header give these const objects external linkage; without one, a const at
// namespace scope would be visible in this file only.
const coff_reloc_names_t coff_arm64_relocs = {arm64_names, std::size(arm64_names), nullptr};
const coff_reloc_names_t coff_mips_relocs = {mips_names, std::size(mips_names), nullptr};
const coff_reloc_names_t coff_alpha_relocs = {alpha_names, std::size(alpha_names), nullptr};
const coff_reloc_names_t coff_ppc_relocs = {ppc_names, std::size(ppc_names), nullptr};
const coff_reloc_names_t coff_sh_relocs = {sh_names, std::size(sh_names), nullptr};
const coff_reloc_names_t coff_arm_relocs = {arm_names, std::size(arm_names), nullptr};
// The one table with a fallback. It points at an object defined further down, which works because
// only its address is taken and that is a constant; no start-up order is involved.
const coff_reloc_names_t coff_i386_relocs = {i386_names, std::size(i386_names), &coff_generic_relocs};
const coff_reloc_names_t coff_amd64_relocs = {amd64_names, std::size(amd64_names), nullptr};
const coff_reloc_names_t coff_generic_relocs = {generic_names, std::size(generic_names), nullptr};
const coff_reloc_names_t coff_tic6x_relocs = {tic6x_names, std::size(tic6x_names), nullptr};
const coff_reloc_names_t coff_tic54x_relocs = {tic54x_names, std::size(tic54x_names), nullptr};
const coff_reloc_names_t coff_tic3x_relocs = {tic3x_names, std::size(tic3x_names), nullptr};
const coff_reloc_names_t coff_tic55x_relocs = {tic55x_names, std::size(tic55x_names), nullptr};
const coff_reloc_names_t xcoff_relocs = {xcoff_names, std::size(xcoff_names), nullptr};
const coff_reloc_names_t coff_gnu_sh_relocs = {gnu_sh_names, std::size(gnu_sh_names), nullptr};
const coff_reloc_names_t coff_h8_relocs = {h8_names, std::size(h8_names), nullptr};
const coff_reloc_names_t coff_z8k_relocs = {z8k_names, std::size(z8k_names), nullptr};
const coff_reloc_names_t coff_epoc_arm_relocs = {epoc_arm_names, std::size(epoc_arm_names), nullptr};
const coff_reloc_names_t ecoff_alpha_relocs = {ecoff_alpha_names, std::size(ecoff_alpha_names), nullptr};
const coff_reloc_names_t coff_i960_relocs = {i960_names, std::size(i960_names), nullptr};

// Tries each table of the chain in turn and returns the first hit, so a machine's own name hides
// the fallback's. With coff_i386_relocs, type 0x14 is found at once, while 0x12 misses and goes on
// to the generic PCRBYTE. The string belongs to the constant tables: it lives as long as the
// program and must not be freed.
const char *coff_reloc_name(const coff_reloc_names_t *names, int32_t type)
{
  // On a miss the loop ends only at a null fallback, so a chain must end in nullptr; a table
  // falling back on itself, directly or through others, would loop forever on an unknown type.
  for ( ; names != nullptr; names = names->fallback )
    if ( const char *n = find_value_name(names->rows, names->count, uint64_t(int64_t(type))) )
      return n;
  return nullptr;
}

namespace {

// Bit flags, so that a row can take one, both or neither from the processor code. Magic 0x0093
// sets ti_eval alone and keeps the generic names; 0x00C1 and 0x00C2 set both, giving 3.
enum : uint8_t {
  ti_names = 1, // the names follow the TI processor code
  ti_eval = 2,  // so does the evaluator
};

struct coff_reloc_row_t {
  uint16_t magic;
  uint8_t order; // the header byte order the row is for
  // Zero makes names and eval final. A flag set here means the matching field below is overwritten
  // from the TI rows, so what the row holds in it is never returned.
  uint8_t ti;
  const coff_reloc_names_t *names;
  coff_reloc_eval_t eval;
};

constexpr uint8_t either = coff_order_either;
// With no_names, coff_reloc_name returns nullptr for any type, while generic gives names to 0x0
// through 0x15. Rows use the first where a machine's types are to stay plain numbers.
constexpr const coff_reloc_names_t *generic = &coff_generic_relocs, *no_names = nullptr;

// The machines whose relocations are named or evaluated their own way, sorted by magic; a machine
// of no row has the generic names and no evaluator of its own. The magic 0x0160 is the i960's in
// a little-endian header and a MIPS ECOFF's in a big-endian one.
constexpr coff_reloc_row_t coff_reloc_rows[] = {
    {0x0093, either, ti_eval, generic, coff_eval_general},
    {0x00C1, either, ti_names | ti_eval, generic, coff_eval_general},
    {0x00C2, either, ti_names | ti_eval, generic, coff_eval_general},
    {0x0140, either, 0, no_names, coff_eval_nothing},
    {0x0142, either, 0, no_names, coff_eval_nothing},
    {0x014C, either, 0, &coff_i386_relocs, coff_eval_i386},
    {0x0150, either, 0, &coff_tic6x_relocs, coff_eval_tic6x},
    {0x0160, coff_order_le, 0, &coff_i960_relocs, coff_eval_i960},
    {0x0160, coff_order_be, 0, no_names, coff_eval_nothing},
    {0x0161, either, 0, &coff_i960_relocs, coff_eval_i960},
    {0x0162, either, 0, no_names, coff_eval_nothing},
    {0x0163, either, 0, no_names, coff_eval_nothing},
    {0x0166, either, 0, &coff_mips_relocs, coff_eval_mips_wince},
    {0x0168, either, 0, &coff_mips_relocs, coff_eval_general},
    {0x0183, either, 0, &ecoff_alpha_relocs, coff_eval_alpha_ecoff},
    {0x0184, either, 0, &coff_alpha_relocs, coff_eval_alpha_nt},
    {0x0185, either, 0, &ecoff_alpha_relocs, coff_eval_alpha_ecoff},
    {0x01A2, either, 0, &coff_sh_relocs, coff_eval_sh_pe},
    {0x01A3, either, 0, &coff_sh_relocs, coff_eval_general},
    {0x01A6, either, 0, &coff_sh_relocs, coff_eval_sh_pe},
    {0x01A8, either, 0, &coff_sh_relocs, coff_eval_general},
    {0x01C0, either, 0, &coff_arm_relocs, coff_eval_arm_pe},
    {0x01C2, either, 0, &coff_arm_relocs, coff_eval_arm_pe},
    {0x01C4, either, 0, &coff_arm_relocs, coff_eval_arm_pe},
    {0x01D8, either, 0, &xcoff_relocs, coff_eval_xcoff},
    {0x01DD, either, 0, &xcoff_relocs, coff_eval_xcoff},
    {0x01DF, either, 0, &xcoff_relocs, coff_eval_xcoff},
    {0x01E7, either, 0, &xcoff_relocs, coff_eval_xcoff},
    {0x01EF, either, 0, &xcoff_relocs, coff_eval_xcoff},
    {0x01F0, either, 0, &coff_ppc_relocs, coff_eval_ppc_pe},
    {0x01F1, either, 0, &coff_ppc_relocs, coff_eval_ppc_pe},
    {0x01F2, either, 0, &coff_ppc_relocs, coff_eval_ppc_pe},
    {0x01F7, either, 0, &xcoff_relocs, coff_eval_xcoff},
    {0x0266, either, 0, &coff_mips_relocs, coff_eval_general},
    {0x0366, either, 0, &coff_mips_relocs, coff_eval_general},
    {0x0466, either, 0, &coff_mips_relocs, coff_eval_general},
    {0x0500, either, 0, &coff_gnu_sh_relocs, coff_eval_gnu_sh},
    {0x0550, either, 0, &coff_gnu_sh_relocs, coff_eval_gnu_sh},
    {0x0A00, either, 0, &coff_epoc_arm_relocs, coff_eval_epoc_arm},
    {0x0EBC, either, 0, generic, coff_eval_ebc},
    {0x521C, either, 0, generic, coff_eval_adi21k},
    {0x8000, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8001, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x808C, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8180, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8300, either, 0, &coff_h8_relocs, coff_eval_h8},
    {0x8301, either, 0, &coff_h8_relocs, coff_eval_h8},
    {0x8302, either, 0, &coff_h8_relocs, coff_eval_h8},
    {0x8380, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8462, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8664, either, 0, &coff_amd64_relocs, coff_eval_amd64},
    {0x8C00, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8C25, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8C50, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0x8E00, either, 0, &coff_z8k_relocs, coff_eval_z8k},
    {0xAA64, either, 0, &coff_arm64_relocs, coff_eval_nothing},
};

// Neighbours are compared with >, not >=, so equal magics pass: 0x0160 needs its two rows. What
// must not happen is a drop, which would make the binary search in find_coff_reloc_kind miss rows.
constexpr bool rows_in_magic_order()
{
  for ( size_t i = 1; i < std::size(coff_reloc_rows); i++ )
    if ( coff_reloc_rows[i - 1].magic > coff_reloc_rows[i].magic )
      return false;
  return true;
}
static_assert(rows_in_magic_order());

// The TI processors, by the code the target id gives; a code of no row is the TMS320C6's.
struct coff_ti_reloc_row_t {
  uint32_t code;
  const coff_reloc_names_t *names;
  coff_reloc_eval_t eval;
};
// Names and evaluator are chosen independently: code 28 uses the tic6x names with an evaluator of
// its own. Keep the codes ascending, for the search in find_ti_row.
constexpr coff_ti_reloc_row_t coff_ti_reloc_rows[] = {
    {3, &coff_tic3x_relocs, coff_eval_tic3x},    {28, &coff_tic6x_relocs, coff_eval_tic28x},
    {54, &coff_tic54x_relocs, coff_eval_tic54x}, {55, &coff_tic55x_relocs, coff_eval_tic55x},
    {430, &coff_tic55x_relocs, coff_eval_tic6x}, {470, &coff_tic55x_relocs, coff_eval_tic55x},
};
// The code 0 is a filler that no search looks at; only names and eval are read from here. Any
// unlisted code ends up with this row, not just 0.
constexpr coff_ti_reloc_row_t coff_ti_default = {0, &coff_tic6x_relocs, coff_eval_tic6x};

static_assert(table_sorted_by_key(coff_ti_reloc_rows, std::size(coff_ti_reloc_rows), &coff_ti_reloc_row_t::code));

// A negative code converts to a value wider than 32 bits, which is no processor's.
const coff_ti_reloc_row_t &find_ti_row(int code)
{
  const coff_ti_reloc_row_t *t = find_sorted_entry(coff_ti_reloc_rows, std::size(coff_ti_reloc_rows),
                                                   uint64_t(int64_t(code)), &coff_ti_reloc_row_t::code);
  // Both results have static storage, so the reference stays valid after the return. Code 54 gives
  // the tic54x row; 99 gives the default.
  return t != nullptr ? *t : coff_ti_default;
}

} // namespace

// Always yields a kind: an unknown magic gets the generic names and coff_eval_general. Magic
// 0x00C2 with code 54 yields the tic54x names and evaluator, while 0x0093 with the same code keeps
// the generic names and takes only the evaluator. For rows without a TI flag ti_code is ignored.
// The names may come back null, which coff_reloc_name accepts.
coff_reloc_kind_t find_coff_reloc_kind(uint16_t magic, int ti_code, bool swapped)
{
  // The flag is read as a big-endian header outright, not merely as one that differs from the
  // host.
  const uint8_t order = swapped ? coff_order_be : coff_order_le;
  const coff_reloc_row_t *end = std::end(coff_reloc_rows);
  // lower_bound stops at the first row whose magic is not below the one sought. That may be the
  // end or a row with a larger magic, which is why the loop tests for both before using it.
  const coff_reloc_row_t *row = std::lower_bound(std::begin(coff_reloc_rows), end, magic,
                                                 [](const coff_reloc_row_t &r, uint16_t m) { return r.magic < m; });
  // Walks the run of rows with the same magic. For 0x0160 with swapped set, the little-endian row
  // comes first and is skipped, and the next one gives no names and coff_eval_nothing.
  for ( ; row != end && row->magic == magic; ++row )
  {
    if ( row->order != either && row->order != order )
      continue;
    coff_reloc_kind_t k = {row->names, row->eval};
    if ( row->ti != 0 )
    {
      const coff_ti_reloc_row_t &t = find_ti_row(ti_code);
      if ( (row->ti & ti_names) != 0 )
        k.names = t.names;
      // Tested apart from ti_names, not as an else, because 0x00C1 and 0x00C2 need both replaced.
      if ( (row->ti & ti_eval) != 0 )
        k.eval = t.eval;
    }
    // The first fitting row ends the search; a later row for the same magic and order would never
    // be reached.
    return k;
  }
  // Reached when the magic has no row, or when its rows all want the other byte order.
  return {generic, coff_eval_general};
}
