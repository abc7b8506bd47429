// DIE access: the DIE class, attribute access, the walk, source files and DIE reference texts.
#include "dwarf_die.hpp"
#include <algorithm>
#include <cstring>
#include "dwarf_context.hpp"
#include "dwarf_die_bytes.hpp"
#include "dwarf_messages.hpp"
#include "dwarf_object.hpp"
#include "support/support.hpp"

namespace {
std::string vformat(const char *fmt, va_list va)
{
  str_t s = {};
  str_vsprintf(s, fmt, va);
  std::string out = str_cstr(s);
  array_free(s);
  return out;
}
} // namespace

die_t::failure_t::failure_t(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  message = vformat(fmt, va);
  va_end(va);
}

const char *dwarf_error_text(Dwarf_Error err)
{
  dwarf_lib_t *lib = get_dwarf_lib();
  if ( lib == nullptr || err == nullptr )
    return "";
  const char *t = lib->dwarf_errmsg(err);
  return t != nullptr ? t : "";
}

std::string dwarf_error_name(Dwarf_Error err)
{
  // libdwarf's texts go on after the name with details that may hold memory addresses.
  std::string text = dwarf_error_text(err);
  size_t colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(0, colon);
}

void dwarf_impossible(Dwarf_Error err)
{
  dwarf_message("ERROR: %s\n", dwarf_error_text(err));
  interr(30235);
}

void throw_die_load_failure(Dwarf_Error err, int line, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  std::string text = vformat(fmt, va);
  va_end(va);
  die_t::load_failure_t f;
  str_t s = {};
  str_sprintf(s, "%s\nDwarf error: %s\n(at %s:%d)", text.c_str(), dwarf_error_text(err), "../plugins/dwarf/dwarf_die",
              line);
  f.message = str_cstr(s);
  array_free(s);
  throw f;
}

void report_once(bool &flag, const char *fmt, ...)
{
  if ( flag )
    return;
  flag = true;
  va_list va;
  va_start(va, fmt);
  std::string text = vformat(fmt, va);
  va_end(va);
  dwarf_message("%s", text.c_str());
}

void report_invalid_attribute(dwarf_context_t *, Dwarf_Attribute attr, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  std::string detail = vformat(fmt, va);
  va_end(va);
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Half num = 0, form = 0;
  const char *aname = L.dwarf_whatattr(attr, &num, &err) == DW_DLV_OK ? get_attribute_name(num) : "?";
  const char *fname = "<failed to retrieve attribute form>";
  if ( L.dwarf_whatform(attr, &form, &err) == DW_DLV_OK )
  {
    // a form code libdwarf has no name for comes from the file: keep the fallback text
    const char *n = nullptr;
    if ( L.dwarf_get_FORM_name(form, &n) == DW_DLV_OK && n != nullptr )
      fname = n;
  }
  dwarf_message("Invalid %s/%s attribute: %s", aname, fname, detail.c_str());
}

// ---------------------------------------------------------------------------------------------

die_handle_t::~die_handle_t()
{
  if ( context != nullptr && die != nullptr )
    dwl().dwarf_dealloc(context->dbg, die, DW_DLA_DIE);
}

void attr_holder_t::reset()
{
  if ( attr != nullptr )
  {
    if ( context == nullptr )
      interr(30458);
    dwl().dwarf_dealloc(context->dbg, attr, DW_DLA_ATTR);
  }
  attr = nullptr;
}

dwarf_dealloc_list_t::~dwarf_dealloc_list_t()
{
  for ( size_t i = items.size(); i-- > 0; )
    dwl().dwarf_dealloc(context->dbg, items[i].first, items[i].second);
}

void die_t::take(Dwarf_Die raw, dwarf_context_t *ctx)
{
  handle = std::make_shared<die_handle_t>();
  handle->die = raw;
  handle->context = ctx;
}

