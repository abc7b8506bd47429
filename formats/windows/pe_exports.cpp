// The export directory of a PE image: its header and one line per exported address.
#include <cstring>
#include <vector>
#include "support/support.hpp"
#include "support/printable.hpp"
#include "pe_parts.hpp"
#include "pe_rva_reader.hpp"

namespace {

struct export_directory_t {
  uint32_t characteristics;
  uint32_t time_date_stamp;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t name;
  uint32_t base;
  uint32_t number_of_functions;
  uint32_t number_of_names;
  uint32_t address_of_functions;
  uint32_t address_of_names;
  uint32_t address_of_name_ordinals;
};
static_assert(sizeof(export_directory_t) == 40);

// Finds the names of ordinals: the name-ordinal table is read on the first lookup, and an index
// from table value to its first position answers every lookup after that at once.
class export_names_t {
public:
  export_names_t(pe_rva_reader_t &rd, const export_directory_t &ed) : rd_(rd), ed_(ed) {}

  // The name of the address-table slot index (its ordinal minus the base). Answers false when
  // there is none; *read_ok turns false when a read on the way failed.
  bool find(uint32_t index, char (&name)[1024], bool *read_ok)
  {
    if ( ed_.number_of_names == 0 )
      return false;
    if ( !loaded_ )
      load();
    uint32_t k = first_[uint16_t(index)];
    if ( k == none )
      return false;
    uint64_t name_rva = 0;
    if ( !rd_.read_value(uint32_t(ed_.address_of_names + 4 * k), 4, &name_rva) )
    {
      name_rva = 0;
      *read_ok = false;
    }
    if ( !rd_.read_string(uint32_t(name_rva), name) )
      *read_ok = false;
    return true;
  }

private:
  static constexpr uint32_t none = 0xFFFFFFFFu;

  void load()
  {
    loaded_ = true;
    first_.assign(0x10000, none);
    pe_loader_t &ld = rd_.loader();
    ld.release_ordinals();
    pe_rva_place_t p = rd_.place(ed_.address_of_name_ordinals);
    if ( !p.found )
    {
      ld.translate_rva(ed_.address_of_name_ordinals); // prints why there are no names
      return;
    }
    // A table cannot hold more values than the file has bytes behind its start.
    uint32_t count = ed_.number_of_names;
    uint64_t room = (rd_.input_size() - p.offset) / 2;
    if ( count > room )
      count = uint32_t(room);
    ld.ordinal_table.reset(static_cast<uint16_t *>(try_calloc(count == 0 ? 1 : count, sizeof(uint16_t))));
    if ( ld.ordinal_table == nullptr )
      fatal_out_of_memory("ordinals");
    uint32_t have = 0;
    for ( ; have < count; have++ )
    {
      uint64_t v;
      if ( !rd_.read_value(uint32_t(ed_.address_of_name_ordinals + 2 * have), 2, &v) )
        break;
      ld.ordinal_table[have] = uint16_t(v);
    }
    for ( uint32_t k = have; k-- > 0; )
      first_[ld.ordinal_table[k]] = k;
  }

  pe_rva_reader_t &rd_;
  const export_directory_t &ed_;
  bool loaded_ = false;
  std::vector<uint32_t> first_;
};

} // namespace

void dump_exports(pe_loader_t &ld)
{
  const pe_data_dir_t dir = ld.nt_headers.dirs[pe_dir_export];
  if ( dir.rva == 0 )
    return;
  print_stdout("\n\n\tEXPORT TABLE\n\n");
  if ( !ld.translate_rva(dir.rva) )
    return;
  export_directory_t ed;
  if ( linput_read(ld.input->li, &ed, sizeof(ed)) != ssize_t(sizeof(ed)) )
  {
    print_stdout("error reading the export table, skipping;\n");
    return;
  }
  pe_rva_reader_t rd(ld);
  // The tables and the names usually share the directory's section.
  rd.preload(dir.rva);
  char when[64];
  format_ctime(when, sizeof(when), int32_t(ed.time_date_stamp));
  print_stdout("Flags         : %08X\n", ed.characteristics);
  print_stdout("Time stamp    : %s", when);
  print_stdout("Version       : %d.%d\n", ed.major_version, ed.minor_version);
  char dll_name[1024];
  bool have_name = rd.read_string(ed.name, dll_name);
  print_stdout("DLL name      : %s\n", printable(dll_name).c_str());
  print_stdout("Ordinals base : %d. (%08X)\n", ed.base, ed.base);
  print_stdout("# of Addresses: %d. (%08X)\n", ed.number_of_functions, ed.number_of_functions);
  print_stdout("# of Names    : %d. (%08X)\n", ed.number_of_names, ed.number_of_names);
  print_stdout("Address table : %08X\n", ed.address_of_functions);
  print_stdout("Name table    : %08X\n", ed.address_of_names);
  print_stdout("Ordinal table : %08X\n", ed.address_of_name_ordinals);
  if ( ed.number_of_functions == 0 || !have_name )
    return;

  // Every slot of the address table is four bytes of the file: no more slots than that.
  uint64_t count = ed.number_of_functions;
  uint64_t limit = rd.input_size() / 4;
  if ( count > limit )
    count = limit;
  export_names_t names(rd, ed);
  for ( uint64_t i = 0; i < count; i++ )
  {
    uint64_t func = 0;
    bool mapped = false;
    uint8_t b[4];
    size_t got = rd.read(uint32_t(ed.address_of_functions + 4 * i), b, 4, &mapped);
    if ( !mapped || got != 4 )
      break;
    std::memcpy(&func, b, 4);
    func = uint32_t(func);
    if ( func == 0 )
      continue;
    uint16_t ordinal = uint16_t(ed.base + i);
    char name[1024];
    bool strings_ok = true;
    if ( !names.find(uint32_t(i), name, &strings_ok) )
      std::strcpy(name, "[NONAME]");
    if ( func >= dir.rva && func < uint64_t(dir.rva) + dir.size )
    {
      char forwarder[1024];
      if ( !rd.read_string(func, forwarder) )
        strings_ok = false;
      print_stdout("%3d. %08X %s -> '%s'\n", ordinal, uint32_t(func), printable(name).c_str(),
                   printable(forwarder).c_str());
    }
    else
    {
      print_stdout("%3d. %08X '%s'\n", ordinal, uint32_t(func), printable(name).c_str());
    }
    if ( !strings_ok )
      break;
  }
}
