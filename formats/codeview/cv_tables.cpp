// Name tables of CodeView symbol kinds, type leaves and the register sets of five CPU families.
#include "cv_tables.hpp"

// Gives CodeView numbers their printable names: symbol kinds, type leaves, and register codes for
// x86, MIPS, 68K, Alpha and PowerPC. A table is a run of code and name pairs in ascending code
// order, followed by its row count and a compile-time check of that order. Nothing here runs by
// itself; a printer such as cv_types.cpp includes the header, picks a table and looks a code up in
// it. Register codes overlap between the families, so the caller must know the CPU first: 0x11 is
// EAX on x86, IntA3 on MIPS, FltF7 on Alpha and gpr16 on PowerPC.
constexpr value_name_t cv_symbol_kind_names[] = {
  {0x1, "S_COMPILE"}, {0x2, "S_REGISTER"}, {0x3, "S_CONSTANT"}, {0x4, "S_UDT"}, {0x5, "S_SSEARCH"},
  {0x6, "S_END"}, {0x7, "S_SKIP"}, {0x8, "S_CVRESERVE"}, {0x9, "S_OBJNAME"}, {0xA, "S_ENDARG"},
  {0xB, "S_COBOLUDT"}, {0xC, "S_MANYREG"}, {0xD, "S_RETURN"}, {0xE, "S_ENTRYTHIS"}, {0x20, "BS_GPROCREF"},
  {0x21, "BS_GDATAREF"}, {0x22, "BS_EDATA"}, {0x23, "BS_EPROC"}, {0x24, "BS_USES"}, {0x25, "BS_NAMESPACE"},
  {0x26, "BS_USING"}, {0x27, "BS_PCONSTANT"}, {0x100, "S_BPREL16"}, {0x101, "S_LDATA16"},
  {0x102, "S_GDATA16"}, {0x103, "S_PUB16"}, {0x104, "S_LPROC16"}, {0x105, "S_GPROC16"}, {0x106, "S_THUNK16"},
  {0x107, "S_BLOCK16"}, {0x108, "S_WITH16"}, {0x109, "S_LABEL16"}, {0x10A, "S_CEXMODEL16"},
  {0x10B, "S_VFTPATH16"}, {0x10C, "S_REGREL16"}, {0x110, "BS_ENTRY16"}, {0x111, "BS_OPTVAR16"},
  {0x112, "BS_PROCRET16"}, {0x113, "BS_SAVEREGS16"}, {0x200, "S_BPREL32"}, {0x201, "S_LDATA32"},
  {0x202, "S_GDATA32"}, {0x203, "S_PUB32"}, {0x204, "S_LPROC32"}, {0x205, "S_GPROC32"}, {0x206, "S_THUNK32"},
  {0x207, "S_BLOCK32"}, {0x208, "S_WITH32"}, {0x209, "S_LABEL32"}, {0x20A, "S_CEXMODEL32"},
  {0x20B, "S_VFTPATH32"}, {0x20C, "S_REGREL32"}, {0x20D, "S_LTHREAD32"}, {0x20E, "S_GTHREAD32"},
  {0x20F, "S_SLINK32"}, {0x210, "BS_ENTRY32"}, {0x211, "BS_OPTVAR32"}, {0x212, "BS_PROCRET32"},
  {0x213, "BS_SAVEREGS32"}, {0x230, "BS_SLINK"}, {0x300, "S_LPROCMIPS"}, {0x301, "S_GPROCMIPS"},
  {0x400, "S_PROCREF"}, {0x401, "S_DATAREF"}, {0x402, "S_ALIGN"}, {0x1001, "NS_REGISTER"},
  {0x1002, "NS_CONSTANT"}, {0x1003, "NS_UDT"}, {0x1004, "NS_COBOLUDT"}, {0x1005, "NS_MANYREG"},
  {0x1006, "NS_BPREL32"}, {0x1007, "NS_LDATA32"}, {0x1008, "NS_GDATA32"}, {0x1009, "NS_PUB32"},
  {0x100A, "NS_LPROC32"}, {0x100B, "NS_GPROC32"}, {0x100C, "NS_VFTTABLE32"}, {0x100D, "NS_REGREL32"},
  {0x100E, "NS_LTHREAD32"}, {0x100F, "NS_GTHREAD32"}, {0x1010, "NS_LPROCMIPS"}, {0x1011, "NS_GPROCMIPS"},
  {0x1012, "NS_FRAMEPROC"}, {0x1013, "NS_COMPILE2"}, {0x1014, "NS_MANYREG2"}, {0x1015, "NS_LPROCIA64"},
  {0x1017, "NS_LOCALSLOT"}, {0x1018, "NS_PARAMSLOT"}, {0x1019, "NS_ANNOTATION"}, {0x101A, "NS_GMANPROC"},
  {0x101B, "NS_LMANPROC"}, {0x101C, "NS_RESERVED1"}, {0x101D, "NS_RESERVED2"}, {0x101E, "NS_RESERVED3"},
  {0x101F, "NS_RESERVED4"}, {0x1020, "NS_LMANDATA"}, {0x1021, "NS_GMANDATA"}, {0x1022, "NS_MANFRAMEREL"},
  {0x1023, "NS_MANREGISTER"}, {0x1024, "NS_MANSLOT"}, {0x1025, "NS_MANMANYREG"}, {0x1026, "NS_MANREGREL"},
  {0x1027, "NS_MANMANYREG2"}, {0x1028, "NS_MANTYPEREF"}, {0x1029, "NS_UNAMESPACE"}, {0x1101, "MS_OBJNAME"},
  {0x1102, "MS_THUNK32"}, {0x1103, "MS_BLOCK32"}, {0x1104, "MS_WITH32"}, {0x1105, "MS_LABEL32"},
  {0x1106, "MS_REGISTER"}, {0x1107, "MS_CONSTANT"}, {0x1108, "MS_UDT"}, {0x1109, "MS_COBOLUDT"},
  {0x110A, "MS_MANYREG"}, {0x110B, "MS_BPREL32"}, {0x110C, "MS_LDATA32"}, {0x110D, "MS_GDATA32"},
  {0x110E, "MS_PUB32"}, {0x110F, "MS_LPROC32"}, {0x1110, "MS_GPROC32"}, {0x1111, "MS_REGREL32"},
  {0x1112, "MS_LTHREAD32"}, {0x1113, "MS_GTHREAD32"}, {0x1114, "MS_LPROCMIPS"}, {0x1115, "MS_GPROCMIPS"},
  {0x1116, "MS_COMPILE2"}, {0x1117, "MS_MANYREG2"}, {0x1118, "MS_LPROCIA64"}, {0x1119, "MS_GPROCIA64"},
  {0x111A, "MS_LOCALSLOT"}, {0x111B, "MS_PARAMSLOT"}, {0x111C, "MS_LMANDATA"}, {0x111D, "MS_GMANDATA"},
  {0x111E, "MS_MANFRAMEREL"}, {0x111F, "MS_MANREGISTER"}, {0x1120, "MS_MANSLOT"}, {0x1121, "MS_MANMANYREG"},
  {0x1122, "MS_MANREGREL"}, {0x1123, "MS_MANMANYREG2"}, {0x1124, "MS_UNAMESPACE"}, {0x1125, "MS_PROCREF"},
  {0x1126, "MS_DATAREF"}, {0x1127, "MS_LPROCREF"}, {0x1128, "MS_ANNOTATIONREF"}, {0x1129, "MS_TOKENREF"},
  {0x112A, "MS_GMANPROC"}, {0x112B, "MS_LMANPROC"}, {0x112C, "MS_TRAMPOLINE"}, {0x112D, "MS_MANCONSTANT"},
  {0x112E, "MS_ATTRFRAMEREL"}, {0x112F, "MS_ATTRREGISTER"}, {0x1130, "MS_ATTREGREL"},
  {0x1131, "MS_ATTMANYREG"}, {0x1132, "MS_SEPCODE"}, {0x1133, "MS_UNKNOWN"},
};
// Other source files see the array through an extern declaration without a bound, where sizeof
// does not compile, so the count is computed here, beside the full definition, and follows the
// table when rows are added. A const at namespace scope is normally private to its file; the
// extern declarations in the header give the array and the count external linkage. A new table
// therefore needs its pair of declarations there too, or other files cannot link to it.
const size_t cv_symbol_kind_names_count = sizeof(cv_symbol_kind_names) / sizeof(cv_symbol_kind_names[0]);
// The table is constexpr so that the compiler can run this check: a row in the wrong place stops
// the build. New kinds go in by code, not by name or prefix. A base name can recur under several
// codes at no fixed distance: S_REGISTER 0x2 and NS_REGISTER 0x1001 are 0xFFF apart, S_MANYREG 0xC
// and NS_MANYREG 0x1005 are 0xFF9 apart. So one code cannot be computed from another.
static_assert(table_sorted_by_value(cv_symbol_kind_names));

