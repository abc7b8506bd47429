// The table of libdwarf entry points, filled at run time from the libdwarf.so that lies beside
// the program. Every libdwarf call of the DWARF printer goes through this table.
#pragma once
#include <cstddef>
#include <libdwarf/libdwarf.h>
#include <libdwarf/dwarf.h>

// Entry points that the headers of some libdwarf releases no longer declare (or never did);
// the library beside the program provides them.
extern "C" {
void *dwarf_uncompress_integer_block(Dwarf_Debug dbg, Dwarf_Bool unit_is_signed, Dwarf_Small unit_length_in_bits,
                                     void *input_block, Dwarf_Unsigned input_length_in_bytes,
                                     Dwarf_Unsigned *output_length_in_units, Dwarf_Error *error);
int dwarf_databitoffset(Dwarf_Die die, Dwarf_Unsigned *returned_offset, Dwarf_Error *error);
// A pointer to the value bytes of the DIE's attribute attr inside the section data.
int dwarf_get_value_ptr(Dwarf_Die die, Dwarf_Half attr, Dwarf_Small **value_ptr, Dwarf_Error *error);
}

// clang-format off
#define ZUP_DWARF_ENTRY_POINTS(X) \
  X(dwarf_object_init) X(dwarf_object_finish) X(dwarf_next_cu_header_c) X(dwarf_siblingof_b) \
  X(dwarf_child) X(dwarf_offdie_b) \
  X(dwarf_get_die_infotypes_flag) X(dwarf_tag) X(dwarf_dieoffset) X(dwarf_CU_dieoffset_given_die) \
  X(dwarf_die_CU_offset_range) \
  X(dwarf_attr) X(dwarf_diename) X(dwarf_validate_die_sibling) X(dwarf_hasattr) X(dwarf_loclist_n) \
  X(dwarf_loclist_from_expr_a) \
  X(dwarf_lowpc) X(dwarf_highpc) X(dwarf_bytesize) X(dwarf_bitsize) X(dwarf_bitoffset) \
  X(dwarf_databitoffset) X(dwarf_srclang) \
  X(dwarf_attrlist) X(dwarf_whatform) X(dwarf_whatform_direct) X(dwarf_whatattr) \
  X(dwarf_formref) X(dwarf_global_formref) X(dwarf_formsig8) X(dwarf_formaddr) X(dwarf_formflag) \
  X(dwarf_formudata) X(dwarf_formsdata) X(dwarf_formblock) X(dwarf_formstring) X(dwarf_formexprloc) \
  X(dwarf_srclines) X(dwarf_srclines_dealloc) X(dwarf_srcfiles) X(dwarf_linebeginstatement) \
  X(dwarf_lineendsequence) X(dwarf_lineno) X(dwarf_line_srcfileno) X(dwarf_line_is_addr_set) \
  X(dwarf_lineaddr) X(dwarf_lineoff) \
  X(dwarf_get_fde_list_eh) X(dwarf_get_fde_list) X(dwarf_fde_cie_list_dealloc) \
  X(dwarf_get_fde_info_for_cfa_reg3) X(dwarf_get_fde_at_pc) \
  X(dwarf_get_aranges) X(dwarf_get_cu_die_offset) X(dwarf_get_arange_info) X(dwarf_get_form_class) \
  X(dwarf_errmsg) X(dwarf_set_reloc_application) X(dwarf_dealloc) X(dwarf_dealloc_uncompressed_block) \
  X(dwarf_uncompress_integer_block) \
  X(dwarf_get_ranges_a) X(dwarf_ranges_dealloc) \
  X(dwarf_get_TAG_name) X(dwarf_get_FORM_name) X(dwarf_get_AT_name) X(dwarf_get_OP_name) \
  X(dwarf_get_ATE_name) X(dwarf_get_ATCF_name) X(dwarf_get_ACCESS_name) X(dwarf_get_VIS_name) \
  X(dwarf_get_VIRTUALITY_name) X(dwarf_get_LANG_name) X(dwarf_get_ID_name) X(dwarf_get_CC_name) \
  X(dwarf_get_INL_name) X(dwarf_get_ORD_name) X(dwarf_get_DSC_name) \
  X(dwarf_convert_to_global_offset) X(dwarf_get_version_of_die) X(dwarf_get_value_ptr)
// clang-format on

// 82 entry points in their slot order, then the library handle.
struct dwarf_lib_t {
#define ZUP_DWARF_SLOT(name) decltype(&::name) name;
  ZUP_DWARF_ENTRY_POINTS(ZUP_DWARF_SLOT)
#undef ZUP_DWARF_SLOT
  void *handle;
};
constexpr unsigned dwarf_lib_slot_count = 83;
static_assert(sizeof(dwarf_lib_t) == dwarf_lib_slot_count * sizeof(void *));

