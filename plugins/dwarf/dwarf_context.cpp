// The DWARF context: CU collection, the DIE index, companions, references and signatures;
// the CU records with their producer rules; DIE registration; the passes over the index.
#include "dwarf_context.hpp"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include "dwarf_die_bytes.hpp"
#include "dwarf_group_view.hpp"
#include "dwarf_messages.hpp"
#include "dwarf_object.hpp"
#include "dwarf_section_check.hpp"
#include "support/printable.hpp"
#include "support/support.hpp"

// The text is built in a temporary str_t, and message has to take it before array_free releases
// that buffer.
dwarf_context_t::failure_t::failure_t(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  str_t s = {};
  str_vsprintf(s, fmt, va);
  message = str_cstr(s);
  array_free(s);
  va_end(va);
}

// Handed to dwarf_object_init with each handle opened here. libdwarf falls back on it when a call
// fails without a Dwarf_Error pointer to fill; it reports the error and returns, so control goes
// back into libdwarf.
void dwarf_error_handler(Dwarf_Error err, Dwarf_Ptr) { dwarf_warning("DWARF error (%s)", dwarf_error_text(err)); }

// owns decides whether the destructor deletes obj. Companions own theirs; the contexts of section
// groups and of further unit sections read through the object of their parent and pass false.
dwarf_context_t::dwarf_context_t(dwarf_object_t *obj, Dwarf_Debug d, bool owns, int kind)
    : object(obj), owns_object(owns), dbg(d), companion_kind(kind)
{}

// The order of release matters. Group children read through this context's object, so they go
// first; the unit DIEs hold handles of dbg, so they go before dbg is finished; the object goes
// last, because the handles read their sections through it.
dwarf_context_t::~dwarf_context_t()
{
  children.clear();
  // What is still in this list was not turned into a child by add_extra_handles, which empties it,
  // so nobody else would finish these handles.
  for ( extra_handle_t &e : extra_handles )
  {
    dwarf_error_t err;
    dwl().dwarf_object_finish(e.dbg, &err);
  }
  extra_handles.clear();
  info_cus.clear();
  types_cus.clear();
  if ( dbg != nullptr )
  {
    dwarf_error_t err;
    dwl().dwarf_object_finish(dbg, &err);
    dbg = nullptr;
  }
  // A group child leaves the object alone here: the parent still uses it.
  if ( owns_object )
    delete object;
}

dwarf_context_t *dwarf_context_t::companion() const
{
  for ( const auto &c : children )
    if ( c->companion_kind == context_kind_companion )
      return c.get();
  return nullptr;
}

// The context that keeps the signature map. A group asks its parent, because a type unit in one
// section group is referred to from units in other groups and one map has to cover them all.
dwarf_context_t *dwarf_context_t::signature_owner()
{
  return companion_kind == context_kind_group && parent != nullptr ? parent : this;
}