void die_t::reset()
{
  handle.reset();
  tag = 0;
  source_file_list.reset();
  comp_dir.clear();
  flags = 0;
  cu_info_ref.reset();
  line_version = -1;
  ref = die_ref_t();
  index_value = 0xFFFFFFFF;
  cu_die = nullptr;
}

const die_ref_t &die_t::get_ref() const
{
  if ( !ref.is_valid() )
    interr(30478);
  return ref;
}

cu_info_t &die_t::get_cu_info() const
{
  if ( !cu_info_ref )
    interr(30420);
  return *cu_info_ref;
}

uint32_t die_t::index() const
{
  if ( !ref.is_valid() )
    interr(30478);
  if ( !context()->index_ready || index_value == 0xFFFFFFFF )
    interr(30475);
  return index_value;
}

bool die_t::is_named() const
{
  uint32_t i = index();
  if ( i >= context()->die_flags.size() )
    interr(30483);
  return (context()->die_flags[i] & die_flag_named) != 0;
}
// (die_t::is_info is in the header: a DIE found in the unit's bytes knows its section.)

bool die_t::load_die_offset()
{
  if ( ref.offset != die_ref_t::info_bit || ref.context != nullptr )
    interr(30476);
  Dwarf_Off off = 0;
  dwarf_error_t err;
  if ( dwl().dwarf_dieoffset(raw(), &off, &err) != DW_DLV_OK )
    throw_die_load_failure(err, __LINE__, "Cannot retrieve section offset for %s", "DIE");
  ref = die_ref_t(off, is_info(), context());
  if ( !ref.is_valid() )
    return false;
  if ( !context()->index_ready )
    return true;
  index_value = context()->find_die_index(ref);
  return index_value != 0xFFFFFFFF;
}

uint16_t die_t::die_tag()
{
  if ( (flags & flag_tag) == 0 )
  {
    Dwarf_Half t = 0;
    dwarf_error_t err;
    if ( dwl().dwarf_tag(raw(), &t, &err) != DW_DLV_OK )
      throw_die_load_failure(err, __LINE__, "Cannot retrieve tag for DIE %s", die_offset_text(*this));
    tag = t;
    flags |= flag_tag;
  }
  return tag;
}

bool die_t::has_attr(Dwarf_Half attr) const
{
  Dwarf_Bool yes = 0;
  dwarf_error_t err;
  return dwl().dwarf_hasattr(raw(), attr, &yes, &err) == DW_DLV_OK && yes != 0;
}

bool die_t::get_attr(attr_holder_t &out, Dwarf_Half attr) const
{
  out.reset();
  dwarf_error_t err;
  Dwarf_Attribute a = nullptr;
  int res = dwl().dwarf_attr(raw(), attr, &a, &err);
  if ( res == DW_DLV_ERROR )
  {
    report_once(context()->reported_attribute_error, "Error retrieving attribute %hu for DIE %s\n",
                (unsigned short)attr, die_offset_text(*this));
    return false;
  }
  if ( res != DW_DLV_OK )
    return false;
  out.attr = a;
  out.context = context();
  return true;
}

void die_t::require_attr(attr_holder_t &out, Dwarf_Half attr) const
{
  if ( !get_attr(out, attr) )
    throw load_failure_t(failure_t("Cannot get attribute: %s (%d) for DIE %s", get_attribute_name(attr), int(attr),
                                   die_offset_text(*this))
                             .message);
}

Dwarf_Half die_t::get_form(const attr_holder_t &h) const
{
  Dwarf_Half form = 0;
  dwarf_error_t err;
  if ( dwl().dwarf_whatform(h.attr, &form, &err) != DW_DLV_OK )
    dwarf_impossible(err);
  return form;
}

Dwarf_Half die_t::attr_form(Dwarf_Half attr) const
{
  attr_holder_t h;
  if ( !get_attr(h, attr) )
    return 0;
  return get_form(h);
}

