// Relocation type names of the COFF numberings, and how each machine's relocations are named and
// evaluated.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/name_table.hpp"

// The names of one numbering; a type the rows lack is looked up in the fallback, if any.
struct coff_reloc_names_t {
  const value_name_t *rows;
  size_t count;
  const coff_reloc_names_t *fallback;
};

extern const coff_reloc_names_t coff_arm64_relocs;
extern const coff_reloc_names_t coff_mips_relocs;
extern const coff_reloc_names_t coff_alpha_relocs;
extern const coff_reloc_names_t coff_ppc_relocs;
extern const coff_reloc_names_t coff_sh_relocs;
extern const coff_reloc_names_t coff_arm_relocs;
extern const coff_reloc_names_t coff_i386_relocs; // falls back on the generic names
extern const coff_reloc_names_t coff_amd64_relocs;
extern const coff_reloc_names_t coff_generic_relocs;
extern const coff_reloc_names_t coff_tic6x_relocs;
extern const coff_reloc_names_t coff_tic54x_relocs;
extern const coff_reloc_names_t coff_tic3x_relocs;
extern const coff_reloc_names_t coff_tic55x_relocs;
extern const coff_reloc_names_t xcoff_relocs; // descriptions rather than names
extern const coff_reloc_names_t coff_gnu_sh_relocs;
extern const coff_reloc_names_t coff_h8_relocs;
extern const coff_reloc_names_t coff_z8k_relocs;
extern const coff_reloc_names_t coff_epoc_arm_relocs;
extern const coff_reloc_names_t ecoff_alpha_relocs;
extern const coff_reloc_names_t coff_i960_relocs;

// The name of type in the table (nullptr names nothing), or nullptr. A negative type converts to a
// value wider than 32 bits, which names nothing.
const char *coff_reloc_name(const coff_reloc_names_t *names, int32_t type);

// The evaluator of a machine's relocation listing: which bytes each type keeps its addend in.
enum coff_reloc_eval_t : uint8_t {
  coff_eval_general, // no evaluator of its own: read the general way, with a warning
  coff_eval_nothing, // the addends are not looked at
  coff_eval_i386,
  coff_eval_amd64,
  coff_eval_arm_pe,
  coff_eval_ppc_pe, // with REFHI/PAIR pairing
  coff_eval_sh_pe,
  coff_eval_mips_wince, // with REFHI/PAIR pairing
  coff_eval_alpha_nt,   // with REFHI/PAIR pairing
  coff_eval_alpha_ecoff,
  coff_eval_i960,
  coff_eval_gnu_sh,
  coff_eval_h8,
  coff_eval_epoc_arm,
  coff_eval_ebc,
  coff_eval_z8k,
  coff_eval_xcoff,
  coff_eval_tic6x,
  coff_eval_tic54x,
  coff_eval_tic3x,
  coff_eval_tic55x,
  coff_eval_tic28x,
  coff_eval_adi21k,
  coff_eval_count,
};

// How a section's relocations are named (nullptr: the types have no names) and evaluated.
struct coff_reloc_kind_t {
  const coff_reloc_names_t *names;
  coff_reloc_eval_t eval;
};

// The kind of the machine's relocations, by machine magic, TI processor code and header byte order.
coff_reloc_kind_t find_coff_reloc_kind(uint16_t magic, int ti_code, bool swapped);
