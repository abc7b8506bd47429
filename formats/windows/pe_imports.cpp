// The import descriptors of a PE image with their thunks, the delay-load descriptors and the
// bound-import directory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include "support/support.hpp"
#include "support/listing_bound.hpp"
#include "support/printable.hpp"
#include "pe_parts.hpp"
#include "pe_rva_reader.hpp"

namespace {

struct import_descriptor_t {
  uint32_t original_first_thunk;
  uint32_t time_date_stamp;
  uint32_t forwarder_chain;
  uint32_t name;
  uint32_t first_thunk;
};
static_assert(sizeof(import_descriptor_t) == 20);

struct delay_descriptor_t {
  uint32_t attributes;
  uint32_t dll_name;
  uint32_t module_handle;
  uint32_t import_address_table;
  uint32_t import_name_table;
  uint32_t bound_import_address_table;
  uint32_t unload_information_table;
  uint32_t time_date_stamp;
};
static_assert(sizeof(delay_descriptor_t) == 32);

// The entries of an image's thunk tables: their size and the bit that marks an import by ordinal.
// Thunk tables of one image never overlap, so all of them together hold no more entries than
// the file has room for (the budget); a table that claims more is a loop of descriptors or thunks.
struct thunks_t {
  bool wide;
  size_t size;
  uint64_t by_ordinal;
  uint64_t budget;
};

thunks_t image_thunks(pe_loader_t &ld, const pe_rva_reader_t &rd)
{
  const bool wide = ld.is_pe64();
  const size_t size = wide ? 8 : 4;
  return {wide, size, wide ? 0x8000000000000000ull : 0x80000000ull, rd.input_size() / size + 1};
}

} // namespace

void dump_imports(pe_loader_t &ld)
{
  const pe_nt_headers_t &nt = ld.nt_headers;
  const uint32_t dir_rva = nt.dirs[pe_dir_import].rva;
  print_stdout("\n\n\tIMPORT TABLE\n");
  uint64_t limit = ld.input->size;
  if ( !ld.is_efi() )
  {
    uint64_t align = nt.section_alignment == 4096 ? 512 : (nt.file_alignment != 0 ? nt.file_alignment : 512);
    limit = pe_round_up(limit, align);
  }
  pe_rva_reader_t rd(ld);
  // Descriptors, thunks and names usually share the directory's section.
  rd.preload(dir_rva);
  thunks_t th = image_thunks(ld, rd);

  for ( uint64_t k = 0;; k++ )
  {
    const uint32_t desc_rva = uint32_t(dir_rva + 20 * k);
    import_descriptor_t d;
    std::memset(&d, 0, sizeof(d));
    bool mapped = false;
    size_t got = rd.read(desc_rva, &d, sizeof(d), &mapped);
    if ( got != sizeof(d) )
    {
      print_stdout("**ERROR** can't read import descriptor at %08X\n", desc_rva);
      // A descriptor that no section holds lies nowhere: the chain has run off the image.
      uint64_t off;
      if ( !ld.map_rva(desc_rva, &off) || uint32_t(off) + uint64_t(20) > limit )
        break;
    }
    if ( d.name == 0 || d.first_thunk == 0 )
      break;

    print_stdout("\n\n");
    if ( d.time_date_stamp == 0 )
    {
      print_stdout("Time stamp    : %08X: %s", d.time_date_stamp, "not bound\n");
    }
    else if ( d.time_date_stamp == 0xFFFFFFFFu )
    {
      print_stdout("Time stamp    : %08X: %s", d.time_date_stamp, "bound\n");
    }
    else
    {
      char when[64];
      format_ctime(when, sizeof(when), int32_t(d.time_date_stamp));
      print_stdout("Time stamp    : %08X: %s", d.time_date_stamp, when);
    }
    print_stdout("ForwarderChain: %08X\n", d.forwarder_chain);
    char dll[1024];
    rd.read_string(d.name, dll);
    print_stdout("DLL name      : %08X: %s\n", d.name, printable(dll).c_str());
    print_stdout("Name table    : %08X\n", d.original_first_thunk);
    print_stdout("Address table : %08X\n", d.first_thunk);

    // A name table outside the image leaves the address table to walk.
    uint32_t table = d.original_first_thunk;
    const rva_map_entry_t *e = ld.find_entry(table);
    if ( e == nullptr || e->file_offset + (table - e->start) == ~uint64_t(0) ||
         uint32_t(e->file_offset + (table - e->start)) == 0xFFFFFFFFu || table < nt.size_of_headers ||
         (nt.size_of_image != 0 && table >= nt.size_of_image) )
      table = d.first_thunk;

    for ( uint64_t j = 0;; j++ )
    {
      if ( th.budget-- == 0 )
      {
        print_stdout("\n\n");
        return;
      }
      uint8_t b[8] = {};
      got = rd.read(uint32_t(table + th.size * j), b, th.size, &mapped);
      if ( !mapped && got == 0 )
      {
        print_stdout("\n\n");
        return;
      }
      uint64_t thunk = 0;
      std::memcpy(&thunk, b, th.size);
      if ( thunk == 0 )
      {
        if ( got != th.size )
          goto done;
        break;
      }
      const int number = int(j + 1);
      if ( thunk & th.by_ordinal )
      {
        uint64_t address;
        if ( !rd.read_value(uint32_t(d.first_thunk + th.size * j), th.size, &address) )
        {
          print_stdout("\n\n");
          return;
        }
        uint64_t ordinal = thunk & ~th.by_ordinal;
        if ( th.wide )
          print_stdout("%2d. %16llX ordinal %3lld.\n", number, (unsigned long long)address, (long long)ordinal);
        else
          print_stdout("%2d. %08x ordinal %3d. (%08X)\n", number, uint32_t(address), uint32_t(ordinal),
                       uint32_t(ordinal));
      }
      else
      {
        uint64_t hint;
        char name[1024];
        if ( !rd.read_value(thunk, 2, &hint) || !rd.read_string(thunk + 2, name) )
        {
          print_stdout("\n\n");
          return;
        }
        print_stdout("%2d. hint=%04X '%s'\n", number, uint32_t(hint), printable(name).c_str());
      }
    }
  }
done:
  print_stdout("\n\n");
}

