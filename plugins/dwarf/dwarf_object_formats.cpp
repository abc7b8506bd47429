// The Mach-O and PE section tables, and the relocation of debug sections of ELF objects.
#include <algorithm>
#include <map>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <memory>
#include "dwarf_object.hpp"
#include "dwarf_messages.hpp"
#include "support/support.hpp"
#include "formats/elf/elf_label_relocs.hpp"
#include "formats/elf/elf_reader.hpp"
#include "formats/macho/macho_file.hpp"
#include "formats/windows/pe_image.hpp"

linput_t *dwarf_open_object_source(const dwarf_object_t *obj);

namespace {
bool begins(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }
} // namespace

// ---------------------------------------------------------------------------------------------
// Mach-O

// A name of 16 characters fills the name field and runs on into the segment name "__DWARF".
const macho_section_name_pair_t macho_dwarf_section_names[] = {
    {"__debug_abbrev", ".debug_abbrev"},
    {"__debug_addr", ".debug_addr"},
    {"__debug_aranges", ".debug_aranges"},
    {"__debug_frame", ".debug_frame"},
    {"__debug_info", ".debug_info"},
    {"__debug_line", ".debug_line"},
    {"__debug_line_str__DWARF", ".debug_line_str"},
    {"__debug_loc", ".debug_loc"},
    {"__debug_loclists__DWARF", ".debug_loclists"},
    {"__debug_macro", ".debug_macro"},
    {"__debug_names", ".debug_names"},
    {"__debug_pubnames__DWARF", ".debug_pubnames"},
    {"__debug_pubtypes__DWARF", ".debug_pubtypes"},
    {"__debug_ranges", ".debug_ranges"},
    {"__debug_rnglists__DWARF", ".debug_rnglists"},
    {"__debug_str", ".debug_str"},
    {"__debug_str_offs__DWARF", ".debug_str_offsets"},
};

bool macho_dwarf_section_name(std::string *out, const char sectname[16], const char segname[16])
{
  // A name that fills its 16 bytes runs on into the segment name.
  std::string name(sectname, strnlen(sectname, 16));
  if ( name.size() == 16 )
    name.append(segname, strnlen(segname, 16));
  for ( const macho_section_name_pair_t &p : macho_dwarf_section_names )
  {
    if ( name == p.macho_name )
    {
      if ( out != nullptr )
        *out = p.dwarf_name;
      return true;
    }
  }
  return false;
}

bool macho_read_sections(dwarf_object_t *obj, int *wanted_family)
{
  linput_t *li = dwarf_open_object_source(obj);
  if ( li == nullptr )
    return false;
  linput_owner_t closer{li};
  const char *path = obj->source->path().c_str();
  macho_file_t m(li);
  if ( !m.macho_open() )
  {
    dwarf_message("Failed to read Mach-O header from: %s\n", printable(path).c_str());
    return false;
  }
  if ( wanted_family == nullptr )
    interr(30461);
  int64_t size = linput_size(li);
  // Only 64-bit slices are read: whether the file has one at all.
  bool examined = false, any64 = false;
  auto qualifies = [&](uint32_t cputype) {
    bool is64 = false;
    int family = cputype_to_proc_family(cputype, 0, &is64);
    examined = true;
    any64 = any64 || is64;
    return family == *wanted_family && is64;
  };
  int64_t chosen = -1;
  if ( m.fat_count != 0 )
  {
    for ( uint32_t i = 0; i < m.fat_count && chosen < 0; i++ )
    {
      macho_fat_arch_t fa;
      if ( m.macho_get_fat_arch(i, &fa) && qualifies(fa.cputype) )
        chosen = i;
    }
  }
  else if ( m.macho_select_subfile(0, size, true) && qualifies(m.macho_header().cputype) )
  {
    chosen = 0;
  }
  if ( chosen < 0 || !m.macho_select_subfile(uint32_t(chosen), size, true) )
  {
    dwarf_message("No matching architecture found in Mach-O file at: %s\n", printable(path).c_str());
    if ( examined && !any64 )
    {
      // Its DWARF is not shown.
      dwarf_message("%s: the file's slices are 32-bit: only 64-bit slices are read\n", printable(path).c_str());
      note_input_failure();
    }
    return false;
  }
  const std::vector<macho_section_t> &secs = m.macho_sections();
  uint64_t slice = m.base + m.slice_offset;
  bool has_dwarf = false;
  for ( const macho_section_t &s : secs )
  {
    dwarf_section_t e;
    e.addr = s.addr;
    e.size = uint32_t(s.size);
    e.file_offset = slice + s.offset;
    macho_dwarf_section_name(&e.name, s.sectname, s.segname);
    if ( begins(e.name, ".debug_") )
      has_dwarf = true;
    obj->sections.push_back(std::move(e));
  }
  for ( size_t i = 0; i < secs.size(); i++ )
  {
    const std::string name = obj->sections[i].name;
    if ( begins(name, ".debug_") && secs[i].nreloc != 0 )
    {
      dwarf_section_t e;
      e.name = ".rela" + name;
      e.type = 4;
      e.size = 1;
      e.info = i + 1;
      obj->sections.push_back(std::move(e));
    }
  }
  obj->is_64bit = m.is_64;
  obj->is_big_endian = m.swapped;
  return has_dwarf;
}