// Ownership of obj passes to the new child, which deletes it in its destructor, so callers give up
// their own pointer with release(). The depth counts up from the parent and is what load_context
// compares with max_companion_depth.
dwarf_context_t *create_companion_context(dwarf_context_t *parent, dwarf_object_t *obj, Dwarf_Debug dbg, int kind)
{
  auto child = std::make_unique<dwarf_context_t>(obj, dbg, true, kind);
  child->parent = parent;
  child->companion_depth = parent->companion_depth + 1;
  // The plain pointer is taken before the move leaves child empty. It stays good while the parent
  // keeps the child in children.
  dwarf_context_t *p = child.get();
  parent->children.push_back(std::move(child));
  return p;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {
// Companions of companions are followed this far (a file may name itself).
constexpr int max_companion_depth = 4;

// Opens the companion file as an object of its own and attaches it to ctx as a child. A companion
// that cannot be opened or read ends the load of ctx with a failure_t; until the child is created,
// obj frees itself on that way out.
void load_companion(dwarf_context_t *ctx)
{
  dwarf_message("Trying to load '.gnu_debugaltlink' companion file.\n");
  dwarf_file_source_t *src = ctx->object->methods.open_companion(ctx->object, ctx);
  if ( src == nullptr )
    throw dwarf_context_t::failure_t("Couldn't load debugaltlink");
  dwarf_message("'.gnu_debugaltlink' found. Trying to import data from '%s'\n", printable(src->path()).c_str());
  auto obj = std::make_unique<dwarf_object_t>();
  // The companion is read with the same functions as the main object; what differs is the source
  // they read from.
  obj->methods = ctx->object->methods;
  obj->source = src;
  int family = 0;
  if ( !obj->methods.read_sections(obj.get(), &family) )
    throw dwarf_context_t::failure_t("Couldn't load debugaltlink");
  // These three steps come before dwarf_object_init, since libdwarf starts to read sections
  // through the object's interface there. The section indexes found here also tell below whether a
  // missing entry means a file without units.
  obj->find_debug_section_indexes();
  withhold_damaged_unit_sections(obj.get());
  give_last_unit_room(obj.get());
  Dwarf_Debug dbg = nullptr;
  dwarf_error_t err;
  int res = dwl().dwarf_object_init(obj->prepare_interface(), dwarf_error_handler, nullptr, &dbg, &err);
  if ( res == DW_DLV_NO_ENTRY && obj->debug_info_index < 0 && obj->debug_types_index < 0 )
  {
    // dwz keeps only the shared strings when the files share no DIEs: a companion without
    // units, whose .debug_str is read here for the DW_FORM_GNU_strp_alt values.
    for ( size_t i = 0; i < obj->sections.size() && i < 0xFFFF; i++ )
    {
      if ( obj->sections[i].name != ".debug_str" )
        continue;
      Dwarf_Small *data = nullptr;
      int error = 0;
      // Section numbers given to the loader count from 1, so sections[0] is asked for as 1. The
      // bound of the loop keeps i + 1 within a Dwarf_Half: the last i, 65534, gives 65535.
      if ( obj->methods.lib.load_section(obj.get(), Dwarf_Half(i + 1), &data, &error) != DW_DLV_OK )
        break;
      // This child has no libdwarf handle and an empty index. load_context is not run for it, so
      // index_ready is set by hand.
      dwarf_context_t *child = create_companion_context(ctx, obj.release(), nullptr, 1);
      child->index_ready = true;
      return;
    }
  }
  if ( res != DW_DLV_OK )
  {
    // The failed call gave no handle through which the error could be freed, so it is released by
    // itself before the exception leaves.
    err.release_unowned();
    throw dwarf_context_t::failure_t("Couldn't load debugaltlink");
  }
  dwarf_context_t *child = create_companion_context(ctx, obj.release(), dbg, context_kind_companion);
  load_context(child, true);
}
} // namespace

// Three passes in a fixed order. Loading fills the index of ctx and of its children, numbering
// needs the final size of every index, and linking looks up targets that may lie in another
// context, so all indexes must be complete by then.
void prepare_context(dwarf_context_t *ctx, bool load_companions)
{
  load_context(ctx, load_companions);
  ctx->number_dies(0);
  link_declarations(ctx);
}

void load_context(dwarf_context_t *ctx, bool load_companions)
{
  // DWARF 5 keeps type units and the skeletons of split units in .debug_info as well.
  static const uint16_t info_tags[] = {DW_TAG_compile_unit, DW_TAG_partial_unit, DW_TAG_type_unit,
                                       DW_TAG_skeleton_unit};
  static const uint16_t types_tags[] = {DW_TAG_type_unit};
  // The debug handle of a section group reads the sections of no group as well: its own units
  // are those of the group's sections.
  bool group = ctx->companion_kind == context_kind_group;
  if ( !group || ctx->info_section != 0 )
    collect_cu_headers(ctx->info_cus, ctx, true, info_tags, 4);
  if ( !group || ctx->types_section != 0 )
    collect_cu_headers(ctx->types_cus, ctx, false, types_tags, 1);
  // The companion is loaded before any DIE is registered, because registration reads names, and a
  // name in DW_FORM_GNU_strp_alt is fetched from the companion's strings. The depth test ends a
  // chain of files that name each other.
  if ( load_companions && !ctx->object->altlink_name.empty() && ctx->companion_depth < max_companion_depth )
    load_companion(ctx);
  register_cus(ctx, ctx->info_cus);
  // The border inside the index: entries below this count are DIEs of .debug_info, those from it
  // on are of .debug_types. add_die_to_index and find_die_index both rely on it, so it is taken
  // exactly between the two registrations.
  ctx->debug_info_die_count = ctx->die_index.size();
  register_cus(ctx, ctx->types_cus);
  // die_flags runs parallel to die_index and is read with the same subscripts, so differing sizes
  // would make later lookups read the flags of the wrong DIE.
  if ( ctx->die_flags.size() != ctx->die_index.size() )
    interr(30481);
  if ( ctx->die_index.size() > 0x3FFFFFFFFFFFFFFFULL )
    interr(30429);
  ctx->index_ready = true;
  // Restricted to the main context at the root. Groups and further unit sections are loaded
  // through load_context as well, and without this test they would look for section groups again.
  if ( ctx->parent == nullptr && ctx->companion_kind == context_kind_main )
    load_section_groups(ctx);
}

namespace {

// The units of one section kind of every group, in the order of their sections, numbered.
void order_units(std::vector<die_t *> &out, std::vector<std::pair<uint64_t, std::deque<die_t> *>> lists)
{
  // The sort is stable, so units of lists with the same section number keep the order in which the
  // lists were added.
  std::stable_sort(lists.begin(), lists.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  out.clear();
  for ( auto &l : lists )
    for ( die_t &cu : *l.second )
      if ( cu.cu_info_ref )
      {
        // The number is the position in out, so units without a record are passed over without
        // leaving a gap in the numbering.
        cu.cu_info_ref->unit_number = int64_t(out.size());
        out.push_back(&cu);
      }
}

// Merges the units of ctx and of its group children into info_units and types_units. Both vectors
// hold pointers into the deques of the contexts, so those deques must not lose units afterwards.
// Companions stay out: their units belong to another file.
void order_group_units(dwarf_context_t *ctx)
{
  std::vector<std::pair<uint64_t, std::deque<die_t> *>> info{{ctx->info_section, &ctx->info_cus}},
      types{{ctx->types_section, &ctx->types_cus}};
  for ( auto &c : ctx->children )
  {
    if ( c->companion_kind != context_kind_group )
      continue;
    // The split units of an object (.debug_info.dwo) follow all of its other units.
    uint64_t split = c->group_number == 2 && ctx->group_number != 2 ? uint64_t(1) << 40 : 0;
    // The added 1 << 40 is far above a section number, so split section 5 sorts behind ordinary
    // section 900, while two split sections still sort by their own numbers.
    info.emplace_back(split + c->info_section, &c->info_cus);
    types.emplace_back(split + c->types_section, &c->types_cus);
  }
  order_units(ctx->info_units, std::move(info));
  order_units(ctx->types_units, std::move(types));
}

} // namespace

namespace {
// The further unit sections opened beside the main context, as its children.
void add_extra_handles(dwarf_context_t *ctx)
{
  std::vector<dwarf_context_t::extra_handle_t> extra;
  // The list is emptied before the children are made. Each handle then has one owner, and the
  // destructor of ctx does not finish it a second time.
  extra.swap(ctx->extra_handles);
  for ( dwarf_context_t::extra_handle_t &e : extra )
  {
    // The child takes over the handle but shares the object of ctx, hence false. The view moves
    // along with the handle, because libdwarf reads the sections through it. The section numbers
    // are set before load_context, which skips a section kind whose number is 0.
    auto child = std::make_unique<dwarf_context_t>(ctx->object, e.dbg, false, context_kind_group);
    child->parent = ctx;
    child->group_view = std::move(e.view);
    child->info_section = e.info_section;
    child->types_section = e.types_section;
    dwarf_context_t *c = child.get();
    ctx->children.push_back(std::move(child));
    load_context(c, false);
  }
}

bool is_unit_section(const std::string &name)
{
  return name == ".debug_info" || name == ".debug_types" || name == ".debug_info.dwo" || name == ".debug_types.dwo";
}
} // namespace

// For sections 1 .text, 2 .debug_info, 3 .debug_abbrev and 4 .debug_info, the main view gets 1, 2,
// 3 and a second view gets 1, 3, 4. The result is the handle of the main view, and extra receives
// the others. Null means no such views are in use: the file has section groups, no unit section
// name occurs twice, or the main view could not be opened.
Dwarf_Debug open_unit_section_views(dwarf_object_t *obj, std::unique_ptr<dwarf_group_view_t> &main_view,
                                    std::vector<dwarf_context_t::extra_handle_t> &extra)
{
  // The first section of each unit name goes into the main view with every other section; a
  // further one replaces it in a view of its own. A file of section groups is libdwarf's.
  std::map<std::string, Dwarf_Half> first;
  std::vector<Dwarf_Half> main, further;
  size_t count = std::min<size_t>(obj->sections.size(), 0xFFFF);
  for ( size_t i = 0; i < count; i++ )
  {
    const dwarf_section_t &s = obj->sections[i];
    Dwarf_Half index = Dwarf_Half(i + 1);
    if ( s.type == 17 ) // SHT_GROUP
      return nullptr;
    // emplace reports false for a name that is already in the map, so the first section of a name
    // is kept in first and goes to main, and a repeated one goes to further.
    if ( is_unit_section(s.name) && !first.emplace(s.name, index).second )
      further.push_back(index);
    else
      main.push_back(index);
  }
  if ( further.empty() )
    return nullptr;
  dwarf_error_t err;
  auto open = [&](std::vector<Dwarf_Half> sections, std::unique_ptr<dwarf_group_view_t> &view) -> Dwarf_Debug {
    // The view is stored with the caller before the handle is opened, since libdwarf goes on
    // reading through it for as long as the handle lives.
    view = std::make_unique<dwarf_group_view_t>(obj, std::move(sections));
    Dwarf_Debug dbg = nullptr;
    if ( dwl().dwarf_object_init(view->prepare_interface(), dwarf_error_handler, nullptr, &dbg, &err) != DW_DLV_OK )
    {
      err.release_unowned();
      return nullptr;
    }
    return dbg;
  };
  Dwarf_Debug dbg = open(main, main_view);
  if ( dbg == nullptr )
    return nullptr;
  for ( Dwarf_Half index : further )
  {
    const std::string &name = obj->sections[index - 1].name;
    std::vector<Dwarf_Half> sections;
    // The first section of this name is left out, so that the view holds one section of the name
    // and libdwarf takes its units from the further one.
    for ( Dwarf_Half m : main )
      if ( m != first[name] )
        sections.push_back(m);
    sections.push_back(index);
    // One of the two section fields gets the index, chosen by the first 11 characters of the name,
    // the length of ".debug_info"; a .debug_info.dwo therefore counts as .debug_info. The child
    // context later collects the kind whose field is set.
    dwarf_context_t::extra_handle_t e;
    e.dbg = open(std::move(sections), e.view);
    if ( e.dbg == nullptr )
    {
      dwarf_warning("Section %u (%s) cannot be read (%s); its units are not shown.\n", unsigned(index),
                    printable(name).c_str(), dwarf_error_text(err));
      note_input_failure();
      continue;
    }
    (name.compare(0, 11, ".debug_info") == 0 ? e.info_section : e.types_section) = index;
    extra.push_back(std::move(e));
  }
  return dbg;
}

// Runs once the main context's own units are indexed. It reads libdwarf's map of sections to
// groups, opens a handle for each further group that has unit sections, and loads it as a child.
// Each way out goes through order_group_units, because the unit lists and numbers are needed
// without groups too.
void load_section_groups(dwarf_context_t *ctx)
{
  add_extra_handles(ctx);
  const dwarf_group_lib_t *G = dwl_groups();
  Dwarf_Unsigned sections = 0, groups = 0, selected = 0, entries = 0;
  dwarf_error_t err;
  // Every DWARF section of the file is in the map once: a count beyond the section table is
  // not believed.
  if ( G == nullptr || ctx->dbg == nullptr ||
       G->dwarf_sec_group_sizes(ctx->dbg, &sections, &groups, &selected, &entries, &err) != DW_DLV_OK || groups < 2 ||
       entries == 0 || entries > ctx->object->sections.size() + 1 )
  {
    // Without a usable group map there is still the main context, and perhaps the children made
    // from the extra handles, whose units need their common order.
    order_group_units(ctx);
    return;
  }
  // libdwarf fills these three arrays side by side, so they are sized by the count it has just
  // given; entry i of each describes the same section.
  std::vector<Dwarf_Unsigned> group_of(entries), section_of(entries);
  std::vector<const char *> name_of(entries);
  if ( G->dwarf_sec_group_map(ctx->dbg, entries, group_of.data(), section_of.data(), name_of.data(), &err) !=
       DW_DLV_OK )
  {
    order_group_units(ctx);
    return;
  }
  std::vector<dwarf_group_entry_t> map;
  // The unit sections of each group, by group number.
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> unit_sections;
  for ( Dwarf_Unsigned i = 0; i < entries; i++ )
  {
    if ( name_of[i] == nullptr )
      continue;
    map.push_back({group_of[i], section_of[i], name_of[i]});
    bool info = strcmp(name_of[i], ".debug_info") == 0 || strcmp(name_of[i], ".debug_info.dwo") == 0,
         types = strcmp(name_of[i], ".debug_types") == 0 || strcmp(name_of[i], ".debug_types.dwo") == 0;
    if ( !info && !types )
      continue;
    // A new entry starts as the pair 0, 0, where first is the .debug_info section and second the
    // .debug_types one. A 0 that remains tells load_context that the group has no section of that
    // kind.
    auto &s = unit_sections[group_of[i]];
    (info ? s.first : s.second) = section_of[i];
  }
  // The group that the main handle itself reads. Its units were collected before this function
  // ran, so what is recorded here are the section numbers that order_group_units sorts by.
  ctx->group_number = selected;
  if ( auto own = unit_sections.find(selected); own != unit_sections.end() )
  {
    ctx->info_section = own->second.first;
    ctx->types_section = own->second.second;
  }
  // Groups 1 and 2 are the sections of no group and the split ones (.dwo, which an object
  // keeps beside its skeleton with clang's -gsplit-dwarf=single); COMDAT groups count from 3.
  // Each is read through a view of its own sections and those of no group; the split group
  // through its own alone, as a .dwo file is.
  bool shared_relocated = false;
  for ( const auto &[group, secs] : unit_sections )
  {
    // The selected group has been read through the main handle, and a group number below 2 gets no
    // handle of its own.
    if ( group < 2 || group == selected )
      continue;
    // The handles of the groups read the sections of no group as well, relocated first.
    if ( !shared_relocated )
      relocate_unit_read_sections(ctx->object);
    // Set after the first group that needs it, so the relocation of the shared sections is done
    // once however many groups follow.
    shared_relocated = true;
    std::vector<Dwarf_Half> sections;
    if ( group == 2 )
    {
      // Section numbers are passed on as Dwarf_Half. Number 0 names no section, and one above
      // 0xFFFF would be cut to the number of another section.
      for ( const dwarf_group_entry_t &e : map )
        if ( e.group == 2 && e.section != 0 && e.section <= 0xFFFF )
          sections.push_back(Dwarf_Half(e.section));
    }
    else
      sections = group_view_sections(map, group);
    auto view = std::make_unique<dwarf_group_view_t>(ctx->object, std::move(sections));
    Dwarf_Debug dbg = nullptr;
    if ( dwl().dwarf_object_init(view->prepare_interface(), dwarf_error_handler, nullptr, &dbg, &err) != DW_DLV_OK )
    {
      dwarf_warning("Section group %llu (section %llu) cannot be read (%s); its units are not shown.\n",
                    (unsigned long long)group, (unsigned long long)(secs.first != 0 ? secs.first : secs.second),
                    dwarf_error_text(err));
      // A group that cannot be opened costs its own units; the loop goes on with the next group.
      note_input_failure();
      err.release_unowned();
      continue;
    }
    auto child = std::make_unique<dwarf_context_t>(ctx->object, dbg, false, context_kind_group);
    child->parent = ctx;
    child->group_view = std::move(view);
    // The group and section numbers are in place before load_context runs, because it decides by
    // them what to collect, and collect_cu_headers puts the section number into its warnings.
    child->group_number = group;
    child->info_section = secs.first;
    child->types_section = secs.second;
    dwarf_context_t *c = child.get();
    ctx->children.push_back(std::move(child));
    load_context(c, false);
  }
  order_group_units(ctx);
}

namespace {
// A DWARF package (.dwp): its units are found through a unit index.
bool is_package(const dwarf_object_t *obj)
{
  if ( obj == nullptr )
    return false;
  for ( const dwarf_section_t &s : obj->sections )
    if ( s.name == ".debug_cu_index" || s.name == ".debug_tu_index" )
      return true;
  return false;
}
} // namespace

// Steps through the units of one section and keeps a die_t with a cu_info_t for each unit whose
// tag is in tags. libdwarf remembers the position between the header calls, so the loop has no
// handle to pass on, and the unit DIE has to be asked for right after its header.
void collect_cu_headers(std::deque<die_t> &list, dwarf_context_t *ctx, bool is_info, const uint16_t *tags, size_t ntags)
{
  dwarf_lib_t &L = dwl();
  uint64_t cu_offset = 0;
  for ( ;; )
  {
    Dwarf_Unsigned header_length = 0, abbrev_offset = 0, type_offset = 0, next_cu = 0;
    Dwarf_Half version = 0, address_size = 0, offset_size = 0, extension_size = 0;
    Dwarf_Sig8 signature = {};
    dwarf_error_t err;
    int header = L.dwarf_next_cu_header_c(ctx->dbg, is_info, &header_length, &version, &abbrev_offset, &address_size,
                                          &offset_size, &extension_size, &signature, &type_offset, &next_cu, &err);
    if ( header == DW_DLV_ERROR && err != nullptr && dwl5() != nullptr && dwl5()->dwarf_errno(err) != 0 &&
         is_package(ctx->object) )
    {
      // libdwarf finds a package unit's contributions to the other sections through the unit
      // index: without them its names and values would be read from the wrong places.
      dwarf_fatal("%s: the unit at offset 0x%llx of this package cannot be read through its unit index (%s).\n",
                  is_info ? ".debug_info" : ".debug_types", (unsigned long long)cu_offset, dwarf_error_text(err));
    }
    if ( header == DW_DLV_ERROR && err != nullptr && dwl5() != nullptr && dwl5()->dwarf_errno(err) != 0 )
    {
      // libdwarf cannot step over a unit whose header it cannot read. An object has a unit
      // section for each section group: its index tells which.
      std::string where = is_info ? ".debug_info" : ".debug_types";
      uint64_t section = is_info ? ctx->info_section : ctx->types_section;
      if ( ctx->companion_kind == context_kind_group && section != 0 )
        where += " (section " + std::to_string(section) + ")";
      dwarf_warning("%s: the unit header at offset 0x%llx cannot be read (%s); the units from there on are not "
                    "shown.\n",
                    where.c_str(), (unsigned long long)cu_offset, dwarf_error_text(err));
      note_input_failure();
      break;
    }
    // DW_DLV_NO_ENTRY is the regular end of the section. An error that neither test above took
    // also ends the list here, without a message.
    if ( header != DW_DLV_OK )
      break;
    // The header call tells where the next unit starts, not where this one does, so the offset is
    // carried over from the round before. If the first two calls give 0x5c and 0xa0 as next, the
    // units get the offsets 0 and 0x5c.
    uint64_t this_cu = cu_offset;
    cu_offset = next_cu;
    Dwarf_Die cu_die = nullptr;
    int res = L.dwarf_siblingof_b(ctx->dbg, nullptr, is_info, &cu_die, &err);
    // A unit without any DIE is passed over; cu_offset has moved on already, so the following
    // units keep their right offsets.
    if ( res == DW_DLV_NO_ENTRY )
      continue;
    if ( res != DW_DLV_OK )
    {
      dwarf_warning("Error retrieving CU die.");
      note_input_failure();
      continue;
    }
    try
    {
      // The element is made in place because its address is used later: register_cus stores it in
      // cu_die and the unit lists point to it. A deque keeps the addresses of the other elements
      // when one is added or removed at its end.
      list.emplace_back();
      die_t &d = list.back();
      d.take(cu_die, ctx);
      if ( !d.load_die_offset() )
        interr(30474);
      uint16_t tag = d.die_tag();
      if ( std::find(tags, tags + ntags, tag) != tags + ntags )
      {
        // The record is attached to the DIE last, when it is filled. A set cu_info_ref therefore
        // marks a finished entry, which the handler below relies on to tell a half-made element
        // from a good one.
        auto info = std::make_shared<cu_info_t>();
        info->header_length = header_length;
        info->version = version;
        info->abbrev_offset = abbrev_offset;
        info->address_size = address_size;
        info->offset_size = offset_size;
        info->extension_size = extension_size;
        memcpy(info->signature, signature.signature, 8);
        info->type_offset = type_offset;
        info->next_cu_offset = next_cu;
        info->cu_offset = this_cu;
        d.cu_info_ref = info;
      }
      else
      {
        list.pop_back();
      }
    }
    catch ( const die_t::failure_t &f )
    {
      // If the failure came before the record was attached, the last element is the unfinished one
      // and is taken out; otherwise the last element is a complete unit and stays.
      if ( !list.empty() && !list.back().cu_info_ref )
        list.pop_back();
      dwarf_message("DIE operation failed: %s\n", f.message.c_str());
    }
  }
}

void register_cus(dwarf_context_t *, std::deque<die_t> &list)
{
  for ( die_t &cu : list )
  {
    if ( !cu.cu_info_ref )
      continue;
    // register_cu requires this link. It is set now rather than while collecting, when the list
    // was still growing and could drop its last element.
    cu.cu_info_ref->cu_die = &cu;
    try
    {
      register_cu(*cu.cu_info_ref);
    }
    catch ( const die_t::failure_t &f )
    {
      // The DIEs registered so far stay in the index; the next unit is read as usual.
      dwarf_warning("%s: unit at offset 0x%llx: %s; its DIEs after that point are not indexed.\n",
                    cu.ref.is_info() ? ".debug_info" : ".debug_types", (unsigned long long)cu.cu_info_ref->cu_offset,
                    f.message.c_str());
      note_input_failure();
    }
  }
}

// Appends a DIE to the arrays that share one numbering and gives back its index. Within a section,
// offsets must rise strictly, since find_die_index searches by halves. After 0x2d an offset of
// 0x2d or 0x1b is refused, and so is 0, where a unit header stands instead of a DIE.
uint32_t dwarf_context_t::add_die_to_index(const die_ref_t &ref, uint32_t flags)
{
  uint64_t prev = 0;
  // The first DIE of .debug_types has no predecessor in its own section. Comparing it with the
  // last one of .debug_info would refuse a good file, so prev stays 0 until the index has grown
  // past the border.
  if ( ref.is_info() ? !die_index.empty() : die_index.size() > debug_info_die_count )
    prev = die_index.back() & ~die_ref_t::info_bit;
  if ( prev >= ref.section_offset() )
    throw failure_t("Corrupted DWARF data (possibly overlapping DIE contents.)");
  die_index.push_back(ref.offset);
  die_flags.push_back(uint8_t(flags));
  // -1 stands for no next sibling; the registrar overwrites it when another DIE turns up at the
  // same level.
  next_sibling_index.push_back(-1);
  return uint32_t(die_index.size() - 1);
}

// Gives 0xFFFFFFFF when no DIE of the index starts at that offset, which callers must test before
// using the result as a subscript. The reference must be valid and belong to this context; callers
// therefore ask ref.context, not their own.
uint32_t dwarf_context_t::find_die_index(const die_ref_t &ref) const
{
  if ( ref.context != this )
    interr(30465);
  if ( !ref.is_valid() )
    interr(30470);
  size_t lo, hi;
  // With a border of 0 the range is the whole index. That serves a file without .debug_info DIEs
  // and also a search made while they are still being registered, before load_context has set the
  // border.
  if ( !ref.is_info() || debug_info_die_count == 0 )
  {
    lo = debug_info_die_count;
    hi = die_index.size();
  }
  else
  {
    lo = 0;
    hi = debug_info_die_count;
  }
  // A walk asks for the DIEs in index order; the one after the last answer (or the one just
  // added while the index is built) is tried before the search.
  for ( size_t hint : {last_found + 1, last_found, die_index.size() - 1} )
  {
    if ( hint >= lo && hint < hi && die_index[hint] == ref.offset )
    {
      last_found = hint;
      return uint32_t(hint);
    }
  }
  // .debug_types entries order before .debug_info ones, then by offset.
  auto key = [](uint64_t v) {
    return std::pair<bool, uint64_t>((v & die_ref_t::info_bit) != 0, v & ~die_ref_t::info_bit);
  };
  auto first = die_index.begin() + lo, last = die_index.begin() + hi;
  auto it = std::lower_bound(first, last, ref.offset, [&](uint64_t a, uint64_t b) { return key(a) < key(b); });
  if ( it == last || *it != ref.offset )
    return 0xFFFFFFFF;
  // Remembered even though the method is const: it is a hint for the next call and does not change
  // any answer.
  last_found = size_t(it - die_index.begin());
  return uint32_t(last_found);
}

// Gives each context a run of numbers without overlap, children after their parent. With 100 DIEs
// here and base 0, this context has 0 to 99 and its first child starts at 100. The result is the
// first number still free, which is the base for whatever follows.
uint64_t dwarf_context_t::number_dies(uint64_t base)
{
  number_base = base;
  uint64_t next = base + die_index.size();
  for ( auto &c : children )
    next = c->number_dies(next);
  return next;
}

// Fetches the DIE at ref through the handle of the reference's own context, which may differ from
// the caller's. When libdwarf finds no DIE there, out keeps what it held; otherwise its old DIE is
// let go before the new one is taken.
bool load_die_at(const die_ref_t &ref, die_t &out)
{
  if ( !ref.is_valid() || ref.context == nullptr )
    return false;
  Dwarf_Die raw = nullptr;
  dwarf_error_t err;
  if ( dwl().dwarf_offdie_b(ref.context->dbg, ref.section_offset(), ref.is_info(), &raw, &err) != DW_DLV_OK )
  {
    dwarf_message("Failed to retrieve DIE at offset %s.\n", format_die_ref(ref));
    // The failed lookup produced no DIE handle, so there is nothing to release.
    return false;
  }
  out.reset();
  out.take(raw, ref.context);
  return out.load_die_offset();
}

// Looks for the unit DIE at the offset libdwarf names for raw. The lists are in section order,
// which the binary search needs. The answer is the first unit whose DIE does not start before that
// offset, or null when there is none.
const die_t *dwarf_context_t::find_cu_die(Dwarf_Die raw)
{
  dwarf_lib_t &L = dwl();
  Dwarf_Off off = 0;
  dwarf_error_t err;
  if ( L.dwarf_CU_dieoffset_given_die(raw, &off, &err) != DW_DLV_OK )
    dwarf_impossible(err);
  std::deque<die_t> &list = L.dwarf_get_die_infotypes_flag(raw) ? info_cus : types_cus;
  auto it = std::lower_bound(list.begin(), list.end(), off, [](const die_t &cu, uint64_t o) {
    if ( !cu.ref.is_valid() )
      interr(30478);
    return cu.ref.section_offset() < o;
  });
  return it == list.end() ? nullptr : &*it;
}

namespace {
// Turns the 8 signature bytes into a map key as they lie in memory. The number has no meaning
// beyond that: build_signature_map copies the unit signatures the same way, and the two must stay
// alike for lookups to match.
uint64_t sig8_key(const Dwarf_Sig8 &s)
{
  uint64_t v = 0;
  memcpy(&v, s.signature, 8);
  return v;
}

// Enters a DIE under the value of its DW_AT_signature: the signature itself, or the section offset
// of the target when the attribute is an ordinary reference. A later DIE with the same key
// replaces the earlier one.
struct signature_collector_t : die_visitor_t {
  dwarf_context_t *ctx;
  std::map<uint64_t, die_ref_t> &map;
  signature_collector_t(dwarf_context_t *c, std::map<uint64_t, die_ref_t> &m) : ctx(c), map(m) {}
  int visit(die_t &die) override
  {
    attr_holder_t h;
    if ( !die.get_attr(h, DW_AT_signature) )
      return 0;
    Dwarf_Half form = die.get_form(h);
    uint64_t key;
    if ( form == DW_FORM_ref_sig8 || classify_attribute_form(ctx, form) != 6 )
    {
      Dwarf_Sig8 s = {};
      dwarf_error_t err;
      if ( dwl().dwarf_formsig8(h.attr, &s, &err) != DW_DLV_OK )
        dwarf_impossible(err);
      key = sig8_key(s);
    }
    else
    {
      die_ref_t r = die.resolve_attr_ref(h);
      if ( !r.is_valid() )
        dwarf_impossible(nullptr);
      key = r.section_offset();
    }
    map[key] = die.ref;
    return 0;
  }
};
} // namespace

// Run on the first lookup of a signature, on the context that signature_owner names. The passes
// are ordered by weight: first the DIEs that merely carry DW_AT_signature, then the type units,
// whose entries overwrite them, so that a signature leads to the type's definition where the file
// has one.
void dwarf_context_t::build_signature_map()
{
  if ( signature_map_built )
    interr(30386);
  // Set before the map is filled, so that a signature looked up during the passes uses what is
  // there instead of starting the build again.
  signature_map_built = true;
  // The map covers the section groups of the file as well: a type unit is referred to from
  // the groups of other units.
  std::vector<dwarf_context_t *> scope{this};
  for ( auto &c : children )
    if ( c->companion_kind == context_kind_group )
      scope.push_back(c.get());
  // The DIEs of .debug_info with DW_AT_signature, which the index flagged, in index order (the
  // order of a walk over the units), by the values the registering walk read.
  using link_target_t = dwarf_context_t::link_target_t;
  for ( dwarf_context_t *ctx : scope )
  {
    signature_collector_t v(ctx, signature_map);
    // While the units of a context are still being registered its signature_values are incomplete,
    // so its .debug_info units are walked DIE by DIE instead.
    if ( !ctx->index_ready )
    {
      for ( die_t &cu : ctx->info_cus )
        walk_children(cu, v, true);
      continue;
    }
    for ( const link_target_t &e : ctx->signature_values )
    {
      // The map takes the DIEs of .debug_info from this list; an index at or past the border would
      // belong to .debug_types.
      if ( e.index >= ctx->debug_info_die_count || e.index >= ctx->die_index.size() )
        continue;
      uint64_t off = ctx->die_index[e.index];
      if ( e.kind == link_target_t::signature )
      {
        signature_map[e.value] = die_ref_t(off, true, ctx);
        continue;
      }
      // The registering walk could not take the value as a plain signature, so the DIE is loaded
      // and its attribute read through libdwarf.
      die_t d;
      if ( load_die_at(die_ref_t(off, true, ctx), d) )
        v.visit(d);
    }
  }
  for ( dwarf_context_t *ctx : scope )
    for ( die_t &cu : ctx->types_cus )
    {
      if ( !cu.cu_info_ref )
        interr(30238);
      const cu_info_t &info = *cu.cu_info_ref;
      uint64_t sig = 0;
      memcpy(&sig, info.signature, 8);
      // A signature of zero is taken as none. Entering it would make all such units share one key.
      // The target is the type DIE, not the unit: type_offset counts from the unit header, so a
      // unit at 0x100 with type_offset 0x1d gives 0x11d.
      if ( sig != 0 )
        signature_map[sig] = die_ref_t(info.cu_offset + info.type_offset, false, ctx);
    }
  // The type units of .debug_info (DWARF 5).
  for ( dwarf_context_t *ctx : scope )
    for ( die_t &cu : ctx->info_cus )
    {
      // .debug_info holds units of other kinds too, so here a unit that is no type unit is passed
      // over.
      if ( !cu.cu_info_ref || cu.die_tag() != DW_TAG_type_unit )
        continue;
      const cu_info_t &info = *cu.cu_info_ref;
      uint64_t sig = 0;
      memcpy(&sig, info.signature, 8);
      if ( sig != 0 )
        signature_map[sig] = die_ref_t(info.cu_offset + info.type_offset, true, ctx);
    }
}

// Turns a reference attribute into the context and section offset of its target. What cannot be
// read or found gives an invalid die_ref_t, which callers must test; a missing companion file
// throws instead, as no reference into it could be followed. The target's existence is not checked
// here.
die_ref_t dwarf_context_t::resolve_reference(Dwarf_Die raw, Dwarf_Attribute attr, bool is_info)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Half form = 0;
  if ( L.dwarf_whatform(attr, &form, &err) != DW_DLV_OK )
    return die_ref_t();
  switch ( form )
  {
    case DW_FORM_ref_addr: {
      Dwarf_Off off = 0;
      if ( L.dwarf_global_formref(attr, &off, &err) != DW_DLV_OK )
        return die_ref_t();
      // This form counts from the start of the section rather than the unit, so no unit offset is
      // added; the object's base for that section is taken off.
      return die_ref_t(off - (is_info ? object->iar_debug_info_base : object->iar_debug_types_base), is_info, this);
    }
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata: {
      Dwarf_Off rel = 0, start = 0, length = 0;
      if ( L.dwarf_formref(attr, &rel, &err) != DW_DLV_OK )
        return die_ref_t();
      if ( L.dwarf_die_CU_offset_range(raw, &start, &length, &err) != DW_DLV_OK )
        return die_ref_t();
      // These forms count from the unit header: 0x2f in a unit that starts at 0x400 names the DIE
      // at 0x42f.
      return die_ref_t(rel + start, is_info, this);
    }
    case DW_FORM_ref_sig8: {
      Dwarf_Sig8 s = {};
      if ( L.dwarf_formsig8(attr, &s, &err) != DW_DLV_OK )
        return die_ref_t();
      // The map may belong to the parent, and the DIE found may lie in another context than this
      // one; the reference from the map carries its own context.
      dwarf_context_t *owner = signature_owner();
      if ( !owner->signature_map_built )
        owner->build_signature_map();
      auto it = owner->signature_map.find(sig8_key(s));
      return it == owner->signature_map.end() ? die_ref_t() : it->second;
    }
    case DW_FORM_GNU_ref_alt: {
      dwarf_context_t *comp = companion();
      if ( comp == nullptr )
        throw failure_t("Missing .gnu_debugaltlink-provided context");
      uint64_t off = 0;
      if ( read_altlink_offset(&off, raw, attr, nullptr) != 0 )
        return die_ref_t();
      // The offset belongs to the companion's section, so the reference is made with the companion
      // as its context. Using this one would name an unrelated DIE of the main file.
      return die_ref_t(off, is_info, comp);
    }
    default:
      return die_ref_t();
  }
}

// Reads the offset straight from the bytes of the attribute in the loaded .debug_info, since it
// points into another file. Its width is the offset size of the unit, 4 or 8 bytes. out is written
// on success alone; any result other than 0 means there is no offset.
int dwarf_context_t::read_altlink_offset(uint64_t *out, Dwarf_Die raw, Dwarf_Attribute attr, const die_t *)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Half num = 0;
  if ( L.dwarf_whatattr(attr, &num, &err) != DW_DLV_OK )
    return DW_DLV_ERROR;
  Dwarf_Small *p = nullptr;
  int res = L.dwarf_get_value_ptr(raw, num, &p, &err);
  if ( res != DW_DLV_OK )
    return res;
  const die_t *cu = find_cu_die(raw);
  if ( cu == nullptr || !cu->cu_info_ref )
    interr(30420);
  unsigned size = cu->cu_info_ref->offset_size;
  const dwarf_loaded_section_t *info = object->find_loaded(".debug_info");
  // The pointer is compared with both ends before the remaining length is computed; for a pointer
  // past the end the difference would be negative and turn into a huge size_t.
  if ( (size != 4 && size != 8) || info == nullptr || p < info->data || p > info->data + info->length ||
       size_t(info->data + info->length - p) < size )
    return DW_DLV_ERROR;
  uint64_t v = 0;
  // Runs from the last byte down to the first, so the first byte ends up lowest: 34 12 00 00 gives
  // 0x1234.
  for ( unsigned i = size; i-- > 0; )
    v = (v << 8) | p[i];
  *out = v;
  return DW_DLV_OK;
}

