// ULX import-definition files: the imports met while one input is dumped, by DLL, and the
// writer that turns each DLL's imports into one text file listing its symbols by ordinal.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "driver/handler.hpp"
#include "ulx.hpp"
#include "ulx_internal.hpp"
#include "coff_reader.hpp"
#include "coff_machines.hpp"
#include "driver/option_switches.hpp"
#include "support/printable.hpp"

extern const int ulx_collector_linked;
const int ulx_collector_linked = 1;

namespace {

struct ulx_entry_t {
  int32_t ordinal; // 0: none
  int32_t pascal;  // argument bytes of a decorated name, -1: none
};

// DLL names are compared without regard to ASCII case: KERNEL32.dll and kernel32.dll name one
// module, whose imports go to one file under the spelling met first.
struct dll_name_less_t {
  bool operator()(const std::string &a, const std::string &b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// DLL name -> symbol name -> entry; the symbol names are ordered like strcmp.
std::map<std::string, std::map<std::string, ulx_entry_t>, dll_name_less_t> &ulx_registry()
{
  static std::map<std::string, std::map<std::string, ulx_entry_t>, dll_name_less_t> registry;
  return registry;
}

bool all_digits(const char *p)
{
  if ( *p == '\0' )
    return false;
  for ( ; *p != '\0'; p++ )
    if ( *p < '0' || *p > '9' )
      return false;
  return true;
}

} // namespace

void out_ulx_symbol(const char *dll, const char *name, int32_t ordinal, bool no_decoration)
{
  if ( dll == nullptr )
    dll = "";
  if ( name == nullptr )
    name = "";
  int32_t ord = ordinal;
  if ( *dll == '\0' || *name == '\0' || (ord == 0 && opt_make_ulx != 2) )
  {
    print_stdout("out_ulx_symbol(%s, %s, %d)\n", printable(dll).c_str(), printable(name).c_str(), ord);
    return;
  }
  std::string sym;
  int32_t pascal = -1;
  if ( no_decoration )
    sym = name;
  else
  {
    bool at_first = name[0] == '@';
    const char *p = (name[0] == '_' || name[0] == '@') ? name + 1 : name;
    const char *at = strrchr(p, '@');
    if ( at != nullptr && all_digits(at + 1) )
    {
      size_t len = size_t(at - p);
      if ( len > 1023 )
        len = 1023;
      sym.assign(p, len);
      long long n = strtoll(at + 1, nullptr, 10);
      if ( n > 0x7FFFFFFF )
        n = 0x7FFFFFFF;
      if ( at_first )
        n = n >= 8 ? n - 8 : 0;
      pascal = int32_t(n);
    }
    else
      sym = p;
  }
  auto &dll_map = ulx_registry()[dll];
  dll_map.emplace(sym, ulx_entry_t{ord, pascal});
}

// The same collector under the unsigned-ordinal form the ELF listing declares for itself.
void out_ulx_symbol(const char *dll, const char *name, uint32_t ordinal, bool no_decoration);
void out_ulx_symbol(const char *dll, const char *name, uint32_t ordinal, bool no_decoration)
{
  out_ulx_symbol(dll, name, int32_t(ordinal), no_decoration);
}

// ---------------------------------------------------------------- file names

// The file a DLL's imports go to: the name's last path component made safe, without a
// final ".dll", in lower case, with ".ulx". Empty, "." and ".." components are refused, so
// that a name from the input never leaves the current directory.
bool ulx_file_name(const char *dll, std::string &out)
{
  char safe[4096];
  make_safe_file_name(safe, sizeof(safe), get_basename(dll));
  std::string name(safe);
  if ( name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0 )
    name.resize(name.size() - 4);
  if ( name.empty() || name == "." || name == ".." )
    return false;
  for ( char &c : name )
    c = char(tolower((unsigned char)c));
  out = name + ".ulx";
  return true;
}

namespace {

void append_format(std::string &out, const char *fmt, ...)
{
  char buf[2048];
  va_list va;
  va_start(va, fmt);
  size_t n = vformat_bounded(buf, sizeof(buf), fmt, va);
  va_end(va);
  if ( n >= sizeof(buf) )
    n = sizeof(buf) - 1;
  out.append(buf, n);
}

} // namespace

namespace {
void record_pending_imports();
}

int write_ulx_files()
{
  record_pending_imports();
  auto &registry = ulx_registry();
  int written = 0;
  for ( auto &dll : registry )
  {
    auto &syms = dll.second;
    bool trivial = true;
    for ( auto &e : syms )
      if ( e.second.ordinal != 0 || e.second.pascal != -1 )
        trivial = false;
    if ( trivial )
    {
      print_stdout("%s: skipping trivial ulx file\n", printable(dll.first.c_str()).c_str());
      continue;
    }
    // Entries imported by name get the free ordinals in name order.
    std::set<uint32_t> used;
    for ( auto &e : syms )
      if ( e.second.ordinal != 0 )
        used.insert(uint32_t(e.second.ordinal));
    uint32_t counter = 1;
    std::multimap<uint32_t, const std::string *> by_ordinal;
    for ( auto &e : syms )
    {
      if ( e.second.ordinal == 0 )
      {
        if ( e.second.pascal == -1 )
          continue;
        while ( used.count(counter) != 0 )
          counter++;
        e.second.ordinal = int32_t(counter);
        used.insert(counter);
        counter++;
      }
      by_ordinal.emplace(uint32_t(e.second.ordinal), &e.first);
    }
    std::string file;
    if ( !ulx_file_name(dll.first.c_str(), file) )
    {
      show_warning("%s: unsafe name for an ulx file, skipped", printable(dll.first.c_str()).c_str());
      note_output_failure(); // a file not written: the run does not end as a success
      continue;
    }
    std::string text;
    append_format(text,
                  ";DECLARATION\nALIGNMENT 4\n\n; Module Name and Description\n0 Name=%s\n"
                  ";---------------------------------------\n",
                  dll.first.c_str());
    bool first = true;
    uint32_t last = 0;
    for ( auto &e : by_ordinal )
    {
      // the multimap keeps name order among equal ordinals: the first one wins
      if ( !first && e.first == last )
        continue;
      first = false;
      last = e.first;
      const ulx_entry_t &u = syms[*e.second];
      append_format(text, "%u Name=%s", e.first, e.second->c_str());
      if ( u.pascal != -1 )
        append_format(text, " Pascal=%d", u.pascal);
      text += "\n";
    }
    text += ";------------------EOF------------------\n";
    // a new file, complete or not at all; a taken name gets a "_0", "_1", ... suffix
    if ( write_output_file(file.c_str(), text.data(), text.size()) )
      written++;
  }
  registry.clear();
  return written;
}

// ---------------------------------------------------------------- old-style import members

namespace {

const char *const ulx_descriptor_prefixes[] = {
    "EPOC32", "RELEASE", "MARM", "ARM4", "ARMI", "ARM", "REL", "UREL", "UNICODE", "LIB", "THUMB",
};

bool starts_nocase(const char *s, const char *prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

std::string strip_descriptor_prefixes(const char *p)
{
  for ( ;; )
  {
    if ( *p == '_' )
    {
      p++;
      continue;
    }
    bool cut = false;
    for ( const char *pre : ulx_descriptor_prefixes )
    {
      if ( starts_nocase(p, pre) )
      {
        p += strlen(pre);
        cut = true;
        break;
      }
    }
    if ( !cut )
      return p;
  }
}

void cut_lib_suffix(std::string &s)
{
  if ( s.size() >= 4 && strcasecmp(s.c_str() + s.size() - 4, "_lib") == 0 )
    s.resize(s.size() - 4);
}

// What the members of one import library say about the DLL names, gathered while its members
// are read and forgotten when the input's ULX files are written. A GNU import library (GNU
// dlltool's and wine's) holds a head member that defines the import descriptor in ".idata$2",
// whose name field (offset 12) refers to a symbol that the tail member defines in ".idata$7"
// over the DLL's name; an older layout keeps the name in the head member itself.
struct import_member_t {
  std::string descriptor; // the descriptor symbol the member refers to
  std::string fallback;   // the DLL name its descriptor's name gives
  std::string symbol;
  int32_t ordinal;
  bool no_decoration;
};
struct library_names_t {
  std::map<std::string, std::string> head_names; // descriptor -> the symbol over the DLL name
  std::map<std::string, std::string> head_dlls;  // descriptor -> DLL name held by the head itself
  std::map<std::string, std::string> tail_dlls;  // symbol -> the DLL name under it
  std::vector<import_member_t> pending;          // members whose descriptor was not yet met
};
library_names_t &library_names()
{
  static library_names_t names;
  return names;
}

// The DLL name the library gives a descriptor, or nullptr when it gives none (so far).
const std::string *library_dll_name(const std::string &descriptor)
{
  library_names_t &n = library_names();
  auto own = n.head_dlls.find(descriptor);
  if ( own != n.head_dlls.end() )
    return &own->second;
  auto head = n.head_names.find(descriptor);
  if ( head == n.head_names.end() )
    return nullptr;
  auto tail = n.tail_dlls.find(head->second);
  return tail != n.tail_dlls.end() ? &tail->second : nullptr;
}

void record_import(const import_member_t &m, const std::string *dll)
{
  out_ulx_symbol(dll != nullptr ? dll->c_str() : m.fallback.c_str(), m.symbol.c_str(), m.ordinal, m.no_decoration);
}

// The longest DLL name taken from a library.
constexpr size_t max_dll_name = 4095;

// One member's sections and symbols, as far as the member holds them.
struct member_view_t {
  const uint8_t *bytes;
  size_t size;
  const coff_file_header &h;
  bool swapped;
  const coff_symbol_table_t *t;

  uint64_t section_header(uint32_t number) const { return 20 + uint64_t(h.optsize) + uint64_t(number - 1) * 40; }
  // The header of section `number` (from 1), or nullptr when the member does not hold it.
  const uint8_t *section(uint32_t number) const
  {
    if ( number == 0 || number > h.nsects )
      return nullptr;
    uint64_t at = section_header(number);
    return at + 40 <= size ? bytes + at : nullptr;
  }
  bool section_named(uint32_t number, const char *name) const
  {
    const uint8_t *sh = section(number);
    return sh != nullptr && memcmp(sh, name, 8) == 0;
  }
  // The NUL-terminated text at `offset` of section `number`'s raw data; empty when there is none.
  std::string text_in(uint32_t number, uint64_t offset) const
  {
    const uint8_t *sh = section(number);
    if ( sh == nullptr )
      return std::string();
    uint64_t raw = load_u32(sh + 16, swapped), ptr = load_u32(sh + 20, swapped);
    if ( ptr > size || raw > size - ptr || offset >= raw )
      return std::string();
    const char *p = reinterpret_cast<const char *>(bytes + ptr + offset);
    size_t room = size_t(std::min<uint64_t>(raw - offset, max_dll_name + 1));
    size_t n = strnlen(p, room);
    if ( n == room )
      return std::string(); // not terminated inside the section, or too long for a name
    return std::string(p, n);
  }
  std::string symbol_name(size_t index) const
  {
    char name[1024];
    name[0] = '\0';
    coff_symbol_name(t, index, name, sizeof(name));
    return name;
  }
  // The symbol index of the relocation at `offset` of section `number`, or -1.
  int64_t reloc_symbol_at(uint32_t number, uint64_t offset) const
  {
    const uint8_t *sh = section(number);
    if ( sh == nullptr )
      return -1;
    uint64_t vaddr = load_u32(sh + 12, swapped), relptr = load_u32(sh + 24, swapped);
    uint32_t nreloc = load_u16(sh + 32, swapped);
    unsigned esize = coff_reloc_entry_size(h, swapped);
    if ( relptr > size || uint64_t(nreloc) * esize > size - relptr )
      return -1;
    for ( uint32_t i = 0; i < nreloc; i++ )
    {
      coff_reloc rel;
      decode_coff_reloc(bytes + relptr + uint64_t(i) * esize, h, swapped, &rel);
      if ( rel.vaddr - vaddr == offset )
        return int64_t(rel.symndx);
    }
    return -1;
  }
};

// Notes the head and tail definitions that a member makes (a head defines one descriptor).
void note_library_names(const member_view_t &v)
{
  library_names_t &n = library_names();
  const std::vector<coff_symbol> &syms = v.t->symbols;
  bool head = false;
  for ( size_t i = 0; i < syms.size(); i += size_t(syms[i].numaux) + 1 )
  {
    const coff_symbol &s = syms[i];
    if ( s.sclass != 2 || s.section == 0 || s.section > v.h.nsects )
      continue;
    if ( !head && v.section_named(s.section, ".idata$2") )
    {
      head = true;
      // the import descriptor: its name field refers to the DLL name
      int64_t target = v.reloc_symbol_at(s.section, s.value + 12);
      if ( target < 0 || size_t(target) >= syms.size() )
        continue;
      const coff_symbol &ts = syms[size_t(target)];
      std::string descriptor = v.symbol_name(i);
      if ( ts.section != 0 && ts.section <= v.h.nsects )
      {
        std::string dll = v.text_in(ts.section, ts.value);
        if ( !dll.empty() )
          n.head_dlls.emplace(descriptor, dll);
      }
      else
        n.head_names.emplace(descriptor, v.symbol_name(size_t(target)));
    }
    else if ( v.section_named(s.section, ".idata$7") )
    {
      std::string dll = v.text_in(s.section, s.value);
      if ( !dll.empty() )
        n.tail_dlls.emplace(v.symbol_name(i), dll);
    }
  }
}

// Wine names an import descriptor __wine_import_<dll>_desc (one more leading '_' where C names
// carry one): the <dll> part, or nullptr for any other name.
bool wine_descriptor_dll(const char *name, std::string &dll)
{
  static const char prefix[] = "__wine_import_";
  static const char suffix[] = "_desc";
  const char *p = name[0] == '_' && strncmp(name + 1, prefix, sizeof(prefix) - 1) == 0 ? name + 1 : name;
  if ( strncmp(p, prefix, sizeof(prefix) - 1) != 0 )
    return false;
  p += sizeof(prefix) - 1;
  size_t len = strlen(p);
  if ( len <= sizeof(suffix) - 1 || strcmp(p + len - (sizeof(suffix) - 1), suffix) != 0 )
    return false;
  dll.assign(p, len - (sizeof(suffix) - 1));
  return true;
}

void record_pending_imports()
{
  library_names_t &n = library_names();
  for ( const import_member_t &m : n.pending )
    record_import(m, library_dll_name(m.descriptor));
  n = library_names_t();
}

} // namespace

void parse_import_member(coff_reader_t *r, const uint8_t *bytes, size_t size)
{
  if ( size <= 20 || coff_nonzero_bytes(bytes, 20) < 2 )
    return;
  uint8_t raw[20];
  memcpy(raw, bytes, 20);
  bool swapped = false;
  if ( classify_file_header(r, size, raw, &swapped) < 0 )
    return;
  const coff_file_header h = r->header;
  if ( h.nsyms == 0 || h.symptr >= size )
    return;
  if ( (h.kind & coff_kind_bigobj) != 0 || (h.symptr >> 32) != 0 )
    fatal_error("Import with /bigobj are not supported");
  if ( uintptr_t(bytes) + size < uintptr_t(bytes) )
  {
    print_stdout("Bad COFF import size\n");
    return;
  }
  if ( uint64_t(h.nsyms) * 18 > size - h.symptr )
  {
    print_stdout("Bad COFF symtab\n");
    return;
  }
  if ( coff_symbols_from_memory(r, bytes + h.symptr, h.nsyms, size - size_t(h.symptr), swapped) == nullptr )
    return;
  note_library_names(member_view_t{bytes, size, h, swapped, r->symtab.get()});

  // The ordinal of an import by ordinal sits in the ".idata$5" entry: 4 bytes with the
  // by-ordinal flag in bit 31, or 8 bytes in a 64-bit import library with the flag in bit 63.
  uint64_t table = 20 + uint64_t(h.optsize);
  uint32_t ordinal = 0;
  bool found = false;
  for ( uint32_t i = 0; i < h.nsects; i++ )
  {
    uint64_t at = table + uint64_t(i) * 40;
    if ( at + 40 > size )
      break;
    const uint8_t *s = bytes + at;
    uint32_t entry_size = load_u32(s + 16, swapped);
    if ( memcmp(s, ".idata$5", 8) != 0 || (entry_size != 4 && entry_size != 8) )
      continue;
    uint64_t ptr = load_u32(s + 20, swapped);
    if ( (ptr >> 32) != 0 )
      fatal_error("Sorry, ZUP can't handle 64-bit values yet");
    if ( ptr + entry_size > size )
      return;
    uint64_t v = entry_size == 8 ? load_le64(bytes + ptr) : load_le32(bytes + ptr);
    uint64_t by_ordinal = entry_size == 8 ? 0x8000000000000000ull : 0x80000000u;
    if ( (v & by_ordinal) == 0 || (v & 0x7FFFFFFFu) == 0 )
      return;
    ordinal = uint32_t(v & 0x7FFFFFFFu);
    found = true;
    break;
  }
  if ( !found )
    return;

  const coff_symbol_table_t *t = r->symtab.get();
  size_t count = t->symbols.size();
  std::string symbol, dll, descriptor;
  bool have_symbol = false;
  char name[1024];
  for ( size_t i = 0; i < count; )
  {
    const coff_symbol &s = t->symbols[i];
    size_t numaux = s.numaux;
    if ( i + numaux >= count )
    {
      print_stdout("\n\tbad COFF symbol: too many aux records.\n");
      numaux = 0;
    }
    if ( s.sclass == 2 )
    {
      name[0] = '\0';
      coff_symbol_name(t, i, name, sizeof(name));
      if ( !have_symbol )
      {
        const char *p = name;
        if ( strncmp(p, "__imp_", 6) == 0 )
          p += 6;
        symbol = p;
        have_symbol = true;
      }
      else if ( s.section == 0 )
      {
        // GNU dlltool names the descriptor _head_<lib>, and __head_<lib> where C
        // symbols carry a leading underscore (i386)
        const char *head = starts_nocase(name, "_head_")                                            ? name + 6
                           : starts_nocase(name, "__head_") && strncmp(name, "__head____", 10) != 0 ? name + 7
                                                                                                    : nullptr;
        bool known = true;
        if ( head != nullptr )
        {
          dll = strip_descriptor_prefixes(head);
          cut_lib_suffix(dll);
        }
        else if ( strncmp(name, "__IMPORT_DESCRIPTOR_", 20) == 0 )
        {
          dll = name + 20;
          cut_lib_suffix(dll);
        }
        else if ( strncmp(name, "__head____", 10) == 0 )
        {
          dll = name + 10;
          cut_lib_suffix(dll);
        }
        else if ( !wine_descriptor_dll(name, dll) )
        {
          known = false;
          print_stdout("UNKNOWN IMPORT DESC: %s\n", printable(name).c_str());
        }
        if ( known )
          descriptor = name;
      }
    }
    i += numaux + 1;
  }
  // The DLL name the library holds for the descriptor wins over the one its name gives; a
  // descriptor whose head has not been met yet waits for the rest of the library.
  import_member_t m = {descriptor, dll, symbol, int32_t(ordinal), !coff_machine_has(h.magic, coff_machine_decorated)};
  if ( descriptor.empty() )
    record_import(m, nullptr);
  else if ( const std::string *own = library_dll_name(descriptor) )
    record_import(m, own);
  else
    library_names().pending.push_back(m);
}