// The codes fall into blocks with wide gaps, so a row's position says nothing about its code. 0xF0
// to 0xFF are pad bytes, which dump_cv_type skips one byte value at a time before it reads a leaf
// word. 0x8000 to 0x8010 are numeric leaves that print_leaf matches with a range test, so a code
// added after LF_VARSTRING must widen that test as well. A name here does not imply a decoder:
// 0x1001 is named NLF_MODIFIER, yet print_leaf answers it with a hex dump.
constexpr value_name_t cv_leaf_names[] = {
  {0x1, "LF_MODIFIER"}, {0x2, "LF_POINTER"}, {0x3, "LF_ARRAY"}, {0x4, "LF_CLASS"}, {0x5, "LF_STRUCTURE"},
  {0x6, "LF_UNION"}, {0x7, "LF_ENUM"}, {0x8, "LF_PROCEDURE"}, {0x9, "LF_MFUNCTION"}, {0xA, "LF_VTSHAPE"},
  {0xB, "LF_COBOL0"}, {0xC, "LF_COBOL1"}, {0xD, "LF_BARRAY"}, {0xE, "LF_LABEL"}, {0xF, "LF_NULL"},
  {0x10, "LF_NOTTRAN"}, {0x11, "LF_DIMARRAY"}, {0x12, "LF_VFTPATH"}, {0x13, "LF_PRECOMP"},
  {0x14, "LF_ENDPRECOMP"}, {0x15, "LF_OEM"}, {0x16, "LF_Reserved"}, {0x30, "BLF_SET"}, {0x31, "BLF_SUBRANGE"},
  {0x32, "BLF_PARRAY"}, {0x33, "BLF_PSTRING"}, {0x34, "BLF_CLOSURE"}, {0x35, "BLF_PROPERTY"},
  {0x36, "BLF_LSTRING"}, {0x37, "BLF_VARIANT"}, {0x38, "BLF_CLASSREF"}, {0x39, "BLF_WIDESTRING"},
  {0xEF, "BLF_UNRESEXT"}, {0xF0, "LF_PAD0"}, {0xF1, "LF_PAD1"}, {0xF2, "LF_PAD2"}, {0xF3, "LF_PAD3"},
  {0xF4, "LF_PAD4"}, {0xF5, "LF_PAD5"}, {0xF6, "LF_PAD6"}, {0xF7, "LF_PAD7"}, {0xF8, "LF_PAD8"},
  {0xF9, "LF_PAD9"}, {0xFA, "LF_PAD10"}, {0xFB, "LF_PAD11"}, {0xFC, "LF_PAD12"}, {0xFD, "LF_PAD13"},
  {0xFE, "LF_PAD14"}, {0xFF, "LF_PAD15"}, {0x200, "LF_SKIP"}, {0x201, "LF_ARGLIST"}, {0x202, "LF_DEFARG"},
  {0x203, "LF_LIST"}, {0x204, "LF_FIELDLIST"}, {0x205, "LF_DERIVED"}, {0x206, "LF_BITFIELD"},
  {0x207, "LF_METHODLIST"}, {0x208, "LF_DIMCONU"}, {0x209, "LF_DIMCONLU"}, {0x20A, "LF_DIMVARU"},
  {0x20B, "LF_DIMVARLU"}, {0x20C, "LF_REFSYM"}, {0x400, "LF_BCLASS"}, {0x401, "LF_VBCLASS"},
  {0x402, "LF_IVBCLASS"}, {0x403, "LF_ENUMERATE"}, {0x404, "LF_FRIENDFCN"}, {0x405, "LF_INDEX"},
  {0x406, "LF_MEMBER"}, {0x407, "LF_STMEMBER"}, {0x408, "LF_METHOD"}, {0x409, "LF_NESTTYPE"},
  {0x40A, "LF_VFUNCTAB"}, {0x40B, "LF_FRIENDCLS"}, {0x40C, "LF_ONEMETHOD"}, {0x40D, "LF_VFUNCOFF"},
  {0x1001, "NLF_MODIFIER"}, {0x1002, "NLF_POINTER"}, {0x1003, "NLF_ARRAY"}, {0x1004, "NLF_CLASS"},
  {0x1005, "NLF_STRUCTURE"}, {0x1006, "NLF_UNION"}, {0x1007, "NLF_ENUM"}, {0x1008, "NLF_PROCEDURE"},
  {0x1009, "NLF_MFUNCTION"}, {0x100A, "NLF_COBOL0"}, {0x100B, "NLF_BARRAY"}, {0x100C, "NLF_DIMARRAY"},
  {0x100D, "NLF_VFTPATH"}, {0x100E, "NLF_PRECOMP"}, {0x100F, "NLF_OEM"}, {0x1010, "NLF_ALIAS"},
  {0x1011, "NLF_OEM2"}, {0x1200, "NLF_SKIP"}, {0x1201, "NLF_ARGLIST"}, {0x1202, "NLF_DEFARG"},
  {0x1203, "NLF_FIELDLIST"}, {0x1204, "NLF_DERIVED"}, {0x1205, "NLF_BITFIELD"}, {0x1206, "NLF_METHODLIST"},
  {0x1207, "NLF_DIMCONU"}, {0x1208, "NLF_DIMCONLU"}, {0x1209, "NLF_DIMVARU"}, {0x120A, "NLF_DIMVARLU"},
  {0x1400, "NLF_BCLASS"}, {0x1401, "NLF_VBCLASS"}, {0x1402, "NLF_IVBCLASS"}, {0x1403, "NLF_FRIENDFCN"},
  {0x1404, "NLF_INDEX"}, {0x1405, "NLF_MEMBER"}, {0x1406, "NLF_STMEMBER"}, {0x1407, "NLF_METHOD"},
  {0x1408, "NLF_NESTTYPE"}, {0x1409, "NLF_VFUNCTAB"}, {0x140A, "NLF_FRIENDCLS"}, {0x140B, "NLF_ONEMETHOD"},
  {0x140C, "NLF_VFUNCOFF"}, {0x140D, "NLF_NESTTYPEEX"}, {0x140E, "NLF_MEMBERMODIFY"}, {0x140F, "NLF_MANAGED"},
  {0x1501, "MLF_TYPESERVER"}, {0x1502, "MLF_ENUMERATE"}, {0x1503, "MLF_ARRAY"}, {0x1504, "MLF_CLASS"},
  {0x1505, "MLF_STRUCTURE"}, {0x1506, "MLF_UNION"}, {0x1507, "MLF_ENUM"}, {0x1508, "MLF_DIMARRAY"},
  {0x1509, "MLF_PRECOMP"}, {0x150A, "MLF_ALIAS"}, {0x150B, "MLF_DEFARG"}, {0x150C, "MLF_FRIENDFCN"},
  {0x150D, "MLF_MEMBER"}, {0x150E, "MLF_STMEMBER"}, {0x150F, "MLF_METHOD"}, {0x1510, "MLF_NESTTYPE"},
  {0x1511, "MLF_ONEMETHOD"}, {0x1512, "MLF_NESTTYPEEX"}, {0x1513, "MLF_MEMBERMODIFY"},
  {0x1514, "MLF_MANAGED"}, {0x1515, "MLF_TYPESERVER2"}, {0x8000, "LF_CHAR"}, {0x8001, "LF_SHORT"},
  {0x8002, "LF_USHORT"}, {0x8003, "LF_LONG"}, {0x8004, "LF_ULONG"}, {0x8005, "LF_REAL32"},
  {0x8006, "LF_REAL64"}, {0x8007, "LF_REAL80"}, {0x8008, "LF_REAL128"}, {0x8009, "LF_QUADWORD"},
  {0x800A, "LF_UQUADWORD"}, {0x800B, "LF_REAL48"}, {0x800C, "LF_COMPLEX32"}, {0x800D, "LF_COMPLEX64"},
  {0x800E, "LF_COMPLEX80"}, {0x800F, "LF_COMPLEX128"}, {0x8010, "LF_VARSTRING"},
};
// cv_leaf_name hands this count to the lookup together with the array, because cv_types.cpp cannot
// take the array's size itself.
const size_t cv_leaf_names_count = sizeof(cv_leaf_names) / sizeof(cv_leaf_names[0]);
// Order has to hold across the blocks, not just inside one. Related names may lie far apart, as
// LF_ENUMERATE at 0x403 and MLF_ENUMERATE at 0x1502 do, with no NLF_ form between them; moving
// them together would fail here.
static_assert(table_sorted_by_value(cv_leaf_names));

