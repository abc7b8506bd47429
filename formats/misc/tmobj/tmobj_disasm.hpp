// The TriMedia VLIW disassembler: compressed instructions of five operation slots, each
// instruction's size announced by a template in the one before it.
#pragma once
#include <cstddef>
#include <cstdint>

struct tmobj_operation_row_t {
  const char *mnemonic; // nullptr: an invalid opcode
  int32_t imm_min;
  uint32_t imm_max;
  uint16_t flags; // 0x001 no destination, 0x080 signed immediate, 0x100 unsigned immediate
  uint16_t opcode;
  uint8_t sources;
  uint8_t scale;
  uint8_t shift;
  uint8_t unit;
};

enum : uint16_t {
  tmobj_op_no_dest = 0x001,
  tmobj_op_signed_imm = 0x080,
  tmobj_op_unsigned_imm = 0x100,
  tmobj_op_has_imm = 0x180,
};

constexpr size_t tmobj_opcode_rows = 291;
// The operation table, built at start-up; tmobj_opcode_rows rows.
extern tmobj_operation_row_t *tmobj_opcode_table;

struct tmobj_operation_t {
  const tmobj_operation_row_t *row;
  uint8_t guard;
  uint8_t src1;
  uint8_t src2;
  uint8_t dest;
  uint32_t immediate;
};

struct tmobj_cycle_t {
  tmobj_operation_t ops[5];
  uint32_t size; // 0: the instruction could not be decoded
  uint32_t next_size;
  uint32_t next_ops;
};

// Slot formats (0, 1, 2; 3 = empty), presence and the number of present slots, carried from
// one instruction to the next.
struct tmobj_decoder_state_t {
  uint8_t format[5];
  bool present[5];
  uint32_t m;
};

void tmobj_opcode_table_init();
void tmobj_free_opcode_table();
// Looks the mnemonic up among all rows; nullptr when absent.
const tmobj_operation_row_t *tmobj_find_operation(const char *mnemonic);
// Remembers the opcodes of nop, uimm, jmpi and ijmpi (internal error 10083 when one is missing).
void tmobj_opcode_table_reset();
// The state the first instruction of a unit is decoded with: five slots of format 2.
void tmobj_initial_state(tmobj_decoder_state_t &st);
// Decodes the instruction at p; bytes at or beyond end read as 0. st is replaced by the
// state for the next instruction when the decoding succeeds.
void tmobj_decode_instruction(const tmobj_operation_row_t *table, tmobj_cycle_t &cycle, const uint8_t *p,
                              const uint8_t *end, tmobj_decoder_state_t &st);
int64_t tmobj_operation_immediate(const tmobj_operation_t &op);
// The text of one operation as the listing prints it, without the separator.
void tmobj_format_operation(char *buf, size_t size, const tmobj_operation_t &op);
// Disassembles and prints the unit of length bytes at unit (end bounds what may be read).
void tmobj_disassemble_unit(const uint8_t *unit, size_t length, const uint8_t *end);
