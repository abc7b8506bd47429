// The index of one debug file opened by libdwarf: its compilation units, the DIE index with
// per-DIE flags and links, the type-signature map and the .gnu_debugaltlink companion.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "dwarf_die.hpp"

struct dwarf_object_t;
struct die_bytes_unit_t;
struct die_bytes_context_t;
struct dwarf_group_view_t;

struct cu_info_t {
  uint64_t header_length = 0;
  uint16_t version = 0;
  uint64_t abbrev_offset = 0;
  uint16_t address_size = 0, offset_size = 0, extension_size = 0;
  uint8_t signature[8] = {};
  uint64_t type_offset = 0, next_cu_offset = 0;
  uint64_t cu_offset = 0;
  const die_t *cu_die = nullptr;
  std::string producer;
  bool producer_set = false;
  int32_t compiler_version = -1;
  int32_t compiler_kind = 0;
  std::unique_ptr<std::map<uint64_t, uint64_t>> sibling_repairs;
  uint32_t quirks = 0;
  // Per abbreviation code of the unit: 0 not asked, 1 has DW_AT_sibling, 2 has not.
  std::vector<uint8_t> sibling_attr_by_code;
  // The unit's place among the listed units of its section kind (those of every section group
  // of the file in section order), -1 until the units are ordered.
  int64_t unit_number = -1;
  // What the printer needs to read the unit's DIEs from their bytes (state 0 not asked yet,
  // 1 ready, 2 the unit is left to libdwarf).
  std::shared_ptr<die_bytes_unit_t> die_bytes;
  uint8_t die_bytes_state = 0;
  enum : uint32_t { quirk_clang_names = 0x2, quirk_sibling_repairs = 0x8 };
};

// Compiler kinds recognised from the producer.
enum : int32_t {
  compiler_gnu = 1,
  compiler_gnu_as = 2,
  compiler_gnu_ada = 3,
  compiler_arm_ads = 4,
  compiler_rvct = 5,
  compiler_clang = 6,
  compiler_iar = 7,
  compiler_go = 8,
  compiler_rustc = 9,
  compiler_fpc = 10,
};
void recognise_producer(const char *producer, int32_t *kind, int32_t *version);

// Flags of the DIE index.
enum : uint32_t {
  die_flag_named = 0x1,
  die_flag_specification = 0x2,
  die_flag_typedef = 0x4,
  die_flag_aggregate = 0x8,
  die_flag_signature = 0x10,     // has DW_AT_signature (a declaration that names a type unit)
  die_flag_typedef_linked = 0x20 // an anonymous type a typedef of its unit has been linked to
};

// What a context reads: the file itself, a .gnu_debugaltlink companion, or one COMDAT section
// group of the file (an object keeps each type unit in a group of its own).
enum : int { context_kind_main = 0, context_kind_companion = 1, context_kind_group = 2 };

struct dwarf_context_t {
  struct failure_t {
    std::string message;
    explicit failure_t(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  };

  std::vector<uint64_t> die_index; // offsets with bit 63 for .debug_info
  uint64_t debug_info_die_count = 0;
  // The index of the DIE's next sibling as the registering walk found it, -1 for none; a later
  // walk takes it instead of having libdwarf step over the DIE's children again.
  std::vector<int32_t> next_sibling_index;
  std::vector<uint8_t> die_flags;
  dwarf_context_t *parent = nullptr;
  std::vector<std::unique_ptr<dwarf_context_t>> children;
  dwarf_object_t *object = nullptr;
  bool owns_object = false;
  Dwarf_Debug dbg = nullptr;
  int companion_kind = 0;
  uint64_t number_base = 0;
  std::string path_separator;
  int path_separator_kind = 0;
  std::deque<die_t> info_cus, types_cus;
  bool reported_sibling_error = false, reported_child_error = false, reported_attribute_error = false;
  // Indexed addresses or unit bases that cannot be resolved (a split unit read without its
  // skeleton) have been reported: once per file.
  bool reported_unresolved_addresses = false;
  // DIEs whose children or siblings the walk could not read, or whose nesting it did not
  // follow, already reported (kind, DIE offset with the section bit): each is reported once,
  // although the index and the printer walk the units apart.
  std::set<std::pair<int, uint64_t>> reported_walk_failures;
  bool index_ready = false;
  std::map<uint64_t, die_ref_t> signature_map;
  bool signature_map_built = false;
  int companion_depth = 0;
  // The section group this context reads (libdwarf's group number, 0 unknown) and the indexes of
  // its .debug_info and .debug_types sections (0 none known), which order the listing.
  uint64_t group_number = 0, info_section = 0, types_section = 0;
  // The object interface a section group's debug handle reads through (released after it).
  std::unique_ptr<dwarf_group_view_t> group_view;
  // Of the main context of a file whose unit sections share names outside any group: the
  // handles of its further unit sections, made children when the context loads.
  struct extra_handle_t {
    std::unique_ptr<dwarf_group_view_t> view;
    Dwarf_Debug dbg = nullptr;
    uint64_t info_section = 0, types_section = 0;
  };
  std::vector<extra_handle_t> extra_handles;
  // Of the main context: the units of .debug_info and of .debug_types of every group, in the
  // order of their sections (the context's own units when the file has no other group).
  std::vector<die_t *> info_units, types_units;
  // The file names of the line tables read so far, by the table's .debug_line offset and the
  // compilation directory of the unit that asked (of the main context for its groups).
  std::map<std::pair<uint64_t, std::string>, std::shared_ptr<const std::vector<std::string>>> file_lists;
  mutable size_t last_found = 0; // the walks look DIEs up in index order: the next is tried first
  // The DW_AT_specification (of DIEs flagged so) and DW_AT_type (of typedefs) targets and the
  // DW_AT_signature values that the registering walk read, in index order, so that the later
  // passes need not find each DIE again (libdwarf finds a DIE by its offset by walking its list
  // of units). A value the walk could not take as it is (another form, an attribute libdwarf
  // cannot read) is left to the pass, which reads the DIE again.
  struct link_target_t {
    enum : uint8_t { deferred, offset, signature };
    uint32_t index = 0;
    uint8_t kind = deferred;
    // offset: the target's offset with the section bit (in this context; the bit alone for none);
    // signature: the 8-byte type signature.
    uint64_t value = die_ref_t::info_bit;
  };
  std::vector<link_target_t> specification_targets, typedef_targets, signature_values;
  // The abbreviation tables and string sections of the DIEs the printer reads from their bytes.
  std::shared_ptr<die_bytes_context_t> die_bytes;