// The 8, 16 and 32-bit general registers follow the x86 encoding order (A, C, D, B, then the other
// four), so a code is the start of its group plus the encoded number: number 3 gives 0x9 + 3 = 0xC
// for BX and 0x11 + 3 = 0x14 for EBX. Rows 0x2B to 0x2F share one text, so a name cannot be turned
// back into a code.
constexpr value_name_t cv_x86_registers[] = {
  {0x0, "None"}, {0x1, "AL"}, {0x2, "CL"}, {0x3, "DL"}, {0x4, "BL"}, {0x5, "AH"}, {0x6, "CH"}, {0x7, "DH"},
  {0x8, "BH"}, {0x9, "AX"}, {0xA, "CX"}, {0xB, "DX"}, {0xC, "BX"}, {0xD, "SP"}, {0xE, "BP"}, {0xF, "SI"},
  {0x10, "DI"}, {0x11, "EAX"}, {0x12, "ECX"}, {0x13, "EDX"}, {0x14, "EBX"}, {0x15, "ESP"}, {0x16, "EBP"},
  {0x17, "ESI"}, {0x18, "EDI"}, {0x19, "ES"}, {0x1A, "CS"}, {0x1B, "SS"}, {0x1C, "DS"}, {0x1D, "FS"},
  {0x1E, "GS"}, {0x1F, "IP"}, {0x20, "FLAGS"}, {0x21, "EIP"}, {0x22, "EFLAGS"}, {0x28, "TEMP (Pcode)"},
  {0x29, "TEMPH (Pcode)"}, {0x2A, "QUOTE (Pcode)"}, {0x2B, "Reserved (Pcode)"}, {0x2C, "Reserved (Pcode)"},
  {0x2D, "Reserved (Pcode)"}, {0x2E, "Reserved (Pcode)"}, {0x2F, "Reserved (Pcode)"}, {0x50, "CR0"},
  {0x51, "CR1"}, {0x52, "CR2"}, {0x53, "CR3"}, {0x5A, "DR0"}, {0x5B, "DR1"}, {0x5C, "DR2"}, {0x5D, "DR3"},
  {0x5E, "DR4"}, {0x5F, "DR5"}, {0x60, "DR6"}, {0x61, "DR7"}, {0x80, "ST(0)"}, {0x81, "ST(1)"},
  {0x82, "ST(2)"}, {0x83, "ST(3)"}, {0x84, "ST(4)"}, {0x85, "ST(5)"}, {0x86, "ST(6)"}, {0x87, "ST(7)"},
  {0x88, "CONTROL (floating point)"}, {0x89, "STATUS (floating point)"}, {0x8A, "TAG (floating point)"},
  {0x8B, "FPIP"}, {0x8C, "FPCS"}, {0x8D, "FPDO"}, {0x8E, "FPDS"}, {0x8F, "ISEM"}, {0x90, "FPEIP"},
  {0x91, "FPEDO"},
};
// This is 73, while the highest code is 0x91, or 145: it bounds a search through the rows and says
// nothing about which codes are valid.
const size_t cv_x86_registers_count = sizeof(cv_x86_registers) / sizeof(cv_x86_registers[0]);
// Gaps are allowed. A code inside one, such as 0x54, has no row, so whoever looks it up must
// supply a text for the miss, the way cv_leaf_name supplies "Unknown" for leaves.
static_assert(table_sorted_by_value(cv_x86_registers));

