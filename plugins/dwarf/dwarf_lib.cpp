// Run-time loading of libdwarf.
#include "dwarf_lib.hpp"
#include <dlfcn.h>
#include <cstring>
#include <mutex>
#include "dwarf_messages.hpp"
#include "support/support.hpp"

// Opens libdwarf and fills tables of function pointers by symbol name. The main table is all or
// nothing: one missing name fails the load, while each optional table just stays empty.
// get_dwarf_lib does this once for the run and also settles whether libdwarf records its
// allocations, which decides how dwarf_error_t releases an error. dwl5 and dwl_groups only report
// what that call left behind, so it has to come first.
const char *const dwarf_lib_entry_names[dwarf_lib_slot_count - 1] = {
#define ZUP_DWARF_NAME(name) #name,
    ZUP_DWARF_ENTRY_POINTS(ZUP_DWARF_NAME)
#undef ZUP_DWARF_NAME
};

int (*dwarf_children_flag_fn)(Dwarf_Die die, Dwarf_Half *has_child) = nullptr;
int (*dwarf_abbrev_code_fn)(Dwarf_Die die) = nullptr;
bool dwarf_alloc_record_kept = true;

namespace {
dwarf_lib_t *the_lib = nullptr;
std::once_flag the_lib_once;
dwarf5_lib_t the_lib5 = {};
bool the_lib5_loaded = false;
dwarf_group_lib_t the_group_lib = {};
bool the_group_lib_loaded = false;

// A table of optional entry points, each looked up by name; it is kept only when the library
// has every one of them.
template <class Lib, class Fill>
void load_optional_table(Lib &table, bool &loaded, Fill fill)
{
  // Filled as a local copy, so a table with some names missing is never seen by callers.
  Lib lib = {};
  if ( fill(lib) )
  {
    table = lib;
    loaded = true;
  }
}

// Expects lib, handle and all in the scope where it is expanded.
#define ZUP_DWARF_LOOKUP(name)                                                                                         \
  lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));                                               \
  all = all && lib.name != nullptr;

void load_optional_entry_points(void *handle)
{
  load_optional_table(the_lib5, the_lib5_loaded, [handle](dwarf5_lib_t &lib) {
    bool all = true;
    ZUP_DWARF5_ENTRY_POINTS(ZUP_DWARF_LOOKUP)
    return all;
  });
  load_optional_table(the_group_lib, the_group_lib_loaded, [handle](dwarf_group_lib_t &lib) {
    bool all = true;
    ZUP_DWARF_GROUP_ENTRY_POINTS(ZUP_DWARF_LOOKUP)
    return all;
  });
}
#undef ZUP_DWARF_LOOKUP
}

void dwarf_error_t::release_unowned()
{
  if ( e != nullptr && the_lib != nullptr )
    the_lib->dwarf_dealloc(nullptr, e, DW_DLA_ERROR);
  // Cleared so that the destructor does not release the same record again.
  e = nullptr;
}

void dwarf_error_t::release_dwarf_error(Dwarf_Error *p)
{
  // With the record kept, dwarf_object_finish releases the error (and a release here would
  // need the error's own debug handle).
  if ( *p != nullptr && !dwarf_alloc_record_kept && the_lib != nullptr )
    the_lib->dwarf_dealloc(nullptr, *p, DW_DLA_ERROR);
  *p = nullptr;
}

void release_dwarf_lib(dwarf_lib_t *lib)
{
  if ( lib != nullptr && lib->handle != nullptr )
  {
    if ( dlclose(lib->handle) != 0 )
      dwarf_message("Failed to release libdwarf handle.\n");
    // Makes a second call harmless. The function pointers in the table no longer point to usable
    // code after the close, and the table's memory stays with the caller.
    lib->handle = nullptr;
  }
}

dwarf_lib_t *load_dwarf_lib_from(const char *path)
{
  // RTLD_NOW resolves all undefined symbols here, so a library that cannot be bound fails at load
  // and not in the middle of a dump.
  void *handle = dlopen(path, RTLD_NOW);
  if ( handle == nullptr )
    return nullptr;
  dwarf_lib_t *lib = static_cast<dwarf_lib_t *>(try_calloc(1, sizeof(dwarf_lib_t)));
  if ( lib == nullptr )
  {
    dlclose(handle);
    return nullptr;
  }
  lib->handle = handle;
  // The table is read as an array of 83 pointers, which the size assertion in the header backs.
  // Names and slots come from the same macro list, so entry i of one belongs to entry i of the
  // other.
  void **slots = reinterpret_cast<void **>(lib);
  // Covers slots 0 to 81; slot 82 is the handle, already set above.
  for ( unsigned i = 0; i + 1 < dwarf_lib_slot_count; i++ )
  {
    slots[i] = dlsym(handle, dwarf_lib_entry_names[i]);
    if ( slots[i] == nullptr )
    {
      dwarf_message("Could not find function %s in libdwarf.\n", dwarf_lib_entry_names[i]);
      release_dwarf_lib(lib);
      mem_free(lib);
      return nullptr;
    }
  }
  for ( unsigned i = 0; i < dwarf_lib_slot_count; i++ )
    if ( slots[i] == nullptr )
      dwarf_fatal("Slot %u of %u of dwarf_lib_t instance is nullptr.\n", i, dwarf_lib_slot_count);
  if ( get_env_var("KAG_NORELOC") )
    lib->dwarf_set_reloc_application(0);
  // These two may stay null without failing the load, so callers have to test them before use.
  dwarf_children_flag_fn =
      reinterpret_cast<int (*)(Dwarf_Die, Dwarf_Half *)>(dlsym(handle, "dwarf_die_abbrev_children_flag"));
  dwarf_abbrev_code_fn = reinterpret_cast<int (*)(Dwarf_Die)>(dlsym(handle, "dwarf_die_abbrev_code"));
  return lib;
}

dwarf_lib_t *load_dwarf_lib()
{
  char path[4096];
  join_path(path, sizeof(path), get_program_dir(), "libdwarf.so", nullptr);
  return load_dwarf_lib_from(path);
}

dwarf_lib_t *get_dwarf_lib()
{
  std::call_once(the_lib_once, [] {
    the_lib = load_dwarf_lib();
    if ( the_lib != nullptr )
    {
      load_optional_entry_points(the_lib->handle);
      // Turned off before any debug handle exists: a handle made with the record on keeps it.
      if ( auto set_flag = reinterpret_cast<int (*)(int)>(dlsym(the_lib->handle, "dwarf_set_de_alloc_flag")) )
      {
        set_flag(0);
        dwarf_alloc_record_kept = false;
      }
    }
  });
  return the_lib;
}

dwarf_lib_t &dwl()
{
  if ( the_lib != nullptr )
    return *the_lib;
  dwarf_lib_t *lib = get_dwarf_lib();
  if ( lib == nullptr )
    interr(30201);
  return *lib;
}

// Does not load anything itself: before get_dwarf_lib has run, the answer is null even if the
// library has these entry points.
const dwarf5_lib_t *dwl5() { return the_lib5_loaded ? &the_lib5 : nullptr; }

const dwarf_group_lib_t *dwl_groups() { return the_group_lib_loaded ? &the_group_lib : nullptr; }