// The result points into the companion's loaded .debug_str and is not a copy, so callers must
// neither free it nor keep it beyond the companion. Null means the offset could not be read or
// lies outside the section.
const char *dwarf_context_t::get_altlink_string(const die_t &die, Dwarf_Attribute attr)
{
  dwarf_context_t *comp = die.context()->companion();
  if ( comp == nullptr )
    throw failure_t("Missing .gnu_debugaltlink-provided context");
  uint64_t off = 0;
  if ( die.context()->read_altlink_offset(&off, die.raw(), attr, &die) != 0 )
    return nullptr;
  const dwarf_loaded_section_t *str = comp->object->find_loaded(".debug_str");
  if ( str == nullptr || off >= str->length )
    return nullptr;
  return reinterpret_cast<const char *>(str->data + off);
}

// ---------------------------------------------------------------------------------------------
// CU records and the producer rules

void recognise_producer(const char *producer, int32_t *kind, int32_t *version)
{
  *kind = 0;
  *version = 0;
  auto has = [&](const char *t) { return strstr(producer, t) != nullptr; };
  if ( has("GNU") )
  {
    *kind = has(" Ada ") ? compiler_gnu_ada : has(" AS ") ? compiler_gnu_as : compiler_gnu;
    // The version is looked for behind the word that follows "GNU ", so that digits of the
    // language name are not taken for it. "GNU C11 4.8.5" skips C11 and gives 4 * 1000 + 8 * 10 +
    // 5 = 4085; "GNU C 13.2.0" gives 13020. If no number follows, the version stays 0.
    if ( strncmp(producer, "GNU ", 4) == 0 )
    {
      const char *blank = strchr(producer + 4, ' ');
      if ( blank != nullptr )
      {
        const char *p = blank;
        while ( *p != '\0' && (*p < '0' || *p > '9') )
          p++;
        int a = 0, b = 0, c = 0;
        int n = sscanf(p, "%d.%d.%d", &a, &b, &c);
        *version = n >= 3 ? a * 1000 + b * 10 + c : n == 2 ? a * 1000 + b * 10 : n == 1 ? a * 1000 : 0;
      }
    }
    return;
  }
  // Tested before the other ARM names below, because a producer such as "ARM/Thumb C/C++ Compiler,
  // RVCT3.1 [Build 569]" contains "Thumb C" as well. That one gives 3 * 1000000 + 1 * 10000 + 569
  // = 3010569. Without "Build " the last part is 0, and without both version numbers the version
  // stays 0.
  if ( has("RVCT") && has("ARM") )
  {
    *kind = compiler_rvct;
    const char *r = strstr(producer, "RVCT");
    int a = 0, b = 0;
    if ( sscanf(r + 4, "%d.%d", &a, &b) == 2 )
    {
      int build = 0;
      const char *bp = strstr(r, "Build ");
      if ( bp != nullptr )
        sscanf(bp + 6, "%d", &build);
      *version = a * 1000000 + b * 10000 + build;
    }
    return;
  }
  // The first match decides, and kind stays 0 when none fits; register_cu then asks for the unit's
  // language.
  if ( has("Thumb C") || has("ARM C") )
    *kind = compiler_arm_ads;
  else if ( has("clang") )
    *kind = compiler_clang;
  else if ( has("ICCARM") )
    *kind = compiler_iar;
  else if ( has("rustc") )
    *kind = compiler_rustc;
  else if ( has("Free Pascal") )
    *kind = compiler_fpc;
}

