// Name tables shared by the CodeView symbol and type printers (sorted by code).
#pragma once
#include "support/name_table.hpp"

// Makes the CodeView name tables and their row counts visible to other source files; the arrays
// are declared without a bound, so sizeof cannot be used on them and a lookup needs the count
// declared beside its array.
extern const value_name_t cv_symbol_kind_names[];
extern const size_t cv_symbol_kind_names_count;
extern const value_name_t cv_leaf_names[];
extern const size_t cv_leaf_names_count;
extern const value_name_t cv_x86_registers[];
extern const size_t cv_x86_registers_count;
extern const value_name_t cv_mips_registers[];
extern const size_t cv_mips_registers_count;
extern const value_name_t cv_m68k_registers[];
extern const size_t cv_m68k_registers_count;
extern const value_name_t cv_alpha_registers[];
extern const size_t cv_alpha_registers_count;
extern const value_name_t cv_ppc_registers[];
extern const size_t cv_ppc_registers_count;