// The 32 integer registers sit at 0xA plus their hardware number, under their calling-convention
// names: register 29 is 0xA + 29 = 0x27, IntSP, and register 31 is 0x29, IntRA. That is why IntT8
// and IntT9 come after IntS7 and not after IntT7. The floating-point registers start at 0x3C, so
// FP31 is 0x5B. Codes 1 to 9 have no row.
constexpr value_name_t cv_mips_registers[] = {
  {0x0, "None"}, {0xA, "IntZero"}, {0xB, "IntAT"}, {0xC, "IntV0"}, {0xD, "IntV1"}, {0xE, "IntA0"},
  {0xF, "IntA1"}, {0x10, "IntA2"}, {0x11, "IntA3"}, {0x12, "IntT0"}, {0x13, "IntT1"}, {0x14, "IntT2"},
  {0x15, "IntT3"}, {0x16, "IntT4"}, {0x17, "IntT5"}, {0x18, "IntT6"}, {0x19, "IntT7"}, {0x1A, "IntS0"},
  {0x1B, "IntS1"}, {0x1C, "IntS2"}, {0x1D, "IntS3"}, {0x1E, "IntS4"}, {0x1F, "IntS5"}, {0x20, "IntS6"},
  {0x21, "IntS7"}, {0x22, "IntT8"}, {0x23, "IntT9"}, {0x24, "IntKT0"}, {0x25, "IntKT1"}, {0x26, "IntGP"},
  {0x27, "IntSP"}, {0x28, "IntS8"}, {0x29, "IntRA"}, {0x2A, "IntLo"}, {0x2B, "IntHi"}, {0x32, "Fir"},
  {0x33, "PSR"}, {0x3C, "FP0"}, {0x3D, "FP1"}, {0x3E, "FP2"}, {0x3F, "FP3"}, {0x40, "FP4"}, {0x41, "FP5"},
  {0x42, "FP6"}, {0x43, "FP7"}, {0x44, "FP8"}, {0x45, "FP9"}, {0x46, "FP10"}, {0x47, "FP11"}, {0x48, "FP12"},
  {0x49, "FP13"}, {0x4A, "FP14"}, {0x4B, "FP15"}, {0x4C, "FP16"}, {0x4D, "FP17"}, {0x4E, "FP18"},
  {0x4F, "FP19"}, {0x50, "FP20"}, {0x51, "FP21"}, {0x52, "FP22"}, {0x53, "FP23"}, {0x54, "FP24"},
  {0x55, "FP25"}, {0x56, "FP26"}, {0x57, "FP27"}, {0x58, "FP28"}, {0x59, "FP29"}, {0x5A, "FP30"},
  {0x5B, "FP31"}, {0x5C, "FPSTAT"},
};
// Use this count with the MIPS array alone. There are 70 rows here; the x86 count of 73 would let
// a search run three rows past the end.
const size_t cv_mips_registers_count = sizeof(cv_mips_registers) / sizeof(cv_mips_registers[0]);
// By code, Fir and PSR at 0x32 and 0x33 belong between the integer and the floating-point blocks,
// and they must stay there for this check to pass.
static_assert(table_sorted_by_value(cv_mips_registers));