namespace {

// Walks the DIEs below parent and records where a DIE's sibling link disagrees with the place
// where its children end. The key is the offset of the DIE, the value that of its real next
// sibling, or 0 when the chain has to stop there. With a link from 0x40 to 0x90 but children
// ending at 0x78, the entry is 0x40 to 0x78.
void collect_sibling_repairs(cu_info_t &cu, dwarf_context_t *ctx, Dwarf_Die parent, bool is_info, uint64_t start,
                             uint64_t end, unsigned depth)
{
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Die d = nullptr;
  // The depth limit bounds the recursion on damaged data; deeper DIEs are left without repairs.
  if ( depth > 512 || L.dwarf_child(parent, &d, &err) != DW_DLV_OK )
    return;
  // The handles of this level are kept until the loop is over, because d moves from one to the
  // next while the earlier ones may still be in use.
  std::vector<Dwarf_Die> loaded{d};
  uint64_t last = 0;
  for ( ;; )
  {
    // The children must be walked before the sibling is asked for: dwarf_validate_die_sibling
    // checks the sibling against the point libdwarf has reached by reading DIEs, and that is the
    // end of the children only after this call.
    collect_sibling_repairs(cu, ctx, d, is_info, start, end, depth + 1);
    Dwarf_Die s = nullptr;
    if ( L.dwarf_siblingof_b(ctx->dbg, d, is_info, &s, &err) != DW_DLV_OK )
      break;
    loaded.push_back(s);
    Dwarf_Off real = 0;
    if ( L.dwarf_validate_die_sibling(s, &real) == DW_DLV_OK )
    {
      d = s;
    }
    else
    {
      if ( !cu.sibling_repairs )
        cu.sibling_repairs = std::make_unique<std::map<uint64_t, uint64_t>>();
      Dwarf_Off doff = 0;
      if ( L.dwarf_dieoffset(d, &doff, &err) != DW_DLV_OK )
        dwarf_impossible(err);
      Dwarf_Die at = nullptr;
      // The real position has to lie in this unit, start included and end excluded, and a DIE has
      // to be readable there. Otherwise 0 ends the chain after d.
      if ( real < start || real >= end || L.dwarf_offdie_b(ctx->dbg, real, is_info, &at, &err) != DW_DLV_OK )
      {
        (*cu.sibling_repairs)[doff] = 0;
        break;
      }
      loaded.push_back(at);
      (*cu.sibling_repairs)[doff] = real;
      d = at;
    }
    // Each step must lead to a higher offset than the one before. Without this check a link that
    // points backwards would keep the loop running for ever.
    Dwarf_Off now = 0;
    if ( L.dwarf_dieoffset(d, &now, &err) != DW_DLV_OK || now <= last )
      break;
    last = now;
  }
  for ( Dwarf_Die x : loaded )
    L.dwarf_dealloc(ctx->dbg, x, DW_DLA_DIE);
}

void build_sibling_map(cu_info_t &cu)
{
  const die_t &d = *cu.cu_die;
  Dwarf_Off start = 0, length = 0;
  dwarf_error_t err;
  if ( dwl().dwarf_die_CU_offset_range(d.raw(), &start, &length, &err) != DW_DLV_OK )
    dwarf_impossible(err);
  // Catches an empty unit as well as a sum that wraps around; in both cases the range test of the
  // repairs would have nothing to compare with.
  if ( start + length <= start )
    interr(30430);
  collect_sibling_repairs(cu, d.context(), d.raw(), d.is_info(), start, start + length, 0);
}

dwarf_context_t::link_target_t read_link_target(die_t &die, uint32_t index, Dwarf_Half name, bool required);
dwarf_context_t::link_target_t read_link_target(die_t &die, uint32_t index, Dwarf_Half name, bool required,
                                                const std::vector<die_bytes_value_t> &values);

// Registers the DIEs of one unit as the walk meets them. Besides the index entry it notes the
// targets of specification, typedef and signature attributes, so that the later passes need not
// load those DIEs again, and it links each DIE to the next one at its level. One registrar serves
// one unit, since abbreviation codes have their meaning per unit.
struct die_registrar_t : die_visitor_t {
  dwarf_context_t *context;
  // Whether the DIEs of an abbreviation code of this unit have DW_AT_specification and
  // DW_AT_name: the abbreviation decides which attributes a DIE has (bit 0x80: asked).
  enum : uint8_t { code_asked = 0x80, code_specification = 0x1, code_name = 0x2, code_signature = 0x4 };
  std::vector<uint8_t> attributes_by_code;
  uint8_t code_attributes(die_t &die);
  explicit die_registrar_t(dwarf_context_t *c) : context(c) { steps_in_bytes = true; }
  int visit(die_t &die) override;
  // The index of the last DIE registered at each open level, to link it to the next one.
  std::vector<int64_t> last_at_level;
  // A level starts with -1, so the first child is not linked to a DIE of another parent. enter and
  // leave have to come in pairs for the stack to match the tree.
  void enter(die_t &, bool) override { last_at_level.push_back(-1); }
  void leave(die_t &) override
  {
    if ( !last_at_level.empty() )
      last_at_level.pop_back();
  }
  // values: of a DIE read from its bytes.
  void add(die_t &die, uint32_t flags, const std::vector<die_bytes_value_t> *values = nullptr)
  {
    uint32_t i = context->add_die_to_index(die.ref, flags);
    auto target = [&](Dwarf_Half name, bool required) {
      return values != nullptr ? read_link_target(die, i, name, required, *values)
                               : read_link_target(die, i, name, required);
    };
    // Targets are appended as the DIEs get their indexes, so the list is sorted by index;
    // indexed_die_is_anonymous searches it by halves on that ground.
    if ( (flags & die_flag_specification) != 0 )
      context->specification_targets.push_back(target(DW_AT_specification, true));
    if ( (flags & die_flag_typedef) != 0 )
    {
      dwarf_context_t::link_target_t t = target(DW_AT_type, false);
      // An info_bit alone, with no offset, is the empty target: a typedef without DW_AT_type has
      // nothing to link and is not recorded.
      if ( t.kind != dwarf_context_t::link_target_t::offset || t.value != die_ref_t::info_bit )
        context->typedef_targets.push_back(t);
    }
    if ( (flags & die_flag_signature) != 0 && die.ref.is_info() )
    {
      dwarf_context_t::link_target_t t = target(DW_AT_signature, true);
      // build_signature_map can take over a plain signature as it stands. Any other outcome is
      // marked deferred, which makes it load the DIE and read the attribute itself.
      if ( t.kind != dwarf_context_t::link_target_t::signature )
        t.kind = dwarf_context_t::link_target_t::deferred;
      context->signature_values.push_back(t);
    }
    if ( !last_at_level.empty() )
    {
      // The next sibling of a DIE is known only now that it has been registered, so the link is
      // written backwards into the entry of the previous one.
      if ( last_at_level.back() >= 0 )
        context->next_sibling_index[size_t(last_at_level.back())] = int32_t(i);
      last_at_level.back() = i;
    }
  }
};

// An empty string passes too. The caller asks for names of at least three characters, so "._"
// alone does not count as a numbered name.
bool all_digits(const char *s)
{
  for ( ; *s != '\0'; s++ )
    if ( *s < '0' || *s > '9' )
      return false;
  return true;
}

// The value of a reference attribute of the DIE: the target's offset when its form names a DIE
// of this context by offset, the signature of DW_FORM_ref_sig8; else (another form, an attribute
// libdwarf cannot read, none when required) the entry is left to the later pass. An absent
// optional attribute gives the empty target.
dwarf_context_t::link_target_t read_link_target(die_t &die, uint32_t index, Dwarf_Half name, bool required)
{
  using link_target_t = dwarf_context_t::link_target_t;
  link_target_t t;
  t.index = index;
  dwarf_lib_t &L = dwl();
  dwarf_error_t err;
  Dwarf_Attribute a = nullptr;
  int res = L.dwarf_attr(die.raw(), name, &a, &err);
  if ( res == DW_DLV_NO_ENTRY && !required )
    t.kind = link_target_t::offset;
  if ( res != DW_DLV_OK )
    return t;
  attr_holder_t h;
  h.attr = a;
  h.context = die.context();
  Dwarf_Half form = 0;
  if ( L.dwarf_whatform(a, &form, &err) != DW_DLV_OK )
    return t;
  switch ( form )
  {
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata: {
      die_ref_t r = die.resolve_attr_ref(h);
      // The entry has room for an offset but not for a context, so a target in another context is
      // left to the later pass.
      if ( r.is_valid() && r.context != die.context() )
        return t;
      t.kind = link_target_t::offset;
      t.value = r.is_valid() ? r.offset : die_ref_t::info_bit;
      return t;
    }
    case DW_FORM_ref_sig8: {
      Dwarf_Sig8 s = {};
      if ( L.dwarf_formsig8(a, &s, &err) != DW_DLV_OK )
        return t;
      t.kind = link_target_t::signature;
      t.value = sig8_key(s);
      return t;
    }
    default:
      return t;
  }
}

// Asks libdwarf once per abbreviation code and keeps the answer, as DIEs with the same code have
// the same attributes. A stored 0 means not asked yet; code_asked keeps an answer without any
// attribute from looking like that.
uint8_t die_registrar_t::code_attributes(die_t &die)
{
  auto ask = [&die]() {
    // A name that cannot be asked for is fetched (and its failure reported) DIE by DIE.
    Dwarf_Bool named = 0;
    dwarf_error_t err;
    bool may_be_named = dwl().dwarf_hasattr(die.raw(), DW_AT_name, &named, &err) != DW_DLV_OK || named != 0;
    return uint8_t(code_asked | (die.has_attr(DW_AT_specification) ? code_specification : 0) |
                   (may_be_named ? code_name : 0) | (die.has_attr(DW_AT_signature) ? code_signature : 0));
  };
  int code = dwarf_abbrev_code_fn != nullptr ? dwarf_abbrev_code_fn(die.raw()) : -1;
  // Without a code, or with one of 0x10000 and above, the DIE is asked directly. This limits the
  // table to 65536 entries whatever codes the file uses.
  if ( code < 0 || code >= 0x10000 )
    return ask();
  if ( size_t(code) >= attributes_by_code.size() )
    attributes_by_code.resize(size_t(code) + 1, 0);
  uint8_t &known = attributes_by_code[size_t(code)];
  if ( known == 0 )
    known = ask();
  return known;
}

// The value of attribute attr among the values of a DIE read from its bytes, or none.
const die_bytes_value_t *find_value(const std::vector<die_bytes_value_t> &values, uint16_t attr)
{
  for ( const die_bytes_value_t &v : values )
    if ( v.attr == attr )
      return &v;
  return nullptr;
}

// read_link_target for a DIE read from its bytes (a reference names a DIE of its unit).
dwarf_context_t::link_target_t read_link_target(die_t &die, uint32_t index, Dwarf_Half name, bool required,
                                                const std::vector<die_bytes_value_t> &values)
{
  using link_target_t = dwarf_context_t::link_target_t;
  link_target_t t;
  t.index = index;
  const die_bytes_value_t *v = find_value(values, name);
  if ( v == nullptr )
  {
    if ( !required )
      t.kind = link_target_t::offset;
    return t;
  }
  switch ( v->form )
  {
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
      t.kind = link_target_t::offset;
      // The value counts from the unit header, so the unit's offset is added. The stored offset
      // carries the section bit, as the entries of die_index do.
      t.value = die_ref_t(die.cu_die->cu_info_ref->cu_offset + v->u, die.ref.is_info(), die.context()).offset;
      return t;
    case DW_FORM_ref_sig8: {
      Dwarf_Sig8 s = {};
      memcpy(s.signature, v->data, 8);
      t.kind = link_target_t::signature;
      t.value = sig8_key(s);
      return t;
    }
    default:
      return t;
  }
}

// The attribute bits of code_attributes, from a DIE's abbreviation read from the bytes.
uint8_t bytes_code_attributes(const die_bytes_abbrev_t &a)
{
  uint8_t code = die_registrar_t::code_asked;
  for ( const die_bytes_abbrev_attr_t &x : a.attrs )
  {
    if ( x.attr == DW_AT_specification )
      code |= die_registrar_t::code_specification;
    else if ( x.attr == DW_AT_name )
      code |= die_registrar_t::code_name;
    else if ( x.attr == DW_AT_signature )
      code |= die_registrar_t::code_signature;
  }
  return code;
}

// Works out the flags of the DIE and adds it to the index. A name that cannot be read does not
// keep the DIE out: those paths add it without die_flag_named, because lookups, sibling links and
// the order of offsets depend on its entry.
int die_registrar_t::visit(die_t &die)
{
  // A DIE the walk found in the bytes is read from them, unless its name needs libdwarf.
  static std::vector<die_bytes_value_t> values;
  // The static vector is reused from DIE to DIE to save allocations. Its contents belong to the
  // current DIE and are used up by the call of add at the end.
  const die_bytes_abbrev_t *bytes = die.from_bytes() ? read_die_values(die, values) : nullptr;
  const die_bytes_value_t *name_value = bytes != nullptr ? find_value(values, DW_AT_name) : nullptr;
  // With these three forms the text is at hand in the loaded sections. For a name in another form
  // bytes is reset, and the whole DIE is then read through libdwarf, its flags included.
  if ( name_value != nullptr && name_value->form != DW_FORM_strp && name_value->form != DW_FORM_string &&
       name_value->form != DW_FORM_line_strp )
    bytes = nullptr;
  uint32_t flags = 0;
  uint16_t tag = die.die_tag();
  uint8_t code = bytes != nullptr ? bytes_code_attributes(*bytes) : code_attributes(die);
  if ( (code & code_specification) != 0 )
    flags |= die_flag_specification;
  if ( (code & code_signature) != 0 )
    flags |= die_flag_signature;
  if ( tag == DW_TAG_typedef )
    flags |= die_flag_typedef;
  if ( tag == DW_TAG_structure_type || tag == DW_TAG_union_type || tag == DW_TAG_class_type )
    flags |= die_flag_aggregate;
  // A view of the name's text, which stays in the section data (NUL-terminated) meanwhile.
  std::string_view name;
  std::string backing;
  bool has_name = false;
  // The name attribute is fetched once for its form and its text.
  attr_holder_t name_attr;
  bool may_have_name = bytes == nullptr && (code & code_name) != 0;
  bool has_name_attr = may_have_name && die.get_attr(name_attr, DW_AT_name);
  Dwarf_Half name_form = has_name_attr ? die.get_form(name_attr) : 0;
  if ( bytes != nullptr )
  {
    if ( name_value != nullptr )
    {
      name = std::string_view(reinterpret_cast<const char *>(name_value->data), size_t(name_value->length));
      has_name = true;
    }
  }
  else if ( name_form == DW_FORM_GNU_strp_alt )
  {
    const char *n = context->get_altlink_string(die, name_attr.attr);
    if ( n == nullptr )
    {
      dwarf_message("Cannot retrieve DIE name.\n");
      // No values are passed: this path is reached with bytes unset, so the targets are read
      // through libdwarf.
      add(die, flags);
      return 0;
    }
    name = n;
    has_name = true;
  }
  else
  {
    char *n = nullptr;
    dwarf_error_t err;
    // The text of the attribute in hand. Without one there is no name: dwarf_diename would
    // look the attribute up again, answer no entry as well, and leak the error it met.
    int res = has_name_attr ? dwl().dwarf_formstring(name_attr.attr, &n, &err) : DW_DLV_NO_ENTRY;
    if ( res == DW_DLV_ERROR )
    {
      dwarf_message("Cannot retrieve DIE name.\n");
      add(die, flags);
      return 0;
    }
    if ( res == DW_DLV_OK )
    {
      has_name = true;
      if ( !has_name_attr )
      {
        backing = n != nullptr ? n : "";
        name = backing;
        dwl().dwarf_dealloc(context->dbg, n, DW_DLA_STRING);
      }
      else
        name = n != nullptr ? n : "";
    }
  }
  if ( cu_die == nullptr || !cu_die->cu_info_ref )
    interr(30420);
  const cu_info_t &cu = *cu_die->cu_info_ref;
  bool usable = has_name;
  // The name rules depend on the compiler version, and version 0 means it was not recognised, so
  // the name is then taken as it is.
  if ( usable && cu.compiler_kind == compiler_gnu && cu.compiler_version != 0 )
  {
    // Versions are major * 1000 + minor * 10 + patch. From 4.3.0 (4030) on, a name starting with
    // "<anonymous" is one the compiler made up; from 4.1.0 to 4.2.9 (4010 to 4029) it is "._"
    // followed by digits, such as "._12". Such a type counts as unnamed, so that a typedef can be
    // linked to it.
    if ( cu.compiler_version >= 4030 && name.compare(0, 10, "<anonymous") == 0 )
      usable = false;
    else if ( cu.compiler_version >= 4010 && cu.compiler_version <= 4029 && name.size() >= 3 &&
              name.compare(0, 2, "._") == 0 && all_digits(name.data() + 2) )
      usable = false;
  }
  if ( usable && (name.empty() || name[0] == '$') )
    usable = false;
  if ( usable )
  {
    // Type and scope names have to pass one more test, which refuses a leading "#". Names of
    // functions, variables and other DIEs are not held to it.
    switch ( tag )
    {
      case DW_TAG_base_type:
      case DW_TAG_typedef:
      case DW_TAG_structure_type:
      case DW_TAG_union_type:
      case DW_TAG_class_type:
      case DW_TAG_enumeration_type:
      case DW_TAG_module:
      case DW_TAG_namespace:
        usable = is_usable_type_name(name.data());
        break;
      default:
        break;
    }
  }
  if ( usable && cu.compiler_kind == compiler_gnu && tag == DW_TAG_base_type && name == "__unknown__" &&
       die.has_attr(DW_AT_encoding) )
  {
    dwarf_constant_t c;
    if ( die.require_constant(c, DW_AT_encoding) && c.value == DW_ATE_complex_float )
      usable = false;
  }
  // The flag says that the name is usable, not merely present. The typedef links and is_anonymous
  // go by it.
  if ( usable )
    flags |= die_flag_named;
  add(die, flags, bytes != nullptr ? &values : nullptr);
  return 0;
}

} // namespace

