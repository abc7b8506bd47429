// One DIE as the printer sees it: a shared libdwarf DIE handle plus cached facts, its global
// reference, and the walk over children and siblings.
#pragma once
#include <cstdint>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>
#include "dwarf_lib.hpp"

struct dwarf_context_t;
struct cu_info_t;
struct die_t;

// Bits 0-62: the DIE's offset in its section; bit 63 set for .debug_info.
struct die_ref_t {
  static constexpr uint64_t info_bit = 0x8000000000000000ULL;
  uint64_t offset = info_bit;
  dwarf_context_t *context = nullptr;
  die_ref_t() = default;
  die_ref_t(uint64_t off, bool is_info, dwarf_context_t *ctx)
      : offset((off & ~info_bit) | (is_info ? info_bit : 0)), context(ctx)
  {}
  bool is_info() const { return (offset & info_bit) != 0; }
  uint64_t section_offset() const { return offset & ~info_bit; }
  bool is_valid() const { return section_offset() != 0 && offset != ~0ULL; }
};

struct die_bytes_abbrev_t;

struct die_handle_t {
  dwarf_context_t *context = nullptr;
  Dwarf_Die die = nullptr;
  // A DIE the walk found in its unit's bytes (see dwarf_die_bytes.hpp) has its abbreviation,
  // offset and extent here, and no libdwarf DIE until one is needed (loaded by its offset).
  const die_bytes_abbrev_t *abbrev = nullptr;
  uint64_t offset = 0;
  // The section offsets past its attributes, and past the entry that ends its children (0 until
  // a walk has read them all).
  uint64_t after_attributes = 0, after_children = 0;
  uint32_t generation = 0; // of the abbreviation's table
  bool is_info = false;
  // Loads the libdwarf DIE of a DIE found in the bytes.
  void load();
  die_handle_t() = default;
  die_handle_t(const die_handle_t &) = delete;
  die_handle_t &operator=(const die_handle_t &) = delete;
  virtual ~die_handle_t();
};

// A libdwarf attribute, released when the holder goes.
struct attr_holder_t {
  Dwarf_Attribute attr = nullptr;
  dwarf_context_t *context = nullptr;
  attr_holder_t() = default;
  attr_holder_t(const attr_holder_t &) = delete;
  attr_holder_t &operator=(const attr_holder_t &) = delete;
  ~attr_holder_t() { reset(); }
  void reset();
};

// Blocks, lists and descriptors handed out by libdwarf, released last first.
struct dwarf_dealloc_list_t {
  dwarf_context_t *context;
  std::vector<std::pair<void *, Dwarf_Unsigned>> items;
  explicit dwarf_dealloc_list_t(dwarf_context_t *ctx) : context(ctx) {}
  ~dwarf_dealloc_list_t();
  void add(void *p, Dwarf_Unsigned type)
  {
    if ( p != nullptr )
      items.emplace_back(p, type);
  }
};

struct die_visitor_t {
  uint32_t depth = 0;
  // The walk steps through the unit's bytes where it can (see dwarf_die_bytes.hpp): the visitor
  // needs no libdwarf DIE for most DIEs.
  bool steps_in_bytes = false;
  const die_t *cu_die = nullptr;
  virtual int visit(die_t &die) = 0;
  virtual ~die_visitor_t() = default;
  virtual void enter(die_t &, bool) {}
  virtual void leave(die_t &) {}
};

struct dwarf_constant_t {
  uint64_t value = 0;
  bool is_signed = false;
};

struct die_t {
  struct failure_t {
    std::string message;
    failure_t() = default;
    explicit failure_t(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    virtual ~failure_t() = default;
  };
  struct load_failure_t : failure_t {
    load_failure_t() = default;
    explicit load_failure_t(const std::string &text) { message = text; }
  };

  std::shared_ptr<die_handle_t> handle;
  uint16_t tag = 0;
  // The unit's file names; units that share a line table (type units) share the list.
  std::shared_ptr<const std::vector<std::string>> source_file_list;
  std::string comp_dir;
  uint32_t flags = 0;
  std::shared_ptr<cu_info_t> cu_info_ref;
  die_ref_t ref;
  uint32_t index_value = 0xFFFFFFFF;
  const die_t *cu_die = nullptr;
  // Of a unit DIE: the version of its line table, -1 until known, 0 when it has none.
  int line_version = -1;

  enum : uint32_t { flag_tag = 0x1, flag_source_files = 0x4000, flag_comp_dir = 0x8000 };

