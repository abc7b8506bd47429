// The load-command listing: every command field by field, with its size rule and the
// offsets checked against the size of the image.
#include "macho_dump.hpp"
#include "support/name_table.hpp"

namespace {

void verdict(bool ok) { print_stdout(ok ? "\n" : " Incorrect size\n"); }

// The text of an lc_str inside the command, cut at the end of the command.
std::string lc_string(const uint8_t *raw, const uint8_t *end, uint32_t offset)
{
  const char *p = reinterpret_cast<const char *>(raw + offset);
  return std::string(p, strnlen(p, size_t(end - raw) - offset));
}

// "<label> %s (offset %u)\n" or "<label> ?(bad offset %u)\n".
void print_name(const char *label, const uint8_t *raw, const uint8_t *end, uint32_t cmdsize, uint32_t offset)
{
  if ( offset < cmdsize && offset < uint64_t(end - raw) )
    print_stdout("%s %s (offset %u)\n", label, lc_string(raw, end, offset).c_str(), offset);
  else
    print_stdout("%s ?(bad offset %u)\n", label, offset);
}

constexpr value_name_t dylib_headings[] = {
    {LC_LOAD_DYLIB, "LC_LOAD_DYLIB"},           {LC_ID_DYLIB, "LC_ID_DYLIB"},
    {LC_LAZY_LOAD_DYLIB, "LC_LAZY_LOAD_DYLIB"}, {LC_LOAD_WEAK_DYLIB, "LC_LOAD_WEAK_DYLIB"},
    {LC_REEXPORT_DYLIB, "LC_REEXPORT_DYLIB"},   {LC_LOAD_UPWARD_DYLIB, "LC_LOAD_UPWARD_DYLIB"},
};
static_assert(table_sorted_by_value(dylib_headings));
constexpr value_name_t linkedit_headings[] = {
    {LC_CODE_SIGNATURE, "LC_CODE_SIGNATURE"},           {LC_SEGMENT_SPLIT_INFO, "LC_SEGMENT_SPLIT_INFO"},
    {LC_FUNCTION_STARTS, "LC_FUNCTION_STARTS"},         {LC_DATA_IN_CODE, "LC_DATA_IN_CODE"},
    {LC_DYLIB_CODE_SIGN_DRS, "LC_DYLIB_CODE_SIGN_DRS"}, {LC_DYLD_EXPORTS_TRIE, "LC_DYLD_EXPORTS_TRIE"},
    {LC_DYLD_CHAINED_FIXUPS, "LC_DYLD_CHAINED_FIXUPS"},
};
static_assert(table_sorted_by_value(linkedit_headings));
constexpr value_name_t version_min_headings[] = {
    {LC_VERSION_MIN_MACOSX, "LC_VERSION_MIN_MACOSX"},
    {LC_VERSION_MIN_IPHONEOS, "LC_VERSION_MIN_IPHONEOS"},
    {LC_VERSION_MIN_WATCHOS, "LC_VERSION_MIN_WATCHOS"},
};
static_assert(table_sorted_by_value(version_min_headings));
constexpr value_name_t platforms[] = {
    {1, "PLATFORM_MACOS"}, {2, "PLATFORM_IOS"}, {3, "PLATFORM_TVOS"}, {4, "PLATFORM_WATCHOS"}, {5, "PLATFORM_BRIDGEOS"},
};
static_assert(table_sorted_by_value(platforms));
constexpr value_name_t tools[] = {{1, "TOOL_CLANG"}, {2, "TOOL_SWIFT"}, {3, "TOOL_LD"}};
static_assert(table_sorted_by_value(tools));

const char *const section_types[] = {
    " S_REGULAR\n",
    " S_ZEROFILL\n",
    " S_CSTRING_LITERALS\n",
    " S_4BYTE_LITERALS\n",
    " S_8BYTE_LITERALS\n",
    " S_LITERAL_POINTERS\n",
    " S_NON_LAZY_SYMBOL_POINTERS\n",
    " S_LAZY_SYMBOL_POINTERS\n",
    " S_SYMBOL_STUBS\n",
    " S_MOD_INIT_FUNC_POINTERS\n",
    " S_MOD_TERM_FUNC_POINTERS\n",
    " S_COALESCED\n",
    " S_GB_ZEROFILL\n",
    " S_INTERPOSING\n",
    " S_16BYTE_LITERALS\n",
    " S_DTRACE_DOF\n",
    " S_LAZY_DYLIB_SYMBOL_POINTERS\n",
    " S_THREAD_LOCAL_REGULAR\n",
    " S_THREAD_LOCAL_ZEROFILL\n",
    " S_THREAD_LOCAL_VARIABLES\n",
    " S_THREAD_LOCAL_VARIABLE_POINTERS\n",
    " S_THREAD_LOCAL_INIT_FUNCTION_POINTERS\n",
};
constexpr value_name_t section_attributes[] = {
    {0x80000000, " PURE_INSTRUCTIONS"},
    {0x40000000, " NO_TOC"},
    {0x20000000, " STRIP_STATIC_SYMS"},
    {0x10000000, " NO_DEAD_STRIP"},
    {0x08000000, " LIVE_SUPPORT"},
    {0x04000000, " SELF_MODIFYING_CODE"},
    {0x02000000, " DEBUG"},
    {0x400, " SOME_INSTRUCTIONS"},
    {0x200, " EXT_RELOC"},
    {0x100, " LOC_RELOC"},
};
constexpr value_name_t segment_flags[] = {
    {0x1, " HIGHVM"},
    {0x2, " FVMLIB"},
    {0x4, " NORELOC"},
    {0x8, " PROTECTED_VERSION_1"},
};

void print_prot(const char *label, uint32_t prot)
{
  if ( prot > 7 )
  {
    print_stdout("%s?(0x%08x)\n", label, prot);
    return;
  }
  print_stdout("%s%c%c%c\n", label, (prot & 1) ? 'r' : '-', (prot & 2) ? 'w' : '-', (prot & 4) ? 'x' : '-');
}

} // namespace