const char *die_t::alt_string_attr(Dwarf_Half attr) const
{
  attr_holder_t h;
  if ( !get_attr(h, attr) || get_form(h) != DW_FORM_GNU_strp_alt )
    return nullptr;
  return context()->get_altlink_string(*this, h.attr);
}

const char *die_t::attr_string(const attr_holder_t &h) const
{
  if ( get_form(h) == DW_FORM_GNU_strp_alt )
    return context()->get_altlink_string(*this, h.attr);
  char *s = nullptr;
  dwarf_error_t err;
  if ( dwl().dwarf_formstring(h.attr, &s, &err) != DW_DLV_OK )
  {
    // An indexed string whose table was withheld from libdwarf (its damage was reported) is
    // a string that is not there.
    const Dwarf_Half form = get_form(h);
    const dwarf_object_t *obj = context()->object;
    if ( (form == DW_FORM_strx || form == DW_FORM_strx1 || form == DW_FORM_strx2 || form == DW_FORM_strx3 ||
          form == DW_FORM_strx4 || form == DW_FORM_GNU_str_index) &&
         obj != nullptr && (obj->is_withheld(".debug_str_offsets") || obj->is_withheld(".debug_str_offsets.dwo")) )
      return nullptr;
    throw_die_load_failure(err, __LINE__, "Error retrieving attribute value of type string for DIE %s",
                           die_offset_text(*this));
  }
  return s;
}

const char *die_t::string_attr(Dwarf_Half attr) const
{
  attr_holder_t h;
  if ( !get_attr(h, attr) )
    return nullptr;
  return attr_string(h);
}

bool die_t::get_constant(dwarf_constant_t &out, const attr_holder_t &h) const
{
  Dwarf_Half form = get_form(h);
  dwarf_error_t err;
  switch ( form )
  {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata: {
      Dwarf_Unsigned u = 0;
      if ( dwl().dwarf_formudata(h.attr, &u, &err) != DW_DLV_OK )
        throw_die_load_failure(err, __LINE__, "Error retrieving attribute value of type udata for DIE %s",
                               die_offset_text(*this));
      out.value = u;
      out.is_signed = false;
      return true;
    }
    case DW_FORM_sdata:
    case DW_FORM_implicit_const: {
      Dwarf_Signed s = 0;
      if ( dwl().dwarf_formsdata(h.attr, &s, &err) != DW_DLV_OK )
        throw_die_load_failure(err, __LINE__, "Error retrieving attribute value of type sdata for DIE %s",
                               die_offset_text(*this));
      out.value = uint64_t(s);
      out.is_signed = true;
      return true;
    }
    default:
      return false;
  }
}

bool die_t::require_constant(dwarf_constant_t &out, Dwarf_Half attr) const
{
  attr_holder_t h;
  require_attr(h, attr);
  return get_constant(out, h);
}

die_ref_t die_t::resolve_attr_ref(const attr_holder_t &h) const
{
  return context()->resolve_reference(raw(), h.attr, is_info());
}

die_ref_t die_t::require_attr_ref(Dwarf_Half attr) const
{
  attr_holder_t h;
  require_attr(h, attr);
  return resolve_attr_ref(h);
}

bool die_t::load_first_child(die_t &child) const
{
  get_ref();
  // A DIE whose abbreviation has no children is not parsed a second time to learn so.
  Dwarf_Half has_child = 1;
  if ( dwarf_children_flag_fn != nullptr && dwarf_children_flag_fn(raw(), &has_child) == DW_DLV_OK && has_child == 0 )
    return false;
  Dwarf_Die c = nullptr;
  dwarf_error_t err;
  int res = dwl().dwarf_child(raw(), &c, &err);
  if ( res == DW_DLV_ERROR )
  {
    report_walk_failure(*this, 1, err);
    return false;
  }
  if ( res != DW_DLV_OK )
    return false;
  child.reset();
  child.take(c, context());
  return child.load_die_offset();
}

