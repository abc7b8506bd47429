// Call-frame information of .eh_frame: the CIE and FDE records with their decoded
// instructions, and the CFA block of the ELF dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct cfa_insn_t {
  std::vector<uint8_t> bytes;   // the expression of DW_CFA_def_cfa_expression
  uint32_t op1 = 0;
  uint32_t op2 = 0;
  int32_t op3 = 0;              // factored offset of DW_CFA_offset
  uint8_t opcode = 0;           // 0x40, 0x80, 0xC0 for the compact forms
};

struct cie_t {
  std::vector<uint8_t> augmentation_data;
  std::vector<cfa_insn_t> instructions;
  std::string augmentation;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t id = 0;
  uint32_t code_alignment = 0;
  int32_t data_alignment = 0;
  uint32_t return_register = 0;
  uint8_t version = 0;
};

// A record of length 0 is the zero terminator: only offset and length are set.
struct fde_t {
  std::vector<uint8_t> augmentation_data;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t cie_pointer = 0;
  uint32_t cie_offset = 0;
  uint32_t pc_begin = 0;
  uint32_t pc_end = 0;
  std::vector<cfa_insn_t> instructions;
};

// Parses the bytes of an .eh_frame section whose first byte lies at file_offset in the file.
// True when every record up to the end, or up to a zero terminator, was parsed; a record
// that runs past the section makes the parse fail.
bool parse_eh_frame_data(const uint8_t *data, size_t size, uint64_t file_offset, bool big_endian,
                         std::vector<cie_t> &cies, std::vector<fde_t> &fdes);

// Decodes one instruction at *cursor (advanced); location is null in a CIE's initial
// instructions, where an advance cannot be decoded.
bool decode_cfa_insn(std::vector<cfa_insn_t> &out, const uint8_t **cursor, const uint8_t *end,
                     const cie_t &cie, bool big_endian, uint32_t *location);

void print_cfa_program(const std::vector<cfa_insn_t> &program);
void cfa_augmentation_hex(const std::vector<uint8_t> &data, std::string &text);
// Parses and prints the CFA block record by record, holding only the CIEs; prints nothing
// and answers false when a record cannot be parsed.
bool dump_eh_frame_data(const uint8_t *data, size_t size, uint64_t file_offset, bool big_endian);
// The CFA block, after a successful parse.
void print_cfa_block(const std::vector<cie_t> &cies, const std::vector<fde_t> &fdes);
