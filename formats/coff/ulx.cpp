// ULX import-definition files: the imports met while one input is dumped, by DLL, and the
// writer that turns each DLL's imports into one text file listing its symbols by ordinal.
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

extern const int ulx_collector_linked;
const int ulx_collector_linked = 1;

namespace {

struct ulx_entry_t {
  int32_t ordinal; // 0: none
  int32_t pascal;  // argument bytes of a decorated name, -1: none
};

// DLL name -> symbol name -> entry; std::string orders bytes like strcmp.
std::map<std::string, std::map<std::string, ulx_entry_t>> &ulx_registry()
{
  static std::map<std::string, std::map<std::string, ulx_entry_t>> registry;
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
    print_stdout("out_ulx_symbol(%s, %s, %d)\n", dll, name, ord);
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

int write_ulx_files()
{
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
      print_stdout("%s: skipping trivial ulx file\n", dll.first.c_str());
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
      show_warning("%s: unsafe name for an ulx file, skipped", dll.first.c_str());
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
  std::string symbol, dll;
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
        else
          print_stdout("UNKNOWN IMPORT DESC: %s\n", name);
      }
    }
    i += numaux + 1;
  }
  out_ulx_symbol(dll.c_str(), symbol.c_str(), int32_t(ordinal), !coff_machine_has(h.magic, coff_machine_decorated));
}
