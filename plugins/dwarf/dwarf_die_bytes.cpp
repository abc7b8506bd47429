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

// The forms whose values are read here.
bool form_is_read(uint16_t form)
{
  switch ( form )
  {
    case DW_FORM_addr:
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_flag:
    case DW_FORM_flag_present:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_string:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_ref_sig8:
    case DW_FORM_sec_offset:
    case DW_FORM_exprloc:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    case DW_FORM_implicit_const:
      return true;
    default:
      return false;
  }
}

// Reads the whole abbreviation table at offset; a table that does not read cleanly (a number
// that does not end inside the section, a form not read here, a code given twice) keeps only
// the entries before the fault, and the DIEs of the others are left to libdwarf.
std::unique_ptr<die_bytes_abbrev_table_t> read_abbrev_table(const die_bytes_context_t &c, uint64_t offset)
{
  auto table = std::make_unique<die_bytes_abbrev_table_t>();
  if ( c.abbrev_data == nullptr || offset >= c.abbrev_length )
    return table;
  const uint8_t *p = c.abbrev_data + offset, *end = c.abbrev_data + c.abbrev_length;
  for ( ;; )
  {
    uint64_t code = 0, tag = 0;
    if ( !take_uleb(p, end, code) || code == 0 || code >= 0x100000 || !take_uleb(p, end, tag) || tag > 0xFFFF ||
         p >= end )
      break;
    p++; // the children flag: the walk asks libdwarf
    die_bytes_abbrev_t a;
    a.tag = uint16_t(tag);
    bool good = true;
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
      if ( attr > 0xFFFF || !form_is_read(uint16_t(form)) || a.attrs.size() >= 256 )
        good = false;
      die_bytes_abbrev_attr_t x;
      x.attr = uint16_t(attr);
      x.form = uint16_t(form);
      x.implicit_value = implicit;
      a.attrs.push_back(x);
    }
    if ( p > end )
      break;
    if ( code >= table->by_code.size() )
    {
      table->by_code.resize(size_t(code) + 1);
      table->present.resize(size_t(code) + 1, false);
    }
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
    table->by_code[size_t(code)] = std::move(a);
    if ( !good )
      break;
  }
  return table;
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
       (info.offset_size != 4 && info.offset_size != 8) )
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
  auto key = std::make_tuple(uint64_t(info.abbrev_offset), info.version, info.address_size, info.offset_size);
  auto it = c.tables.find(key);
  if ( it == c.tables.end() )
    it = c.tables.emplace(key, read_abbrev_table(c, info.abbrev_offset)).first;
  auto unit = std::make_shared<die_bytes_unit_t>();
  unit->section = section->data;
  unit->unit_start = info.cu_offset;
  unit->unit_end = info.next_cu_offset;
  unit->version = info.version;
  unit->address_size = info.address_size;
  unit->offset_size = info.offset_size;
  unit->big_endian = obj->is_big_endian;
  unit->abbrevs = it->second.get();
  info.die_bytes = unit;
  return true;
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

// The values of the attributes of abbreviation a, read from p (before end); false at the first
// value that does not lie whole inside the unit.
bool read_values(const die_bytes_unit_t &u, const die_bytes_context_t &c, const die_bytes_abbrev_t &a, const uint8_t *p,
                 const uint8_t *end, std::vector<die_bytes_value_t> &values)
{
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
      case DW_FORM_flag:
        if ( !fixed(1) )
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
        v.u = uint64_t(a.attrs[i].implicit_value);
        v.size = 8;
        break;
      case DW_FORM_strp:
      case DW_FORM_line_strp: {
        uint64_t off = 0;
        if ( left < u.offset_size )
          return false;
        off = load_uint(p, u.offset_size, be);
        p += u.offset_size;
        if ( !(v.form == DW_FORM_strp ? section_text(c.str_data, c.str_length, off, v)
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
    // A reference must name an offset inside the unit, behind its header.
    if ( v.form == DW_FORM_ref1 || v.form == DW_FORM_ref2 || v.form == DW_FORM_ref4 || v.form == DW_FORM_ref8 ||
         v.form == DW_FORM_ref_udata )
    {
      if ( v.u >= u.unit_end - u.unit_start || v.u == 0 )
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
  if ( const_cast<die_t &>(die).die_tag() != a.tag )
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

const die_bytes_abbrev_t *read_die_bytes(const die_t &die, std::vector<die_bytes_value_t> &values,
                                         die_bytes_printable_fn *printable)
{
  const die_t *cu = die.cu_die != nullptr ? die.cu_die : const_cast<die_t &>(die).get_cu_die();
  if ( cu == nullptr || !cu->cu_info_ref || die.raw() == nullptr || !die.ref.is_valid() )
    return nullptr;
  cu_info_t &info = *cu->cu_info_ref;
  if ( info.die_bytes_state == 0 )
    info.die_bytes_state = prepare_unit(die, info) ? 1 : 2;
  if ( info.die_bytes_state != 1 )
    return nullptr;
  const die_bytes_unit_t &u = *info.die_bytes;
  uint64_t off = die.ref.section_offset();
  if ( off < u.unit_start || off >= u.unit_end || die_bytes_pointer(die.raw()) != u.section + off )
    return nullptr;
  const uint8_t *p = u.section + off, *end = u.section + u.unit_end;
  uint64_t code = 0;
  if ( !take_uleb(p, end, code) || code == 0 || code >= u.abbrevs->by_code.size() || !u.abbrevs->present[size_t(code)] )
    return nullptr;
  if ( dwarf_abbrev_code_fn != nullptr && uint64_t(dwarf_abbrev_code_fn(die.raw())) != code )
    return nullptr;
  die_bytes_abbrev_t &a = const_cast<die_bytes_abbrev_t &>(u.abbrevs->by_code[size_t(code)]);
  if ( a.state == die_bytes_abbrev_t::libdwarf_only )
    return nullptr;
  if ( a.state == die_bytes_abbrev_t::unchecked )
  {
    a.partly_libdwarf = false;
    for ( die_bytes_abbrev_attr_t &x : a.attrs )
    {
      x.printable = printable(x.attr, x.form);
      if ( !x.printable )
        a.partly_libdwarf = true;
    }
    for ( size_t i = 0; a.partly_libdwarf && i < a.attrs.size(); i++ )
      for ( size_t j = i + 1; j < a.attrs.size(); j++ )
        if ( a.attrs[i].attr == a.attrs[j].attr )
        {
          a.state = die_bytes_abbrev_t::libdwarf_only;
          return nullptr;
        }
  }
  if ( !read_values(u, *die.context()->die_bytes, a, p, end, values) )
    return nullptr;
  if ( a.state == die_bytes_abbrev_t::unchecked )
  {
    a.state = libdwarf_agrees(die, a, values) ? die_bytes_abbrev_t::agrees : die_bytes_abbrev_t::libdwarf_only;
    if ( a.state != die_bytes_abbrev_t::agrees )
      return nullptr;
  }
  return &a;
}
