// Kernel caches: the prelinked KEXTs of a prelinked kernel or kernel collection (from the
// fileset entries, the kmod arrays, the __PRELINK_INFO property list or a header scan),
// the kernel-collection kind, and the stream that presents one KEXT as a file.
#include <cstdlib>
#include <dlfcn.h>
#include <libxml/xmlreader.h>
#include "macho_file.hpp"

namespace {

// Positions of a KEXT: its own header and text appear at offset 0; the data that lies in
// __PRELINK_DATA (prelinked kernels) or the shared __LINKEDIT (filesets) is read in place.
struct kext_subfile_reader_t : linput_reader_t {
  linput_t *li;
  int64_t start;
  // Zero when there is no __PRELINK_DATA data section; outside a fileset every position is then
  // shifted by start.
  int64_t data_offset;
  bool fileset;
  ssize_t read(int64_t pos, void *buf, size_t count) override
  {
    // With start 0x8000, position 0x20 is read at 0x8020. In a fileset, position 0x9000 is already
    // past start and is read as it stands; in a prelinked kernel the boundary is data_offset
    // instead.
    if ( fileset ? pos < start : (data_offset == 0 || pos < data_offset) )
      pos += start;
    if ( linput_seek(li, pos, SEEK_SET) != pos )
      return -1;
    return linput_read(li, buf, count);
  }
};

// The UUID of the KEXT at an input position, when it parses.
void read_kext_uuid(macho_file_t &kernel, uint64_t position, uint8_t *uuid, int ierr)
{
  // The input is declared outside the block below so that the macho_file_t built on it is
  // destroyed first.
  linput_owner_t li(kernel.macho_open_kext_reader(position));
  if ( li == nullptr )
    interr(ierr);
  {
    macho_file_t k(li.get());
    // When the KEXT does not parse, uuid keeps whatever the caller had in it.
    if ( k.macho_open() && k.macho_select_subfile(0, 0, true) )
    {
      uuid_collector_t u(uuid);
      k.macho_walk_load_commands(u);
    }
  }
}

// Turns each fileset entry command into one kext_entry_t, appended to the kexts of the container.
struct fileset_entry_collector_t : lc_visitor_t {
  macho_file_t &m;
  explicit fileset_entry_collector_t(macho_file_t &f) : m(f) {}
  int visit_fileset_entry(const fileset_entry_command_t &c, raw_t raw, raw_t end) override
  {
    kext_entry_t k;
    uint64_t len = uint64_t(end - raw);
    // entry_id is the offset of the name from the start of the command. The fixed fields take 32
    // bytes, so a smaller offset would point into them, and one at or past len would leave the
    // command.
    if ( c.entry_id < 32 || c.entry_id >= len )
      k.name = "<bad entry>";
    else
    {
      const char *p = reinterpret_cast<const char *>(raw + c.entry_id);
      // The length is bounded by the end of the command, so a name without a terminating zero is
      // cut there.
      k.name.assign(p, strnlen(p, len - c.entry_id));
    }
    // All ones means that no kmod_info address is known; scan_for_kexts tests for the same value.
    k.kmod_info = ~0ULL;
    k.start = k.load_address = c.vmaddr;
    k.size = 0;
    k.file_offset = c.fileoff;
    read_kext_uuid(m, c.fileoff, k.uuid, 20141);
    m.kexts.push_back(k);
    return 0;
  }
};

// kmod array values: authenticated pointers are image-relative, plain tagged ones are
// untagged, anything with bit 62 set is taken as it is.
uint64_t untag_kmod_pointer(macho_file_t &m, uint64_t v)
{
  // Must come before the test of bit 63: a plain kernel address such as 0xFFFFFFF007004000 has
  // both bits set and would otherwise be taken for an image-relative one.
  if ( (v & (1ULL << 62)) != 0 )
    return v;
  // Only the low 32 bits count: 0x8000000000123000 with image base 0xFFFFFFF007004000 gives
  // 0xFFFFFFF007127000.
  if ( (v >> 63) != 0 )
    return m.image_base_or_zero() + (v & 0xFFFFFFFF);
  return strip_pointer_tag(v);
}

// Walks two parallel arrays, in which entry i of __kmod_start is the address of a KEXT header and
// entry i of __kmod_info the address of its description. Nothing is added unless both arrays and
// the kernel text are present.
void find_kmod_array_kexts(macho_file_t &m)
{
  if ( !m.is_64 )
    return;
  macho_section_t starts, infos, text;
  if ( !m.macho_find_section("__PRELINK_INFO", "__kmod_start", &starts) || starts.size == 0 ||
       !m.macho_find_section("__PRELINK_INFO", "__kmod_info", &infos) || infos.size == 0 ||
       !m.macho_find_section("__TEXT_EXEC", "__text", &text) || text.size == 0 )
    return;
  uint32_t spos = uint32_t(m.slice_offset + starts.offset), ipos = uint32_t(m.slice_offset + infos.offset);
  // Both arrays must hold a whole entry i. With sizes 24 and 20 the loop handles two entries,
  // since the third would need 24 bytes in each.
  for ( uint64_t i = 0; 8 * (i + 1) <= starts.size && 8 * (i + 1) <= infos.size; i++ )
  {
    uint64_t start, info;
    // A failed or short read ends the walk, but the KEXTs found so far are kept.
    if ( linput_seek(m.li, int64_t(spos) + 8 * int64_t(i), SEEK_SET) < 0 || linput_read(m.li, &start, 8) != 8 )
      break;
    if ( linput_seek(m.li, int64_t(ipos) + 8 * int64_t(i), SEEK_SET) < 0 || linput_read(m.li, &info, 8) != 8 )
      break;
    start = untag_kmod_pointer(m, start);
    info = untag_kmod_pointer(m, info);
    // The comparison with text.addr comes first, so the subtraction cannot wrap around.
    if ( start < text.addr || start - text.addr >= text.size )
      continue;
    uint64_t pos = m.macho_va_to_offset(start);
    linput_owner_t li(m.macho_open_kext_reader(pos));
    if ( li == nullptr )
      interr(20122);
    kext_entry_t k;
    bool keep = false;
    {
      macho_file_t kx(li.get());
      if ( kx.macho_open() && kx.macho_select_subfile(0, 0, false) )
      {
        kx.ensure_map();
        // The first segment at file offset 0, the one that covers the header, decides alone: its
        // vmsize becomes the size, and a vmsize of zero drops the KEXT.
        for ( const macho_segment_t &s : kx.segments )
        {
          if ( s.fileoff == 0 )
          {
            if ( s.vmsize != 0 )
            {
              keep = true;
              k.size = s.vmsize;
            }
            break;
          }
        }
        if ( keep )
        {
          uuid_collector_t u(k.uuid);
          kx.macho_walk_load_commands(u);
        }
      }
    }
    li.reset();
    if ( !keep )
      continue;
    k.kmod_info = info;
    k.start = k.load_address = start;
    k.file_offset = pos;
    // The name is read through the kernel, not through kx, because info is an address taken from
    // the kernel's own array.
    k.name = m.macho_read_kmod_name(info);
    m.kexts.push_back(k);
  }
}

} // namespace