// ---------------------------------------------------------------------------------------------
// PE

bool read_coff_string_table(std::string &out, linput_t *li, int64_t offset, bool swap)
{
  if ( offset != 0 && linput_seek(li, offset, SEEK_SET) != offset )
    return false;
  uint32_t length = 0;
  if ( linput_read_endian(li, &length, 4, swap) != 0 )
    return false;
  if ( length <= 4 )
    return false;
  int64_t start = linput_seek(li, -4, SEEK_CUR);
  if ( start < 0 )
    return false;
  if ( !fit_count_to_file(li, &length, 1, start, -1) )
    return false;
  std::string table(length, '\0');
  if ( linput_read(li, table.data(), length) != ssize_t(length) )
    return false;
  out = std::move(table);
  return true;
}

std::string coff_section_long_name(const uint8_t name[8], const std::string &table)
{
  char buf[9];
  memcpy(buf, name, 8);
  buf[8] = '\0';
  if ( buf[0] == '/' )
  {
    long n = strtol(buf + 1, nullptr, 10);
    if ( n > 0 && !table.empty() && size_t(n) < table.size() - 1 )
      return std::string(table.c_str() + n);
  }
  return std::string(buf);
}

// The string table and the section headers of a PE image whose header was read.
bool read_pe_section_headers(linput_t *li, const pe_image_t &pe, std::string &strings,
                             std::vector<pe_section_header_t> &out)
{
  const pe_file_header_t &fh = pe.nt_headers.file;
  if ( !pe.is_te() && fh.pointer_to_symbol_table != 0 )
    read_coff_string_table(strings, li, int64_t(fh.pointer_to_symbol_table) + int64_t(fh.number_of_symbols) * 18,
                           false);
  int64_t offset;
  uint32_t count;
  if ( pe.is_te() )
  {
    offset = 40;
    count = pe.te_header().number_of_sections;
  }
  else
  {
    offset = int64_t(pe.nt_offset) + 24 + fh.size_of_optional_header;
    count = fh.number_of_sections;
  }
  check_count(li, &count, sizeof(pe_section_header_t), "Number of sections", offset, -1);
  if ( count == 0 )
    return true;
  if ( linput_seek(li, offset, SEEK_SET) != offset )
    return false;
  out.resize(count);
  return linput_read(li, out.data(), count * sizeof(pe_section_header_t)) ==
         ssize_t(count * sizeof(pe_section_header_t));
}

bool pe_read_sections(dwarf_object_t *obj, int *)
{
  linput_t *li = dwarf_open_object_source(obj);
  if ( li == nullptr )
    return false;
  linput_owner_t closer{li};
  const char *path = obj->source->path().c_str();
  pe_image_t pe;
  if ( !pe.read_pe_header(li, true) )
  {
    dwarf_message("Failed to read PE header from: %s\n", printable(path).c_str());
    return false;
  }
  obj->sections.emplace_back();
  std::string strings;
  std::vector<pe_section_header_t> headers;
  if ( !read_pe_section_headers(li, pe, strings, headers) )
    return false;
  bool has_dwarf = false;
  for ( const pe_section_header_t &h : headers )
  {
    dwarf_section_t e;
    e.addr = h.virtual_address;
    e.size = h.virtual_size;
    e.file_offset = h.pointer_to_raw_data;
    e.name = coff_section_long_name(h.name, strings);
    if ( begins(e.name, ".debug_") )
      has_dwarf = true;
    obj->sections.push_back(std::move(e));
  }
  uint16_t machine = pe.is_te() ? pe.te_header().machine : pe.nt_headers.file.machine;
  obj->is_big_endian = (pe.nt_headers.file.characteristics & 0x8000) != 0;
  obj->is_64bit = machine == 0x8664 || machine == 0x200 || machine == 0xAA64;
  return has_dwarf;
}

