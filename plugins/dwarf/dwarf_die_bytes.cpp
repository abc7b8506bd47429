// DIE attributes read from the unit section's bytes (see dwarf_die_bytes.hpp).
#include "dwarf_die_bytes.hpp"
#include <cstring>
#include "dwarf_context.hpp"
#include "dwarf_die.hpp"
#include "dwarf_object.hpp"
#include "support/support.hpp"

namespace {

// An unsigned LEB128 number at p (before end): false when it does not end there or does not fit
// in 64 bits.
inline bool take_uleb(const uint8_t *&p, const uint8_t *end, uint64_t &v)
{
  if ( p < end && *p < 0x80 )
  {
    v = *p++;
    return true;
  }
  // two bytes (abbreviation codes past 127, most sizes and offsets) without the general reader
  if ( end - p >= 2 && p[1] < 0x80 )
  {
    v = uint64_t(p[0] & 0x7F) | uint64_t(p[1]) << 7;
    p += 2;
    return true;
  }
  bool ok = false;
  v = read_uleb128(&p, end, &ok);
  return ok;
}

inline bool take_sleb(const uint8_t *&p, const uint8_t *end, int64_t &v)
{
  bool ok = false;
  v = read_sleb128(&p, end, &ok);
  return ok;
}

// The forms whose values are read here: those of a known kind but indirect and ref_addr (an
// offset into the whole section), and line_strp.
bool form_is_read(uint16_t form)
{
  const uint32_t kind = form_kind(form);
  return form == DW_FORM_line_strp || (kind != 0 && kind != 7 && form != DW_FORM_ref_addr);
}

// Reads the whole abbreviation table at offset; a table that does not read cleanly (a number
// that does not end inside the section, a form not read here, a code given twice) keeps only
// the entries before the fault, and the DIEs of the others are left to libdwarf.
// The size of a value of the form in units of this address and offset size; -1 when the value
// has a size of its own.
int fixed_form_size(uint16_t form, unsigned address_size, unsigned offset_size)
{
  switch ( form )
  {
    case DW_FORM_addr:
      return int(address_size);
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
      return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
      return 2;
    case DW_FORM_data4:
    case DW_FORM_ref4:
      return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
      return 8;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
      return int(offset_size);
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return 0;
    default:
      return -1;
  }
}

// The fixed size and the place of DW_AT_sibling of an abbreviation.
void set_layout(die_bytes_abbrev_t &a, unsigned address_size, unsigned offset_size)
{
  int32_t at = 0;
  a.fixed_size = 0;
  for ( const die_bytes_abbrev_attr_t &x : a.attrs )
  {
    if ( x.attr == DW_AT_sibling )
    {
      a.has_sibling = true;
      a.sibling_at = int16_t(a.fixed_size >= 0 ? at : -1);
    }
    int n = fixed_form_size(x.form, address_size, offset_size);
    if ( n < 0 )
      a.fixed_size = -1;
    if ( a.fixed_size >= 0 )
      at += n;
    if ( a.fixed_size >= 0 )
      a.fixed_size = int16_t(at);
  }
}

std::unique_ptr<die_bytes_abbrev_table_t> read_abbrev_table(const die_bytes_context_t &c, uint64_t offset,
                                                            unsigned address_size, unsigned offset_size)
{
  auto table = std::make_unique<die_bytes_abbrev_table_t>();
  if ( c.abbrev_data == nullptr || offset >= c.abbrev_length )
    return table;
  size_t entries = 0;
  const uint8_t *p = c.abbrev_data + offset, *end = c.abbrev_data + c.abbrev_length;
  for ( ;; )
  {
    uint64_t code = 0, tag = 0;
    if ( !take_uleb(p, end, code) || code == 0 || code >= 0x100000 || !take_uleb(p, end, tag) || tag > 0xFFFF ||
         p >= end )
      break;
    // Codes are numbered from 1 on: a code far beyond the entries read ends the table here (its
    // slot would cost memory the section does not account for).
    if ( code > 1024 + 4 * uint64_t(entries) )
      break;
    die_bytes_abbrev_t a;
    a.tag = uint16_t(tag);
    a.has_children = *p++ != 0;
    a.attrs_at = uint32_t(table->attr_list.size());
    bool good = true;
    uint32_t count = 0;
    for ( ;; )
    {
      uint64_t attr = 0, form = 0;
      if ( !take_uleb(p, end, attr) || !take_uleb(p, end, form) )
      {
        good = false;
        break;
      }
      if ( attr == 0 && form == 0 )
        break;
      int64_t implicit = 0;
      if ( form == DW_FORM_implicit_const && !take_sleb(p, end, implicit) )
      {
        good = false;
        break;
      }
      if ( attr > 0xFFFF || !form_is_read(uint16_t(form)) || count >= 256 || table->implicit_values.size() >= 0xFFFF )
      {
        good = false;
        break;
      }
      die_bytes_abbrev_attr_t x;
      x.attr = uint16_t(attr);
      x.form = uint16_t(form);
      if ( form == DW_FORM_implicit_const )
      {
        x.implicit_index = uint16_t(table->implicit_values.size());
        table->implicit_values.push_back(implicit);
      }
      table->attr_list.push_back(x);
      count++;
    }
    a.attrs.count = uint16_t(count);
    if ( p > end )
      break;
    if ( code >= table->by_code.size() )
    {
      table->by_code.resize(size_t(code) + 1);
      table->present.resize(size_t(code) + 1, false);
    }
    entries++;
    if ( table->present[size_t(code)] )
    {
      // A code given twice: which one libdwarf takes is its business.
      table->present[size_t(code)] = false;
      table->by_code[size_t(code)].state = die_bytes_abbrev_t::libdwarf_only;
      break;
    }
    table->present[size_t(code)] = true;
    if ( !good )
      a.state = die_bytes_abbrev_t::libdwarf_only;
    table->by_code[size_t(code)] = a;
    if ( !good )
      break;
  }
  // The attribute lists are parts of one list, in place now that it is whole (and the lists
  // keep no room to grow).
  table->by_code.shrink_to_fit();
  table->present.shrink_to_fit();
  table->attr_list.shrink_to_fit();
  table->implicit_values.shrink_to_fit();
  for ( size_t i = 0; i < table->by_code.size(); i++ )
  {
    die_bytes_abbrev_t &a = table->by_code[i];
    if ( !table->present[i] )
      a.attrs.count = 0;
    a.attrs.first = a.attrs.count != 0 ? table->attr_list.data() + a.attrs_at : nullptr;
    set_layout(a, address_size, offset_size);
  }
  return table;
}

// The abbreviation table of key, read now when it is not kept. The walks read one unit after the
// other: the tables of other units are let go (what libdwarf said of their abbreviations is
// kept), so that no more than the tables of the unit at hand are held at any time.
const die_bytes_abbrev_table_t *table_for(die_bytes_context_t &c, const die_bytes_table_key_t &key)
{
  auto it = c.tables.find(key);
  if ( it != c.tables.end() )
    return it->second.get();
  for ( auto &[k, table] : c.tables )
  {
    std::vector<uint8_t> &states = c.saved_states[k];
    states.assign(table->by_code.size(), die_bytes_abbrev_t::unchecked);
    for ( size_t i = 0; i < table->by_code.size(); i++ )
      states[i] = table->by_code[i].state;
  }
  c.tables.clear();
  c.generation++;
  auto table = read_abbrev_table(c, std::get<0>(key), std::get<2>(key), std::get<3>(key));
  auto saved = c.saved_states.find(key);
  if ( saved != c.saved_states.end() )
    for ( size_t i = 0; i < table->by_code.size() && i < saved->second.size(); i++ )
      if ( table->by_code[i].state == die_bytes_abbrev_t::unchecked )
        table->by_code[i].state = saved->second[i];
  return c.tables.emplace(key, std::move(table)).first->second.get();
}

// The data and length of the section loaded under name, when exactly one is.
bool unique_loaded(const dwarf_object_t *obj, const char *name, const uint8_t *&data, uint64_t &length)
{
  data = nullptr;
  length = 0;
  int found = 0;
  for ( const dwarf_loaded_section_t &l : obj->loaded )
    if ( l.name == name && l.data != nullptr )
    {
      data = l.data;
      length = l.length;
      found++;
    }
  if ( found != 1 )
  {
    data = nullptr;
    length = 0;
  }
  return found == 1;
}

// The bytes of a DIE: libdwarf's DIE record starts with the pointer to them (the loader's
// libdwarf.so reads them so too). The pointer is taken only where it lies at the DIE's offset
// in a unit section the object loaded.
const uint8_t *die_bytes_pointer(Dwarf_Die raw) { return *reinterpret_cast<const uint8_t *const *>(raw); }

// Sets up the reads of the unit of die; false when its DIEs are left to libdwarf.
bool prepare_unit(const die_t &die, cu_info_t &info)
{
  dwarf_context_t *ctx = die.context();
  dwarf_object_t *obj = ctx != nullptr ? ctx->object : nullptr;
  const die_t *cu = info.cu_die;
  if ( obj == nullptr || cu == nullptr || cu->raw() == nullptr || !cu->ref.is_valid() )
    return false;
  if ( info.version < 2 || info.version > 5 || (info.address_size != 4 && info.address_size != 8) ||
       (info.offset_size != 4 && info.offset_size != 8) || (info.quirks & cu_info_t::quirk_sibling_repairs) != 0 )
    return false;
  if ( !ctx->die_bytes )
  {
    ctx->die_bytes = std::make_shared<die_bytes_context_t>();
    die_bytes_context_t &c = *ctx->die_bytes;
    c.usable = unique_loaded(obj, ".debug_abbrev", c.abbrev_data, c.abbrev_length);
  }
  die_bytes_context_t &c = *ctx->die_bytes;
  if ( !c.usable )
    return false;
  // The string sections may be loaded by libdwarf after the first unit is read.
  if ( c.str_data == nullptr )
    unique_loaded(obj, ".debug_str", c.str_data, c.str_length);
  if ( c.line_str_data == nullptr )
    unique_loaded(obj, ".debug_line_str", c.line_str_data, c.line_str_length);
  // The unit section: the one whose data holds the unit's first DIE at its offset.
  const uint8_t *p = die_bytes_pointer(cu->raw());
  uint64_t first = cu->ref.section_offset();
  const dwarf_loaded_section_t *section = nullptr;
  for ( const dwarf_loaded_section_t &l : obj->loaded )
    if ( l.data != nullptr && first < l.length && l.data + first == p )
    {
      section = &l;
      break;
    }
  if ( section == nullptr || info.cu_offset >= first || info.next_cu_offset <= first ||
       info.next_cu_offset > section->length )
    return false;
  // libdwarf's unit range must be the one the header gave.
  Dwarf_Off start = 0, length = 0;
  dwarf_error_t err;
  if ( dwl().dwarf_die_CU_offset_range(cu->raw(), &start, &length, &err) != DW_DLV_OK || start != info.cu_offset )
    return false;
  auto unit = std::make_shared<die_bytes_unit_t>();
  unit->key = std::make_tuple(uint64_t(info.abbrev_offset), info.version, info.address_size, info.offset_size);
  unit->section = section->data;
  unit->unit_start = info.cu_offset;
  unit->dies_start = first;
  unit->unit_end = info.next_cu_offset;
  unit->version = info.version;
  unit->address_size = info.address_size;
  unit->offset_size = info.offset_size;
  unit->big_endian = obj->is_big_endian;
  unit->is_info = cu->ref.is_info();
  unit->strings = &c;
  info.die_bytes = unit;
  return true;
}

// The unit reads of the unit of cu, set up on first need; nullptr when its DIEs are left to
// libdwarf.
const die_bytes_unit_t *unit_of(const die_t &cu)
{
  if ( !cu.cu_info_ref )
    return nullptr;
  cu_info_t &info = *cu.cu_info_ref;
  if ( info.die_bytes_state == 0 )
    info.die_bytes_state = prepare_unit(cu, info) ? 1 : 2;
  if ( info.die_bytes_state != 1 )
    return nullptr;
  die_bytes_unit_t &u = *info.die_bytes;
  die_bytes_context_t &c = *cu.context()->die_bytes;
  if ( u.abbrevs == nullptr || u.generation != c.generation )
  {
    u.abbrevs = table_for(c, u.key);
    u.generation = c.generation;
  }
  return &u;
}

// A text that ends inside its section at offset.
bool section_text(const uint8_t *data, uint64_t length, uint64_t offset, die_bytes_value_t &v)
{
  if ( data == nullptr || offset >= length )
    return false;
  const void *nul = memchr(data + offset, 0, size_t(length - offset));
  if ( nul == nullptr )
    return false;
  v.data = data + offset;
  v.length = uint64_t(static_cast<const uint8_t *>(nul) - v.data);
  return true;
}

// The values of the attributes of abbreviation a, read from p (before end; p ends past them);
// false at the first value that does not lie whole inside the unit.
bool read_values(const die_bytes_unit_t &u, const die_bytes_abbrev_t &a, const uint8_t *&p, const uint8_t *end,
                 std::vector<die_bytes_value_t> &values, bool check = true)
{
  const die_bytes_context_t &c = *u.strings;
  values.resize(a.attrs.size());
  const bool be = u.big_endian;
  for ( size_t i = 0; i < a.attrs.size(); i++ )
  {
    die_bytes_value_t &v = values[i];
    v.attr = a.attrs[i].attr;
    v.form = a.attrs[i].form;
    v.size = 0;
    v.data = nullptr;
    v.length = 0;
    v.u = 0;
    size_t left = size_t(end - p);
    auto fixed = [&](size_t n) {
      if ( left < n )
        return false;
      v.u = load_uint(p, n, be);
      v.size = uint8_t(n);
      p += n;
      return true;
    };
    auto block = [&](uint64_t n) {
      if ( uint64_t(end - p) < n )
        return false;
      v.data = p;
      v.length = n;
      p += n;
      return true;
    };
    switch ( v.form )
    {
      case DW_FORM_addr:
        if ( !fixed(u.address_size) )
          return false;
        break;
      case DW_FORM_data1:
      case DW_FORM_ref1:
        if ( !fixed(1) )
          return false;
        break;
      case DW_FORM_flag:
        if ( !fixed(1) || (check && v.u > 1) )
          return false;
        break;
      case DW_FORM_data2:
      case DW_FORM_ref2:
        if ( !fixed(2) )
          return false;
        break;
      case DW_FORM_data4:
      case DW_FORM_ref4:
        if ( !fixed(4) )
          return false;
        break;
      case DW_FORM_data8:
      case DW_FORM_ref8:
        if ( !fixed(8) )
          return false;
        break;
      case DW_FORM_sec_offset:
        if ( !fixed(u.offset_size) )
          return false;
        break;
      case DW_FORM_udata:
      case DW_FORM_ref_udata:
        if ( !take_uleb(p, end, v.u) )
          return false;
        break;
      case DW_FORM_sdata: {
        int64_t s = 0;
        if ( !take_sleb(p, end, s) )
          return false;
        v.u = uint64_t(s);
        break;
      }
      case DW_FORM_flag_present:
        v.u = 1;
        break;
      case DW_FORM_implicit_const:
        v.u = uint64_t(u.abbrevs->implicit_values[a.attrs[i].implicit_index]);
        v.size = 8;
        break;
      case DW_FORM_strp:
      case DW_FORM_line_strp: {
        uint64_t off = 0;
        if ( left < u.offset_size )
          return false;
        off = load_uint(p, u.offset_size, be);
        p += u.offset_size;
        if ( check && !(v.form == DW_FORM_strp ? section_text(c.str_data, c.str_length, off, v)
                                               : section_text(c.line_str_data, c.line_str_length, off, v)) )
          return false;
        break;
      }
      case DW_FORM_string: {
        const void *nul = memchr(p, 0, left);
        if ( nul == nullptr )
          return false;
        v.data = p;
        v.length = uint64_t(static_cast<const uint8_t *>(nul) - p);
        p += v.length + 1;
        break;
      }
      case DW_FORM_ref_sig8:
        if ( !block(8) )
          return false;
        break;
      case DW_FORM_block1:
        if ( left < 1 || !block(p++[0]) )
          return false;
        break;
      case DW_FORM_block2: {
        if ( left < 2 )
          return false;
        uint64_t n = load_u16(p, be);
        p += 2;
        if ( !block(n) )
          return false;
        break;
      }
      case DW_FORM_block4: {
        if ( left < 4 )
          return false;
        uint64_t n = load_u32(p, be);
        p += 4;
        if ( !block(n) )
          return false;
        break;
      }
      case DW_FORM_block:
      case DW_FORM_exprloc: {
        uint64_t n = 0;
        if ( !take_uleb(p, end, n) || !block(n) )
          return false;
        break;
      }
      default:
        return false;
    }
    // A reference must name an offset inside the unit, behind its header; a flag must be 0 or 1
    // (what libdwarf makes of other bytes is its business).
    if ( check && (v.form == DW_FORM_ref1 || v.form == DW_FORM_ref2 || v.form == DW_FORM_ref4 ||
                   v.form == DW_FORM_ref8 || v.form == DW_FORM_ref_udata) )
    {
      if ( v.u >= u.unit_end - u.unit_start || v.u < u.dies_start - u.unit_start )
        return false;
    }
  }
  return true;
}

// Whether libdwarf reads the DIE's attributes as the values say: compares its attribute list,
// forms and values with them.
bool libdwarf_agrees(const die_t &die, const die_bytes_abbrev_t &a, const std::vector<die_bytes_value_t> &values)
{
  dwarf_lib_t &L = dwl();
  dwarf_context_t *ctx = die.context();
  Dwarf_Half has_children = 0;
  if ( const_cast<die_t &>(die).die_tag() != a.tag || dwarf_children_flag_fn == nullptr ||
       dwarf_children_flag_fn(die.raw(), &has_children) != DW_DLV_OK || (has_children != 0) != a.has_children )
    return false;
  Dwarf_Attribute *list = nullptr;
  Dwarf_Signed count = 0;
  dwarf_error_t err;
  int res = L.dwarf_attrlist(die.raw(), &list, &count, &err);
  if ( res == DW_DLV_NO_ENTRY )
    return values.empty();
  if ( res != DW_DLV_OK )
    return false;
  bool same = size_t(count) == values.size();
  for ( Dwarf_Signed i = 0; same && i < count; i++ )
  {
    const die_bytes_value_t &v = values[size_t(i)];
    Dwarf_Attribute at = list[i];
    Dwarf_Half num = 0, form = 0;
    if ( L.dwarf_whatattr(at, &num, &err) != DW_DLV_OK || L.dwarf_whatform(at, &form, &err) != DW_DLV_OK ||
         num != v.attr || form != v.form )
    {
      same = false;
      break;
    }
    switch ( v.form )
    {
      case DW_FORM_addr: {
        Dwarf_Addr x = 0;
        same = L.dwarf_formaddr(at, &x, &err) == DW_DLV_OK && x == v.u;
        break;
      }
      case DW_FORM_data1:
      case DW_FORM_data2:
      case DW_FORM_data4:
      case DW_FORM_data8: {
        Dwarf_Unsigned x = 0;
        Dwarf_Signed s = 0;
        unsigned shift = 64 - 8 * v.size;
        int64_t extended = int64_t(v.u << shift) >> shift;
        same = L.dwarf_formudata(at, &x, &err) == DW_DLV_OK && x == v.u &&
               L.dwarf_formsdata(at, &s, &err) == DW_DLV_OK && s == extended;
        break;
      }
      case DW_FORM_udata: {
        Dwarf_Unsigned x = 0;
        same = L.dwarf_formudata(at, &x, &err) == DW_DLV_OK && x == v.u;
        break;
      }
      case DW_FORM_sdata: {
        Dwarf_Signed s = 0;
        same = L.dwarf_formsdata(at, &s, &err) == DW_DLV_OK && uint64_t(s) == v.u;
        break;
      }
      case DW_FORM_implicit_const: {
        // read only as signed
        Dwarf_Signed s = 0;
        Dwarf_Unsigned x = 0;
        same = L.dwarf_formsdata(at, &s, &err) == DW_DLV_OK && uint64_t(s) == v.u &&
               L.dwarf_formudata(at, &x, &err) != DW_DLV_OK;
        break;
      }
      case DW_FORM_flag:
      case DW_FORM_flag_present: {
        Dwarf_Bool b = 0;
        same = L.dwarf_formflag(at, &b, &err) == DW_DLV_OK && uint64_t(b) == v.u;
        break;
      }
      case DW_FORM_strp:
      case DW_FORM_line_strp:
      case DW_FORM_string: {
        char *s = nullptr;
        same = L.dwarf_formstring(at, &s, &err) == DW_DLV_OK && reinterpret_cast<const uint8_t *>(s) == v.data;
        break;
      }
      case DW_FORM_ref1:
      case DW_FORM_ref2:
      case DW_FORM_ref4:
      case DW_FORM_ref8:
      case DW_FORM_ref_udata: {
        Dwarf_Off o = 0;
        same = L.dwarf_formref(at, &o, &err) == DW_DLV_OK && o == v.u;
        break;
      }
      case DW_FORM_ref_sig8: {
        Dwarf_Sig8 s = {};
        same = L.dwarf_formsig8(at, &s, &err) == DW_DLV_OK && memcmp(s.signature, v.data, 8) == 0;
        break;
      }
      case DW_FORM_sec_offset: {
        Dwarf_Off o = 0;
        same = L.dwarf_global_formref(at, &o, &err) == DW_DLV_OK && o == v.u;
        break;
      }
      case DW_FORM_exprloc: {
        Dwarf_Unsigned n = 0;
        Dwarf_Ptr b = nullptr;
        same = L.dwarf_formexprloc(at, &n, &b, &err) == DW_DLV_OK && n == v.length && b == v.data;
        break;
      }
      case DW_FORM_block1:
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block: {
        Dwarf_Block *b = nullptr;
        same = L.dwarf_formblock(at, &b, &err) == DW_DLV_OK && b->bl_len == v.length && b->bl_data == v.data;
        if ( b != nullptr )
          L.dwarf_dealloc(ctx->dbg, b, DW_DLA_BLOCK);
        break;
      }
      default:
        same = false;
        break;
    }
  }
  for ( Dwarf_Signed i = 0; i < count; i++ )
    L.dwarf_dealloc(ctx->dbg, list[i], DW_DLA_ATTR);
  L.dwarf_dealloc(ctx->dbg, list, DW_DLA_LIST);
  return same;
}

} // namespace