bool die_t::has_sibling_attr(cu_info_t &info) const
{
  Dwarf_Half has_child = 0;
  if ( dwarf_children_flag_fn == nullptr || dwarf_abbrev_code_fn == nullptr ||
       dwarf_children_flag_fn(raw(), &has_child) != DW_DLV_OK || has_child == 0 )
    return true;
  int code = dwarf_abbrev_code_fn(raw());
  if ( code < 0 || code >= 0x10000 )
    return true;
  if ( size_t(code) >= info.sibling_attr_by_code.size() )
    info.sibling_attr_by_code.resize(size_t(code) + 1, 0);
  uint8_t &known = info.sibling_attr_by_code[size_t(code)];
  if ( known == 0 )
    known = has_attr(DW_AT_sibling) ? 1 : 2;
  return known == 1;
}

bool die_t::next_sibling(die_t &out, const die_t &cu) const
{
  cu_info_t &info = cu.get_cu_info();
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Die s = nullptr;
  dwarf_context_t *ctx = context();
  bool repaired = false;
  if ( (info.quirks & cu_info_t::quirk_sibling_repairs) != 0 && info.sibling_repairs )
  {
    Dwarf_Off off = 0;
    if ( L.dwarf_dieoffset(raw(), &off, &err) != DW_DLV_OK )
      dwarf_impossible(err);
    auto it = info.sibling_repairs->find(off);
    if ( it != info.sibling_repairs->end() )
    {
      repaired = true;
      if ( it->second == 0 )
        return false;
      if ( L.dwarf_offdie_b(ctx->dbg, it->second, is_info(), &s, &err) != DW_DLV_OK )
      {
        report_walk_failure(*this, 2, err);
        return false;
      }
    }
  }
  // The last DIE of its level, as the registering walk found it: libdwarf would step over all
  // its children (it has no DW_AT_sibling to jump by) only to find the end of the list.
  if ( !repaired && ctx->index_ready && index_value < ctx->next_sibling_index.size() )
  {
    int32_t next = ctx->next_sibling_index[index_value];
    if ( next < 0 )
      return false;
    // A DIE with children but without DW_AT_sibling: libdwarf would step over all its
    // children again to find the next one, which is loaded at its offset instead when they are
    // many (libdwarf finds a DIE by its offset by walking its list of units: a few children are
    // stepped over sooner).
    size_t units = ref.is_info() ? ctx->info_cus.size() : ctx->types_cus.size();
    size_t between = size_t(next) > index_value ? size_t(next) - index_value - 1 : 0;
    if ( size_t(next) < ctx->die_index.size() && between * 32 >= units && !has_sibling_attr(info) )
    {
      uint64_t v = ctx->die_index[size_t(next)];
      if ( L.dwarf_offdie_b(ctx->dbg, v & ~die_ref_t::info_bit, (v & die_ref_t::info_bit) != 0, &s, &err) == DW_DLV_OK )
        repaired = true;
    }
  }
  if ( !repaired )
  {
    int res = L.dwarf_siblingof_b(ctx->dbg, raw(), is_info(), &s, &err);
    if ( res == DW_DLV_ERROR )
    {
      report_walk_failure(*this, 2, err);
      return false;
    }
    if ( res != DW_DLV_OK )
      return false;
  }
  out.reset();
  out.take(s, ctx);
  return out.load_die_offset();
}

const die_t *die_t::get_cu_die()
{
  if ( cu_die == nullptr )
    cu_die = context()->find_cu_die(raw());
  return cu_die;
}

namespace {
// Deeper nesting than this is not followed (a hostile file can nest DIEs without end).
constexpr uint32_t max_walk_depth = 512;
}

