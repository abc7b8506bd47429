// The "dyld cache" record: the header, mappings, images, slide information, islands, text
// infos and subcaches of a dyld shared cache; with -v every cached image and island is
// dumped as a Mach-O file of its own and its slide is worked out from its bound imports.
#include <set>
#include "macho_dump.hpp"
#include "support/printable.hpp"

// Recognises a dyld shared cache by its magic and prints its header tables, reading header fields
// only when the header length says they are there. The dump first walks the raw tables to print
// them, then fills a dyld_cache_t from the same stream, whose mappings turn virtual addresses into
// file positions. In verbose mode the loaded image and island addresses are opened as separate
// streams and handed to the Mach-O handler. The slide of an image is worked out by resolving its
// imports in other cached images and comparing the result with the pointer stored in the cache.
// One stream is shared throughout, so code that reads a table in sequence must not call anything
// that moves the position in between.
extern const format_handler_t macho_handler;

namespace {

bool dyld_cache_probe(const input_file_t &f);
void dyld_cache_dump(const input_file_t &f);
bool dyld_cache_needs_64bit(const input_file_t &f);

} // namespace

// A const object at namespace scope has internal linkage by default; this declaration gives the
// handler external linkage so that other sources can refer to it.
extern const format_handler_t dyld_cache_handler;
const format_handler_t dyld_cache_handler = {
    "dyld cache", dyld_cache_probe,       brief_unsupported, dyld_cache_dump,
    nullptr,      dyld_cache_needs_64bit, nullptr,           nullptr,
};

namespace {

// Covers the header up to and including the image offset and count at 448 and 452, the last fields
// read here. A file shorter than this is not dumped, even if its own header is smaller.
const size_t header_bytes = 456;

// One mapping record as load() keeps it: 32 bytes in the file, with the slide already added to
// address. The file_offset is a position in the cache file and is not changed by the slide.
struct cache_mapping_t {
  uint64_t address, size, file_offset;
  uint32_t maxprot, initprot;
};
// Filled by a 32-byte memcpy from the file, so the order and sizes of the fields are the file
// layout: three 64-bit values and two 32-bit ones. Adding or reordering a field breaks load().
struct cache_image_t {
  uint64_t address, mtime, inode;
  uint32_t path_offset, pad;
};

// Presents one image or island of a cache as a file: positions inside the read/execute
// window are moved to the image, others are positions in the cache.
struct cache_subfile_reader_t : linput_reader_t {
  // Borrowed from the cache that owns the address; it must stay open as long as the stream built
  // on this reader.
  linput_t *li;
  int64_t window;
  int64_t base_offset;
  ssize_t read(int64_t pos, void *buf, size_t count) override
  {
    // With a window of 0x1000 and a base_offset of 0x28000, position 0x20 reads cache position
    // 0x28020, while position 0x1000 is read unchanged. The test is made on the start position, so
    // a read that begins inside the window is shifted as a whole.
    if ( pos < window )
      pos += base_offset;
    if ( linput_seek(li, pos, SEEK_SET) != pos )
      return -1;
    return linput_read(li, buf, count);
  }
};

// Both forms are seven characters wide, which keeps the columns aligned: a value of 5 prints as
// "r-x" with two spaces on either side, and a value above 7 prints as plain hex.
void print_vm_prot(uint32_t prot)
{
  if ( prot > 7 )
    print_stdout("%7x", prot);
  else
    print_stdout("  %c%c%c  ", (prot & 1) ? 'r' : '-', (prot & 2) ? 'w' : '-', (prot & 4) ? 'x' : '-');
}

// Reads count elements of elsize bytes at pos into out, clamping the count to the file.
bool read_table(linput_t *li, uint64_t pos, uint64_t count, size_t elsize, std::vector<uint8_t> &out)
{
  if ( linput_seek(li, int64_t(pos), SEEK_SET) != int64_t(pos) )
    return false;
  uint64_t n = count;
  // The buffer is sized from the clamped count, so a huge count in a damaged header cannot cause a
  // huge allocation. A clamped count is then reported as failure, not as a shorter table, because
  // callers index out by the original count.
  fit_count64(li, &n, elsize, int64_t(pos), -1);
  out.assign(n * elsize, 0);
  if ( n < count )
    return false;
  // An empty table is a success with out left empty, and no read is attempted.
  return out.empty() || linput_read(li, out.data(), out.size()) == ssize_t(out.size());
}

// A table of count entries of elsize bytes at pos; says why when it cannot be had.
bool load_cache_table(linput_t *li, uint64_t pos, uint64_t count, size_t elsize, std::vector<uint8_t> &out)
{
  // The seek is tried here first so that a bad offset and a short table give different messages.
  // On false the caller must not index out.
  if ( !seek_or_report(li, pos) )
    return false;
  if ( !read_table(li, pos, count, elsize, out) )
  {
    print_stdout("Read error.\n");
    return false;
  }
  return true;
}

// count 32-byte records at off; a count the file cannot hold is fatal.
bool read_records(linput_t *li, uint32_t off, uint32_t count, const char *what, std::vector<uint8_t> &raw)
{
  if ( linput_seek(li, off, SEEK_SET) != int64_t(off) )
    return false;
  // The fit is tried on a copy, leaving count as the file gave it. The allocation comes after the
  // check, so it is bounded by what the file can hold.
  uint32_t fit = count;
  if ( !fit_count_to_file(li, &fit, 32) )
    fatal_error("%s is incorrect, maximum possible value is %u%s", what, fit, "");
  raw.assign(size_t(count) * 32, 0);
  return count == 0 || linput_read(li, raw.data(), raw.size()) == ssize_t(raw.size());
}

} // namespace