  die_t() = default; // no handle until a raw DIE is taken

  // Takes the raw DIE into a new handle of the context.
  void take(Dwarf_Die raw, dwarf_context_t *ctx);
  void reset();

  dwarf_context_t *context() const { return handle ? handle->context : nullptr; }
  Dwarf_Die raw() const
  {
    if ( handle && handle->die == nullptr && handle->abbrev != nullptr )
      handle->load();
    return handle ? handle->die : nullptr;
  }
  // Found in the unit's bytes, with no libdwarf DIE loaded yet.
  bool from_bytes() const { return handle && handle->abbrev != nullptr; }
  const die_ref_t &get_ref() const;
  cu_info_t &get_cu_info() const;
  uint32_t index() const;
  bool is_named() const;
  bool is_info() const
  {
    if ( handle && handle->abbrev != nullptr )
      return handle->is_info;
    return dwl().dwarf_get_die_infotypes_flag(raw()) != 0;
  }
  bool load_die_offset();
  uint16_t die_tag();

  bool has_attr(Dwarf_Half attr) const;
  bool get_attr(attr_holder_t &out, Dwarf_Half attr) const;
  void require_attr(attr_holder_t &out, Dwarf_Half attr) const;
  Dwarf_Half get_form(const attr_holder_t &h) const;
  Dwarf_Half attr_form(Dwarf_Half attr) const;
  const char *alt_string_attr(Dwarf_Half attr) const;
  const char *attr_string(const attr_holder_t &h) const;
  const char *string_attr(Dwarf_Half attr) const;
  bool get_constant(dwarf_constant_t &out, const attr_holder_t &h) const;
  bool require_constant(dwarf_constant_t &out, Dwarf_Half attr) const;
  die_ref_t resolve_attr_ref(const attr_holder_t &h) const;
  die_ref_t require_attr_ref(Dwarf_Half attr) const;

  bool load_first_child(die_t &child) const;
  bool next_sibling(die_t &out, const die_t &cu) const;
  // Whether libdwarf finds the next sibling without stepping over the DIE's children: it has
  // none, or its abbreviation has DW_AT_sibling (asked once per abbreviation of the unit).
  bool has_sibling_attr(cu_info_t &info) const;
  // The CU die_t of this DIE, looked up on first need.
  const die_t *get_cu_die();

  const std::vector<std::string> &source_files();
  const char *source_file_name(int64_t i);
  // The list index of a file number of this unit's line table: the list of a version 5 table
  // is numbered from 0, older ones from 1.
  int64_t file_index(uint64_t fileno);
  // The file's name with the compilation directory in front where it is relative; none when
  // it is relative and the unit names no directory.
  const char *source_file_path(int64_t i, std::string &out);
  const char *get_comp_dir();
};

int walk_dies(die_t &die, die_visitor_t &visitor, bool recurse);
// One warning per DIE and kind (1 children unreadable, 2 next sibling unreadable, 3 nesting
// beyond the depth limit), naming the section and the DIE's offset.
void report_walk_failure(const die_t &die, int kind, Dwarf_Error err);
int walk_children(die_t &die, die_visitor_t &visitor, bool recurse);

// The separator of paths under the directory: "\\" for one written the Windows way (a drive
// letter or a backslash in it), else "/".
const char *path_separator_for(const char *dir);
// The path of a line-table file name under the compilation directory dir (none: the name alone):
// the name as it is when it is absolute or already begins with dir, else dir, the separator
// ("\\" only for Windows paths) and the name.
void join_source_path(std::string &out, const char *dir, const char *name);
const char *format_die_ref(const die_ref_t &ref);
const char *die_offset_text(const die_t &die);
const char *raw_die_offset_text(dwarf_context_t *ctx, Dwarf_Die die);
void report_once(bool &flag, const char *fmt, ...);
void report_invalid_attribute(dwarf_context_t *ctx, Dwarf_Attribute attr, const char *fmt, ...);
[[noreturn]] void throw_die_load_failure(Dwarf_Error err, int line, const char *fmt, ...);
// "ERROR: %s" with libdwarf's text, then internal error 30235.
[[noreturn]] void dwarf_impossible(Dwarf_Error err);
const char *dwarf_error_text(Dwarf_Error err);
// The DW_DLE_ name at the start of libdwarf's text.
std::string dwarf_error_name(Dwarf_Error err);
// Attribute and form names (libdwarf's, with a few fallbacks of our own).
const char *get_attribute_name(Dwarf_Half attr);
const char *get_form_name(Dwarf_Half form);