bool is_usable_type_name(const char *name) { return name != nullptr && name[0] != '\0' && name[0] != '#'; }

// Prepares the unit record and then indexes the unit's DIEs. The producer comes first, since the
// name rules of the registrar and the sibling repairs depend on it. A unit is registered once; a
// second call would add its DIEs again.
void register_cu(cu_info_t &cu)
{
  if ( cu.cu_die == nullptr || cu.producer_set )
    interr(30428);
  die_t &d = const_cast<die_t &>(*cu.cu_die);
  const char *producer = d.string_attr(DW_AT_producer);
  cu.producer = producer != nullptr ? producer : "";
  cu.producer_set = true;
  if ( producer != nullptr )
    recognise_producer(producer, &cu.compiler_kind, &cu.compiler_version);
  // A producer string that is not recognised, or a missing one, leaves the kind 0; the language
  // attribute still tells a Go unit.
  if ( cu.compiler_kind == 0 )
  {
    Dwarf_Unsigned lang = 0;
    dwarf_error_t err;
    if ( dwl().dwarf_srclang(d.raw(), &lang, &err) == DW_DLV_OK && lang == DW_LANG_Go )
      cu.compiler_kind = compiler_go;
  }
  if ( cu.compiler_kind == compiler_clang )
    cu.quirks |= cu_info_t::quirk_clang_names;
  // The range is in the form of recognise_producer: RVCT 3.1 up to build 615. Build 569 gives
  // 3010569 and is inside, build 700 gives 3010700 and is not. The repairs are built before the
  // walk over the children below.
  if ( cu.compiler_kind == compiler_rvct && cu.compiler_version >= 3010000 && cu.compiler_version <= 3010615 )
    cu.quirks |= cu_info_t::quirk_sibling_repairs;
  if ( (cu.quirks & cu_info_t::quirk_sibling_repairs) != 0 )
    build_sibling_map(cu);
  // The unit DIE is added before its children because it has the lowest offset of the unit and the
  // index accepts rising offsets only. It gets no flags, so it does not count as named.
  d.context()->add_die_to_index(d.ref, 0);
  die_registrar_t reg(d.context());
  walk_children(d, reg, true);
}

