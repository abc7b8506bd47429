// Call-frame information of .eh_frame: the CIE and FDE records with their decoded
// instructions, and the CFA block of the ELF dump. Records of the 64-bit format (a length of
// 0xffffffff followed by the 8-byte length) keep the 4-byte CIE id and pointer of .eh_frame.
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
  uint64_t length = 0;
  uint32_t offset = 0;
  uint32_t id = 0;
  uint32_t code_alignment = 0;
  int32_t data_alignment = 0;
  uint32_t return_register = 0;
  uint8_t version = 0;
  uint8_t fde_encoding = 0; // pointer encoding of the FDEs ('R'), absolute by default
  // An unknown personality encoding ('P') before the 'R' hides the FDEs' encoding: its value.
  bool personality_unknown = false;
  uint8_t personality_encoding = 0;
  cfa_stop_t stop;
};

// Why a record cannot be read. The first three leave the record's extent unknown and end the
// walk over the section; after the others the walk goes on with the next record.
enum cfa_fault_t : uint8_t {
  cfa_fault_none,
  cfa_fault_length_cut,  // the length field itself runs past the section (or the file)
  cfa_fault_past_end,    // the length runs past the section (or the file)
  cfa_fault_reserved,    // a reserved length value
  cfa_fault_fields,      // the record's fields run past its end
  cfa_fault_no_cie,      // no CIE begins where the CIE pointer leads
  cfa_fault_bad_cie,     // the CIE the pointer leads to cannot be read
  cfa_fault_encoding,    // the CIE gives an unknown pointer encoding
  cfa_fault_personality, // the CIE's unknown personality encoding hides the pointer encoding
};

// A record of length 0 is the zero terminator: only offset and length are set. A record that
// cannot be read keeps its offset, what is known of its length and CIE pointer, and the fault
// (a CIE too: kind says which).
struct fde_t {
  std::vector<uint8_t> augmentation_data;
  uint64_t length = 0;
  uint32_t offset = 0;
  uint32_t cie_pointer = 0;
  uint32_t cie_offset = 0;
  uint64_t pc_begin = 0;
  uint64_t pc_end = 0;
  std::vector<cfa_insn_t> instructions;
  cfa_stop_t stop;
  cfa_fault_t fault = cfa_fault_none;
  char kind = 0;          // 'C' or 'F' for a record that cannot be read, 0 while its id is unknown
  uint8_t encoding = 0;   // the unknown encoding of cfa_fault_encoding and cfa_fault_personality
  bool past_file = false; // the record would fit in the section, but the file ends first
};

// What the records need to know of the file around them.
struct cfa_context_t {
  uint64_t section_address = 0; // address of the section's first byte
  uint64_t text_address = 0;    // base of text-relative pointers
  uint64_t data_address = 0;    // base of data-relative pointers
  const char *section_name = ".eh_frame";
  // The section's size when the file holds only its first bytes, else 0: a record that runs
  // past those bytes but not past the section runs past the end of the file.
  uint64_t size_in_header = 0;
  bool big_endian = false;
  bool is64 = false; // 8-byte absolute pointers, addresses of 16 digits
  uint16_t machine = 0;
  // Relocatable files: the relocated value (symbol + addend) of the fields a relocation
  // applies to, by the field's offset in the section.
  const std::unordered_map<uint64_t, uint64_t> *relocated = nullptr;
};

// Parses the bytes of an .eh_frame section. True when every record up to the end, or up to
// the last zero terminator, was parsed (a terminator followed by records that parse is one
// record among them). A record that cannot be read is kept in the FDE list with
// its fault; the walk stops there when its extent is unknown (a length past the section or a
// reserved one), else goes on. An instruction that cannot be decoded only ends its record's
// instruction list.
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
// Parses and prints the CFA block record by record, holding only the CIEs; a record that
// cannot be read prints one line saying why. The answer is that of parse_eh_frame_data.
bool dump_eh_frame_data(const uint8_t *data, size_t size, const cfa_context_t &ctx);
// The CFA block of the lists of parse_eh_frame_data.
void print_cfa_block(const std::vector<cie_t> &cies, const std::vector<fde_t> &fdes, const cfa_context_t &ctx);