  dwarf_context_t(dwarf_object_t *obj, Dwarf_Debug d, bool owns = false, int kind = 0);
  dwarf_context_t(const dwarf_context_t &) = delete;
  dwarf_context_t &operator=(const dwarf_context_t &) = delete;
  ~dwarf_context_t();

  uint32_t add_die_to_index(const die_ref_t &ref, uint32_t flags);
  uint32_t find_die_index(const die_ref_t &ref) const;
  uint64_t number_dies(uint64_t base);
  const die_t *find_cu_die(Dwarf_Die raw);
  void build_signature_map();
  die_ref_t resolve_reference(Dwarf_Die raw, Dwarf_Attribute attr, bool is_info);
  int read_altlink_offset(uint64_t *out, Dwarf_Die raw, Dwarf_Attribute attr, const die_t *die);
  const char *get_altlink_string(const die_t &die, Dwarf_Attribute attr);
  dwarf_context_t *companion() const;
  // The context whose signature map serves this one: the main context for a section group
  // (type units and their users lie in different groups), else the context itself.
  dwarf_context_t *signature_owner();
};

dwarf_context_t *create_companion_context(dwarf_context_t *parent, dwarf_object_t *obj, Dwarf_Debug dbg, int kind);
void prepare_context(dwarf_context_t *ctx, bool load_companions);
void load_context(dwarf_context_t *ctx, bool load_companions);
// Opens a debug handle for every other COMDAT group of the main context's object that holds
// units, as child contexts, and orders the units of all groups for the listing.
void load_section_groups(dwarf_context_t *ctx);
// libdwarf refuses a file with two unit sections of one name outside any section group (split
// DWARF keeps each type unit of a .dwo in a .debug_types.dwo of its own). Such a file is opened
// as views: the main one with the first section of each name, one more for each further unit
// section. Answers the main handle and fills its view and the further handles, or null (no such
// sections, or libdwarf refuses the views too).
Dwarf_Debug open_unit_section_views(dwarf_object_t *obj, std::unique_ptr<dwarf_group_view_t> &main_view,
                                    std::vector<dwarf_context_t::extra_handle_t> &extra);
void collect_cu_headers(std::deque<die_t> &list, dwarf_context_t *ctx, bool is_info, const uint16_t *tags,
                        size_t ntags);
void register_cus(dwarf_context_t *ctx, std::deque<die_t> &list);
void register_cu(cu_info_t &cu);
bool load_die_at(const die_ref_t &ref, die_t &out);
void link_declarations(dwarf_context_t *ctx);
bool is_anonymous(die_t &die);
bool is_usable_type_name(const char *name);
void dwarf_error_handler(Dwarf_Error err, Dwarf_Ptr arg);
// The kind of a form: 1 address, 2 block, 3 constant, 4 flag, 5 string, 6 reference,
// 7 indirect, 8 section offset, 9 expression; 0 unknown (form_kind quietly, classify_attribute_form
// after a message).
uint32_t form_kind(Dwarf_Half form);
uint32_t classify_attribute_form(dwarf_context_t *ctx, Dwarf_Half form);