// ---------------------------------------------------------------------------------------------
// The passes

namespace {

// The declaration a DW_AT_specification names must be a DIE of the index.
int link_specification(dwarf_context_t *, die_t &d)
{
  d.get_ref();
  die_ref_t t = d.require_attr_ref(DW_AT_specification);
  if ( !t.is_valid() )
    return 0;
  uint32_t i = t.context->find_die_index(t);
  // The lookup serves as a check. Nothing is stored for the pair; a declaration missing from the
  // index is reported.
  if ( i == 0xFFFFFFFF )
    show_feedback("The DWARF information in this file appears to be partially invalid.");
  return 0;
}

// Marks an unnamed type that a typedef of the same unit refers to, by setting
// die_flag_typedef_linked on the type's entry. The tests go from cheap to costly: the flags of the
// index are read before the target DIE is loaded.
int link_typedef(dwarf_context_t *, die_t &d)
{
  attr_holder_t h;
  if ( !d.get_attr(h, DW_AT_type) )
    return 0;
  die_ref_t t = d.resolve_attr_ref(h);
  if ( !t.is_valid() )
    return 0;
  uint32_t i = t.context->find_die_index(t);
  if ( i == 0xFFFFFFFF )
    return 0;
  if ( i >= t.context->die_flags.size() )
    interr(30483);
  if ( (t.context->die_flags[i] & die_flag_named) != 0 )
    return 0;
  die_t td;
  if ( !load_die_at(t, td) )
    return 0;
  // The unit of the typedef must be the unit of the type. A type that already has the mark is
  // passed over, which also saves the call of is_anonymous.
  if ( td.get_cu_die() == d.get_cu_die() && (t.context->die_flags[i] & die_flag_typedef_linked) == 0 &&
       is_anonymous(td) )
    t.context->die_flags[i] |= die_flag_typedef_linked;
  return 0;
}

} // namespace

