// The view of one section group: each operation of libdwarf's object interface is the
// object's own, on the section the view index stands for.
#include "dwarf_group_view.hpp"
#include <algorithm>
#include <set>
#include "dwarf_object.hpp"

namespace {

// Translates between two numberings of sections. libdwarf calls the callbacks here with a view
// index, real turns it into the object's index, and the object's own operation does the work;
// section numbers in the answer go back through view_of. The constructor builds both tables and
// fills the callback table. The interface given to libdwarf points into the view itself, so the
// view and its object must outlive the debug handle made from it.
dwarf_group_view_t *as_view(void *p) { return static_cast<dwarf_group_view_t *>(p); }

// The object's index of view index i, 0 for none.
Dwarf_Half real_index(const dwarf_group_view_t *v, Dwarf_Half i) { return i < v->real.size() ? v->real[i] : 0; }

Dwarf_Half view_index(const dwarf_group_view_t *v, Dwarf_Unsigned real)
{
  return real < v->view_of.size() ? v->view_of[size_t(real)] : 0;
}

int view_section_info(void *p, Dwarf_Half index, Dwarf_Obj_Access_Section *out, int *error)
{
  dwarf_group_view_t *v = as_view(p);
  // Checked here because real_index turns a number past the view into 0, which the object would
  // answer as its null section.
  if ( index != 0 && index >= v->real.size() )
    return DW_DLV_NO_ENTRY;
  int res = v->object->methods.lib.get_section_info(v->object, real_index(v, index), out, error);
  if ( res == DW_DLV_OK && index != 0 )
  {
    // A relocation section names its target and its symbol table by index.
    out->info = view_index(v, out->info);
    out->link = view_index(v, out->link);
  }
  return res;
}

Dwarf_Endianness view_byte_order(void *p) { return as_view(p)->object->methods.lib.get_byte_order(as_view(p)->object); }

Dwarf_Small view_length_size(void *p) { return as_view(p)->object->methods.lib.get_length_size(as_view(p)->object); }

Dwarf_Small view_pointer_size(void *p) { return as_view(p)->object->methods.lib.get_pointer_size(as_view(p)->object); }

// Counts the null entry in slot 0 too, as the object's own section count does.
Dwarf_Unsigned view_section_count(void *p) { return as_view(p)->real.size(); }

int view_load_section(void *p, Dwarf_Half index, Dwarf_Small **out, int *error)
{
  dwarf_group_view_t *v = as_view(p);
  Dwarf_Half real = real_index(v, index);
  if ( real == 0 )
    return DW_DLV_NO_ENTRY;
  // The object keeps loaded sections by its own index, so a section shared by several views is
  // read once.
  return v->object->methods.lib.load_section(v->object, real, out, error);
}

int view_relocate_section(void *p, Dwarf_Half index, Dwarf_Debug dbg, int *error)
{
  dwarf_group_view_t *v = as_view(p);
  Dwarf_Half real = real_index(v, index);
  if ( real == 0 || v->object->methods.lib.relocate_a_section == nullptr )
    return DW_DLV_OK;
  return v->object->methods.lib.relocate_a_section(v->object, real, dbg, error);
}

} // namespace

dwarf_group_view_t::dwarf_group_view_t(dwarf_object_t *obj, std::vector<Dwarf_Half> sections) : object(obj)
{
  // A section listed twice would get two view indexes, while view_of can hold just one of them.
  std::sort(sections.begin(), sections.end());
  sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
  real.push_back(0);
  view_of.assign(obj->sections.size() + 1, 0);
  for ( Dwarf_Half s : sections )
  {
    if ( s == 0 || s > obj->sections.size() )
      continue;
    // For object sections 3, 7 and 9, real becomes 0, 3, 7, 9 and view_of[7] becomes 2.
    view_of[s] = Dwarf_Half(real.size());
    real.push_back(s);
  }
  methods.get_section_info = view_section_info;
  methods.get_byte_order = view_byte_order;
  methods.get_length_size = view_length_size;
  methods.get_pointer_size = view_pointer_size;
  methods.get_section_count = view_section_count;
  methods.load_section = view_load_section;
  methods.relocate_a_section = view_relocate_section;
}

Dwarf_Obj_Access_Interface *dwarf_group_view_t::prepare_interface()
{
  interface.object = this;
  interface.methods = &methods;
  return &interface;
}

std::vector<Dwarf_Half> group_view_sections(const std::vector<dwarf_group_entry_t> &map, uint64_t group)
{
  std::set<std::string> own;
  for ( const dwarf_group_entry_t &e : map )
    if ( e.group == group )
      own.insert(e.name);
  std::vector<Dwarf_Half> out;
  // Dwarf_Half has 16 bits, so a larger section number would wrap round to another section.
  for ( const dwarf_group_entry_t &e : map )
    if ( e.section != 0 && e.section <= 0xFFFF && (e.group == group || (e.group == 1 && own.count(e.name) == 0)) )
      out.push_back(Dwarf_Half(e.section));
  return out;
}