// Returns the position of the first Mach-O magic in [start, end), looking at every fourth byte
// counted from start. The result is end both when nothing matches and when a read fails, so
// callers need only compare with end.
uint64_t scan_for_macho_header(macho_file_t &m, uint64_t start, uint64_t end)
{
  uint8_t buf[4096];
  uint64_t pos = start;
  while ( pos < end )
  {
    size_t n = size_t(std::min<uint64_t>(sizeof(buf), end - pos));
    if ( linput_seek(m.li, int64_t(pos), SEEK_SET) != int64_t(pos) || linput_read(m.li, buf, n) != ssize_t(n) ||
         n % 4 != 0 )
      return end;
    for ( size_t i = 0; i < n; i += 4 )
    {
      uint32_t v;
      // Copied rather than cast, as buf has no alignment guarantee for a 32-bit load.
      memcpy(&v, buf + i, 4);
      // Clearing bit 24 lets one comparison cover both byte-swapped magics, 0xCEFAEDFE and
      // 0xCFFAEDFE.
      if ( v == MH_MAGIC || v == MH_MAGIC_64 || (v & ~(1u << 24)) == MH_CIGAM )
        return pos + i;
    }
    pos += n;
  }
  return end;
}

namespace {

// The fallback that needs neither arrays nor a property list: it looks for headers in the prelink
// text section, tries to parse a KEXT at each, and steps over those that hold up.
void scan_for_kexts(macho_file_t &m)
{
  macho_section_t text;
  if ( !m.macho_find_prelink_text_section(&text) || text.size == 0 )
    return;
  uint64_t sect_start = m.slice_offset + text.offset;
  uint64_t sect_end = sect_start + text.size;
  uint64_t p = sect_start;
  // A second limit beside p: it goes down by the size in memory of each KEXT, while p advances by
  // its file bytes. The loop ends when either runs out.
  uint64_t remaining = text.size;
  uint32_t k = 0;
  while ( remaining != 0 && p < sect_end )
  {
    uint64_t c = scan_for_macho_header(m, p, sect_end);
    if ( c >= sect_end )
      break;
    linput_owner_t li(m.macho_open_kext_reader(c));
    if ( li == nullptr )
      interr(20125);
    bool found = false;
    uint64_t sum = 0, size = 0;
    kext_entry_t rec;
    {
      macho_file_t kx(li.get());
      if ( kx.macho_open() && kx.macho_select_subfile(0, int64_t(sect_end - c), true) )
      {
        kx.ensure_map();
        if ( !kx.segments.empty() )
        {
          const macho_segment_t *g = nullptr;
          uint64_t high = 0;
          for ( const macho_segment_t &s : kx.segments )
          {
            // g is the first segment at file offset 0, high the highest end address of all
            // segments, and sum their total file bytes.
            if ( g == nullptr && s.fileoff == 0 )
              g = &s;
            high = std::max(high, s.vmaddr + s.vmsize);
            sum += s.filesize;
          }
          // A zero sum must be refused, or p = c + sum below would not move and the same header
          // would be found again.
          if ( sum != 0 && high != 0 )
          {
            found = true;
            // The address follows from the place in the section: a header 0x1000 bytes after
            // sect_start lies at text.addr + 0x1000.
            uint64_t header_addr = text.addr + (c - sect_start);
            if ( g == nullptr )
            {
              // Without a segment at offset 0, the KEXT is taken to reach to the next header or
              // the section end. The search starts at c + 4 so that it does not find this header
              // again.
              size = scan_for_macho_header(m, c + 4, sect_end) - c;
              rec.start = header_addr;
            }
            else
            {
              // The end is rounded up to 4096 bytes: high 0x5234 with g at 0x1000 gives 0x6000 -
              // 0x1000 = 0x5000.
              size = ((high + 4095) & ~4095ULL) - g->vmaddr;
              rec.start = g->vmaddr;
            }
            rec.kmod_info = kx.macho_find_symbol_address("_kmod_info", false, nullptr);
            rec.size = size;
            rec.load_address = header_addr;
            rec.file_offset = c;
            uuid_collector_t u(rec.uuid);
            kx.macho_walk_load_commands(u);
            // The address must be known and the record must have version 1 before a name is read
            // from it.
            if ( rec.kmod_info != ~0ULL && kx.macho_read_kmod_info_version(rec.kmod_info) == 1 )
              rec.name = kx.macho_read_kmod_name(rec.kmod_info);
            if ( rec.name.empty() )
            {
              char buf[32];
              // k counts accepted KEXTs, named or not, so if only the second one lacks a name it
              // becomes prelink_mod_1.
              format_bounded(buf, sizeof(buf), "prelink_mod_%u", k);
              rec.name = buf;
            }
          }
        }
      }
    }
    li.reset();
    if ( found )
    {
      m.kexts.push_back(rec);
      p = c + sum;
      if ( size <= remaining )
        remaining -= size;
      k++;
    }
    else
    {
      // The magic was a chance match or the KEXT was unusable, so the search resumes at the next
      // 32-bit word.
      p = c + 4;
      remaining = remaining >= 4 ? remaining - 4 : 0;
    }
  }
}

//--------------------------------------------------------------------------
// The property list, walked node by node. Dictionary nesting is not tracked: a key stays
// current until the next "key" element.
struct plist_handler_t {
  // Called for each non-blank text outside "key" elements. A nonzero result stops the walk and
  // becomes the result of parse_prelink_info_plist.
  virtual int on_value(const std::string &key, const std::string &element, const std::string &text) = 0;
  virtual ~plist_handler_t() = default;
};

std::string trim(const char *text)
{
  std::string s = text != nullptr ? text : "";
  // The range test keeps bytes of multibyte characters from being trimmed in some locales, and the
  // cast is needed because isspace is undefined for negative values.
  auto space = [](char ch) { return uint8_t(ch) < 0x80 && isspace(uint8_t(ch)); };
  size_t b = 0, e = s.size();
  while ( b < e && space(s[b]) )
    b++;
  while ( e > b && space(s[e - 1]) )
    e--;
  return s.substr(b, e - b);
}

void ignore_xml_error(void *, const char *, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// libxml2 is loaded when a property list is first walked: a run that meets no kernel cache does
// not pay at start-up for loading it and the libraries it pulls in.
struct xml_api_t {
  decltype(&xmlReaderForMemory) reader_for_memory = nullptr;
  decltype(&xmlTextReaderSetErrorHandler) set_error_handler = nullptr;
  decltype(&xmlTextReaderRead) read = nullptr;
  decltype(&xmlTextReaderNodeType) node_type = nullptr;
  decltype(&xmlTextReaderIsEmptyElement) is_empty_element = nullptr;
  decltype(&xmlTextReaderConstName) const_name = nullptr;
  decltype(&xmlTextReaderConstValue) const_value = nullptr;
  decltype(&xmlFreeTextReader) free_reader = nullptr;
  // True only when the library and all the functions above were found; the pointers must not be
  // called otherwise.
  bool ok = false;

  xml_api_t()
  {
    void *lib = dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);
    if ( lib == nullptr )
      return;
    load(lib, reader_for_memory, "xmlReaderForMemory");
    load(lib, set_error_handler, "xmlTextReaderSetErrorHandler");
    load(lib, read, "xmlTextReaderRead");
    load(lib, node_type, "xmlTextReaderNodeType");
    load(lib, is_empty_element, "xmlTextReaderIsEmptyElement");
    load(lib, const_name, "xmlTextReaderConstName");
    load(lib, const_value, "xmlTextReaderConstValue");
    load(lib, free_reader, "xmlFreeTextReader");
    ok = reader_for_memory != nullptr && set_error_handler != nullptr && read != nullptr && node_type != nullptr &&
         is_empty_element != nullptr && const_name != nullptr && const_value != nullptr && free_reader != nullptr;
  }
  // F is deduced from the member, so the cast follows the type declared in the libxml2 header. A
  // missing symbol leaves a null pointer, which the constructor checks.
  template <typename F>
  static void load(void *lib, F &fn, const char *name)
  {
    fn = reinterpret_cast<F>(dlsym(lib, name));
  }
};

const xml_api_t &xml_api()
{
  // Built on the first call and kept for the rest of the run, so a failed load is not tried again.
  static const xml_api_t api;
  return api;
}

// Returns -1 when the section is missing, empty, cut short or unreadable, otherwise 0 or the
// nonzero value with which the handler stopped the walk. A malformed list also gives 0, after the
// values before the error have been delivered.
int parse_prelink_info_plist(macho_file_t &m, plist_handler_t &handler)
{
  macho_section_t info;
  if ( !m.macho_find_prelink_info_section(&info) || info.size == 0 )
    return -1;
  uint64_t pos = m.slice_offset + info.offset;
  uint64_t size = info.size;
  fit_count64(m.li, &size, 1, int64_t(pos), -1);
  if ( size < info.size )
    return -1;
  // The extra zero byte guarantees that strlen stops inside the buffer. The length it finds leaves
  // out zero padding after the text.
  std::vector<char> text(size + 1, '\0');
  if ( linput_seek(m.li, int64_t(pos), SEEK_SET) != int64_t(pos) ||
       linput_read(m.li, text.data(), size) != ssize_t(size) )
    return -1;
  size_t len = strlen(text.data());
  if ( len == 0 )
    return -1;
  // No network, no DTD, no entity expansion; Latin-1 so that a stray byte does not stop the walk.
  const xml_api_t &xml = xml_api();
  if ( !xml.ok )
  {
    // as when the parser cannot be set up, nothing is walked, but the user hears why
    show_warning("The property list of the kernel cache is not read: libxml2.so.2 cannot be loaded");
    return 0;
  }
  // The parser takes an int length, hence the cap.
  xmlTextReaderPtr reader =
      xml.reader_for_memory(text.data(), int(std::min<size_t>(len, 0x7FFFFFFF)), nullptr, "ISO-8859-1",
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if ( reader == nullptr )
    return 0;
  xml.set_error_handler(reader, ignore_xml_error, nullptr);
  int result = 0;
  std::string element, key;
  while ( result == 0 && xml.read(reader) == 1 )
  {
    switch ( xml.node_type(reader) )
    {
      case XML_READER_TYPE_ELEMENT:
        // A self-closed element has no text, so it is not remembered and leads to no on_value
        // call.
        if ( xml.is_empty_element(reader) != 1 )
        {
          const xmlChar *name = xml.const_name(reader);
          element = name != nullptr ? reinterpret_cast<const char *>(name) : "";
        }
        break;
      case XML_READER_TYPE_TEXT: {
        if ( element.empty() )
          break;
        std::string value = trim(reinterpret_cast<const char *>(xml.const_value(reader)));
        if ( value.empty() )
          break; // whitespace only
        if ( element == "key" )
          key = value;
        else
          result = handler.on_value(key, element, value);
        // Text after the closing tag must not be credited to this element. The key stays, so an
        // array of strings under one key gives one call per string, all with that key.
        element.clear();
        break;
      }
      default:
        break;
    }
  }
  xml.free_reader(reader);
  return result;
}

struct prelink_kext_handler_t : plist_handler_t {
  macho_file_t &m;
  explicit prelink_kext_handler_t(macho_file_t &f) : m(f) {}
  int on_value(const std::string &key, const std::string &element, const std::string &text) override
  {
    uint64_t addr = 0;
    if ( key == "_PrelinkKmodInfo" && element == "integer" )
    {
      // Base 0 accepts both notations: "0x1000" and "4096" give the same address.
      addr = strtoull(text.c_str(), nullptr, 0);
    }
    else if ( key == "OSBundlePrelink" && element == "data" )
    {
      bytevec_t bytes;
      // The address is the first four bytes, high byte first: 00 12 34 00 gives 0x123400.
      if ( base64_decode(bytes, text.c_str(), text.size()) && bytes.size >= 16 )
        addr = load_be32(bytes.data);
      array_free(bytes);
    }
    else
    {
      return 0;
    }
    // Zero also covers text that did not parse or decode. The version check must precede the reads
    // below, which take size, address and name from the same record.
    if ( addr == 0 || m.macho_read_kmod_info_version(addr) != 1 )
      return 0;
    kext_entry_t k;
    k.kmod_info = addr;
    k.size = m.macho_read_kmod_size(addr);
    k.start = k.load_address = m.macho_read_kmod_address(addr);
    k.name = m.macho_read_kmod_name(addr);
    k.file_offset = m.macho_va_to_offset(k.start);
    read_kext_uuid(m, k.file_offset, k.uuid, 20126);
    m.kexts.push_back(k);
    return 0;
  }
};

// Collects the UUIDs by which this collection refers to a boot (kind 1) or pageable (kind 2)
// collection.
struct kc_link_handler_t : plist_handler_t {
  std::vector<kc_entry_t> &entries;
  explicit kc_link_handler_t(std::vector<kc_entry_t> &e) : entries(e) {}
  int on_value(const std::string &key, const std::string &element, const std::string &text) override
  {
    uint32_t kind;
    if ( key == "_BootKCID" && element == "data" )
      kind = 1;
    else if ( key == "_PageableKCID" && element == "data" )
      kind = 2;
    else
      return 0;
    bytevec_t bytes;
    if ( base64_decode(bytes, text.c_str(), text.size()) )
    {
      kc_entry_t e;
      // The bytes are copied, because the decoded buffer is freed below.
      e.uuid.assign(bytes.data, bytes.data + bytes.size);
      e.kind = kind;
      entries.push_back(e);
    }
    array_free(bytes);
    return 0;
  }
};

} // namespace

// The kind follows from the links found: none gives 1, a single boot link gives 2, any other
// combination gives 3. Links are appended to kc_entries, so entries already there would count as
// well.
void kernel_collection_kind(macho_file_t &m)
{
  kc_link_handler_t h(m.kc_entries);
  if ( parse_prelink_info_plist(m, h) == 0 )
  {
    if ( m.kc_entries.empty() )
      m.kc_kind = 1;
    else if ( m.kc_entries.size() == 1 && m.kc_entries[0].kind == 1 )
      m.kc_kind = 2;
    else
      m.kc_kind = 3;
  }
  // Set even when the list could not be read; kc_kind then keeps its earlier value.
  m.kc_kind_known = true;
}

// Tries the sources in order and stops at the first that yields a KEXT: fileset entries or kmod
// arrays, depending on the file type, then the property list, then the header scan.
void find_prelinked_kexts(macho_file_t &m)
{
  m.ensure_map();
  if ( m.header.filetype == MH_FILESET )
  {
    fileset_entry_collector_t c(m);
    m.macho_walk_load_commands(c);
  }
  else
  {
    find_kmod_array_kexts(m);
  }
  if ( m.kexts.empty() )
  {
    str_t value;
    // The variable must have a non-empty value to bypass the property list.
    bool ignore_xml = get_env_var("KAG_KCACHE_IGNORE_XML", &value) && str_length(value) != 0;
    array_free(value);
    if ( ignore_xml )
    {
      scan_for_kexts(m);
    }
    else
    {
      prelink_kext_handler_t h(m);
      // A list that was read but described no usable KEXT leads to the scan too.
      if ( parse_prelink_info_plist(m, h) != 0 || m.kexts.empty() )
        scan_for_kexts(m);
    }
  }
  // Set whether or not anything was found, so an empty list can be told from a search not yet
  // made.
  m.kexts_found = true;
}

// The stream reads through this file's own li and so must not be used after that input is closed.
// The callers here hold the result in a linput_owner_t.
linput_t *macho_file_t::macho_open_kext_reader(uint64_t position)
{
  if ( slice_offset == ~0ULL )
    interr(20005);
  auto *r = new kext_subfile_reader_t;
  r->li = li;
  r->start = int64_t(position);
  macho_section_t data;
  r->data_offset = macho_find_section("__PRELINK_DATA", "__data", &data) ? data.offset : 0;
  r->fileset = header.filetype == MH_FILESET;
  // The size of the whole input, not of the KEXT, since data and link information are read at
  // their places in the container, beyond the KEXT's own text.
  r->size = linput_size(li);
  r->block_size = 0;
  return linput_from_reader(r);
}