// A DIE without a name of its own may complete a declaration that has one, so DW_AT_specification
// is followed one step. If that reference is invalid or leads to no DIE of the index, no name can
// be had from it and the DIE counts as anonymous.
bool is_anonymous(die_t &x)
{
  if ( x.is_named() )
    return false;
  if ( !x.has_attr(DW_AT_specification) )
    return true;
  die_ref_t r = x.require_attr_ref(DW_AT_specification);
  if ( !r.is_valid() )
    return true;
  uint32_t i = r.context->find_die_index(r);
  if ( i == 0xFFFFFFFF )
    return true;
  if ( i >= r.context->die_flags.size() )
    interr(30483);
  return (r.context->die_flags[i] & die_flag_named) == 0;
}

namespace {

bool load_indexed_die(dwarf_context_t *ctx, uint32_t i, die_t &d)
{
  // The stored value holds the section bit along with the offset; the bit picks the section in
  // which the DIE is looked up.
  uint64_t v = ctx->die_index[i];
  return load_die_at(die_ref_t(v, (v & die_ref_t::info_bit) != 0, ctx), d);
}

// The unit of the context whose DIEs include the one at offset (with the section bit).
const die_t *unit_holding(dwarf_context_t *ctx, uint64_t offset)
{
  const std::deque<die_t> &list = (offset & die_ref_t::info_bit) != 0 ? ctx->info_cus : ctx->types_cus;
  uint64_t off = offset & ~die_ref_t::info_bit;
  // Finds the first unit that starts behind the offset and steps back by one. With units at 0,
  // 0x5c and 0xa0, offset 0x70 stops at 0xa0 and gives the unit at 0x5c. If even the first unit
  // starts later, there is no unit to give.
  auto it = std::upper_bound(list.begin(), list.end(), off, [](uint64_t o, const die_t &cu) {
    return cu.cu_info_ref && o < cu.cu_info_ref->cu_offset;
  });
  return it == list.begin() ? nullptr : &*std::prev(it);
}

// The target of an entry the registering walk read (not a deferred one).
die_ref_t read_target_ref(dwarf_context_t *ctx, const dwarf_context_t::link_target_t &e)
{
  if ( e.kind == dwarf_context_t::link_target_t::offset )
    return die_ref_t(e.value, (e.value & die_ref_t::info_bit) != 0, ctx);
  // For a signature entry the value is the map key made by sig8_key, so it can be looked up
  // without loading the DIE. An unknown signature gives an invalid reference.
  dwarf_context_t *owner = ctx->signature_owner();
  if ( !owner->signature_map_built )
    owner->build_signature_map();
  auto it = owner->signature_map.find(e.value);
  return it == owner->signature_map.end() ? die_ref_t() : it->second;
}

// Whether the DIE of the index is anonymous (see is_anonymous) by what the registering walk
// read: 1 yes, 0 no, -1 not known from that.
int indexed_die_is_anonymous(dwarf_context_t *ctx, uint32_t i)
{
  if ( (ctx->die_flags[i] & die_flag_named) != 0 )
    return 0;
  if ( (ctx->die_flags[i] & die_flag_specification) == 0 )
    return 1;
  const auto &list = ctx->specification_targets;
  // This search needs the list sorted by index, which the registrar ensures by adding targets in
  // the order of registration.
  auto it = std::lower_bound(list.begin(), list.end(), i,
                             [](const dwarf_context_t::link_target_t &e, uint32_t k) { return e.index < k; });
  // Without a usable entry the answer is left open with -1, and the caller loads the DIE to find
  // out.
  if ( it == list.end() || it->index != i || it->kind == dwarf_context_t::link_target_t::deferred )
    return -1;
  die_ref_t r = read_target_ref(ctx, *it);
  if ( !r.is_valid() )
    return 1;
  uint32_t j = r.context->find_die_index(r);
  if ( j == 0xFFFFFFFF )
    return 1;
  return (r.context->die_flags[j] & die_flag_named) == 0 ? 1 : 0;
}

// The DW_AT_specification and typedef links, from the targets the registering walk read.
void link_read_targets(dwarf_context_t *ctx)
{
  using link_target_t = dwarf_context_t::link_target_t;
  // Entries whose target was read during registration are settled from the index alone. Deferred
  // ones have their DIE loaded and go through the slower functions, which apply the same tests.
  for ( const link_target_t &e : ctx->specification_targets )
  {
    die_t d;
    if ( e.kind == link_target_t::deferred )
    {
      if ( load_indexed_die(ctx, e.index, d) )
        link_specification(ctx, d);
      continue;
    }
    die_ref_t t = read_target_ref(ctx, e);
    if ( !t.is_valid() )
      continue;
    uint32_t i = t.context->find_die_index(t);
    if ( i == 0xFFFFFFFF )
      show_feedback("The DWARF information in this file appears to be partially invalid.");
  }
  for ( const link_target_t &e : ctx->typedef_targets )
  {
    if ( e.kind != link_target_t::deferred )
    {
      // A typedef names an anonymous type of its own unit (so of its own context).
      die_ref_t t = read_target_ref(ctx, e);
      if ( !t.is_valid() || t.context != ctx )
        continue;
      uint32_t i = ctx->find_die_index(t);
      // Same conditions as in link_typedef: the target is in the index, has no usable name, is not
      // marked yet, and lies in the unit of the typedef. The units are compared by offset here
      // because no DIE is loaded.
      if ( i == 0xFFFFFFFF || (ctx->die_flags[i] & (die_flag_named | die_flag_typedef_linked)) != 0 ||
           unit_holding(ctx, t.offset) != unit_holding(ctx, ctx->die_index[e.index]) )
        continue;
      int anonymous = indexed_die_is_anonymous(ctx, i);
      if ( anonymous == 1 )
        ctx->die_flags[i] |= die_flag_typedef_linked;
      // A clear answer, 1 or 0, settles the entry. With -1 control falls through to loading the
      // typedef, as for a deferred entry.
      if ( anonymous >= 0 )
        continue;
    }
    die_t d;
    if ( load_indexed_die(ctx, e.index, d) )
      link_typedef(ctx, d);
  }
}

} // namespace