// ---------------------------------------------------------------------------------------------
// ELF relocation

namespace {

struct elf_reloc_t {
  uint64_t offset, type, symbol, addend;
};

// The relocations a debug section of an object holds: absolute 32- and 64-bit values (16-bit
// ones where addresses have 2 bytes) and the section-relative or TLS-offset forms written as
// such, by machine and type, sorted.
struct reloc_rule_t {
  uint16_t machine;
  uint32_t type;
  uint8_t size;
};
constexpr reloc_rule_t reloc_rules[] = {
    {2, 3, 4},     {2, 23, 4},    {2, 32, 8},    {2, 54, 8},    // R_SPARC_32, _UA32, _64, _UA64
    {3, 1, 4},     {3, 32, 4},                                  // R_386_32, _TLS_LDO_32
    {4, 1, 4},                                                  // R_68K_32
    {8, 2, 4},     {8, 18, 8},                                  // R_MIPS_32, _64
    {15, 1, 4},    {15, 41, 4},   {15, 80, 8},                  // R_PARISC_DIR32, _SECREL32, _DIR64
    {18, 3, 4},    {18, 23, 4},   {18, 32, 8},   {18, 54, 8},   // SPARC32PLUS as SPARC
    {19, 2, 4},                                                 // R_960_32
    {20, 1, 4},    {20, 24, 4},                                 // R_PPC_ADDR32, _UADDR32
    {21, 1, 4},    {21, 24, 4},   {21, 38, 8},   {21, 43, 8},   // R_PPC64_ADDR32, _UADDR32, _ADDR64, _UADDR64
    {22, 4, 4},    {22, 22, 8},                                 // R_390_32, _64
    {40, 2, 4},                                                 // R_ARM_ABS32
    {42, 1, 4},                                                 // R_SH_DIR32
    {43, 3, 4},    {43, 23, 4},   {43, 32, 8},   {43, 54, 8},   // SPARC V9 as SPARC
    {44, 2, 4},                                                 // R_TRICORE_32ABS
    {45, 1, 4},    {45, 4, 4},                                  // R_ARC_32
    {46, 1, 4},    {47, 1, 4},    {48, 1, 4},                   // R_H8_DIR32
    {50, 37, 4},   {50, 39, 8},   {50, 101, 4},                 // R_IA64_DIR32LSB, _DIR64LSB, _SECREL32LSB
    {53, 6, 4},                                                 // R_M68HC11_32
    {62, 1, 8},    {62, 10, 4},   {62, 17, 8},   {62, 21, 4},   // R_X86_64_64, _32, _DTPOFF64, _DTPOFF32
    {67, 18, 4},                                                // R_ST9_32
    {83, 1, 4},    {83, 4, 2},                                  // R_AVR_32, _16 (address size 2)
    {84, 3, 4},                                                 // R_FR_32
    {88, 2, 4},    {88, 34, 4},                                 // R_M32R_32, _32_RELA
    {89, 1, 4},                                                 // R_MN10300_32
    {90, 1, 4},                                                 // R_MN10200_32
    {93, 4, 4},                                                 // R_ARC_32 (ARCompact)
    {94, 1, 4},                                                 // R_XTENSA_32
    {105, 1, 4},   {105, 5, 2},                                 // R_MSP430_32, _16_BYTE (address size 2)
    {117, 3, 4},   {120, 3, 4},                                 // R_M32C_DIR32
    {164, 6, 4},                                                // R_HEX_32
    {173, 1, 4},                                                // R_RX_DIR32
    {183, 1, 4},   {183, 257, 8}, {183, 258, 4}, {183, 283, 4}, // R_AARCH64_P32_ABS32, _ABS64, _ABS32
    {195, 1, 4},   {195, 4, 4},                                 // ARCv2 as ARC
    {243, 1, 4},   {243, 2, 8},                                 // R_RISCV_32, _64
    {244, 4, 4},                                                // R_LANAI_32
    {247, 2, 8},   {247, 3, 4},                                 // R_BPF_64_ABS64, _ABS32
    {36902, 1, 4}, {36902, 2, 8},                               // R_ALPHA_REFLONG, _REFQUAD
};

constexpr bool reloc_rules_sorted()
{
  for ( size_t i = 1; i < std::size(reloc_rules); i++ )
  {
    const reloc_rule_t &a = reloc_rules[i - 1], &b = reloc_rules[i];
    if ( a.machine > b.machine || (a.machine == b.machine && a.type >= b.type) )
      return false;
  }
  return true;
}
static_assert(reloc_rules_sorted(), "the relocation rules must be sorted by machine and type");

} // namespace