// Parsed view of one cache. Set li, and slide if there is one, before calling load(); the open and
// read methods work on the tables that load() has filled and find nothing before that.
struct dyld_cache_t {
  linput_t *li = nullptr; // the caller's stream
  uint8_t header[header_bytes] = {};
  bool is_64 = false;
  bool is_ppc = false;
  // Added to mapping, image and island addresses while they are loaded. Changing it later leaves
  // the loaded records as they were, so the tables would have to be loaded again.
  uint64_t slide = 0;
  std::vector<cache_mapping_t> mappings;
  // Parallel to paths: entry i of both describes the same image, and find_symbol_in_dylib relies
  // on this to go from a path to an address.
  std::vector<cache_image_t> images;
  std::vector<std::string> paths;
  std::vector<uint64_t> islands;
  std::vector<dyld_cache_t *> subcaches; // stays empty
  // Length of the header as stored in the file; the mapping records start right behind it. It also
  // tells which of the later fields exist.
  uint32_t header_length() const { return load_host32(header + 16); }
  uint32_t h32(size_t off) const { return load_host32(header + off); }
  uint64_t h64(size_t off) const { return load_host64(header + off); }

  bool load(int flags);
  linput_owner_t open_at(uint64_t address);
  linput_owner_t open_image(size_t index);
  linput_owner_t open_island(size_t index);
  uint64_t read_pointer(uint64_t va);
  dyld_cache_t *find_file(uint64_t address);
  bool detect_slide(uint64_t *slide_out, size_t index, bool verbose, std::string &error);
};

namespace {

// Splits the 16-byte magic at its spaces: "dyld_v1   arm64" gives version "1" and arch "arm64".
// The prefix is skipped without a check, so callers compare it themselves where it matters.
// Without a space the arch comes out empty.
void cache_arch(const uint8_t *magic, std::string &version, std::string &arch)
{
  // The 17th byte stays zero and ends the string even when the magic fills all 16 bytes, so both
  // scans below stop.
  char m[17] = {};
  memcpy(m, magic, 16);
  const char *p = m + 6;
  const char *q = p;
  while ( *q != '\0' && *q != ' ' )
    q++;
  version.assign(p, q);
  while ( *q == ' ' )
    q++;
  arch = q;
}

} // namespace

// Reads the header on every call, then the tables chosen by flags: 1 for mappings, 2 for images
// and their paths, 8 for branch islands. A value of 0 reads the header alone. Returning false may
// leave some of the requested tables loaded and others not.
bool dyld_cache_t::load(int flags)
{
  if ( linput_seek(li, 0, SEEK_SET) != 0 || linput_read(li, header, header_bytes) != ssize_t(header_bytes) )
    return false;
  if ( memcmp(header, "dyld_v", 6) != 0 )
    return false;
  std::string version, arch;
  cache_arch(header, version, arch);
  // A prefix test, so "arm64e" counts as 64-bit too. The result decides how many bytes
  // read_pointer() takes from a slot.
  is_64 = arch.rfind("x86_64", 0) == 0 || arch.rfind("arm64", 0) == 0;
  is_ppc = arch == "ppc";
  uint32_t hlen = header_length();
  if ( hlen <= 116 )
  {
    // In a header this short, the bytes at 112 to 119 are not both header fields but belong to
    // whatever follows, such as mapping records. Clearing them keeps the island step below from
    // using them as an offset and a count.
    memset(header + 112, 0, 8);
  }
  if ( (flags & 1) != 0 )
  {
    uint32_t count = h32(20);
    std::vector<uint8_t> raw;
    if ( !read_records(li, hlen, count, "count of cache mapping infos", raw) )
      return false;
    mappings.clear();
    for ( uint32_t i = 0; i < count; i++ )
    {
      const uint8_t *p = &raw[32 * i];
      mappings.push_back(
          {load_host64(p) + slide, load_host64(p + 8), load_host64(p + 16), load_host32(p + 24), load_host32(p + 28)});
    }
  }
  if ( (flags & 2) != 0 )
  {
    // A header of at least 456 bytes has its image table described at 448 and 452; a shorter one
    // uses 24 and 28. Those later bytes of a short header hold other data and must not be
    // consulted.
    uint32_t off = hlen < header_bytes ? h32(24) : h32(448);
    uint32_t count = hlen < header_bytes ? h32(28) : h32(452);
    if ( off == 0 || count == 0 )
    {
      show_feedback("unhandled cache file format: missing images info");
      return false;
    }
    std::vector<uint8_t> raw;
    if ( !read_records(li, off, count, "count of images in the cache file", raw) )
      return false;
    images.clear();
    paths.clear();
    for ( uint32_t i = 0; i < count; i++ )
    {
      cache_image_t img;
      // The slide is added after the copy, so images holds slid addresses just as mappings does;
      // mixing the two kinds would make find_file() miss.
      memcpy(&img, &raw[32 * i], 32);
      img.address += slide;
      images.push_back(img);
      // Zeroed beforehand, so a path that cannot be read is stored as an empty string and the
      // indexes of paths and images stay in step.
      char path[1024] = {};
      linput_read_cstr(li, img.path_offset, path, sizeof(path));
      paths.emplace_back(path);
    }
  }
  if ( (flags & 8) != 0 && h32(112) != 0 && h32(116) != 0 )
  {
    uint32_t off = h32(112), count = h32(116);
    if ( linput_seek(li, off, SEEK_SET) != int64_t(off) )
      return false;
    // The count goes in by pointer and may come back changed; the vector and the read below use
    // the value after the check.
    check_count(li, &count, 8, "branch islands entries count");
    std::vector<uint64_t> addr(count);
    if ( count != 0 && linput_read(li, addr.data(), 8 * size_t(count)) != ssize_t(8 * size_t(count)) )
      return false;
    islands.clear();
    for ( uint64_t a : addr )
      islands.push_back(a + slide);
  }
  return true;
}