void dump_delayed_imports(pe_loader_t &ld)
{
  const uint32_t dir_rva = ld.nt_headers.dirs[pe_dir_delay_import].rva;
  print_stdout("\tDELAYED IMPORTS\n");
  pe_rva_reader_t rd(ld);
  rd.preload(dir_rva);
  thunks_t th = image_thunks(ld, rd);

  for ( uint64_t k = 0;; k++ )
  {
    const uint32_t desc_rva = uint32_t(dir_rva + 32 * k);
    delay_descriptor_t d;
    pe_rva_place_t p = rd.place(desc_rva);
    if ( !p.found )
    {
      ld.translate_rva(desc_rva);
      break;
    }
    if ( rd.read(desc_rva, &d, sizeof(d)) != sizeof(d) )
    {
      // A short read of a descriptor ends the run, as every exact read does.
      ld.translate_rva(desc_rva);
      read_exact(*ld.input, &d, sizeof(d));
    }
    if ( d.dll_name == 0 )
      break;
    // Without the RVA attribute the fields are addresses in the loaded image.
    const bool rvas = (d.attributes & 1) != 0;
    auto rebase = [&](uint64_t v) -> uint64_t { return rvas ? v : uint32_t(v - ld.image_base); };

    print_stdout("\n\n");
    print_stdout("Attributes            : %08X", d.attributes);
    if ( rvas )
      print_stdout(" NO_IMAGEBASE");
    print_stdout("\n");
    char dll[1024];
    bool have_name = rd.read_string(rebase(d.dll_name), dll);
    print_stdout("DLL name              : %08X: %s\n", d.dll_name, printable(dll).c_str());
    print_stdout("Handle                : %08X\n", d.module_handle);
    print_stdout("Address Table         : %08X\n", d.import_address_table);
    print_stdout("Name Table            : %08X\n", d.import_name_table);
    print_stdout("Delayed Address Table : %08X\n", d.bound_import_address_table);
    print_stdout("Delayed Unload AddrTab: %08X\n", d.unload_information_table);
    char when[64];
    format_ctime(when, sizeof(when), int32_t(d.time_date_stamp));
    print_stdout("Time stamp            : %08X %s", d.time_date_stamp, when);
    if ( !have_name )
      break;

    const uint64_t table = rebase(d.import_name_table);
    for ( uint64_t j = 0;; j++ )
    {
      uint64_t entry;
      if ( th.budget-- == 0 || !rd.read_value(uint32_t(table + th.size * j), th.size, &entry) )
      {
        print_stdout("\n\n");
        return;
      }
      if ( entry == 0 )
        break;
      const int number = int(j + 1);
      if ( entry & th.by_ordinal )
      {
        uint64_t ordinal = entry & ~th.by_ordinal;
        if ( th.wide )
          print_stdout("%2d. ord  %3lld. (%016llX)\n", number, (long long)ordinal, (unsigned long long)ordinal);
        else
          print_stdout("%2d. ord  %3d. (%08X)\n", number, uint32_t(ordinal), uint32_t(ordinal));
        continue;
      }
      const uint64_t at = rebase(entry);
      uint64_t hint;
      char name[1024];
      bool ok = rd.read_value(at, 2, &hint);
      ok = rd.read_string(at + 2, name) && ok;
      print_stdout("%2d. name '%s' (hint=%04X)\n", number, printable(name).c_str(), uint32_t(hint));
      if ( !ok )
      {
        print_stdout("\n\n");
        return;
      }
    }
  }
  print_stdout("\n\n");
}