int dwarf_reloc_size(uint16_t machine, uint64_t type)
{
  const reloc_rule_t *end = reloc_rules + std::size(reloc_rules);
  const reloc_rule_t *r = std::lower_bound(reloc_rules, end, std::pair<uint16_t, uint64_t>(machine, type),
                                           [](const reloc_rule_t &a, const std::pair<uint16_t, uint64_t> &k) {
                                             return a.machine < k.first || (a.machine == k.first && a.type < k.second);
                                           });
  return r != end && r->machine == machine && r->type == type ? r->size : 0;
}

namespace {

void put_uint(uint8_t *p, int size, uint64_t v, bool big)
{
  for ( int i = 0; i < size; i++ )
  {
    uint8_t b = uint8_t(v >> (8 * i));
    p[big ? size - 1 - i : i] = b;
  }
}

} // namespace

// What relocating the sections of an object reads once: a stream of its own (the section data
// is read through another), the section table and the symbols used so far, by index.
struct dwarf_reloc_state_t {
  linput_t *li;
  elf_reader_t reader;
  std::map<uint64_t, elf_symbol_t> symbols;
  explicit dwarf_reloc_state_t(linput_t *stream) : li(stream), reader(stream, 0, notice_warning_cb) {}
  ~dwarf_reloc_state_t() { linput_close(li); }
  dwarf_reloc_state_t(const dwarf_reloc_state_t &) = delete;
  dwarf_reloc_state_t &operator=(const dwarf_reloc_state_t &) = delete;
};

namespace {
int relocate_loaded_section(dwarf_object_t *obj, dwarf_loaded_section_t *target, Dwarf_Half index, int *error);
}

int elf_relocate_section(void *object, Dwarf_Half index, Dwarf_Debug, int *error)
{
  dwarf_object_t *obj = static_cast<dwarf_object_t *>(object);
  dwarf_loaded_section_t *target = obj->complete_copy(index);
  if ( target == nullptr )
    interr(721);
  // The copy that every debug handle shares is relocated once; the file's own bytes are handed
  // over only where no relocation applies.
  if ( target->borrowed )
    return DW_DLV_OK;
  if ( target->relocated )
  {
    if ( !target->relocation_failed )
      return DW_DLV_OK;
    *error = target->relocation_error;
    return DW_DLV_ERROR;
  }
  target->relocated = true;
  int res = relocate_loaded_section(obj, target, index, error);
  if ( res == DW_DLV_ERROR )
  {
    target->relocation_failed = true;
    target->relocation_error = *error;
  }
  return res;
}

void relocate_unit_read_sections(dwarf_object_t *obj)
{
  if ( obj->methods.lib.relocate_a_section != elf_relocate_section )
    return;
  static const char *const read_by_units[] = {".debug_line",     ".debug_str_offsets", ".debug_addr",
                                              ".debug_ranges",   ".debug_rnglists",    ".debug_loc",
                                              ".debug_loclists", ".debug_macro",       ".debug_macinfo"};
  for ( const dwarf_section_t &r : obj->sections )
  {
    // a REL or RELA section (by its name: the Mach-O stand-ins are of type RELA too) of a
    // section that is offered to libdwarf
    if ( (r.type != 4 && r.type != 9) || r.withheld || r.name.compare(0, 4, ".rel") != 0 || r.info == 0 ||
         r.info > obj->sections.size() || r.info > 0xFFFF )
      continue;
    const dwarf_section_t &t = obj->sections[r.info - 1];
    if ( t.withheld || std::find_if(std::begin(read_by_units), std::end(read_by_units),
                                    [&](const char *n) { return t.name == n; }) == std::end(read_by_units) )
      continue;
    Dwarf_Small *data = nullptr;
    int error = 0;
    if ( obj->methods.lib.load_section(obj, Dwarf_Half(r.info), &data, &error) == DW_DLV_OK )
      elf_relocate_section(obj, Dwarf_Half(r.info), nullptr, &error);
  }
}