constexpr value_name_t cv_m68k_registers[] = {
  {0x0, "D0"}, {0x1, "D1"}, {0x2, "D2"}, {0x3, "D3"}, {0x4, "D4"}, {0x5, "D5"}, {0x6, "D6"}, {0x7, "D7"},
  {0x8, "A0"}, {0x9, "A1"}, {0xA, "A2"}, {0xB, "A3"}, {0xC, "A4"}, {0xD, "A5"}, {0xE, "A6"}, {0xF, "A7"},
  {0x10, "??CV_R68_CCR"}, {0x11, "??CV_R68_SR"}, {0x12, "??CV_R68_USP"}, {0x13, "??CV_R68_MSP"},
  {0x14, "??CV_R68_SFC"}, {0x15, "??CV_R68_DFC"}, {0x16, "??CV_R68_CACR"}, {0x17, "??CV_R68_VBR"},
  {0x18, "??CV_R68_CAAR"}, {0x19, "??CV_R68_ISP"}, {0x1A, "??CV_R68_PC"}, {0x1C, "??CV_R68_FPCR"},
  {0x1D, "??CV_R68_FPSR"}, {0x1E, "??CV_R68_FPIAR"}, {0x20, "FP0"}, {0x21, "FP1"}, {0x22, "FP2"},
  {0x23, "FP3"}, {0x24, "FP4"}, {0x25, "FP5"}, {0x33, "CV_R68_PSR"}, {0x34, "CV_R68_PCSR"},
};
// The codes run from 0 to 0x34, which is 53 values; without the 15 in the gaps at 0x1B, 0x1F and
// 0x26 to 0x32, 38 rows remain.
const size_t cv_m68k_registers_count = sizeof(cv_m68k_registers) / sizeof(cv_m68k_registers[0]);
// Rows cannot be copied over from another family even where the names agree: FP0 is 0x20 here and
// 0x3C in the MIPS table.
static_assert(table_sorted_by_value(cv_m68k_registers));

