// Printing of compilation units, DIEs, attributes, location lists and line tables.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include "dwarf_die.hpp"

struct dwarf_object_t;

struct dwarf_printer_t {
  dwarf_object_t *object = nullptr;
  dwarf_context_t *context = nullptr;
  uint32_t depth = 0;
  // Line tables by their .debug_line offset: those a compile unit owns, and those printed.
  std::set<uint64_t> unit_line_tables, printed_line_tables;
  // Takes the program's formats ("%a" is an address).
  void print_indented(const char *fmt, ...) const;
};

struct dw_op_operand_t {
  int32_t opcode, count;
  const char *kind;
};
extern const dw_op_operand_t dw_op_operand_table[];
extern const size_t dw_op_operand_count;
bool dw_op_operand_table_sorted();

void print_cu(die_t &cu, dwarf_printer_t &printer, bool is_info);
// The file register of every row of the version 5 line program at offset, in the order the
// rows are made (libdwarf starts the register of a version 5 sequence at 0 instead of 1, so
// rows before a sequence's first DW_LNS_set_file would name the wrong file). False for a
// table of another version or one that does not fit the data.
bool line_row_files(const uint8_t *data, size_t length, uint64_t offset, std::vector<uint64_t> &files);
// Notes the line tables that compile units own, before the units are printed.
void collect_unit_line_tables(dwarf_printer_t &printer, dwarf_context_t *ctx);
void print_die_attribute(dwarf_printer_t &printer, die_t &die, Dwarf_Half number, Dwarf_Attribute attr);
void format_attribute_value(std::string &out, dwarf_printer_t &printer, die_t &die, Dwarf_Attribute attr);
int append_constant(std::string &out, dwarf_context_t *ctx, Dwarf_Attribute attr, Dwarf_Error *err, bool hex);
typedef const char *constant_name_fn(unsigned value);
int append_named_constant(Dwarf_Attribute attr, constant_name_fn *getter, uint64_t *value, std::string *out,
                          Dwarf_Error *err);
void print_loclist(std::string &out, dwarf_printer_t &printer, Dwarf_Attribute attr, die_t *die = nullptr);
void print_exprloc(std::string &out, dwarf_printer_t &printer, die_t &die, Dwarf_Attribute attr);
// The expression of len bytes at bytes (of an exprloc value of die).
void print_exprloc_bytes(std::string &out, die_t &die, const uint8_t *bytes, uint64_t len);
// What an operation that holds a DWARF expression of its own (DW_OP_entry_value) needs to
// decode it.
struct location_decoder_t {
  Dwarf_Debug dbg = nullptr;
  Dwarf_Half address_size = 8, offset_size = 4, version = 4;
  unsigned nesting = 0;
  // A DIE of the expression's unit (the unit's .debug_addr entries are found through it) and
  // its context; none when not known.
  Dwarf_Die die = nullptr;
  // The DIE whose libdwarf DIE is loaded (as die) when the expression needs it.
  const die_t *owner = nullptr;
  dwarf_context_t *context = nullptr;
  // The section offset of the unit: operands that name a DIE of the unit by its offset in the
  // unit print the DIE's section offset, as its heading does.
  uint64_t unit_offset = 0;
};
// One operation with its operands as libdwarf decodes them (op3 is a pointer to the bytes of a
// DW_OP_const_type constant; 0 when the interface that read it does not give one).
struct location_op_t {
  uint8_t atom = 0;
  uint64_t op1 = 0, op2 = 0, op3 = 0;
};
int print_locdesc(std::string &out, const Dwarf_Locdesc &desc, bool without_range,
                  const location_decoder_t *dec = nullptr);
int format_location_op(std::string &out, const Dwarf_Loc &op, bool separate, const location_decoder_t *dec = nullptr);
int format_location_op(std::string &out, const location_op_t &op, bool separate,
                       const location_decoder_t *dec = nullptr);
// The ranges of DW_AT_ranges (.debug_ranges or .debug_rnglists).
void print_ranges(std::string &out, dwarf_printer_t &printer, die_t &die, Dwarf_Attribute attr);
const char *signature8_text(const uint8_t bytes[8]);
// The four-letter name of a form ("UNK" when there is none).
const char *form_short_name(const char *dw_form_name);
// The dummy name of a value text under -dDD (one table for the whole run).
const char *dummy_name_for(const std::string &text);