namespace {
int relocate_loaded_section(dwarf_object_t *obj, dwarf_loaded_section_t *target, Dwarf_Half index, int *error)
{
  if ( obj->source == nullptr || obj->source->kind != 1 )
  {
    if ( !obj->reading_quietly )
      dwarf_message("Invalid input source.\n");
    return DW_DLV_ERROR;
  }
  const char *path = obj->source->path().c_str();
  // The stream, the section table and the symbols are read once for all the relocated
  // sections (an object of many section groups has many).
  if ( !obj->reloc_state )
  {
    linput_t *opened = linput_open(path, 0);
    if ( opened == nullptr )
    {
      if ( !obj->reading_quietly )
        dwarf_message("Couldn't open file: %s.\n", printable(path).c_str());
      return DW_DLV_ERROR;
    }
    auto state = std::make_shared<dwarf_reloc_state_t>(opened);
    if ( !read_ident(state->reader) || !read_header(state->reader) || !load_sections(state->reader) )
    {
      if ( !obj->reading_quietly )
        dwarf_message("Invalid ELF file: %s.\n", printable(path).c_str());
      return DW_DLV_ERROR;
    }
    obj->reloc_state = std::move(state);
  }
  dwarf_reloc_state_t &state = *obj->reloc_state;
  linput_t *li = state.li;
  elf_reader_t &r = state.reader;
  if ( !r.sections.sections_loaded || r.e_type != 1 )
    return DW_DLV_OK;
  uint32_t symtab_index = section_by_role(r.sections, role_symtab);
  const elf_section_t *symtab = symtab_index != 0 ? section_at(r.sections, symtab_index) : nullptr;
  if ( symtab == nullptr )
  {
    if ( !obj->reading_quietly )
      dwarf_message("No symtab section.\n");
    *error = 232;
    return DW_DLV_ERROR;
  }
  bool is_rela = false;
  // The libdwarf index of a section is its ELF index.
  const elf_section_t *relsec = index != 0 ? find_reloc_section_for(r.sections, index, &is_rela) : nullptr;
  if ( relsec == nullptr )
  {
    if ( !obj->reading_quietly )
      dwarf_message("No relsec section.\n");
    *error = 232;
    return DW_DLV_ERROR;
  }
  const bool is64 = r.ei_class() == 2, big = r.big_endian;
  const bool unit_section = target->name == ".debug_info" || target->name == ".debug_types";
  const uint64_t want = is64 ? (is_rela ? 24 : 16) : (is_rela ? 12 : 8);
  if ( relsec->sh_entsize != want || relsec->sh_size % want != 0 )
  {
    *error = 216;
    return DW_DLV_ERROR;
  }
  // The relocation section's name is read for the message alone.
  str_t relname = {};
  bytevec_t bytes = {};
  read_section_contents(r.sections, bytes, *relsec);
  std::vector<elf_reloc_t> relocs;
  size_t n = bytes.size / want;
  relocs.reserve(n);
  for ( size_t i = 0; i < n; i++ )
  {
    const uint8_t *p = bytes.data + i * want;
    elf_reloc_t e = {};
    if ( is64 )
    {
      e.offset = load_uint(p, size_t(8), big);
      uint64_t info = load_uint(p + 8, size_t(8), big);
      if ( !big && r.e_machine == 8 )
      {
        e.symbol = info & 0xFFFFFFFF;
        e.type = info >> 56;
      }
      else
      {
        e.type = info & 0xFFFFFFFF;
        e.symbol = info >> 32;
      }
      if ( is_rela )
        e.addend = load_uint(p + 16, size_t(8), big);
    }
    else
    {
      e.offset = load_uint(p, size_t(4), big);
      uint32_t info = uint32_t(load_uint(p + 4, size_t(4), big));
      e.type = info & 0xFF;
      e.symbol = info >> 8;
      if ( is_rela )
        e.addend = load_uint(p + 8, size_t(4), big);
    }
    relocs.push_back(e);
  }
  array_free(bytes);
  int answer = DW_DLV_OK;
  if ( symtab->sh_entsize == 0 )
  {
    *error = 234;
    answer = DW_DLV_ERROR;
  }
  else if ( symtab->sh_size % symtab->sh_entsize != 0 )
  {
    *error = 231;
    answer = DW_DLV_ERROR;
  }
  else
  {
    const uint64_t symcount = symtab->sh_size / symtab->sh_entsize;
    const uint64_t symsize = is64 ? 24 : 16;
    size_t failures = 0;
    for ( size_t i = 0; i < relocs.size(); i++ )
    {
      const elf_reloc_t &e = relocs[i];
      if ( e.type == 0 )
        continue;
      bool failed = true, unresolvable = false;
      do
      {
        if ( e.symbol >= symcount )
          break;
        if ( e.symbol >= symtab->sh_size / symsize )
        {
          *error = 213;
          break;
        }
        elf_symbol_t sym;
        bool read_ok = true;
        auto known = state.symbols.find(e.symbol);
        if ( known != state.symbols.end() )
          sym = known->second;
        else
        {
          int64_t saved = linput_tell(li);
          uint64_t pos = symtab->sh_offset + e.symbol * symsize;
          read_ok = pos <= uint64_t(INT64_MAX) && linput_seek(li, int64_t(pos), SEEK_SET) == int64_t(pos) &&
                    read_symbol_entry(r, sym) >= 0;
          linput_seek(li, saved, SEEK_SET);
          if ( read_ok )
            state.symbols.emplace(e.symbol, sym);
        }
        if ( !read_ok )
        {
          *error = 211;
          break;
        }
        // A line table's relaxed advances and a list's lengths are differences of two labels,
        // written as a pair of relocations: applied in order, the pair leaves the difference,
        // whatever section the labels lie in.
        if ( e.offset < target->length &&
             apply_label_difference(r.e_machine, uint32_t(e.type), sym.st_value + (is_rela ? e.addend : 0),
                                    target->data + e.offset, target->length - e.offset, big) )
        {
          failed = false;
          break;
        }
        int size = dwarf_reloc_size(r.e_machine, e.type);
        if ( size == 0 || e.offset >= target->length || e.offset + size > target->length )
        {
          *error = 211;
          break;
        }
        uint8_t *where = target->data + e.offset;
        uint64_t addend = is_rela ? e.addend : load_uint(where, size_t(size), big);
        uint8_t symtype = sym.st_info & 0xF;
        bool resolvable = (symtype == 0 || symtype == 1 || symtype == 3) && sym.st_shndx >= 1 &&
                          sym.st_shndx <= obj->sections.size() &&
                          begins(obj->sections[sym.st_shndx - 1].name, ".debug_");
        if ( !resolvable )
        {
          // The target has no address yet: it is written relative to its section (placed at
          // 0): the addend (in a REL entry the bytes in place) plus the symbol's offset in it.
          put_uint(where, size, symtype == 3 ? addend : addend + sym.st_value, big);
          target->unresolved_offsets.push_back(e.offset);
          *error = 212;
          unresolvable = true;
          break;
        }
        uint64_t value = symtype == 3 ? addend : addend + sym.st_value;
        put_uint(where, size, value, big);
        failed = false;
      } while ( false );
      if ( failed )
      {
        failures++;
        // A target outside the debug sections (code addresses of an object) has no value yet:
        // its bytes stay as the compiler wrote them and the rest of the section is still good.
        // So is a unit section with an entry of a type that is not applied (a thread-local
        // offset): failing it would make libdwarf drop the range and location list tables
        // that every unit reads along with it.
        if ( !unresolvable && !unit_section )
          answer = DW_DLV_ERROR;
      }
    }
    if ( failures != 0 && !obj->reading_quietly )
    {
      section_name(r.sections, relname, relsec);
      show_feedback("The DWARF plugin couldn't apply all DWARF relocation entries (%u of %u in section %s)",
                    unsigned(failures), unsigned(relocs.size()), printable(str_cstr(relname)).c_str());
    }
  }
  array_free(relname);
  return answer;
}
} // namespace

bool relocate_copy_quietly(dwarf_object_t *obj, uint16_t index, std::vector<uint8_t> &data)
{
  if ( obj->methods.lib.relocate_a_section != elf_relocate_section || !obj->has_relocations(index) ||
       data.size() > UINT32_MAX )
    return false;
  dwarf_loaded_section_t scratch;
  scratch.name = obj->sections[index - 1].name;
  scratch.length = uint32_t(data.size());
  scratch.data = data.data();
  scratch.index = index;
  const bool was = obj->reading_quietly;
  obj->reading_quietly = true;
  int error = 0;
  const int res = relocate_loaded_section(obj, &scratch, index, &error);
  obj->reading_quietly = was;
  scratch.data = nullptr;
  return res == DW_DLV_OK;
}