// Floating-point registers come first, at 0xA plus their number, up to FltF31 at 0x29. Integer
// registers follow at 0x2A plus their hardware number, under calling-convention names: register 30
// is 0x2A + 30 = 0x48, IntSP, and register 31 is 0x49, IntZERO. Several names also occur in the
// MIPS table under other codes; IntSP is 0x27 there.
constexpr value_name_t cv_alpha_registers[] = {
  {0x0, "None"}, {0xA, "FltF0"}, {0xB, "FltF1"}, {0xC, "FltF2"}, {0xD, "FltF3"}, {0xE, "FltF4"},
  {0xF, "FltF5"}, {0x10, "FltF6"}, {0x11, "FltF7"}, {0x12, "FltF8"}, {0x13, "FltF9"}, {0x14, "FltF10"},
  {0x15, "FltF11"}, {0x16, "FltF12"}, {0x17, "FltF13"}, {0x18, "FltF14"}, {0x19, "FltF15"}, {0x1A, "FltF16"},
  {0x1B, "FltF17"}, {0x1C, "FltF18"}, {0x1D, "FltF19"}, {0x1E, "FltF20"}, {0x1F, "FltF21"}, {0x20, "FltF22"},
  {0x21, "FltF23"}, {0x22, "FltF24"}, {0x23, "FltF25"}, {0x24, "FltF26"}, {0x25, "FltF27"}, {0x26, "FltF28"},
  {0x27, "FltF29"}, {0x28, "FltF30"}, {0x29, "FltF31"}, {0x2A, "IntV0"}, {0x2B, "IntT0"}, {0x2C, "IntT1"},
  {0x2D, "IntT2"}, {0x2E, "IntT3"}, {0x2F, "IntT4"}, {0x30, "IntT5"}, {0x31, "IntT6"}, {0x32, "IntT7"},
  {0x33, "IntS0"}, {0x34, "IntS1"}, {0x35, "IntS2"}, {0x36, "IntS3"}, {0x37, "IntS4"}, {0x38, "IntS5"},
  {0x39, "IntFP"}, {0x3A, "IntA0"}, {0x3B, "IntA1"}, {0x3C, "IntA2"}, {0x3D, "IntA3"}, {0x3E, "IntA4"},
  {0x3F, "IntA5"}, {0x40, "IntT8"}, {0x41, "IntT9"}, {0x42, "IntT10"}, {0x43, "IntT11"}, {0x44, "IntRA"},
  {0x45, "IntT12"}, {0x46, "IntAT"}, {0x47, "IntGP"}, {0x48, "IntSP"}, {0x49, "IntZERO"}, {0x4A, "Fpcr"},
  {0x4B, "Fir"}, {0x4C, "Psr"}, {0x4D, "FltFsr"}, {0x4E, "SoftFpcr"},
};
// The None row and the unbroken run from 0xA to 0x4E give 1 + 69 = 70 rows.
const size_t cv_alpha_registers_count = sizeof(cv_alpha_registers) / sizeof(cv_alpha_registers[0]);
// The IntT names are not in one piece: the IntS, IntFP and IntA rows stand between IntT7 and
// IntT8, and IntRA at 0x44 stands between IntT11 and IntT12. Grouping the rows by name would break
// the order.
static_assert(table_sorted_by_value(cv_alpha_registers));