// Runs after every index is complete, for ctx and then for its children. Besides the links it
// settles the path separator of the context: the first unit with a compilation directory decides,
// and kind 0 means undecided.
void link_declarations(dwarf_context_t *ctx)
{
  link_read_targets(ctx);
  for ( die_t &cu : ctx->info_cus )
  {
    if ( !cu.cu_info_ref )
      interr(30238);
    // The loop goes on although the separator is known, so that the check above still covers the
    // remaining units.
    if ( ctx->path_separator_kind != 0 )
      continue;
    const char *dir = cu.get_comp_dir();
    if ( dir != nullptr )
    {
      // "\\" only for a directory written the Windows way
      ctx->path_separator = path_separator_for(dir);
      // 2 stands for "/" and 1 for the other separator; both differ from 0, so later units do not
      // change the choice.
      ctx->path_separator_kind = ctx->path_separator == "/" ? 2 : 1;
    }
  }
  // The type units of a section group name the files of the main group's line table.
  if ( ctx->path_separator_kind == 0 && ctx->companion_kind == context_kind_group && ctx->parent != nullptr )
  {
    ctx->path_separator = ctx->parent->path_separator;
    ctx->path_separator_kind = ctx->parent->path_separator_kind;
  }
  // The children come after the separator has been settled, since a group without a directory of
  // its own copies it from its parent.
  for ( auto &c : ctx->children )
    link_declarations(c.get());
}