void report_walk_failure(const die_t &die, int kind, Dwarf_Error err)
{
  dwarf_context_t *ctx = die.context();
  if ( !die.ref.is_valid() || !ctx->reported_walk_failures.emplace(kind, die.ref.offset).second )
    return;
  const char *section = die.ref.is_info() ? ".debug_info" : ".debug_types";
  unsigned long long offset = die.ref.section_offset();
  // DIEs are left out of the listing: the run does not end with status 0.
  note_input_failure();
  if ( kind == 1 )
    dwarf_warning("%s: the children of the DIE at offset 0x%llx cannot be read (%s); they are not shown.\n", section,
                  offset, dwarf_error_name(err).c_str());
  else if ( kind == 2 )
    dwarf_warning("%s: the DIE after the one at offset 0x%llx cannot be read (%s); the DIEs of its level after it "
                  "are not shown.\n",
                  section, offset, dwarf_error_name(err).c_str());
  else
    dwarf_warning("%s: the DIEs below the one at offset 0x%llx nest deeper than %u levels; they are not shown.\n",
                  section, offset, unsigned(max_walk_depth));
}

namespace {
// The first child of die, from the unit's bytes where the walk steps in them; the entry that
// ends an empty level is noted on die.
bool walk_first_child(die_t &die, die_t &child, const die_visitor_t &visitor)
{
  if ( visitor.steps_in_bytes && visitor.cu_die != nullptr && die.handle )
  {
    uint64_t end = 0;
    int r = die_bytes_first_child(die, child, *visitor.cu_die, &end);
    if ( r == 0 && end != 0 )
      die.handle->after_children = end;
    if ( r >= 0 )
      return r == 1;
  }
  return die.load_first_child(child);
}

// The next sibling of current; the entry that ends the level is noted on parent.
bool walk_next_sibling(die_t &parent, const die_t &current, die_t &next, const die_visitor_t &visitor)
{
  if ( visitor.steps_in_bytes && current.handle )
  {
    uint64_t end = 0;
    int r = die_bytes_next_sibling(current, next, *visitor.cu_die, &end);
    if ( r == 0 && end != 0 && parent.handle )
      parent.handle->after_children = end;
    if ( r >= 0 )
      return r == 1;
  }
  return current.next_sibling(next, *visitor.cu_die);
}
} // namespace

int walk_dies(die_t &die, die_visitor_t &visitor, bool recurse)
{
  visitor.enter(die, recurse);
  int result = 0;
  die_t current;
  if ( walk_first_child(die, current, visitor) )
  {
    for ( ;; )
    {
      // Every DIE of the walk lies in the unit the walk started in.
      if ( visitor.cu_die != nullptr )
        current.cu_die = visitor.cu_die;
      result = visitor.visit(current);
      if ( result == 0 && recurse && visitor.depth < max_walk_depth )
      {
        visitor.depth++;
        result = walk_dies(current, visitor, true);
        visitor.depth--;
      }
      else if ( result == 0 && recurse )
      {
        die_t child;
        if ( current.load_first_child(child) )
          report_walk_failure(current, 3, nullptr);
      }
      if ( result != 0 )
        break;
      die_t next;
      if ( visitor.cu_die == nullptr || !walk_next_sibling(die, current, next, visitor) )
        break;
      // Siblings lie one after the other; a chain that points back would never end.
      if ( next.ref.section_offset() <= current.ref.section_offset() )
        break;
      current = std::move(next);
    }
  }
  visitor.leave(die);
  return result;
}

int walk_children(die_t &die, die_visitor_t &visitor, bool recurse)
{
  visitor.cu_die = die.get_cu_die();
  return walk_dies(die, visitor, recurse);
}

// ---------------------------------------------------------------------------------------------
// Source files and the compilation directory

namespace {
// The unit's statement list offset, when it has one.
bool unit_line_offset(const die_t &cu, uint64_t &offset)
{
  attr_holder_t h;
  Dwarf_Unsigned u = 0;
  dwarf_error_t err;
  if ( !cu.get_attr(h, DW_AT_stmt_list) )
    return false;
  Dwarf_Half form = cu.get_form(h);
  if ( form == DW_FORM_sec_offset ? dwl().dwarf_global_formref(h.attr, &u, &err) != DW_DLV_OK
                                  : dwl().dwarf_formudata(h.attr, &u, &err) != DW_DLV_OK )
    return false;
  offset = u;
  return true;
}
} // namespace