void macho_lc_printer_t::past(uint64_t offset, uint64_t size)
{
  bool bad = offset >= image_size || offset + size > image_size;
  print_stdout(bad ? " (past end of file)\n" : "\n");
}

int macho_lc_printer_t::visit_load_command(const load_command_t &, raw_t, raw_t)
{
  print_stdout("\nLoad command %u\n", command_index++);
  return 0;
}

int macho_lc_printer_t::visit_unknown_command(const load_command_t &c, raw_t raw, raw_t end)
{
  print_stdout("      cmd 0x%08X(%u) Unknown load command\n", c.cmd, c.cmd);
  print_stdout("  cmdsize %u\n", c.cmdsize);
  const uint8_t *p = end - raw >= 8 ? raw + 8 : end;
  size_t words = 0;
  for ( ; end - p >= 4; p += 4 )
  {
    print_stdout("%08x ", load_be32(p));
    if ( ++words % 8 == 0 )
      print_stdout("\n");
  }
  bool open_line = words % 8 != 0;
  for ( ; p < end; p++ )
  {
    print_stdout("%02x ", *p);
    open_line = true;
  }
  if ( open_line )
    print_stdout("\n");
  return 0;
}

int macho_lc_printer_t::visit_symtab(const symtab_command_t &c, raw_t, raw_t)
{
  print_stdout("     cmd LC_SYMTAB\n");
  print_stdout(" cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 24);
  print_stdout("  symoff %u", c.symoff);
  past(c.symoff);
  print_stdout("   nsyms %u", c.nsyms);
  past(c.symoff, uint64_t(c.nsyms) * 12);
  print_stdout("  stroff %u", c.stroff);
  past(c.stroff);
  print_stdout(" strsize %u", c.strsize);
  past(c.stroff, c.strsize);
  nsyms = c.nsyms;
  return 0;
}

int macho_lc_printer_t::visit_symseg(const symseg_command_t &c, raw_t, raw_t)
{
  print_stdout("     cmd LC_SYMSEG (obsolete)\n");
  print_stdout(" cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 16);
  print_stdout("  offset %u", c.offset);
  past(c.offset);
  print_stdout("    size %u", c.size);
  past(c.offset, c.size);
  return 0;
}

int macho_lc_printer_t::visit_thread(const load_command_t &c, raw_t raw, raw_t end)
{
  print_stdout(c.cmd == LC_UNIXTHREAD ? "        cmd LC_UNIXTHREAD\n" : "        cmd LC_THREAD\n");
  print_stdout("    cmdsize %u\n", c.cmdsize);
  const uint8_t *cursor = end - raw >= 8 ? raw + 8 : end;
  print_thread_state(cursor, end, header.cputype);
  return 0;
}

int macho_lc_printer_t::visit_fvmlib(const fvmlib_command_t &c, raw_t raw, raw_t end)
{
  print_stdout(c.cmd == LC_IDFVMLIB ? "           cmd LC_IDFVMLIB\n" : "           cmd LC_LOADFVMLIB\n");
  print_stdout("       cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 20);
  print_name("          name", raw, end, c.cmdsize, c.name);
  print_stdout(" minor version %u\n", c.minor_version);
  print_stdout("   header addr 0x%08x\n", c.header_addr);
  return 0;
}

int macho_lc_printer_t::visit_ident(const load_command_t &c, raw_t raw, raw_t end)
{
  print_stdout("          cmd LC_IDENT\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 8);
  const uint8_t *p = end - raw >= 8 ? raw + 8 : end;
  while ( p < end )
  {
    if ( *p == 0 )
    {
      p++;
      continue;
    }
    const uint8_t *q = p;
    while ( q < end && *q != 0 )
      q++;
    print_stdout(" ident string %.*s\n", int(q - p), reinterpret_cast<const char *>(p));
    p = q;
  }
  return 0;
}

int macho_lc_printer_t::visit_fvmfile(const fvmfile_command_t &c, raw_t raw, raw_t end)
{
  print_stdout("           cmd LC_FVMFILE\n");
  print_stdout("       cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 16);
  print_name("          name", raw, end, c.cmdsize, c.name);
  print_stdout("   header addr 0x%08x\n", c.header_addr);
  return 0;
}

int macho_lc_printer_t::visit_dysymtab(const dysymtab_command_t &c, raw_t, raw_t)
{
  print_stdout("            cmd LC_DYSYMTAB\n");
  print_stdout("        cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 80);
  auto index_pair = [&](const char *first_label, uint32_t first, const char *count_label, uint32_t count) {
    print_stdout(first_label, first);
    print_stdout(first > nsyms ? " (greater than the number of symbols)\n" : "\n");
    print_stdout(count_label, count);
    print_stdout(uint32_t(first + count) > nsyms ? " (past the end of the symbol table)\n" : "\n");
  };
  index_pair("      ilocalsym %u", c.ilocalsym, "      nlocalsym %u", c.nlocalsym);
  index_pair("     iextdefsym %u", c.iextdefsym, "     nextdefsym %u", c.nextdefsym);
  index_pair("      iundefsym %u", c.iundefsym, "      nundefsym %u", c.nundefsym);
  auto table = [&](const char *off_label, uint32_t off, const char *count_label, uint32_t count, uint32_t esize) {
    print_stdout(off_label, off);
    past(off);
    print_stdout(count_label, count);
    past(off, uint64_t(count) * esize);
  };
  table("         tocoff %u", c.tocoff, "           ntoc %u", c.ntoc, 8);
  table("      modtaboff %u", c.modtaboff, "        nmodtab %u", c.nmodtab, 52);
  table("   extrefsymoff %u", c.extrefsymoff, "    nextrefsyms %u", c.nextrefsyms, 4);
  table(" indirectsymoff %u", c.indirectsymoff, "  nindirectsyms %u", c.nindirectsyms, 4);
  table("      extreloff %u", c.extreloff, "        nextrel %u", c.nextrel, 8);
  table("      locreloff %u", c.locreloff, "        nlocrel %u", c.nlocrel, 8);
  return 0;
}

int macho_lc_printer_t::visit_dylib(const dylib_command_t &c, raw_t raw, raw_t end)
{
  const char *h = find_value_name(dylib_headings, c.cmd);
  if ( h != nullptr )
    print_stdout("          cmd %s\n", h);
  else
    print_stdout("          cmd LC_???_DYLIB(%d)\n", int(c.cmd));
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 24);
  print_name("         name", raw, end, c.cmdsize, c.name);
  char when[64];
  format_ctime(when, sizeof(when), int32_t(c.timestamp));
  print_stdout("   time stamp %u %s", c.timestamp, when);
  uint32_t v = c.current_version;
  print_stdout("      current version %u.%u.%u\n", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
  v = c.compatibility_version;
  print_stdout("compatibility version %u.%u.%u\n", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
  return 0;
}

int macho_lc_printer_t::visit_dylinker(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  if ( c.cmd == LC_LOAD_DYLINKER )
    print_stdout("          cmd LC_LOAD_DYLINKER\n");
  else if ( c.cmd == LC_ID_DYLINKER )
    print_stdout("          cmd LC_ID_DYLINKER\n");
  else
    print_stdout("          cmd ?(%d)\n", int(c.cmd));
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 12);
  print_name("         name", raw, end, c.cmdsize, c.offset);
  return 0;
}

int macho_lc_printer_t::visit_prebound_dylib(const prebound_dylib_command_t &c, raw_t raw, raw_t end)
{
  print_stdout("            cmd LC_PREBOUND_DYLIB\n");
  print_stdout("        cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 20);
  print_name("           name", raw, end, c.cmdsize, c.name);
  print_stdout("       nmodules %u\n", c.nmodules);
  if ( c.linked_modules >= c.cmdsize || c.linked_modules >= uint64_t(end - raw) )
  {
    print_stdout(" linked_modules ?(bad offset %u)\n", c.linked_modules);
    return 0;
  }
  print_stdout(" linked_modules (offset %u)\n", c.linked_modules);
  // Module bits beyond the end of the command count as clear.
  const uint8_t *bits = raw + c.linked_modules;
  uint64_t nbits = std::min<uint64_t>(c.nmodules, uint64_t(end - bits) * 8);
  uint64_t i = 0;
  while ( i < nbits )
  {
    if ( (bits[i / 8] & (1 << (i % 8))) == 0 )
    {
      i++;
      continue;
    }
    uint64_t first = i;
    while ( i + 1 < nbits && (bits[(i + 1) / 8] & (1 << ((i + 1) % 8))) != 0 )
      i++;
    if ( first == i )
      print_stdout("%u\n", uint32_t(first));
    else
      print_stdout("%u-%u\n", uint32_t(first), uint32_t(i));
    i++;
  }
  return 0;
}

int macho_lc_printer_t::visit_routines(const routines_command_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_ROUTINES\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 40);
  print_stdout(" init_address 0x%08x\n", c.init_address);
  print_stdout("  init_module %u\n", c.init_module);
  const uint32_t r[6] = {c.reserved1, c.reserved2, c.reserved3, c.reserved4, c.reserved5, c.reserved6};
  for ( int i = 0; i < 6; i++ )
    print_stdout("    reserved%d %u\n", i + 1, r[i]);
  return 0;
}

int macho_lc_printer_t::visit_routines_64(const routines_command_64_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_ROUTINES_64\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 72);
  print_stdout(" init_address 0x%016llx\n", (unsigned long long)c.init_address);
  print_stdout("  init_module %llu\n", (unsigned long long)c.init_module);
  const uint64_t r[6] = {c.reserved1, c.reserved2, c.reserved3, c.reserved4, c.reserved5, c.reserved6};
  for ( int i = 0; i < 6; i++ )
    print_stdout("    reserved%d %llu\n", i + 1, (unsigned long long)r[i]);
  return 0;
}

namespace {

void print_sub_command(const char *heading, const char *label, const lc_str_command_t &c, const uint8_t *raw,
                       const uint8_t *end)
{
  print_stdout("          cmd %s\n", heading);
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 12);
  print_name(label, raw, end, c.cmdsize, c.offset);
}

} // namespace

int macho_lc_printer_t::visit_sub_framework(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  print_sub_command("LC_SUB_FRAMEWORK", "         umbrella", c, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_sub_umbrella(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  print_sub_command("LC_SUB_UMBRELLA", "         sub_umbrella", c, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_sub_client(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  print_sub_command("LC_SUB_CLIENT", "         client", c, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_sub_library(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  print_sub_command("LC_SUB_LIBRARY", "         sub_library", c, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_rpath(const lc_str_command_t &c, raw_t raw, raw_t end)
{
  print_sub_command("LC_RPATH", "         path", c, raw, end);
  return 0;
}

int macho_lc_printer_t::visit_twolevel_hints(const twolevel_hints_command_t &c, raw_t, raw_t)
{
  print_stdout("     cmd LC_TWOLEVEL_HINTS\n");
  print_stdout(" cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 16);
  print_stdout("  offset %u", c.offset);
  past(c.offset);
  print_stdout("  nhints %u", c.nhints);
  past(c.offset, uint64_t(c.nhints) * 4);
  return 0;
}

int macho_lc_printer_t::visit_prebind_cksum(const prebind_cksum_command_t &c, raw_t, raw_t)
{
  print_stdout("     cmd LC_PREBIND_CKSUM\n");
  print_stdout(" cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 12);
  print_stdout("   cksum 0x%08x\n", c.cksum);
  return 0;
}

int macho_lc_printer_t::visit_uuid(const uuid_command_t &c, raw_t, raw_t)
{
  print_stdout("     cmd LC_UUID\n");
  print_stdout(" cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 24);
  print_stdout("   uuid {");
  print_uuid(c.uuid);
  print_stdout("}\n");
  return 0;
}

int macho_lc_printer_t::visit_linkedit_data(const linkedit_data_command_t &c, raw_t, raw_t)
{
  const char *h = find_value_name(linkedit_headings, c.cmd);
  if ( h != nullptr )
    print_stdout("          cmd %s\n", h);
  else
    print_stdout("          cmd ?(0x%08x)\n", c.cmd);
  print_stdout("      cmdsize %u(0x%X)", c.cmdsize, c.cmdsize);
  verdict(c.cmdsize == 16);
  print_stdout("  data offset %u(0x%X)\n", c.dataoff, c.dataoff);
  print_stdout("    data size %u(0x%X)\n", c.datasize, c.datasize);
  return 0;
}

int macho_lc_printer_t::visit_encryption_info(const encryption_info_command_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_ENCRYPTION_INFO\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 20);
  print_stdout(" crypt offset %u\n", c.cryptoff);
  print_stdout("   crypt size %u\n", c.cryptsize);
  print_stdout("   encryption %u\n", c.cryptid);
  return 0;
}

int macho_lc_printer_t::visit_encryption_info_64(const encryption_info_command_64_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_ENCRYPTION_INFO_64\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 24);
  print_stdout(" crypt offset %u\n", c.cryptoff);
  print_stdout("   crypt size %u\n", c.cryptsize);
  print_stdout("   encryption %u\n", c.cryptid);
  print_stdout("   padding %u\n", c.pad);
  return 0;
}

int macho_lc_printer_t::visit_dyld_info(const dyld_info_command_t &c, raw_t, raw_t)
{
  if ( c.cmd == LC_DYLD_INFO )
    print_stdout("          cmd LC_DYLD_INFO\n");
  else if ( c.cmd == LC_DYLD_INFO_ONLY )
    print_stdout("          cmd LC_DYLD_INFO_ONLY\n");
  else
    print_stdout("          cmd ?(%d)\n", int(c.cmd));
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 48);
  print_stdout("       rebase info offset %u\n", c.rebase_off);
  print_stdout("         rebase info size %u\n", c.rebase_size);
  print_stdout("      binding info offset %u\n", c.bind_off);
  print_stdout("        binding info size %u\n", c.bind_size);
  print_stdout(" weak binding info offset %u\n", c.weak_bind_off);
  print_stdout("   weak binding info size %u\n", c.weak_bind_size);
  print_stdout(" lazy binding info offset %u\n", c.lazy_bind_off);
  print_stdout("   lazy binding info size %u\n", c.lazy_bind_size);
  print_stdout("       export info offset %u\n", c.export_off);
  print_stdout("         export info size %u\n", c.export_size);
  return 0;
}

int macho_lc_printer_t::visit_version_min(const version_min_command_t &c, raw_t, raw_t)
{
  const char *h = find_value_name(version_min_headings, c.cmd);
  if ( h != nullptr )
    print_stdout("          cmd %s\n", h);
  else
    print_stdout("          cmd ?(%d)\n", int(c.cmd));
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 16);
  print_packed_version("         version", c.version);
  if ( c.sdk != 0 )
    print_packed_version("         sdk", c.sdk);
  else
    print_stdout("         sdk: not set (0)\n");
  return 0;
}

int macho_lc_printer_t::visit_build_version(const build_version_command_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_BUILD_VERSION\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(uint64_t(c.cmdsize) == 24 + uint64_t(c.ntools) * 8);
  const char *p = find_value_name(platforms, c.platform);
  print_stdout("      platform %d (%s)\n", int(c.platform), p != nullptr ? p : "<unknown>");
  print_packed_version("      minos", c.minos);
  if ( c.sdk != 0 )
    print_packed_version("      sdk", c.sdk);
  else
    print_stdout("      sdk: not set (0)\n");
  print_stdout("      ntools %d\n", int(c.ntools));
  return 0;
}

int macho_lc_printer_t::visit_build_tool_version(const build_tool_version_t &c, raw_t, raw_t)
{
  const char *t = find_value_name(tools, c.tool);
  print_stdout("       tool %d (%s) ", int(c.tool), t != nullptr ? t : "<unknown>");
  print_packed_version("version", c.version);
  return 0;
}

int macho_lc_printer_t::visit_source_version(const source_version_command_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_SOURCE_VERSION\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 16);
  uint64_t v = c.version;
  print_stdout("      version %d.%d.%d.%d.%d\n", int(v >> 40), int((v >> 30) & 0x3FF), int((v >> 20) & 0x3FF),
               int((v >> 10) & 0x3FF), int(v & 0x3FF));
  return 0;
}

int macho_lc_printer_t::visit_entry_point(const entry_point_command_t &c, raw_t, raw_t)
{
  print_stdout("          cmd LC_MAIN\n");
  print_stdout("      cmdsize %u", c.cmdsize);
  verdict(c.cmdsize == 24);
  print_stdout("     entryoff %llu\n", (unsigned long long)c.entryoff);
  print_stdout("    stacksize %llu\n", (unsigned long long)c.stacksize);
  return 0;
}

int macho_lc_printer_t::visit_fileset_entry(const fileset_entry_command_t &c, raw_t raw, raw_t end)
{
  print_stdout("           cmd LC_FILESET_ENTRY\n");
  print_stdout("       cmdsize %u", c.cmdsize);
  verdict(c.cmdsize >= 32);
  print_stdout("        vmaddr 0x%08llX\n", (unsigned long long)c.vmaddr);
  print_stdout("       fileoff 0x%08llX\n", (unsigned long long)c.fileoff);
  print_name("      entry_id", raw, end, c.cmdsize, c.entry_id);
  print_stdout("      reserved 0x%08x\n", c.reserved);
  return 0;
}

void macho_lc_printer_t::protections(uint32_t maxprot, uint32_t initprot, uint32_t nsects, uint32_t flags,
                                     const char *segname)
{
  print_prot("  maxprot ", maxprot);
  print_prot(" initprot ", initprot);
  print_stdout("   nsects %u\n", nsects);
  print_stdout("    flags");
  if ( flags == 0 )
  {
    print_stdout(" (none)\n");
  }
  else
  {
    uint32_t left = print_flag_names(segment_flags, flags);
    if ( left != 0 )
      print_stdout(" 0x%x (unknown flags)\n", left);
    else
      print_stdout("\n");
  }
  memcpy(current_segname, segname, 16);
  segment_nsects = nsects;
  section_index = 1;
}

int macho_lc_printer_t::visit_segment(const segment_command_t &c, raw_t, raw_t)
{
  print_stdout("      cmd LC_SEGMENT\n");
  print_stdout("  cmdsize %u", c.cmdsize);
  print_stdout(uint64_t(c.cmdsize) == 56 + uint64_t(c.nsects) * 68 ? "\n" : " Inconsistent size\n");
  print_stdout("  segname %.16s\n", c.segname);
  print_stdout("   vmaddr 0x%08x\n", c.vmaddr);
  print_stdout("   vmsize 0x%08x\n", c.vmsize);
  print_stdout("  fileoff %u", c.fileoff);
  past(c.fileoff);
  print_stdout(" filesize %u", c.filesize);
  print_stdout(uint64_t(c.fileoff) + c.filesize > image_size ? " (past end of file)\n" : "\n");
  protections(c.maxprot, c.initprot, c.nsects, c.flags, c.segname);
  return 0;
}

int macho_lc_printer_t::visit_segment_64(const segment_command_64_t &c, raw_t, raw_t)
{
  print_stdout("      cmd LC_SEGMENT_64\n");
  print_stdout("  cmdsize %u", c.cmdsize);
  print_stdout(uint64_t(c.cmdsize) == 72 + uint64_t(c.nsects) * 80 ? "\n" : " Inconsistent size\n");
  print_stdout("  segname %.16s\n", c.segname);
  print_stdout("   vmaddr 0x%016llx\n", (unsigned long long)c.vmaddr);
  print_stdout("   vmsize 0x%016llx\n", (unsigned long long)c.vmsize);
  print_stdout("  fileoff %llu", (unsigned long long)c.fileoff);
  print_stdout(c.fileoff >= image_size ? " (past end of file)\n" : "\n");
  print_stdout(" filesize %llu", (unsigned long long)c.filesize);
  bool wraps = c.fileoff + c.filesize < c.fileoff;
  print_stdout(wraps || c.fileoff + c.filesize > image_size ? " (past end of file)\n" : "\n");
  protections(c.maxprot, c.initprot, c.nsects, c.flags, c.segname);
  return 0;
}

void macho_lc_printer_t::section_tail(const macho_section_t &s, bool is_64)
{
  print_stdout("  sectname %.16s\n", s.sectname);
  print_stdout("   segname %.16s", s.segname);
  bool mismatch = header.filetype != MH_OBJECT && strncmp(s.segname, current_segname, 16) != 0;
  print_stdout(mismatch ? " (does not match segment)\n" : "\n");
  uint32_t type = s.flags & 0xFF;
  // Zero-fill sections have no bytes in the file, so their size is never past its end.
  bool zerofill = type == 1 || type == 12 || type == 18;
  bool size_past = !zerofill && uint64_t(s.offset) + s.size > image_size;
  if ( is_64 )
  {
    print_stdout("      addr 0x%016llx\n", (unsigned long long)s.addr);
    print_stdout("      size 0x%016llx", (unsigned long long)s.size);
  }
  else
  {
    print_stdout("      addr 0x%08x\n", uint32_t(s.addr));
    print_stdout("      size 0x%08x", uint32_t(s.size));
  }
  print_stdout(size_past ? " (past end of file)\n" : "\n");
  print_stdout("    offset %u", s.offset);
  print_stdout(s.offset >= image_size ? " (past end of file)\n" : "\n");
  print_stdout("     align 2^%u (%d)\n", s.align, int(1u << (s.align % 32)));
  print_stdout("    reloff %u", s.reloff);
  print_stdout(s.reloff >= image_size ? " (past end of file)\n" : "\n");
  print_stdout("    nreloc %u", s.nreloc);
  past(s.reloff, uint64_t(s.nreloc) * 8);
  print_stdout("      type");
  if ( type < std::size(section_types) )
    print_stdout("%s", section_types[type]);
  else
    print_stdout(" 0x%08x\n", type);
  print_stdout("attributes");
  print_flag_names(section_attributes, s.flags);
  if ( (s.flags & 0xFFFFFF00) == 0 )
    print_stdout(" (none)");
  print_stdout("\n");
  print_stdout(" reserved1 %u", s.reserved1);
  print_stdout(type == 6 || type == 7 || type == 8 ? " (index into indirect symbol table)\n" : "\n");
  print_stdout(" reserved2 %u", s.reserved2);
  print_stdout(type == 8 ? " (size of stubs)\n" : "\n");
  if ( is_64 )
    print_stdout(" reserved3 %u\n", s.reserved3);
}

int macho_lc_printer_t::visit_section(const section_t &c, raw_t, raw_t)
{
  print_stdout("Section %u/%u\n", section_index++, segment_nsects);
  section_tail(widen_section(c), false);
  return 0;
}

int macho_lc_printer_t::visit_section_64(const section_64_t &c, raw_t, raw_t)
{
  print_stdout("Section (64-bit) %u/%u\n", section_index++, segment_nsects);
  section_tail(c, true);
  return 0;
}