// Numbered registers start at a base: gpr at 1, fpr at 0x2A, sr at 0x4C, so fpr31 is 0x49. 0x21 is
// the whole condition register and 0x22 to 0x29 are its eight fields. From 0x64 on, many codes are
// the special-purpose register number plus 0x64: lr, number 8, is 0x6C and srr0, number 26, is
// 0x7E. But asr and pvr stand at their plain numbers, 280 = 0x118 and 287 = 0x11F, so look a code
// up and do not compute it. Codes reach 0x462, too large for a byte.
constexpr value_name_t cv_ppc_registers[] = {
  {0x0, "None"}, {0x1, "gpr0"}, {0x2, "gpr1"}, {0x3, "gpr2"}, {0x4, "gpr3"}, {0x5, "gpr4"}, {0x6, "gpr5"},
  {0x7, "gpr6"}, {0x8, "gpr7"}, {0x9, "gpr8"}, {0xA, "gpr9"}, {0xB, "gpr10"}, {0xC, "gpr11"}, {0xD, "gpr12"},
  {0xE, "gpr13"}, {0xF, "gpr14"}, {0x10, "gpr15"}, {0x11, "gpr16"}, {0x12, "gpr17"}, {0x13, "gpr18"},
  {0x14, "gpr19"}, {0x15, "gpr20"}, {0x16, "gpr21"}, {0x17, "gpr22"}, {0x18, "gpr23"}, {0x19, "gpr24"},
  {0x1A, "gpr25"}, {0x1B, "gpr26"}, {0x1C, "gpr27"}, {0x1D, "gpr28"}, {0x1E, "gpr29"}, {0x1F, "gpr30"},
  {0x20, "gpr31"}, {0x21, "cr"}, {0x22, "cr0"}, {0x23, "cr1"}, {0x24, "cr2"}, {0x25, "cr3"}, {0x26, "cr4"},
  {0x27, "cr5"}, {0x28, "cr6"}, {0x29, "cr7"}, {0x2A, "fpr0"}, {0x2B, "fpr1"}, {0x2C, "fpr2"}, {0x2D, "fpr3"},
  {0x2E, "fpr4"}, {0x2F, "fpr5"}, {0x30, "fpr6"}, {0x31, "fpr7"}, {0x32, "fpr8"}, {0x33, "fpr9"},
  {0x34, "fpr10"}, {0x35, "fpr11"}, {0x36, "fpr12"}, {0x37, "fpr13"}, {0x38, "fpr14"}, {0x39, "fpr15"},
  {0x3A, "fpr16"}, {0x3B, "fpr17"}, {0x3C, "fpr18"}, {0x3D, "fpr19"}, {0x3E, "fpr20"}, {0x3F, "fpr21"},
  {0x40, "fpr22"}, {0x41, "fpr23"}, {0x42, "fpr24"}, {0x43, "fpr25"}, {0x44, "fpr26"}, {0x45, "fpr27"},
  {0x46, "fpr28"}, {0x47, "fpr29"}, {0x48, "fpr30"}, {0x49, "fpr31"}, {0x4A, "fpscr"}, {0x4B, "msr"},
  {0x4C, "sr0"}, {0x4D, "sr1"}, {0x4E, "sr2"}, {0x4F, "sr3"}, {0x50, "sr4"}, {0x51, "sr5"}, {0x52, "sr6"},
  {0x53, "sr7"}, {0x54, "sr8"}, {0x55, "sr9"}, {0x56, "sr10"}, {0x57, "sr11"}, {0x58, "sr12"}, {0x59, "sr13"},
  {0x5A, "sr14"}, {0x5B, "sr15"}, {0x63, "pc"}, {0x64, "mq"}, {0x65, "xer"}, {0x68, "rtcu"}, {0x69, "rtcl"},
  {0x6C, "lr"}, {0x6D, "ctr"}, {0x6E, "compare"}, {0x6F, "count"}, {0x76, "dsisr"}, {0x77, "dar"},
  {0x7A, "dec"}, {0x7D, "sdr1"}, {0x7E, "srr0"}, {0x7F, "srr1"}, {0x118, "asr"}, {0x11F, "pvr"},
  {0x174, "sprg0"}, {0x175, "sprg1"}, {0x176, "sprg2"}, {0x177, "sprg3"}, {0x17E, "ear"}, {0x274, "bat0u"},
  {0x275, "bat0l"}, {0x276, "bat1u"}, {0x277, "bat1l"}, {0x278, "bat2u"}, {0x279, "bat2l"}, {0x27A, "bat3u"},
  {0x27B, "bat3l"}, {0x27C, "dbat0u"}, {0x27D, "dbat0l"}, {0x27E, "dbat1u"}, {0x27F, "dbat1l"},
  {0x280, "dbat2u"}, {0x281, "dbat2l"}, {0x282, "dbat3u"}, {0x283, "dbat3l"}, {0x414, "pmr0"},
  {0x415, "pmr1"}, {0x416, "pmr2"}, {0x417, "pmr3"}, {0x418, "pmr4"}, {0x419, "pmr5"}, {0x41A, "pmr6"},
  {0x41B, "pmr7"}, {0x41C, "pmr8"}, {0x41D, "pmr9"}, {0x41E, "pmr10"}, {0x41F, "pmr11"}, {0x420, "pmr12"},
  {0x421, "pmr13"}, {0x422, "pmr14"}, {0x423, "pmr15"}, {0x434, "dmiss"}, {0x435, "dcmp"}, {0x436, "hash1"},
  {0x437, "hash2"}, {0x438, "imiss"}, {0x439, "icmp"}, {0x43A, "rpa"}, {0x454, "hid0"}, {0x455, "hid1"},
  {0x456, "hid2"}, {0x457, "hid3"}, {0x458, "hid4"}, {0x459, "hid5"}, {0x45A, "hid6"}, {0x45B, "hid7"},
  {0x45C, "hid8"}, {0x45D, "hid9"}, {0x45E, "hid10"}, {0x45F, "hid11"}, {0x460, "hid12"}, {0x461, "hid13"},
  {0x462, "hid14"},
};
// This is the longest of the five register tables, so pairing its count with another register
// array would read beyond that array.
const size_t cv_ppc_registers_count = sizeof(cv_ppc_registers) / sizeof(cv_ppc_registers[0]);
// The check concerns order and not distance, so wide jumps such as the one from pvr at 0x11F to
// sprg0 at 0x174 are fine.
static_assert(table_sorted_by_value(cv_ppc_registers));