// libdwarf's answer whether a DIE's abbreviation says it has children, when the loaded library
// has the entry point (it is not one of the 82 slots: without it the walk asks dwarf_child).
extern int (*dwarf_children_flag_fn)(Dwarf_Die die, Dwarf_Half *has_child);
// The abbreviation code of a DIE, when the loaded library has the entry point.
extern int (*dwarf_abbrev_code_fn)(Dwarf_Die die);

// Whether libdwarf keeps a record of every block it hands out (and releases what is left in
// dwarf_object_finish). The loader turns the record off where the library lets it, since it
// costs a search-tree insertion and deletion per DIE and attribute; every block is then
// released by its holder.
extern bool dwarf_alloc_record_kept;

// A libdwarf error record, released when the holder goes or is handed to the next call
// (`&err` releases the record it holds first).
struct dwarf_error_t {
  Dwarf_Error e = nullptr;
  dwarf_error_t() = default;
  dwarf_error_t(const dwarf_error_t &) = delete;
  dwarf_error_t &operator=(const dwarf_error_t &) = delete;
  ~dwarf_error_t() { release(); }
  void release()
  {
    if ( e != nullptr )
      release_dwarf_error(&e);
  }
  Dwarf_Error *operator&()
  {
    release();
    return &e;
  }
  operator Dwarf_Error() const { return e; }
  // The record of a failed dwarf_object_init belongs to no debug handle, so no finish releases
  // it: it is released here whatever the record mode.
  void release_unowned();
  // Releases the record behind p (when libdwarf does not keep it) and clears p.
  static void release_dwarf_error(Dwarf_Error *p);
};

// The names of slots 0 to 81.
extern const char *const dwarf_lib_entry_names[dwarf_lib_slot_count - 1];

// The one table of the run: loaded on the first call; a failed load is remembered.
dwarf_lib_t *get_dwarf_lib();
dwarf_lib_t *load_dwarf_lib();
void release_dwarf_lib(dwarf_lib_t *lib);
// Loads from an explicit path (the program's own directory for get_dwarf_lib).
dwarf_lib_t *load_dwarf_lib_from(const char *path);

// The table for callers that run only after get_dwarf_lib answered a table.
dwarf_lib_t &dwl();

// The DWARF 5 interfaces (location and range lists of .debug_loclists and .debug_rnglists,
// the version of a line table), looked up beside the table above. A library without them
// leaves the whole table empty and the printer falls back to the classic interfaces.
// clang-format off
#define ZUP_DWARF5_ENTRY_POINTS(X) \
  X(dwarf_get_loclist_c) X(dwarf_get_loclist_head_kind) X(dwarf_get_locdesc_entry_d) \
  X(dwarf_get_location_op_value_c) X(dwarf_loc_head_c_dealloc) X(dwarf_loclist_from_expr_c) \
  X(dwarf_rnglists_get_rle_head) X(dwarf_get_rnglists_entry_fields_a) X(dwarf_dealloc_rnglists_head) \
  X(dwarf_get_ranges_b) X(dwarf_srclines_b) X(dwarf_srclines_from_linecontext) X(dwarf_srclines_dealloc_b) \
  X(dwarf_srclines_table_offset) X(dwarf_errno) \
  X(dwarf_debug_addr_index_to_addr) X(dwarf_get_debug_addr_index)
// clang-format on

struct dwarf5_lib_t {
#define ZUP_DWARF_SLOT(name) decltype(&::name) name;
  ZUP_DWARF5_ENTRY_POINTS(ZUP_DWARF_SLOT)
#undef ZUP_DWARF_SLOT
};

// The DWARF 5 table of the loaded library, or none.
const dwarf5_lib_t *dwl5();

// The section-group interfaces (an object keeps each type unit in a COMDAT group of its own,
// which one debug handle does not read), looked up beside the tables above; a library without
// them leaves the table empty and only the group libdwarf picks by itself is read.
// clang-format off
#define ZUP_DWARF_GROUP_ENTRY_POINTS(X) \
  X(dwarf_sec_group_sizes) X(dwarf_sec_group_map)
// clang-format on

struct dwarf_group_lib_t {
#define ZUP_DWARF_SLOT(name) decltype(&::name) name;
  ZUP_DWARF_GROUP_ENTRY_POINTS(ZUP_DWARF_SLOT)
#undef ZUP_DWARF_SLOT
};

// The section-group table of the loaded library, or none.
const dwarf_group_lib_t *dwl_groups();