namespace {

// The abbreviation of the DIE at offset of the unit, with its values read (into values) and the
// offset past them; nullptr when the code is 0 (null set), not known here, or the values do not
// lie inside the unit. An abbreviation not compared with libdwarf yet is compared on this DIE,
// whose libdwarf DIE is raw (or loaded by its offset when raw is none).
die_bytes_abbrev_t *abbrev_at(const die_t &holder, const die_bytes_unit_t &u, uint64_t offset, Dwarf_Die raw,
                              std::vector<die_bytes_value_t> &values, uint64_t &after, bool &null,
                              bool sizes_only = false)
{
  null = false;
  if ( offset <= u.unit_start || offset >= u.unit_end )
    return nullptr;
  const uint8_t *p = u.section + offset, *end = u.section + u.unit_end;
  uint64_t code = 0;
  if ( !take_uleb(p, end, code) )
    return nullptr;
  if ( code == 0 )
  {
    null = true;
    after = offset + uint64_t(p - (u.section + offset));
    return nullptr;
  }
  if ( code >= u.abbrevs->by_code.size() || !u.abbrevs->present[size_t(code)] )
    return nullptr;
  die_bytes_abbrev_t &a = const_cast<die_bytes_abbrev_t &>(u.abbrevs->by_code[size_t(code)]);
  if ( a.state == die_bytes_abbrev_t::libdwarf_only )
    return nullptr;
  // A step of the walk needs only the values' sizes (as libdwarf's step does).
  if ( sizes_only && a.state == die_bytes_abbrev_t::agrees )
  {
    if ( a.fixed_size >= 0 )
    {
      if ( uint64_t(end - p) < uint64_t(a.fixed_size) )
        return nullptr;
      p += a.fixed_size;
    }
    else if ( !read_values(u, a, p, end, values, false) )
      return nullptr;
    after = uint64_t(p - u.section);
    return &a;
  }
  dwarf_context_t *ctx = holder.context();
  if ( !read_values(u, a, p, end, values) )
    return nullptr;
  after = uint64_t(p - u.section);
  if ( a.state == die_bytes_abbrev_t::unchecked )
  {
    die_t d;
    if ( raw != nullptr )
    {
      d.handle = holder.handle;
    }
    else
    {
      Dwarf_Die loaded = nullptr;
      dwarf_error_t err;
      if ( dwl().dwarf_offdie_b(ctx->dbg, offset, u.is_info, &loaded, &err) != DW_DLV_OK )
        return nullptr;
      d.take(loaded, ctx);
    }
    if ( dwarf_abbrev_code_fn == nullptr || uint64_t(dwarf_abbrev_code_fn(d.raw())) != code )
      return nullptr;
    a.state = libdwarf_agrees(d, a, values) ? die_bytes_abbrev_t::agrees : die_bytes_abbrev_t::libdwarf_only;
    if ( a.state != die_bytes_abbrev_t::agrees )
      return nullptr;
  }
  return &a;
}

// The abbreviation and extent of die, read from the bytes once (a DIE loaded from libdwarf is
// read at its offset); nullptr when its unit or its bytes are left to libdwarf.
const die_bytes_abbrev_t *die_extent(const die_t &die, const die_bytes_unit_t &u)
{
  die_handle_t *h = die.handle.get();
  if ( h == nullptr || !die.ref.is_valid() )
    return nullptr;
  if ( h->abbrev != nullptr && h->generation == u.generation )
    return h->abbrev;
  uint64_t off = die.ref.section_offset();
  // A DIE of libdwarf's must have its bytes at its offset in this unit section (one found in the
  // bytes before its table was let go is read again).
  if ( h->abbrev == nullptr &&
       (h->die == nullptr || die_bytes_pointer(h->die) != u.section + off || die.ref.is_info() != u.is_info) )
    return nullptr;
  static std::vector<die_bytes_value_t> values;
  uint64_t after = 0;
  bool null = false;
  die_bytes_abbrev_t *a = abbrev_at(die, u, off, h->die, values, after, null, true);
  if ( a == nullptr )
    return nullptr;
  h->abbrev = a;
  h->generation = u.generation;
  h->offset = off;
  h->after_attributes = after;
  h->is_info = u.is_info;
  return a;
}

// The target of the DIE's DW_AT_sibling (a section offset), 0 without one.
uint64_t sibling_target(const die_bytes_unit_t &u, const die_bytes_abbrev_t &a, uint64_t offset)
{
  if ( !a.has_sibling )
    return 0;
  static std::vector<die_bytes_value_t> values;
  const uint8_t *p = u.section + offset, *end = u.section + u.unit_end;
  uint64_t code = 0;
  if ( !take_uleb(p, end, code) )
    return ~0ULL;
  if ( a.sibling_at >= 0 )
  {
    for ( const die_bytes_abbrev_attr_t &x : a.attrs )
      if ( x.attr == DW_AT_sibling )
      {
        int n = fixed_form_size(x.form, u.address_size, u.offset_size);
        if ( n <= 0 || uint64_t(end - p) < uint64_t(a.sibling_at) + uint64_t(n) )
          return ~0ULL;
        return u.unit_start + load_uint(p + a.sibling_at, size_t(n), u.big_endian);
      }
  }
  if ( !read_values(u, a, p, end, values, false) )
    return ~0ULL;
  for ( const die_bytes_value_t &v : values )
    if ( v.attr == DW_AT_sibling )
      return u.unit_start + v.u;
  return ~0ULL;
}

// The offset past the entry that ends the level starting at offset (its DIEs and theirs
// stepped over); 0 when the bytes do not tell for certain.
uint64_t skip_level(const die_t &holder, const die_bytes_unit_t &u, uint64_t offset)
{
  static std::vector<die_bytes_value_t> values;
  unsigned depth = 1;
  while ( depth != 0 )
  {
    uint64_t after = 0;
    bool null = false;
    const die_bytes_abbrev_t *a = abbrev_at(holder, u, offset, nullptr, values, after, null, true);
    if ( null )
      depth--;
    else if ( a == nullptr || a->state != die_bytes_abbrev_t::agrees )
      return 0;
    else if ( a->has_children && ++depth > 512 )
      return 0;
    offset = after;
  }
  return offset;
}

// The DIE at offset into out (see die_bytes_first_child).
int die_at(const die_t &from, const die_bytes_unit_t &u, uint64_t offset, die_t &out, uint64_t *level_end)
{
  static std::vector<die_bytes_value_t> values;
  uint64_t after = 0;
  bool null = false;
  const die_bytes_abbrev_t *a = abbrev_at(from, u, offset, nullptr, values, after, null, true);
  if ( null )
  {
    if ( level_end != nullptr )
      *level_end = after;
    return 0;
  }
  if ( a == nullptr )
    return -1;
  dwarf_context_t *ctx = from.context();
  out.reset();
  out.handle = std::make_shared<die_handle_t>();
  die_handle_t &h = *out.handle;
  h.context = ctx;
  h.abbrev = a;
  h.generation = u.generation;
  h.offset = offset;
  h.after_attributes = after;
  h.is_info = u.is_info;
  out.tag = a->tag;
  out.flags |= die_t::flag_tag;
  out.ref = die_ref_t(offset, u.is_info, ctx);
  if ( !ctx->index_ready )
    return 1;
  out.index_value = ctx->find_die_index(out.ref);
  return out.index_value != 0xFFFFFFFF ? 1 : 0;
}

} // namespace