// Gives the cache whose mappings contain the address, or null. The answer matters because file
// offsets are relative to the file of that cache, which need not be this one.
dyld_cache_t *dyld_cache_t::find_file(uint64_t address)
{
  // Subtracting after the lower-bound test avoids computing address plus size, which could wrap
  // around for a damaged mapping.
  for ( const cache_mapping_t &m : mappings )
    if ( m.address <= address && address - m.address < m.size )
      return this;
  for ( dyld_cache_t *c : subcaches )
    if ( c->find_file(address) != nullptr )
      return c;
  return nullptr;
}

// Builds a stream on which the image at address starts at position 0. It needs loaded mappings and
// gives null when no mapping holds the address.
linput_owner_t dyld_cache_t::open_at(uint64_t address)
{
  if ( mappings.empty() )
    return nullptr;
  dyld_cache_t *owner = find_file(address);
  if ( owner == nullptr )
    return nullptr;
  auto *r = new cache_subfile_reader_t;
  r->li = owner->li;
  r->block_size = 0;
  const cache_mapping_t &last = owner->mappings.back();
  // The end of the last mapping serves as the file size, because positions outside the window are
  // plain cache positions and have to stay reachable.
  r->size = int64_t(last.file_offset + last.size);
  r->window = 0;
  r->base_offset = 0;
  bool found = false;
  for ( const cache_mapping_t &m : owner->mappings )
  {
    // Bits 1 and 4 are read and execute, as print_vm_prot() shows them. The first mapping with
    // both is taken as the window.
    if ( (m.maxprot & 5) == 5 )
    {
      r->window = int64_t(m.size);
      // With a mapping at 0x180000000, file offset 0 and an image at 0x180028000, this is 0x28000,
      // so position 0 of the stream is the first byte of the image.
      r->base_offset = int64_t(m.file_offset + address - m.address);
      found = true;
      break;
    }
  }
  if ( !found )
  {
    // The caller still gets a stream, but one of size zero, so the failure shows up when its
    // content is parsed and not as a null here.
    show_msg("Read/execute region not found in the cache");
    r->size = 0;
  }
  // The stream owns the reader from here on (and deletes it when it cannot be made).
  return linput_owner_t(linput_from_reader(r));
}

// An index past the loaded images is an internal error and not a condition of the input, so
// callers must check against images.size() themselves.
linput_owner_t dyld_cache_t::open_image(size_t index)
{
  if ( index >= images.size() )
    interr(20069);
  return open_at(images[index].address);
}

linput_owner_t dyld_cache_t::open_island(size_t index)
{
  if ( index >= islands.size() )
    interr(20119);
  return open_at(islands[index]);
}

// Reads the raw pointer stored at a virtual address, without decoding chain or signature bits. All
// ones stands for failure, so a slot that really holds that value cannot be told from an
// unreadable one. The stream position is moved.
uint64_t dyld_cache_t::read_pointer(uint64_t va)
{
  for ( const cache_mapping_t &m : mappings )
  {
    if ( m.address <= va && va - m.address < m.size )
    {
      uint64_t pos = m.file_offset + (va - m.address);
      if ( linput_seek(li, int64_t(pos), SEEK_SET) != int64_t(pos) )
        return ~0ULL;
      // Starting from zero makes a 4-byte read come out zero-extended in the 64-bit result.
      uint64_t v = 0;
      size_t n = is_64 ? 8 : 4;
      if ( linput_read(li, &v, n) != ssize_t(n) )
        return ~0ULL;
      return v;
    }
  }
  return ~0ULL;
}

