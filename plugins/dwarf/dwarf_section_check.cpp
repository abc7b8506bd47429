// The unit headers of the sections libdwarf walks by unit, checked before it sees them.
#include "dwarf_section_check.hpp"
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
#include "dwarf_messages.hpp"
#include "dwarf_object.hpp"
#include "support/linput.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace {

struct named_kind_t {
  const char *name;
  dwarf_unit_section_kind_t kind;
};
const named_kind_t unit_section_names[] = {
    {".debug_rnglists", unit_section_rnglists},
    {".debug_rnglists.dwo", unit_section_rnglists},
    {".debug_loclists", unit_section_loclists},
    {".debug_loclists.dwo", unit_section_loclists},
    {".debug_str_offsets", unit_section_str_offsets},
    {".debug_str_offsets.dwo", unit_section_str_offsets},
    {".debug_addr", unit_section_addr},
    {".debug_line", unit_section_line},
    {".debug_line.dwo", unit_section_line},
};

std::string text_of(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text_of(const char *fmt, ...)
{
  char buf[256];
  va_list va;
  va_start(va, fmt);
  vsnprintf(buf, sizeof(buf), fmt, va);
  va_end(va);
  return buf;
}

bool all_zero(const uint8_t *p, size_t n)
{
  for ( size_t i = 0; i < n; i++ )
    if ( p[i] != 0 )
      return false;
  return true;
}

bool valid_address_size(uint8_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Why the location list at p (n bytes to the end of its unit) does not fit, or "": every
// entry of a known kind with its operands inside the unit, up to an end-of-list entry.
// libdwarf reads an entry's expression without checking its length against the section.
std::string loclist_fault(const uint8_t *p, size_t n, unsigned address_size)
{
  const uint8_t *at = p, *end = p + n;
  for ( ;; )
  {
    if ( at >= end )
      return text_of("runs to the end of the unit without an end-of-list entry");
    const size_t entry = size_t(at - p);
    const uint8_t kind = *at++;
    // the operands: unsigned LEB128 numbers, addresses, and last the expression (its length first)
    unsigned ulebs = 0, addresses = 0;
    bool expression = true;
    switch ( kind )
    {
      case 0x00: // DW_LLE_end_of_list
        return "";
      case 0x01: // DW_LLE_base_addressx
        ulebs = 1;
        expression = false;
        break;
      case 0x02: // DW_LLE_startx_endx
      case 0x03: // DW_LLE_startx_length
      case 0x04: // DW_LLE_offset_pair
        ulebs = 2;
        break;
      case 0x05: // DW_LLE_default_location
        break;
      case 0x06: // DW_LLE_base_address
        addresses = 1;
        expression = false;
        break;
      case 0x07: // DW_LLE_start_end
        addresses = 2;
        break;
      case 0x08: // DW_LLE_start_length
        addresses = 1;
        ulebs = 1;
        break;
      case 0x09: // DW_LLE_GNU_view_pair
        ulebs = 2;
        expression = false;
        break;
      default:
        return text_of("has an entry of the unknown kind 0x%02x at list offset 0x%zx", unsigned(kind), entry);
    }
    if ( size_t(end - at) < size_t(addresses) * address_size )
      return text_of("has an entry at list offset 0x%zx whose addresses run past the end of the unit", entry);
    at += size_t(addresses) * address_size;
    for ( unsigned i = 0; i < ulebs + (expression ? 1 : 0); i++ )
    {
      bool ok = false;
      const uint64_t value = read_uleb128(&at, end, &ok);
      if ( !ok )
        return text_of("has an entry at list offset 0x%zx whose operands run past the end of the unit", entry);
      if ( expression && i == ulebs )
      {
        if ( value > uint64_t(end - at) )
          return text_of("has an entry at list offset 0x%zx whose expression of 0x%" PRIx64
                         " bytes runs past the end of the unit",
                         entry, value);
        at += size_t(value);
      }
    }
  }
}

} // namespace

dwarf_unit_section_kind_t dwarf_unit_section_kind(const std::string &name)
{
  for ( const named_kind_t &n : unit_section_names )
    if ( name == n.name )
      return n.kind;
  return unit_section_none;
}

dwarf_unit_fault_t check_dwarf_unit_headers(dwarf_unit_section_kind_t kind, const uint8_t *data, size_t size, bool big)
{
  dwarf_unit_fault_t fault;
  size_t at = 0;
  auto fail = [&](std::string reason) {
    fault.found = true;
    fault.offset = at;
    fault.reason = std::move(reason);
    return fault;
  };
  while ( at < size )
  {
    const uint8_t *p = data + at;
    const size_t left = size - at;
    // Zeros after the last unit are padding where libdwarf reads units by offset (lines,
    // addresses, string offsets); it walks range and location lists unit by unit, and a unit
    // of zeros there is as damaged as any other.
    if ( kind != unit_section_rnglists && kind != unit_section_loclists && all_zero(p, left) )
      break;
    if ( left < 4 )
      return fail(text_of("has a unit length of 4 bytes, but only %zu are left in the section", left));
    uint64_t length = load_uint(p, 4, big);
    size_t length_size = 4, offset_size = 4;
    if ( length == 0xFFFFFFFF )
    {
      if ( left < 12 )
        return fail(text_of("has a 64-bit unit length of 12 bytes, but only %zu are left in the section", left));
      length = load_uint(p + 4, 8, big);
      length_size = 12;
      offset_size = 8;
    }
    else if ( length >= 0xFFFFFFF0 )
    {
      return fail(text_of("has the reserved unit length 0x%" PRIx64, length));
    }
    const size_t room = left - length_size;
    if ( length > room )
      return fail(
          text_of("has a unit length of 0x%" PRIx64 " bytes, but only 0x%zx are left in the section", length, room));
    const uint8_t *h = p + length_size; // the header after the length, `length` bytes
    // The fields every kind has next: the version.
    if ( length < 2 )
      return fail(text_of("has a unit length of 0x%" PRIx64 ", too short for its header", length));
    const unsigned version = unsigned(load_uint(h, 2, big));
    switch ( kind )
    {
      case unit_section_rnglists:
      case unit_section_loclists: {
        // version 2, address size 1, segment selector size 1, offset entry count 4
        if ( version != 5 )
          return fail(text_of("has version %u (5 expected)", version));
        if ( length < 8 )
          return fail(text_of("has a unit length of 0x%" PRIx64 ", too short for its header", length));
        // libdwarf reads lists of 2-, 4- and 8-byte addresses; a range list unit of another
        // size makes it free its context twice
        if ( !valid_address_size(h[2]) || h[2] == 1 )
          return fail(text_of("has an address size of %u", unsigned(h[2])));
        const uint64_t count = load_uint(h + 4, 4, big);
        if ( count * offset_size > length - 8 )
          return fail(text_of("has %" PRIu64 " offset entries, more than its unit length of 0x%" PRIx64 " holds", count,
                              length));
        // the offsets count from the start of the array and must lead to a list of this unit
        const uint64_t room_after = length - 8;
        for ( uint64_t i = 0; i < count; i++ )
        {
          const uint64_t value = load_uint(h + 8 + i * offset_size, offset_size, big);
          if ( value >= room_after )
            return fail(text_of("has offset entry %" PRIu64 " of 0x%" PRIx64 ", past the end of the unit (0x%" PRIx64
                                ")",
                                i, value, room_after));
          // the location lists the units name by index are read entry by entry
          if ( kind != unit_section_loclists )
            continue;
          std::string why = loclist_fault(h + 8 + value, size_t(room_after - value), h[2]);
          if ( !why.empty() )
            return fail(text_of("has a location list (offset entry %" PRIu64 ") that %s", i, why.c_str()));
        }
        break;
      }
      case unit_section_str_offsets:
        // version 2, padding 2
        if ( version != 5 )
          return fail(text_of("has version %u (5 expected)", version));
        if ( length < 4 )
          return fail(text_of("has a unit length of 0x%" PRIx64 ", too short for its header", length));
        break;
      case unit_section_addr:
        // version 2, address size 1, segment selector size 1
        if ( version != 5 )
          return fail(text_of("has version %u (5 expected)", version));
        if ( length < 4 )
          return fail(text_of("has a unit length of 0x%" PRIx64 ", too short for its header", length));
        if ( !valid_address_size(h[2]) )
          return fail(text_of("has an address size of %u", unsigned(h[2])));
        break;
      case unit_section_line: {
        // version 2, (version 5: address size 1, segment selector size 1), header length
        if ( version < 2 || version > 5 )
          return fail(text_of("has version %u (2 to 5 expected)", version));
        const size_t field = version >= 5 ? 4 : 2;
        if ( length < field + offset_size )
          return fail(text_of("has a unit length of 0x%" PRIx64 ", too short for its header", length));
        if ( version >= 5 && !valid_address_size(h[2]) )
          return fail(text_of("has an address size of %u", unsigned(h[2])));
        const uint64_t header_length = load_uint(h + field, offset_size, big);
        if ( header_length > length - field - offset_size )
          return fail(text_of("has a header length of 0x%" PRIx64 ", more than its unit length of 0x%" PRIx64 " holds",
                              header_length, length));
        break;
      }
      case unit_section_none:
        return fault;
    }
    at += length_size + size_t(length);
  }
  return fault;
}

dwarf_unit_fault_t check_dwarf_loclist_at(const uint8_t *data, size_t size, bool big, uint64_t offset)
{
  dwarf_unit_fault_t fault;
  size_t at = 0;
  // the units were checked before libdwarf was given the section; one that does not fit ends the walk
  while ( size - at >= 12 )
  {
    uint64_t length = load_uint(data + at, 4, big);
    size_t length_size = 4;
    if ( length == 0xFFFFFFFF )
    {
      if ( size - at < 20 )
        break;
      length = load_uint(data + at + 4, 8, big);
      length_size = 12;
    }
    if ( length < 8 || length > size - at - length_size )
      break;
    const uint8_t *h = data + at + length_size;
    const uint64_t end = at + length_size + length;
    // an offset into the header is read from there as a list too
    if ( offset >= at && offset < end )
    {
      std::string why = loclist_fault(data + offset, size_t(end - offset), h[2]);
      if ( !why.empty() )
      {
        fault.found = true;
        fault.offset = at;
        fault.reason = text_of("has a location list at offset 0x%" PRIx64 " that %s", offset, why.c_str());
      }
      return fault;
    }
    at = size_t(end);
  }
  return fault;
}

namespace {

// The version of the first unit of the unit section named name; 0 when it cannot be read.
unsigned first_unit_version(dwarf_object_t *obj, const char *name)
{
  for ( size_t i = 0; i < obj->sections.size(); i++ )
  {
    if ( obj->sections[i].name != name )
      continue;
    std::vector<uint8_t> head;
    if ( !read_dwarf_section_prefix(obj, i + 1, 14, head) || head.size() < 6 )
      return 0;
    const bool big = obj->is_big_endian;
    size_t at = load_uint(head.data(), 4, big) == 0xFFFFFFFF ? 12 : 4;
    return at + 2 <= head.size() ? unsigned(load_uint(head.data() + at, 2, big)) : 0;
  }
  return 0;
}

} // namespace

void withhold_damaged_unit_sections(dwarf_object_t *obj)
{
  int v5_main = -1, v5_dwo = -1; // not looked at yet
  // libdwarf numbers sections with 16 bits
  for ( size_t i = 0; i < obj->sections.size() && i + 1 <= 0xFFFF; i++ )
  {
    const std::string name = obj->sections[i].name;
    const dwarf_unit_section_kind_t kind = dwarf_unit_section_kind(name);
    if ( kind == unit_section_none )
      continue;
    const bool dwo = name.size() > 4 && name.compare(name.size() - 4, 4, ".dwo") == 0;
    if ( kind == unit_section_addr || kind == unit_section_str_offsets )
    {
      // Split DWARF before version 5 keeps bare arrays in these sections.
      int &v5 = dwo ? v5_dwo : v5_main;
      if ( v5 < 0 )
        v5 = first_unit_version(obj, dwo ? ".debug_info.dwo" : ".debug_info") >= 5 ? 1 : 0;
      if ( v5 == 0 )
        continue;
    }
    // The file's own bytes where libdwarf is to read them in place, else a copy kept for it.
    std::vector<uint8_t> data;
    const uint8_t *bytes = obj->file_bytes(uint16_t(i + 1));
    size_t size = obj->sections[i].size;
    if ( bytes == nullptr )
    {
      if ( !read_dwarf_section_prefix(obj, i + 1, obj->sections[i].size, data) )
        continue; // libdwarf gets the same refusal when it asks
      bytes = data.data();
      size = data.size();
    }
    // An object's relocations are written into the section before libdwarf reads it: it is
    // checked as libdwarf will see it.
    std::vector<uint8_t> relocated;
    if ( bytes == data.data() && obj->has_relocations(uint16_t(i + 1)) )
    {
      relocated = data;
      if ( relocate_copy_quietly(obj, uint16_t(i + 1), relocated) )
        bytes = relocated.data();
    }
    dwarf_unit_fault_t f = check_dwarf_unit_headers(kind, bytes, size, obj->is_big_endian);
    if ( !f.found )
    {
      if ( !data.empty() )
        obj->keep_prefetched(uint16_t(i + 1), std::move(data));
      continue;
    }
    dwarf_warning("%s: the unit at offset 0x%" PRIx64 " %s; the section is not read.\n", name.c_str(), f.offset,
                  f.reason.c_str());
    note_input_failure(); // the dump goes on without the section, but the file is damaged
    obj->withhold_section(i);
  }
}

void give_last_unit_room(dwarf_object_t *obj)
{
  for ( size_t i = 0; i < obj->sections.size() && i + 1 <= 0xFFFF; i++ )
  {
    dwarf_section_t &s = obj->sections[i];
    if ( (s.name != ".debug_info" && s.name != ".debug_info.dwo") || s.withheld ||
         (s.flags & dwarf_section_compressed) != 0 || s.size == 0 )
      continue;
    linput_t *li = obj->open_section_stream();
    if ( li == nullptr || s.file_offset > uint64_t(INT64_MAX) )
      return;
    // the unit lengths, from the first unit to the last, which must end where the section ends
    uint64_t at = 0, last = 0;
    bool tiled = false;
    while ( at + 4 <= s.size )
    {
      uint8_t head[12];
      const size_t want = size_t(std::min<uint64_t>(12, s.size - at));
      if ( linput_seek(li, int64_t(s.file_offset + at), SEEK_SET) != int64_t(s.file_offset + at) ||
           linput_read(li, head, want) != ssize_t(want) )
        break;
      uint64_t length = load_uint(head, 4, obj->is_big_endian), length_size = 4;
      if ( length == 0xFFFFFFFF )
      {
        if ( want < 12 )
          break;
        length = load_uint(head + 4, 8, obj->is_big_endian);
        length_size = 12;
      }
      else if ( length >= 0xFFFFFFF0 )
      {
        break;
      }
      if ( length == 0 || length > s.size - at - length_size )
        break;
      last = at;
      at += length_size + length;
      if ( at == s.size )
      {
        tiled = true;
        break;
      }
    }
    if ( tiled && last + libdwarf_unit_lookahead > s.size )
      s.tail_room = uint32_t(last + libdwarf_unit_lookahead - s.size);
  }
}