void die_handle_t::load()
{
  dwarf_error_t err;
  if ( dwl().dwarf_offdie_b(context->dbg, offset, is_info, &die, &err) != DW_DLV_OK )
    dwarf_impossible(err);
}

int die_bytes_first_child(const die_t &die, die_t &out, const die_t &cu, uint64_t *level_end)
{
  const die_bytes_unit_t *u = unit_of(cu);
  const die_bytes_abbrev_t *a = u != nullptr ? die_extent(die, *u) : nullptr;
  if ( a == nullptr )
    return -1;
  if ( !a->has_children )
    return 0;
  return die_at(die, *u, die.handle->after_attributes, out, level_end);
}

int die_bytes_next_sibling(const die_t &die, die_t &out, const die_t &cu, uint64_t *level_end)
{
  const die_bytes_unit_t *u = unit_of(cu);
  const die_bytes_abbrev_t *a = u != nullptr ? die_extent(die, *u) : nullptr;
  if ( a == nullptr )
    return -1;
  dwarf_context_t *ctx = die.context();
  // The next DIE of the level as the registering walk found it (none: the level ends).
  uint64_t expected = 0;
  if ( ctx->index_ready && die.index_value < ctx->next_sibling_index.size() )
  {
    int32_t next = ctx->next_sibling_index[die.index_value];
    if ( next < 0 )
      return 0;
    if ( size_t(next) < ctx->die_index.size() )
      expected = ctx->die_index[size_t(next)];
  }
  die_handle_t &h = *die.handle;
  uint64_t next = h.after_attributes;
  if ( a->has_children )
  {
    if ( h.after_children == 0 )
      h.after_children = skip_level(die, *u, h.after_attributes);
    next = h.after_children;
    if ( next == 0 )
      return -1;
  }
  // libdwarf follows DW_AT_sibling: it must name the DIE the bytes give.
  uint64_t target = sibling_target(*u, *a, h.offset);
  if ( target != 0 && target != next )
    return -1;
  uint64_t end = 0;
  int r = die_at(die, *u, next, out, &end);
  if ( r < 0 )
    return -1;
  if ( expected != 0 && (r == 0 ? end != 0 || out.ref.offset != expected : out.ref.offset != expected) )
    return -1;
  if ( r == 0 && end != 0 && level_end != nullptr )
    *level_end = end;
  return r;
}