// Looks for a symbol in the cached image with the given path and then in the libraries it
// re-exports, using a work list in place of recursion. Gives the address, or all ones when nothing
// was found or an argument is null or empty.
uint64_t find_symbol_in_dylib(dyld_cache_t *cache, const char *path, const char *symbol, bool verbose)
{
  if ( cache == nullptr || path == nullptr || *path == '\0' || symbol == nullptr || *symbol == '\0' )
    return ~0ULL;
  std::vector<std::string> pending = {path};
  // A library is searched once, so re-export chains that loop end.
  std::set<std::string> searched;
  while ( !pending.empty() )
  {
    // Taken from the back, so of several re-exported libraries the one listed last is searched
    // first, along with its own re-exports, before the others.
    std::string current = pending.back();
    pending.pop_back();
    if ( !searched.insert(current).second )
      continue;
    // The size of paths stands for "not found"; the comparison of paths is exact, so a library
    // that the cache lists under another spelling is passed over.
    size_t index = cache->paths.size();
    for ( size_t i = 0; i < cache->paths.size() && i < cache->images.size(); i++ )
    {
      if ( cache->paths[i] == current )
      {
        index = i;
        break;
      }
    }
    if ( index == cache->paths.size() || index >= cache->images.size() )
      continue;
    linput_owner_t li = cache->open_image(index);
    if ( li == nullptr )
      continue;
    uint64_t result = ~0ULL;
    {
      // The block makes m go away before the stream is reset below, since m works on the stream
      // through a bare pointer.
      macho_file_t m(li.get());
      m.options = macho_option_cache_image;
      m.address_bias = cache->slide;
      if ( m.macho_open() && m.macho_select_subfile(0, 0, false) )
      {
        if ( verbose )
          show_msg("2 searching for symbol %s in %s\n", printable(symbol).c_str(), printable(current).c_str());
        result = m.macho_find_symbol_address(symbol, verbose, cache);
        // Re-exports are queued just when the image itself lacks the symbol and its header does
        // not have bit 0x100000 set.
        if ( result == ~0ULL && (m.header.flags & 0x100000) == 0 )
        {
          std::vector<std::string> reexports;
          macho_dylib_names(reexports, m, LC_REEXPORT_DYLIB);
          for ( const std::string &r : reexports )
          {
            if ( verbose )
              show_msg("2 checking reexported dylib %s for  %s\n", printable(r).c_str(), printable(current).c_str());
            bool queued = false;
            // Keeps a name from standing in the list twice at a time; a name that was already
            // searched may still be queued and is dropped by the set when it comes up.
            for ( const std::string &p : pending )
              queued = queued || p == r;
            if ( !queued )
              pending.push_back(r);
          }
        }
      }
    }
    li.reset();
    if ( result != ~0ULL )
      return result;
  }
  return ~0ULL;
}

// Finds the slide from the first import whose exported address and stored pointer can both be had.
// On success *slide_out is set and error is left alone; on failure error says why and *slide_out
// is untouched.
bool dyld_cache_t::detect_slide(uint64_t *slide_out, size_t index, bool verbose, std::string &error)
{
  char buf[128];
  linput_owner_t stream = open_image(index);
  if ( stream == nullptr )
  {
    format_bounded(buf, sizeof(buf), "could not load image %d from the cache", int(index));
    error = buf;
    return false;
  }
  bool ok = false;
  {
    // As in find_symbol_in_dylib, the parser lives in an inner block so that it is gone before the
    // stream that it borrows.
    macho_file_t m(stream.get());
    m.options = macho_option_cache_image;
    m.address_bias = slide;
    if ( !m.macho_open() || !m.macho_select_subfile(0, 0, false) )
    {
      format_bounded(buf, sizeof(buf), "failed to parse macho header for image %d", int(index));
      error = buf;
    }
    else
    {
      std::vector<macho_import_t> imports;
      std::vector<std::string> dylibs;
      range_set_t ranges;
      if ( m.macho_collect_imports(imports, dylibs, ranges, verbose) == 0 )
      {
        format_bounded(buf, sizeof(buf), "no import info found for image %d", int(index));
        error = buf;
      }
      else
      {
        for ( const macho_import_t &imp : imports )
        {
          // Ordinals count from 1, so 1 means dylibs[0]. Values outside the list, among them 0,
          // name no library to search and are skipped.
          if ( imp.ordinal < 1 || imp.ordinal > dylibs.size() )
            continue;
          const std::string &lib = dylibs[imp.ordinal - 1];
          uint64_t exported = find_symbol_in_dylib(this, lib.c_str(), imp.name.c_str(), verbose);
          if ( exported == ~0ULL )
          {
            if ( verbose )
              show_msg("WARNING: could not resolve symbol '%s' from dylib '%s'!\n", printable(imp.name).c_str(),
                       printable(lib).c_str());
            continue;
          }
          uint64_t word = read_pointer(imp.slot);
          if ( verbose )
            show_msg("0x%08llX: symbol=%s expaddr=0x%08llX, impptr(raw)=0x%08llX, impptr(clean)=0x%08llX\n",
                     (unsigned long long)imp.slot, printable(imp.name).c_str(), (unsigned long long)exported,
                     (unsigned long long)word, (unsigned long long)word);
          // An unreadable slot tells nothing about the slide.
          if ( word == ~0ULL )
            continue;
          // A word that falls in one of the collected ranges is not used, and the next import is
          // tried. Otherwise the difference is the slide: a stored 0x18A001000 against an exported
          // 0x180001000 gives 0xA000000.
          if ( ranges.ranges.empty() || !range_set_find(ranges, word) )
          {
            *slide_out = word - exported;
            if ( verbose )
              show_msg("detected dyld slide for symbol '%s' : 0x%08llX\n", printable(imp.name).c_str(),
                       (unsigned long long)*slide_out);
            ok = true;
            break;
          }
        }
        if ( !ok )
        {
          format_bounded(buf, sizeof(buf), "failed to find an exported symbol for all imports in image %d", int(index));
          error = buf;
        }
      }
    }
  }
  return ok;
}