const std::vector<std::string> &die_t::source_files()
{
  static const std::vector<std::string> none;
  if ( (flags & flag_source_files) == 0 )
  {
    flags |= flag_source_files;
    // libdwarf builds the list from the line table's header and the unit's compilation
    // directory: units with the same two have the same list, which is read once.
    dwarf_context_t *ctx = context();
    dwarf_context_t *owner = ctx != nullptr ? ctx->signature_owner() : nullptr;
    uint64_t offset = 0;
    bool keyed = owner != nullptr && unit_line_offset(*this, offset);
    std::pair<uint64_t, std::string> key;
    if ( keyed )
    {
      const char *dir = has_attr(DW_AT_comp_dir) ? string_attr(DW_AT_comp_dir) : nullptr;
      key = {offset, std::string(dir != nullptr ? "1" : "0") + (dir != nullptr ? dir : "")};
      auto it = owner->file_lists.find(key);
      if ( it != owner->file_lists.end() )
      {
        source_file_list = it->second;
        return *source_file_list;
      }
    }
    auto list = std::make_shared<std::vector<std::string>>();
    char **files = nullptr;
    Dwarf_Signed count = 0;
    dwarf_error_t err;
    dwarf_lib_t &L = dwl();
    int res = L.dwarf_srcfiles(raw(), &files, &count, &err);
    if ( res == DW_DLV_ERROR )
      dwarf_message("Failed to retrieve source files.\n");
    else if ( res == DW_DLV_OK )
    {
      for ( Dwarf_Signed i = 0; i < count; i++ )
      {
        list->emplace_back(files[i] != nullptr ? files[i] : "");
        L.dwarf_dealloc(context()->dbg, files[i], DW_DLA_STRING);
      }
      L.dwarf_dealloc(context()->dbg, files, DW_DLA_LIST);
    }
    source_file_list = list;
    // A list that could not be read is read again (with its message) by the next unit.
    if ( keyed && res == DW_DLV_OK )
      owner->file_lists.emplace(std::move(key), list);
  }
  return source_file_list ? *source_file_list : none;
}

const char *die_t::source_file_name(int64_t i)
{
  const std::vector<std::string> &files = source_files();
  if ( i < 0 || uint64_t(i) >= files.size() )
    return nullptr;
  return files[i].c_str();
}

namespace {
// The version of the line table at offset in the object's .debug_line, 0 when it cannot be read
// there.
int line_table_version(const dwarf_object_t *obj, uint64_t offset)
{
  const dwarf_loaded_section_t *sec = obj != nullptr ? obj->find_loaded(".debug_line") : nullptr;
  if ( sec == nullptr || sec->data == nullptr || offset > sec->length || sec->length - offset < 6 )
    return 0;
  const uint8_t *p = sec->data + offset;
  auto u16 = [obj](const uint8_t *q) { return obj->is_big_endian ? (q[0] << 8) | q[1] : q[0] | (q[1] << 8); };
  bool wide = p[0] == 0xff && p[1] == 0xff && p[2] == 0xff && p[3] == 0xff;
  if ( !wide )
    return u16(p + 4);
  if ( sec->length - offset < 14 )
    return 0;
  return u16(p + 12);
}
} // namespace

