// Call-frame information of .eh_frame: the CIE and FDE records with their decoded
// instructions, and the CFA block of the ELF dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class line_t;

struct cfa_insn_t {
  std::vector<uint8_t> bytes; // the expression of the three expression instructions
  uint32_t op1 = 0;           // register, or the delta of an advance
  uint64_t op2 = 0;           // second register or unsigned operand, or the new location
  int64_t op3 = 0;            // offset times the data alignment factor
  uint8_t opcode = 0;         // 0x40, 0x80, 0xC0 for the compact forms
};

// Where an instruction list stopped short: the opcode and its offset in the section.
struct cfa_stop_t {
  bool stopped = false;
  uint8_t opcode = 0;
  uint64_t offset = 0;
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
  uint8_t fde_encoding = 0; // pointer encoding of the FDEs ('R'), absolute by default
  cfa_stop_t stop;
};

// A record of length 0 is the zero terminator: only offset and length are set.
struct fde_t {
  std::vector<uint8_t> augmentation_data;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t cie_pointer = 0;
  uint32_t cie_offset = 0;
  uint64_t pc_begin = 0;
  uint64_t pc_end = 0;
  std::vector<cfa_insn_t> instructions;
  cfa_stop_t stop;
};

// What the records need to know of the file around them.
struct cfa_context_t {
  uint64_t section_address = 0; // address of the section's first byte
  uint64_t text_address = 0;    // base of text-relative pointers
  uint64_t data_address = 0;    // base of data-relative pointers
  bool big_endian = false;
  bool is64 = false; // 8-byte absolute pointers, addresses of 16 digits
  uint16_t machine = 0;
  // Relocatable files: the relocated value (symbol + addend) of the fields a relocation
  // applies to, by the field's offset in the section.
  const std::unordered_map<uint64_t, uint64_t> *relocated = nullptr;
};

// Parses the bytes of an .eh_frame section. True when every record up to the end, or up to
// a zero terminator, was parsed; a record that runs past the section makes the parse fail.
// An instruction that cannot be decoded only ends its record's instruction list.
bool parse_eh_frame_data(const uint8_t *data, size_t size, const cfa_context_t &ctx, std::vector<cie_t> &cies,
                         std::vector<fde_t> &fdes);

// Decodes one instruction at *cursor (advanced); location is null in a CIE's initial
// instructions, where an advance cannot be decoded. cursor_offset is the section offset of
// the record's first byte and base the record's first byte, for pointers relative to the field.
bool decode_cfa_insn(std::vector<cfa_insn_t> &out, const uint8_t **cursor, const uint8_t *end, const cie_t &cie,
                     const cfa_context_t &ctx, const uint8_t *section, uint64_t *location);

// The lines of a call-frame program, appended to a line under construction.
void append_cfa_program(line_t &line, const std::vector<cfa_insn_t> &program, const cfa_stop_t &stop,
                        const cfa_context_t &ctx);
void cfa_augmentation_hex(const std::vector<uint8_t> &data, line_t &text);
// Parses and prints the CFA block record by record, holding only the CIEs; prints nothing
// and answers false when a record cannot be parsed.
bool dump_eh_frame_data(const uint8_t *data, size_t size, const cfa_context_t &ctx);
// The CFA block, after a successful parse.
void print_cfa_block(const std::vector<cie_t> &cies, const std::vector<fde_t> &fdes, const cfa_context_t &ctx);
