// One COMDAT section group of an object shown to libdwarf as an object of its own: the group's
// sections and the sections of no group that it does not replace, under indexes of their own.
// A debug handle over the whole object would set up every section of the object for each group
// (an object of many type units has thousands); over the view it sets up a few.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "dwarf_lib.hpp"

struct dwarf_object_t;

struct dwarf_group_view_t {
  dwarf_object_t *object = nullptr;
  // View index (from 1) to the object's index, and back (0: not in the view).
  std::vector<Dwarf_Half> real, view_of;
  Dwarf_Obj_Access_Methods methods = {};
  Dwarf_Obj_Access_Interface interface = {};

  // sections: the object's indexes of the view's sections, in any order.
  dwarf_group_view_t(dwarf_object_t *obj, std::vector<Dwarf_Half> sections);
  dwarf_group_view_t(const dwarf_group_view_t &) = delete;
  dwarf_group_view_t &operator=(const dwarf_group_view_t &) = delete;
  Dwarf_Obj_Access_Interface *prepare_interface();
};

// One entry of libdwarf's map of the object's DWARF sections.
struct dwarf_group_entry_t {
  uint64_t group = 0, section = 0;
  std::string name;
};

// The object's indexes of the view of group: its own sections and the sections of no group
// (group 1) whose names it has none of.
std::vector<Dwarf_Half> group_view_sections(const std::vector<dwarf_group_entry_t> &map, uint64_t group);