int64_t die_t::file_index(uint64_t fileno)
{
  // A unit whose line rows are not printed (a type unit shares its table) learns the version
  // from the table's header: libdwarf would read the whole program for it.
  uint64_t table = 0;
  if ( line_version < 0 && context() != nullptr && unit_line_offset(*this, table) )
  {
    source_files(); // libdwarf loads .debug_line for the names
    int version = line_table_version(context()->object, table);
    if ( version >= 2 && version <= 5 )
      line_version = version;
  }
  if ( line_version < 0 )
  {
    line_version = 0;
    const dwarf5_lib_t *L5 = dwl5();
    Dwarf_Unsigned version = 0;
    Dwarf_Small tables = 0;
    Dwarf_Line_Context lc = nullptr;
    dwarf_error_t err;
    if ( L5 != nullptr && L5->dwarf_srclines_b(raw(), &version, &tables, &lc, &err) == DW_DLV_OK )
    {
      line_version = int(version);
      L5->dwarf_srclines_dealloc_b(lc);
    }
    else if ( err != nullptr )
    {
      err.release();
    }
  }
  int version = line_version;
  // Without a line table the unit's own version decides.
  if ( version == 0 && cu_info_ref )
    version = cu_info_ref->version;
  return version >= 5 ? int64_t(fileno) : int64_t(fileno) - 1;
}