const die_bytes_abbrev_t *read_die_values(const die_t &die, std::vector<die_bytes_value_t> &values)
{
  const die_t *cu = die.cu_die != nullptr ? die.cu_die : const_cast<die_t &>(die).get_cu_die();
  die_handle_t *h = die.handle.get();
  if ( cu == nullptr || h == nullptr || !die.ref.is_valid() )
    return nullptr;
  const die_bytes_unit_t *u = unit_of(*cu);
  if ( u == nullptr )
    return nullptr;
  const uint64_t off = die.ref.section_offset();
  if ( off <= u->unit_start || off >= u->unit_end )
    return nullptr;
  if ( h->abbrev == nullptr )
  {
    // A DIE of libdwarf's: its bytes must be those at its offset in this unit section.
    if ( h->die == nullptr || die_bytes_pointer(h->die) != u->section + off || die.ref.is_info() != u->is_info )
      return nullptr;
    const uint8_t *p = u->section + off;
    uint64_t code = 0;
    if ( !take_uleb(p, u->section + u->unit_end, code) || dwarf_abbrev_code_fn == nullptr ||
         uint64_t(dwarf_abbrev_code_fn(h->die)) != code )
      return nullptr;
  }
  uint64_t after = 0;
  bool null = false;
  return abbrev_at(die, *u, off, h->die, values, after, null);
}

const die_bytes_abbrev_t *read_die_bytes(const die_t &die, std::vector<die_bytes_value_t> &values,
                                         die_bytes_printable_fn *printable)
{
  die_bytes_abbrev_t *a = const_cast<die_bytes_abbrev_t *>(read_die_values(die, values));
  if ( a == nullptr )
    return nullptr;
  if ( !a->printable_known )
  {
    a->printable_known = true;
    a->partly_libdwarf = false;
    for ( die_bytes_abbrev_attr_t &x : a->attrs )
    {
      x.printable = printable(x.attr, x.form);
      if ( !x.printable )
        a->partly_libdwarf = true;
    }
    // the attributes fetched by number must be the only ones of their number
    for ( size_t i = 0; a->partly_libdwarf && i < a->attrs.size(); i++ )
      for ( size_t j = i + 1; j < a->attrs.size(); j++ )
        if ( a->attrs[i].attr == a->attrs[j].attr )
          a->printed_by_libdwarf = true;
  }
  return a->printed_by_libdwarf ? nullptr : a;
}
