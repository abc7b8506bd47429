// CodeView name texts: reserved type indexes, registers by machine, leaves, symbol kinds.
#include <gtest/gtest.h>
#include <string>
#include "formats/codeview/cv_cursor.hpp"

namespace {

// Below 0x1000 the index is taken apart: bits 8 to 10 give the pointer form, bits 4 to 7 the class
// and the low bits the size. 0x0577 is thus form 5 (32-bit far), class 7 (real int), size 7
// (8-byte uint). The description is built even where the combination has no name of its own, as
// for 0x0674. From 0x1000 on just the number is printed.
TEST(CodeviewNames, PrimitiveTypeNames)
{
  struct {
    uint32_t index;
    const char *text;
  } cases[] = {
      {0x0074, "@0074 (T_INT4 -  Real int 4-byte sint)"},
      {0x0474, "@0474 (T_32PINT4 - 32-bit ptr to Real int 4-byte sint)"},
      {0x0103, "@0103 (T_PVOID - Near ptr to Special Void)"},
      {0x0080, "@0080 (Unknown -  Reserved Unknown)"},
      {0x0003, "@0003 (T_VOID -  Special Void)"},
      {0x0040, "@0040 (T_REAL32 -  Real 32 bit)"},
      {0x0044, "@0044 (T_REAL48 -  Real 48 bit)"},
      {0x0060, "@0060 (T_BIT -  Special2 Bit)"},
      {0x0160, "@0160 (Unknown - Near ptr to Special2 Bit)"}, // no pointer form of BIT
      {0x0101, "@0101 (Unknown - Near ptr to Special Absolute)"},
      {0x0577, "@0577 (T_32PFUINT8 - 32-bit far ptr to Real int 8-byte uint)"},
      {0x0674, "@0674 (Unknown - 64-bit ptr to Real int 4-byte sint)"},
      {0x0323, "@0323 (T_PHUQUAD - Huge ptr to Unsigned integral 8 byte)"},
      {0x0014, "@0014 (Unknown -  Signed integral Reserved)"},
      {0x0010, "@0010 (T_CHAR -  Signed integral 1 byte)"},
      {0x00F0, "@00F0 (Unknown -  Reserved for debugger expression evaluator Unknown)"},
      {0x0874, "@0874 (Unknown -  Real int 4-byte sint)"},
      {0x1234, "@1234"},
      {0x12345, "@12345"},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(std::string(cv_primitive_type_name(c.index)), c.text) << std::hex << c.index;
}

// A register number means nothing without its machine: 17 is EAX on machine 3 and unknown on 6.
// Several rows sit at the end of a range, such as 145 and 146, or 47 and 48, so a table that is a
// row short or long shows up here.
TEST(CodeviewNames, RegistersByMachine)
{
  struct {
    uint32_t reg;
    uint8_t machine;
    const char *name;
  } cases[] = {
      {17, 3, "EAX"},
      {17, 0xFF, "Unknown"},
      {17, 6, "Unknown"},
      {17, 0, "Unknown"},
      {0, 1, "None"},
      {43, 5, "Reserved (Pcode)"},
      {47, 5, "Reserved (Pcode)"},
      {48, 5, "Unknown"},
      {135, 3, "ST(7)"},
      {145, 3, "FPEDO"},
      {146, 3, "Unknown"},
      {41, 16, "IntRA"},
      {91, 18, "FP31"},
      {92, 17, "FPSTAT"},
      {0, 32, "D0"},
      {15, 36, "A7"},
      {26, 33, "??CV_R68_PC"},
      {27, 33, "Unknown"},
      {52, 34, "CV_R68_PCSR"},
      {41, 48, "FltF31"},
      {67, 48, "IntT11"},
      {78, 48, "SoftFpcr"},
      {1, 64, "gpr0"},
      {116, 64, "Unknown"},
      {643, 67, "dbat3l"},
      {1122, 65, "hid14"},
      {1082, 66, "rpa"},
  };
  for ( const auto &c : cases )
    EXPECT_STREQ(cv_register_name(c.reg, c.machine), c.name) << c.reg << " on " << int(c.machine);
}

// These lookups answer the text "Unknown" for a number without a name, so a caller can print the
// result directly. The rows include gaps between known numbers: leaf 0x0016 is reserved while
// 0x0017 is unknown, and calling convention 6 is unknown while 13 has a name.
TEST(CodeviewNames, LeavesKindsAndCallingConventions)
{
  EXPECT_STREQ(cv_leaf_name(0x1003), "NLF_ARRAY");
  EXPECT_STREQ(cv_leaf_name(0x0016), "LF_Reserved");
  EXPECT_STREQ(cv_leaf_name(0x00F3), "LF_PAD3");
  EXPECT_STREQ(cv_leaf_name(0x1515), "MLF_TYPESERVER2");
  EXPECT_STREQ(cv_leaf_name(0x8010), "LF_VARSTRING");
  EXPECT_STREQ(cv_leaf_name(0x0017), "Unknown");
  EXPECT_STREQ(cv_symbol_kind_name(0x1016), "Unknown");
  EXPECT_STREQ(cv_symbol_kind_name(0x1029), "NS_UNAMESPACE");
  EXPECT_STREQ(cv_symbol_kind_name(0x1133), "MS_UNKNOWN");
  EXPECT_STREQ(cv_symbol_kind_name(0x0230), "BS_SLINK");
  EXPECT_STREQ(cv_call_conv_name(6), "Unknown");
  EXPECT_STREQ(cv_call_conv_name(13), "Generic");
}

} // namespace