namespace {
// A path that starts at a root: "/", "\\" or a drive letter and a colon.
bool is_rooted_path(const char *p)
{
  return p[0] == '/' || p[0] == '\\' || (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':');
}

// A path written the Windows way: a drive letter, or a backslash in it.
bool is_windows_path(const char *p)
{
  return (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') || strchr(p, '\\') != nullptr;
}
} // namespace

const char *path_separator_for(const char *dir) { return is_windows_path(dir) ? "\\" : "/"; }

void join_source_path(std::string &out, const char *dir, const char *name)
{
  // A name that is already absolute stands as it is; so does one that already begins with the
  // compilation directory (libdwarf puts a relative directory in front of the names it joins).
  if ( dir != nullptr && !is_rooted_path(name) )
  {
    size_t n = strlen(dir);
    bool joined = strncmp(name, dir, n) == 0 && (name[n] == '/' || name[n] == '\\');
    if ( !joined )
    {
      out += dir;
      out += is_windows_path(dir) || is_windows_path(name) ? '\\' : '/';
    }
  }
  out += name;
}

const char *die_t::source_file_path(int64_t i, std::string &out)
{
  const char *name = source_file_name(i);
  if ( name == nullptr )
    return nullptr;
  const char *dir = nullptr;
  if ( context()->path_separator_kind != 0 && !is_rooted_path(name) )
  {
    dir = get_comp_dir();
    if ( dir == nullptr )
      return nullptr;
  }
  join_source_path(out, dir, name);
  return out.c_str();
}

const char *die_t::get_comp_dir()
{
  cu_info_t &info = get_cu_info();
  if ( (flags & flag_comp_dir) == 0 )
  {
    flags |= flag_comp_dir;
    if ( has_attr(DW_AT_comp_dir) )
    {
      const char *d = string_attr(DW_AT_comp_dir);
      comp_dir = d != nullptr ? d : "";
    }
    size_t pos = info.producer.find("debug-prefix-map=");
    if ( pos != std::string::npos )
    {
      std::string map = info.producer.substr(pos + strlen("debug-prefix-map="));
      map = map.substr(0, map.find(' '));
      size_t eq = map.find('=');
      if ( eq != std::string::npos )
      {
        std::string from = map.substr(0, eq), to = map.substr(eq + 1);
        if ( comp_dir.compare(0, to.size(), to) == 0 )
          comp_dir.replace(0, to.size(), from);
      }
    }
  }
  return comp_dir.empty() ? nullptr : comp_dir.c_str();
}

// ---------------------------------------------------------------------------------------------
// DIE reference texts

namespace {
// The decimal digits of v at p, two at a time; answers the end.
char *put_decimal(char *p, uint64_t v)
{
  static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";
  char d[20];
  char *q = d + sizeof(d);
  while ( v >= 100 )
  {
    unsigned r = unsigned(v % 100);
    v /= 100;
    q -= 2;
    memcpy(q, pairs + 2 * r, 2);
  }
  if ( v >= 10 )
  {
    q -= 2;
    memcpy(q, pairs + 2 * v, 2);
  }
  else
    *--q = char('0' + v);
  size_t n = size_t(d + sizeof(d) - q);
  memcpy(p, q, n);
  return p + n;
}
} // namespace

const char *format_die_ref(const die_ref_t &ref)
{
  static char buffers[5][1024];
  static unsigned next = 0;
  char *buf = buffers[next];
  next = (next + 1) % 5;
  if ( !ref.is_valid() )
  {
    copy_string(buf, "<invalid DIE reference>", 1024);
    return buf;
  }
  const std::deque<die_t> &cus = ref.is_info() ? ref.context->info_cus : ref.context->types_cus;
  uint64_t off = ref.section_offset();
  int64_t i = 0;
  uint64_t e = 0, f = off;
  // The last CU that starts at or before the offset; the CU of the previous answer is tried
  // first (a listing asks for the DIEs of one CU after the other).
  static size_t last = 0;
  if ( last < cus.size() && cus[last].get_cu_info().cu_offset <= off &&
       (last + 1 == cus.size() || off < cus[last + 1].get_cu_info().cu_offset) )
  {
    i = int64_t(last);
    e = cus[last].get_cu_info().cu_offset;
    f = off - e;
  }
  else
  {
    auto it = std::upper_bound(cus.begin(), cus.end(), off,
                               [](uint64_t o, const die_t &cu) { return o < cu.get_cu_info().cu_offset; });
    if ( it != cus.begin() )
    {
      --it;
      i = it - cus.begin();
      last = size_t(i);
      e = it->get_cu_info().cu_offset;
      f = off - e;
    }
  }
  // "<%llu (CU %d@%llu+%llu%s)>", written without a format (one is printed for every DIE);
  // the part that names the CU, " (CU %d@%llu+", is kept from the previous answer.
  static struct {
    const void *list = nullptr;
    int64_t index = -1;
    uint64_t start = 0;
    char text[64] = {};
    size_t length = 0;
  } unit;
  if ( unit.list != &cus || unit.index != i || unit.start != e || unit.length == 0 )
  {
    // A unit is named by its place in the listing, which the section groups of an object
    // share.
    int64_t shown = i;
    if ( size_t(i) < cus.size() && cus[size_t(i)].cu_info_ref && cus[size_t(i)].cu_info_ref->unit_number >= 0 )
      shown = cus[size_t(i)].cu_info_ref->unit_number;
    char *q = unit.text;
    memcpy(q, " (CU ", 5);
    q += 5;
    if ( int(shown) < 0 )
      *q++ = '-';
    q = put_decimal(q, int(shown) < 0 ? uint64_t(-int64_t(int(shown))) : uint64_t(int(shown)));
    *q++ = '@';
    q = put_decimal(q, e);
    *q++ = '+';
    unit.list = &cus;
    unit.index = i;
    unit.start = e;
    unit.length = size_t(q - unit.text);
  }
  char *p = buf;
  *p++ = '<';
  p = put_decimal(p, off);
  memcpy(p, unit.text, unit.length);
  p += unit.length;
  p = put_decimal(p, f);
  if ( ref.context->companion_kind == context_kind_companion )
  {
    static const char companion[] = " (In companion file)";
    memcpy(p, companion, sizeof(companion) - 1);
    p += sizeof(companion) - 1;
  }
  *p++ = ')';
  *p++ = '>';
  *p = '\0';
  return buf;
}

const char *die_offset_text(const die_t &die) { return format_die_ref(die.get_ref()); }

const char *raw_die_offset_text(dwarf_context_t *ctx, Dwarf_Die die)
{
  Dwarf_Off off = 0;
  dwarf_error_t err;
  if ( dwl().dwarf_dieoffset(die, &off, &err) != DW_DLV_OK )
    return "<section offset could not be retrieved>";
  return format_die_ref(die_ref_t(off, dwl().dwarf_get_die_infotypes_flag(die) != 0, ctx));
}