namespace {

//--------------------------------------------------------------------------
bool dyld_cache_probe(const input_file_t &f)
{
  uint8_t b[32];
  if ( linput_read(f.li, b, 32) != 32 )
    return false;
  return memcmp(b, "dyld_v", 6) == 0 && load_host32(b + 16) >= 32;
}

// The answer does not depend on the input, so a cache for a 32-bit architecture gets it as well.
bool dyld_cache_needs_64bit(const input_file_t &) { return true; }

// Prints the mapping and image tables and gives back the address of the second mapping, which the
// caller uses as the base for the slide listing. With fewer than two mappings, or a read error
// among them, the result is 0. The paths it collects are for the later headings.
uint64_t dump_cache_mappings(linput_t *li, uint32_t map_off, uint32_t map_count, uint32_t img_off, uint32_t img_count,
                             std::vector<std::string> &paths)
{
  print_stdout("\n%d mappings at 0x%08X:\n", int(map_count), map_off);
  print_stdout(" Address       Size    Offset  maxprot initprot\n");
  print_stdout("----------- --------- -------- ------- --------\n");
  if ( !seek_or_report(li, map_off) )
    return 0;
  uint64_t second = 0, first_address = 0;
  for ( uint32_t i = 0; i < map_count; i++ )
  {
    uint8_t e[32];
    // The records are read one after the other from the seek above, so nothing in this loop may
    // move the stream.
    if ( linput_read(li, e, 32) != 32 )
    {
      print_stdout("Read error.\n");
      return 0;
    }
    uint64_t addr = load_host64(e), size = load_host64(e + 8), off = load_host64(e + 16);
    if ( i == 0 )
      first_address = addr;
    if ( i == 1 )
      second = addr;
    print_stdout("%11llX %9llX %8llX ", (unsigned long long)addr, (unsigned long long)size, (unsigned long long)off);
    print_vm_prot(load_host32(e + 24));
    print_stdout(" ");
    print_vm_prot(load_host32(e + 28));
    print_stdout("\n");
  }
  print_stdout("\n%d images at 0x%08X:\n", int(img_count), img_off);
  print_stdout("Idx Address    Timestamp   inode   path\n");
  print_stdout("--- ----------- --------- -------- -------------------\n");
  if ( !seek_or_report(li, img_off) )
    return second;
  // The path list never holds more entries than the file has room for.
  uint32_t room = img_count;
  fit_count_to_file(li, &room, 32, img_off, -1);
  paths.assign(room, std::string());
  uint64_t first_image = 0;
  for ( uint32_t i = 0; i < img_count; i++ )
  {
    int64_t entry_pos = int64_t(img_off) + 32LL * i;
    uint8_t e[32];
    // Each entry needs its own seek because reading the path of the previous one has moved the
    // stream.
    if ( linput_seek(li, entry_pos, SEEK_SET) != entry_pos || linput_read(li, e, 32) != 32 )
    {
      print_stdout("Read error\n");
      break;
    }
    uint64_t addr = load_host64(e), mtime = load_host64(e + 8), inode = load_host64(e + 16);
    uint32_t path_off = load_host32(e + 24);
    if ( i == 0 )
      first_image = addr;
    if ( linput_seek(li, path_off, SEEK_SET) != int64_t(path_off) )
      break;
    char path[2048];
    if ( linput_gets(path, sizeof(path), li) == nullptr )
      break;
    path[strcspn(path, "\n")] = '\0';
    // The distance between the first image and the first mapping is compared with the path offset:
    // with 0x180028000 and 0x180000000 it is 0x28000, so a path at 0x27000 is marked and one at
    // 0x30000 is not.
    bool symlink = path_off < first_image - first_address;
    print_stdout("%3zu:  %11llX %9llX %8llX %s %s\n", size_t(i), (unsigned long long)addr, (unsigned long long)mtime,
                 (unsigned long long)inode, symlink ? "[symlink]" : "", printable(path).c_str());
    // The loop follows the count in the header while paths was sized to fit the file, hence the
    // check.
    if ( i < paths.size() )
      paths[i] = path;
  }
  return second;
}

// Prints one slide information block, whose layout depends on the version in its first four bytes.
// The base is the address of the mapping that the block describes; versions 1 and 3 use it to
// label their pages. A zero offset or size prints the heading alone.
void dump_slide_info(dyld_cache_t &c, uint64_t offset, uint64_t size, uint64_t base)
{
  linput_t *li = c.li;
  print_stdout("\nslide info offset: 0x%08llX (%lld bytes)\n", (unsigned long long)offset, (long long)size);
  if ( offset == 0 || size == 0 )
    return;
  if ( !seek_or_report(li, offset) )
    return;
  uint32_t version;
  if ( linput_read(li, &version, 4) != 4 )
  {
    print_stdout("Failed to read 32-bit slide version number at %08llX\n", (unsigned long long)offset);
    return;
  }
  print_stdout("\tslide info version: %d\n", int(version));
  uint8_t h[40] = {};
  // Back to the start, as reading the version moved the stream; the offsets used on h below count
  // from the version field.
  linput_seek(li, int64_t(offset), SEEK_SET);
  linput_read(li, h, version == 1 || version == 3 ? 24 : 40);
  if ( version == 1 )
  {
    uint32_t toc_off = load_host32(h + 4), toc_count = load_host32(h + 8), ent_off = load_host32(h + 12);
    uint32_t ent_count = load_host32(h + 16), ent_size = load_host32(h + 20);
    print_stdout("\ttoc offset: 0x%08X, count: %d\n", toc_off, int(toc_count));
    print_stdout("\tentries offset: 0x%08X, count: %d, size: %d\n", ent_off, int(ent_count), int(ent_size));
    std::vector<uint8_t> toc, entries;
    if ( !load_cache_table(li, offset + toc_off, toc_count, 2, toc) )
      return;
    // Read as single bytes, with the product widened to 64 bits first, so large 32-bit counts and
    // sizes cannot wrap to a small table that the listing would then overrun.
    if ( !load_cache_table(li, offset + ent_off, uint64_t(ent_count) * ent_size, 1, entries) )
      return;
    for ( uint32_t i = 0; i < toc_count; i++ )
    {
      uint16_t t;
      memcpy(&t, &toc[2 * i], 2);
      // An entry stands for 32 times its size in address space: with 128-byte entries each row
      // covers 4096 bytes, so row 3 is labelled base + 0x3000.
      print_stdout("0x%08llX: [% 5d,% 5d] ", (unsigned long long)(base + uint64_t(i) * ent_size * 32), int(i), int(t));
      // An index past the entries shows no bytes.
      if ( t < ent_count )
        for ( uint32_t b = 0; b < ent_size; b++ )
          print_stdout("%02X", entries[size_t(t) * ent_size + b]);
      print_stdout("\n");
    }
    return;
  }
  if ( version == 2 || version == 4 )
  {
    print_stdout("\tpage_size:          0x%X\n", load_host32(h + 4));
    print_stdout("\tpage_starts_offset: 0x%X\n", load_host32(h + 8));
    print_stdout("\tpage_starts_count:  %d\n", int(load_host32(h + 12)));
    print_stdout("\tpage_extras_offset: 0x%X\n", load_host32(h + 16));
    print_stdout("\tpage_extras_count:  %d\n", int(load_host32(h + 20)));
    print_stdout("\tdelta_mask:         0x%08llX\n", (unsigned long long)load_host64(h + 24));
    print_stdout("\tvalue_add:          0x%08llX\n", (unsigned long long)load_host64(h + 32));
    return;
  }
  if ( version == 3 )
  {
    uint32_t page_size = load_host32(h + 4), count = load_host32(h + 8);
    uint64_t auth_add = load_host64(h + 16);
    print_stdout("\tpage_size:          0x%X\n", page_size);
    print_stdout("\tpage_starts_count:  %d\n", int(count));
    print_stdout("\tauth_value_add:     0x%llX\n", (unsigned long long)auth_add);
    std::vector<uint8_t> starts;
    // The 16-bit page starts follow directly behind the 24-byte header of this version.
    if ( !read_table(li, offset + 24, count, 2, starts) )
    {
      print_stdout("Read error.\n");
      return;
    }
    // read_pointer() needs the mappings, and this can run before the caller has loaded them. If
    // loading fails, the first pointer read gives all ones and the listing stops there.
    if ( c.mappings.empty() )
      c.load(1);
    static const char *const keys[4] = {"IA", "IB", "DA", "DB"};
    // Every pointer of every chain lies in the cache file: the whole listing reads at most
    // as many pointers as the file holds.
    uint64_t budget = uint64_t(linput_size(li)) / 8 + 1;
    for ( uint32_t j = 0; j < count; j++ )
    {
      uint16_t start;
      memcpy(&start, &starts[2 * j], 2);
      uint64_t page = base + uint64_t(j) * page_size;
      // 0xFFFF marks a page without a chain; such a page prints an empty line.
      if ( start != 0xFFFF )
      {
        print_stdout("0x%08llX: [%5d,0x%04X]\n", (unsigned long long)page, int(j), start);
        // Rounds the start down to a multiple of 8, so 0x14 begins the chain at page + 0x10.
        uint64_t va = page + (start / 8) * 8;
        // The chain moves forward by at least 8 bytes a step, so it leaves the page.
        for ( uint64_t steps = page_size / 8 + 1; steps != 0 && budget != 0; steps--, budget-- )
        {
          uint64_t w = c.read_pointer(va);
          if ( w == ~0ULL )
          {
            print_stdout("error reading VA 0x%08llX.\n", (unsigned long long)va);
            return;
          }
          print_stdout("\t0x%08llX: value 0x%08llX ", (unsigned long long)va, (unsigned long long)w);
          // Bit 63 separates the two pointer forms. A signed one has its target offset in the low
          // 32 bits and its key number in bits 49 and 50; a plain one is unpacked in the other
          // branch.
          if ( (w >> 63) != 0 )
          {
            print_stdout("\t=> 0x%08llX: signed with key %s\n", (unsigned long long)(auth_add + (w & 0xFFFFFFFF)),
                         keys[(w >> 49) & 3]);
          }
          else
          {
            // Bits 43 to 50 become the top byte of the address, and the low 43 bits are
            // sign-extended from bit 42 and cut to 56 bits. A word with just bit 42 set therefore
            // gives 0x00FFFC0000000000.
            uint64_t top = ((w >> 43) & 0xFF) << 56;
            uint64_t low = w & ((1ULL << 43) - 1);
            if ( (low & (1ULL << 42)) != 0 )
              low |= ~((1ULL << 43) - 1);
            uint64_t v = (top | (low & ((1ULL << 56) - 1)));
            print_stdout("\t=> 0x%08llX: adjust sign-extended\n", (unsigned long long)v);
          }
          // Bits 51 to 61 hold the distance to the next pointer in units of 8 bytes, so a field of
          // 2 moves on by 16. Zero ends the chain.
          uint64_t next = ((w >> 51) & 0x7FF) * 8;
          if ( next == 0 )
            break;
          va += next;
        }
      }
      print_stdout("\n");
    }
    return;
  }
  print_stdout("\tWARNING: unsupported slide info version %d\n", int(version));
}

void print_cache_uuid(const uint8_t *u) { print_uuid(u); }

// Loads the whole table before printing entries, so a count that does not fit the file lists none
// of them. The addresses are shown as stored, without the slide that load() adds.
void dump_cache_islands(linput_t *li, uint32_t off, uint32_t count)
{
  print_stdout("\n%d branch islands at 0x%08X:\n", int(count), off);
  std::vector<uint8_t> raw;
  if ( !load_cache_table(li, off, count, 8, raw) )
    return;
  for ( uint32_t i = 0; i < count; i++ )
    print_stdout("\t%u: %08llX\n", i, (unsigned long long)load_host64(&raw[8 * i]));
}

// Each record is 32 bytes: a 16-byte UUID, the load address, the segment size and a path offset.
// The largest segment size is reported through show_msg and not in the printed listing.
void dump_cache_text_infos(linput_t *li, uint64_t off, uint64_t count)
{
  print_stdout("\n%lld images text infos at 0x%08llX:\n", (long long)count, (unsigned long long)off);
  std::vector<uint8_t> raw;
  if ( !load_cache_table(li, off, count, 32, raw) )
    return;
  uint32_t largest = 0;
  for ( uint64_t i = 0; i < count; i++ )
  {
    const uint8_t *e = &raw[32 * i];
    print_stdout("\n");
    print_uuid(e);
    print_stdout(":\n");
    print_stdout("  loadAddress:     0x%08llX\n", (unsigned long long)load_host64(e + 16));
    print_stdout("  textSegmentSize: 0x%X\n", load_host32(e + 24));
    print_stdout("  pathOffset:      0x%X\n", load_host32(e + 28));
    largest = std::max(largest, load_host32(e + 24));
  }
  show_msg("\nmax text segm: 0x%X\n\n", largest);
}

// Lists 24-byte records of a 16-byte UUID and a 64-bit value. The subcaches are described here,
// not opened.
void dump_cache_subcaches(linput_t *li, uint32_t off, uint32_t count)
{
  print_stdout(" %d subcache%s\n", int(count), count == 1 ? "" : "s");
  if ( off == 0 || count == 0 )
    return;
  std::vector<uint8_t> raw;
  if ( !load_cache_table(li, off, count, 24, raw) )
    return;
  for ( uint32_t i = 0; i < count; i++ )
  {
    print_stdout("%d: ", int(i));
    print_uuid(&raw[24 * i]);
    print_stdout(": 0x%08llX\n", (unsigned long long)load_host64(&raw[24 * i + 16]));
  }
}

// Prints the 56-byte mapping records and, in verbose mode, the slide information that each one
// points to.
void dump_slidable_mappings(dyld_cache_t &c, uint32_t off, uint32_t count, bool verbose)
{
  linput_t *li = c.li;
  print_stdout("\n%d slidable mappings at 0x%08X:\n", int(count), off);
  print_stdout(" Address       Size    Offset  maxprot initprot slide info offset/size flags\n");
  print_stdout("----------- --------- -------- ------- -------- ---------------------- -----\n");
  if ( !seek_or_report(li, off) )
    return;
  struct slidable_t {
    uint64_t address, info_off, info_size;
  };
  std::vector<slidable_t> entries;
  for ( uint32_t i = 0; i < count; i++ )
  {
    uint8_t e[56];
    if ( linput_read(li, e, 56) != 56 )
    {
      print_stdout("Read error.\n");
      return;
    }
    print_stdout("%11llX %9llX %8llX ", (unsigned long long)load_host64(e), (unsigned long long)load_host64(e + 8),
                 (unsigned long long)load_host64(e + 16));
    print_vm_prot(load_host32(e + 48));
    print_stdout(" ");
    print_vm_prot(load_host32(e + 52));
    print_stdout("  %8llX/   %8llX  %6X", (unsigned long long)load_host64(e + 24),
                 (unsigned long long)load_host64(e + 32), uint32_t(load_host64(e + 40)));
    print_stdout("\n");
    // The slide data is remembered and dumped after the loop, because dump_slide_info() moves the
    // shared stream and would break the sequential reads here.
    entries.push_back({load_host64(e), load_host64(e + 24), load_host64(e + 32)});
  }
  if ( !verbose )
    return;
  for ( const slidable_t &s : entries )
    if ( s.info_off != 0 && s.info_size != 0 )
      dump_slide_info(c, s.info_off, s.info_size, s.address);
}

// Takes over the stream and closes it on return; the input_file_t only borrows it. A null stream
// prints nothing, which lets callers pass the result of open_image() or open_island() straight in.
void dump_cached_stream(linput_owner_t s)
{
  if ( s == nullptr )
    return;
  input_file_t f;
  f.li = s.get();
  f.name = "";
  f.flags = 0;
  f.base = 0;
  f.size = uint64_t(linput_size(s.get()));
  // Asking for the size may have moved the stream, and a handler is entitled to find it at the
  // start, as dyld_cache_dump() itself does.
  linput_seek(s.get(), 0, SEEK_SET);
  macho_handler.dump(f);
}

void dyld_cache_dump(const input_file_t &f)
{
  bool verbose = (f.flags & input_flag_verbose) != 0;
  macho_verbose = verbose;
  uint8_t h[header_bytes];
  // This read goes from the current position, whereas load() below seeks to 0 and fills a header
  // copy of its own.
  if ( linput_read(f.li, h, header_bytes) != ssize_t(header_bytes) )
    return;
  std::string version, arch;
  cache_arch(h, version, arch);
  print_stdout("DYLD CACHE FILE v%s for %s\n", printable(version).c_str(), printable(arch).c_str());
  print_stdout("-------------------------------------\n");
  uint32_t hlen = load_host32(h + 16);
  std::vector<std::string> paths;
  uint64_t base = 0;
  // The image table described at 24 and 28 is preferred when present. Otherwise the fields at 448
  // and 452 are used, but just when the header is long enough to contain them.
  if ( load_host32(h + 24) != 0 && load_host32(h + 28) != 0 )
    base = dump_cache_mappings(f.li, hlen, load_host32(h + 20), load_host32(h + 24), load_host32(h + 28), paths);
  else if ( hlen < header_bytes )
    print_stdout("unknown cache format! (hdrlen=%08zX)\n", size_t(hlen));
  else
  {
    print_stdout("iOS15+ format detected\n");
    base = dump_cache_mappings(f.li, hlen, load_host32(h + 20), load_host32(h + 448), load_host32(h + 452), paths);
  }

  dyld_cache_t c;
  c.li = f.li;
  if ( !c.load(0) )
    return;
  // Each check of this kind compares with the last byte of the field it guards: the 8 bytes at 32
  // end at byte 39, so the header must be longer than 39. A new field needs the same test, or
  // mapping records would be printed as header data.
  if ( hlen > 39 )
    print_stdout("\ndyld base address: 0x%08llX\n", (unsigned long long)c.h64(32));
  if ( hlen > 55 )
    print_stdout("\ncode signature offset: 0x%08llX (%lld bytes)\n", (unsigned long long)c.h64(40),
                 (long long)c.h64(48));
  if ( hlen > 71 )
  {
    if ( verbose )
      dump_slide_info(c, c.h64(56), c.h64(64), base);
    if ( hlen > 319 )
      dump_slidable_mappings(c, c.h32(312), c.h32(316), verbose);
  }
  if ( hlen > 87 && verbose )
    dump_cache_local_symbols(c.li, c.h64(72), c.h64(80), c.is_64, c.is_ppc);
  if ( hlen > 103 )
  {
    print_stdout("\ncache file UUID: {");
    print_cache_uuid(c.header + 88);
    print_stdout("}\n");
  }
  if ( hlen > 111 )
  {
    uint64_t type = c.h64(104);
    print_stdout("\ncache type: %lld (%s)\n", (long long)type,
                 type == 0   ? "optimized"
                 : type == 1 ? "development"
                             : "unknown");
  }
  if ( hlen > 119 )
  {
    print_stdout("\nislands table offset: 0x%08X\n", c.h32(112));
    print_stdout("\nislands count: 0x%08X\n", c.h32(116));
    if ( c.h32(116) != 0 )
      dump_cache_islands(c.li, c.h32(112), c.h32(116));
  }
  if ( verbose && hlen > 151 && c.h64(144) != 0 )
    dump_cache_text_infos(c.li, c.h64(136), c.h64(144));
  if ( hlen > 415 )
  {
    print_stdout("\nsymbols subcache UUID: {");
    print_cache_uuid(c.header + 400);
    print_stdout("}\n");
    dump_cache_subcaches(c.li, c.h32(392), c.h32(396));
  }
  if ( !verbose )
    return;
  // The loads before this point leave the image and island lists empty; without them there is
  // nothing to open. A cache without image information ends the dump here.
  if ( !c.load(1 | 2 | 8) )
    return;
  print_stdout("\ndumping individual files\n");
  for ( size_t i = 0; i < c.images.size(); i++ )
  {
    // These paths come from the printed listing, which can be shorter than c.images after a read
    // error, so the index is checked.
    print_stdout("\nfile %d: (%s)\n", int(i), i < paths.size() ? printable(paths[i].c_str()).c_str() : "");
    dump_cached_stream(c.open_image(i));
    uint64_t slide = 0;
    std::string error;
    // Each image is examined independently, so one that fails does not keep the rest from being
    // dumped.
    if ( c.detect_slide(&slide, i, true, error) )
      print_stdout("%d: detected dyld slide value: 0x%08llX\n", int(i), (unsigned long long)slide);
    else
      print_stdout("%d: failed to calculate dyld slide: %s\n", int(i), printable(error).c_str());
  }
  if ( !c.islands.empty() )
  {
    print_stdout("\ndumping islands\n");
    for ( size_t i = 0; i < c.islands.size(); i++ )
    {
      print_stdout("\nisland %d: \n", int(i));
      dump_cached_stream(c.open_island(i));
    }
  }
}

} // namespace

// Seeks to off and prints the offset when that fails, so callers can simply return. It is used
// above its definition, which is why the declaration has to come from an included header.
bool seek_or_report(linput_t *li, uint64_t off)
{
  if ( linput_seek(li, int64_t(off), SEEK_SET) == int64_t(off) )
    return true;
  print_stdout("Error seeking to %08llX\n", (unsigned long long)off);
  return false;
}