void dump_bound_imports(pe_loader_t &ld)
{
  const pe_data_dir_t dir = ld.nt_headers.dirs[pe_dir_bound_import];
  print_stdout("\tBOUND IMPORTS\n\n");
  const input_file_t &f = *ld.input;
  // The directory's RVA is a file offset: it lives in the headers, which are not mapped.
  int64_t pos = int64_t(f.base + dir.rva);
  linput_seek(f.li, pos, SEEK_SET);
  // No buffer larger than what the file holds from there on: the read comes up short anyway.
  int64_t fsize = linput_size(f.li);
  uint64_t room = fsize > pos ? uint64_t(fsize - pos) : 0;
  size_t alloc = size_t(std::min<uint64_t>(dir.size, room));
  mem_owner_t<uint8_t> owner(static_cast<uint8_t *>(try_malloc(alloc == 0 ? 1 : alloc)));
  uint8_t *data = owner.get();
  if ( data == nullptr )
  {
    show_warning("out of memory, skipping.");
    return;
  }
  size_t got = 0;
  while ( got < alloc )
  {
    ssize_t n = linput_read(f.li, data + got, alloc - got);
    if ( n <= 0 )
      break;
    got += size_t(n);
  }
  if ( got < dir.size )
    show_warning("read error: only %zu bytes of %u read.", got, dir.size);

  // The name at an offset inside the data, cut at its end when no NUL comes first.
  auto name_at = [&](uint16_t off, std::string &out) {
    out.clear();
    if ( off < got )
      out.assign(reinterpret_cast<const char *>(data + off),
                 strnlen(reinterpret_cast<const char *>(data + off), got - off));
  };
  auto u16_at = [&](size_t off) {
    uint16_t v;
    std::memcpy(&v, data + off, 2);
    return v;
  };
  auto u32_at = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, data + off, 4);
    return v;
  };

  // Every descriptor names a module by offset, so one long name can be named by all of them: the
  // names shown stop at a few times the directory's size, and one line counts the lines left.
  uint64_t name_budget = 4 * uint64_t(got) + 4096;
  uint64_t not_shown = 0;
  std::string name;
  auto show = [&](const char *fmt, uint32_t stamp, uint16_t name_off) {
    name_at(name_off, name);
    if ( not_shown != 0 || name.size() > name_budget )
    {
      not_shown++;
      return;
    }
    name_budget -= name.size();
    char when[40];
    format_ctime(when, sizeof(when), int32_t(stamp));
    print_stdout(fmt, printable(name.c_str()).c_str(), stamp, when);
  };

  size_t off = 0;
  while ( got >= 8 && off + 8 <= got )
  {
    uint32_t stamp = u32_at(off);
    uint16_t name_off = u16_at(off + 4);
    uint16_t refs = u16_at(off + 6);
    if ( name_off == 0 || stamp == 0 )
      break;
    show("  BOUND %-16s Timestamp: %08X %s", stamp, name_off);
    off += 8;
    for ( uint16_t r = 0; r < refs && off + 8 <= got; r++, off += 8 )
      show("    FWD   %-14s Timestamp: %08X %s", u32_at(off), u16_at(off + 4));
  }
  if ( not_shown != 0 )
  {
    print_stdout("  ");
    print_entries_not_shown(not_shown);
    print_stdout("\n");
  }
  print_stdout("\n\n");
}
