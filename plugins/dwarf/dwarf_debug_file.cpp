// File-type detection, debug identities and the separate-debug-file searches.
#include "dwarf_debug_file.hpp"
#include <cstring>
#include <memory>
#include "dwarf_messages.hpp"
#include "dwarf_object.hpp"
#include "support/support.hpp"
#include "formats/elf/elf_reader.hpp"
#include "formats/macho/macho_file.hpp"
#include "formats/windows/pe_image.hpp"

// Works out which file holds the DWARF of an input. A probe names the format,
// prepare_debug_file_request reads the identity into the request, and choose_debug_file then
// answers the input itself when it carries DWARF or searches for a separate file. Preparing must
// come first, because the searches compare candidates with what the request holds. ELF and PE
// candidates go through the same identity reader as the input, while Mach-O candidates are matched
// by CPU type and UUID. The one state outside the request and local objects is a per-thread flag
// that an ELF warning callback sets.
bool read_pe_section_headers(linput_t *li, const pe_image_t &pe, std::string &strings,
                             std::vector<pe_section_header_t> &out);

// The three probes run in turn, each on a handle of its own, so none depends on the read position
// another left. A later match replaces an earlier one, and a file that no probe recognises stays
// dwarf_type_none.
int detect_dwarf_file_type(const char *path)
{
  int type = dwarf_type_none;
  if ( linput_t *li = linput_open(path, 0) )
  {
    linput_owner_t c{li};
    elf_reader_t r(li, 0, silent_warning_cb); // the reader stays quiet here
    if ( read_ident(r) && read_header(r) )
      type = dwarf_type_elf;
  }
  if ( linput_t *li = linput_open(path, 0) )
  {
    linput_owner_t c{li};
    pe_image_t pe;
    bool is_pe = pe.read_pe_header(li, true);
    print_pe_header_notes(pe);
    if ( is_pe )
      type = dwarf_type_pe;
  }
  if ( linput_t *li = linput_open(path, 0) )
  {
    linput_owner_t c{li};
    macho_file_t m(li);
    if ( m.macho_open() )
      type = dwarf_type_macho;
  }
  return type;
}

namespace {
void store_identity(debug_identity_t &out, bool big, bool has_info, const bytevec_t &note, const std::string &link)
{
  out.is_big_endian = big;
  out.has_debug_info = has_info;
  // A note longer than the 1024 bytes of build_id is cut, and build_id_len then records the cut
  // length. The memcpy is skipped for an empty note, whose data pointer may be null.
  size_t n = note.size < sizeof(out.build_id) ? note.size : sizeof(out.build_id);
  if ( n != 0 )
    memcpy(out.build_id, note.data, n);
  out.build_id_len = uint16_t(n);
  copy_string(out.debuglink, link.c_str(), sizeof(out.debuglink));
}
bool identity_answer(const debug_identity_t &id)
{
  // One of the three is enough: a stripped file with just a build-id or a debuglink still has an
  // identity to search by.
  return id.has_debug_info != 0 || id.build_id_len != 0 || id.debuglink[0] != '\0';
}
} // namespace

bool read_elf_debug_identity(debug_identity_t &out, linput_t *li)
{
  elf_reader_t r(li, 0, notice_warning_cb); // warnings stay quiet here, notices print
  if ( !read_ident(r) || !read_header(r) || !load_sections(r) )
    return false;
  const elf_sections_t &s = r.sections;
  // Compressed .zdebug_info and the .dwo name count as debug information too, so such a file is
  // taken as it is and no separate one is looked for.
  bool has_info = find_section(s, 1, ".debug_info") != nullptr ||
                  find_section(s, 0x7000001E, ".debug_info") != nullptr ||
                  find_section(s, 1, ".zdebug_info") != nullptr ||
                  find_section(s, 1, ".debug_info.dwo") != nullptr; // a split-DWARF .dwo file
  const elf_section_t *note = find_section(s, 7, ".note.gnu.build-id");
  if ( note == nullptr )
    note = find_section(s, 7, ".note.go.buildid");
  bytevec_t bytes = {};
  // A note of 0x10000 bytes or more is not read. The identity then has build_id_len 0, and the
  // search relies on the debuglink.
  if ( note != nullptr && note->sh_size < 0x10000 )
    read_section_contents(s, bytes, *note);
  std::string link;
  if ( const elf_section_t *dl = find_section(s, 1, ".gnu_debuglink") )
  {
    bytevec_t d = {};
    read_section_contents(s, d, *dl);
    // a section whose bytes lie past the end of the file reads as nothing
    if ( d.data != nullptr && d.size != 0 )
      link.assign(reinterpret_cast<const char *>(d.data), strnlen(reinterpret_cast<const char *>(d.data), d.size));
    array_free(d);
  }
  // store_identity copies the note into the fixed array, so bytes can be freed straight after it.
  store_identity(out, r.ei_data() == 2, has_info, bytes, link);
  array_free(bytes);
  return identity_answer(out);
}

namespace {
// Set when the header names a section table (at a non-zero offset) that does not fit the file.
thread_local bool section_table_refused = false;

bool refuse_cut_section_table(elf_reader_t &r, int code, const elf_warning_args_t &args)
{
  // Other warnings, including a bad table at offset 0, go on to the silent callback, so they leave
  // the flag alone.
  if ( code == elf_bad_sht && args.a[1] != 0 )
  {
    section_table_refused = true;
    return false;
  }
  return silent_warning_cb(r, code, args); // the identity reading printed its notices
}
} // namespace

bool elf_section_table_cut(const char *path)
{
  linput_t *li = linput_open(path, 0);
  if ( li == nullptr )
    return false;
  linput_owner_t c{li};
  elf_reader_t r(li, 0, refuse_cut_section_table);
  // The flag outlives a call on the same thread, so it is cleared before the header is read;
  // otherwise the answer for an earlier file could leak into this one.
  section_table_refused = false;
  // (a header that cannot be read, or that names no section table, is no table cut short)
  if ( !read_ident(r) )
    return false;
  if ( !read_header(r) )
    return section_table_refused;
  // An e_shoff of 0 means that the file has no section table, which is not a cut. With a non-zero
  // offset, a failure to load the sections counts as one.
  return r.e_shoff != 0 && !load_sections(r);
}

bool read_pe_debug_identity(debug_identity_t &out, linput_t *li)
{
  pe_image_t pe;
  if ( !pe.read_pe_header(li, true) )
    return false;
  std::string strings;
  std::vector<pe_section_header_t> headers;
  read_pe_section_headers(li, pe, strings, headers);
  bool has_info = false;
  bytevec_t note = {};
  std::string link;
  for ( const pe_section_header_t &h : headers )
  {
    // The COFF header has 8 bytes for a name, and longer ones are kept in the string table. All
    // three names compared below are longer than that (.debug_info has 11 characters), so they
    // match only after this lookup.
    std::string name = coff_section_long_name(h.name, strings);
    if ( name == ".debug_info" )
      has_info = true;
    else if ( name == ".note.gnu.build-id" && h.size_of_raw_data <= 0xFFFF )
    {
      bytevec_resize(note, h.size_of_raw_data);
      // A failed seek or a short read drops the whole note instead of leaving a partly filled one.
      // Only the size is cleared, so the buffer is still released at the end.
      if ( linput_seek(li, h.pointer_to_raw_data, SEEK_SET) != int64_t(h.pointer_to_raw_data) ||
           linput_read(li, note.data, note.size) != ssize_t(note.size) )
        note.size = 0;
    }
    else if ( name == ".gnu_debuglink" )
    {
      char buf[4096];
      if ( linput_seek(li, h.pointer_to_raw_data, SEEK_SET) == int64_t(h.pointer_to_raw_data) )
      {
        size_t n = 0;
        bool ended = false;
        // The name is read byte by byte up to its NUL, because a checksum follows it in the
        // section. The longest name taken has 4094 characters: after 4095 without a NUL the loop
        // stops, ended stays false and the link remains empty.
        while ( n + 1 < sizeof(buf) )
        {
          int c = linput_getc(li);
          if ( c < 0 )
            break;
          if ( c == 0 )
          {
            ended = true;
            break;
          }
          buf[n++] = char(c);
        }
        if ( ended )
          link.assign(buf, n);
      }
    }
  }
  store_identity(out, false, has_info, note, link);
  array_free(note);
  return identity_answer(out);
}

bool read_debug_identity(debug_identity_t &out, const char *path, int type)
{
  // Mach-O is turned away here, since its identity belongs to one slice and is read by
  // find_macho_arch_by_cpu.
  if ( type != dwarf_type_pe && type != dwarf_type_pe_alt && type != dwarf_type_elf )
    return false;
  linput_t *li = linput_open(path, 0);
  if ( li == nullptr )
    return false;
  linput_owner_t c{li};
  return type == dwarf_type_elf ? read_elf_debug_identity(out, li) : read_pe_debug_identity(out, li);
}

bool prepare_debug_file_request(debug_file_request_t &req)
{
  switch ( req.file_type )
  {
    case dwarf_type_pe_alt:
    case dwarf_type_pe:
    case dwarf_type_elf:
      return read_debug_identity(req.identity, req.path.c_str(), req.file_type);
    case dwarf_type_macho: {
      bool flag = false;
      // The caller must have set arch.cputype. The UUID is written into the request only when a
      // slice matches, and find_dsym_file later compares candidates with it.
      bool ok = find_macho_arch_by_cpu(req.arch.uuid, &flag, req.path.c_str(), req.arch.cputype, req.arch.cpusubtype);
      if ( ok )
        req.identity.has_debug_info = flag;
      return ok;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// GNU separate debug files

namespace {
std::string join(const char *a, const char *b, const char *c = nullptr, const char *d = nullptr, size_t size = 4096)
{
  // The buffer is only scratch space: the result is copied into the returned string, so callers
  // may keep it.
  std::vector<char> buf(size);
  join_path(buf.data(), size, a, b, c, d, nullptr);
  return buf.data();
}
} // namespace

// With compare_note the candidate's whole note, its header included, must equal the request's in
// length and bytes. Without it, a candidate passes as soon as an identity can be read from it.
bool debug_info_file_visitor_t::check(const char *candidate, const debug_file_request_t &req, bool compare_note)
{
  dwarf_message("Looking for GNU DWARF file at \"%s\"... ", printable(candidate).c_str());
  bool found = false;
  if ( file_exists(candidate) )
  {
    // The identity holds more than 5 KB of arrays, so it is kept on the heap.
    auto id = std::make_unique<debug_identity_t>();
    if ( read_debug_identity(*id, candidate, req.file_type) )
      found = !compare_note || (id->build_id_len == req.identity.build_id_len &&
                                memcmp(id->build_id, req.identity.build_id, id->build_id_len) == 0);
  }
  // This ends the line that the first message left open, so no path may return before it.
  show_msg(found ? "found!\n" : "no.\n");
  return found;
}

// Tries the build-id under each root first and the debuglink second, and stops at the first hit.
// out is written only on success.
int debug_info_file_visitor_t::visit_fullpath(std::string &out, const debug_file_request_t &req,
                                              const std::string &root_list)
{
  const debug_identity_t &id = req.identity;
  input_path = req.path;
  debuglink = id.debuglink;
  build_id_text.clear();
  uint32_t len = id.build_id_len;
  if ( len != 0 )
  {
    // The note starts with three 4-byte words, of which the first two are the name and descriptor
    // sizes. A note too short for them ends the search here, before the debuglink is tried.
    if ( len < 12 )
      return -1;
    uint32_t namesz, descsz;
    memcpy(&namesz, id.build_id, 4);
    memcpy(&descsz, id.build_id + 4, 4);
    // memcpy read the sizes in little-endian order, so those of a big-endian file are swapped
    // before they are used.
    if ( id.is_big_endian )
    {
      namesz = swap32(namesz);
      descsz = swap32(descsz);
    }
    // The sum is taken in 64 bits so that huge sizes cannot wrap round and pass. With namesz 4 and
    // descsz 20 the note needs 36 bytes; the ID then starts at byte 16 and becomes 40 hex digits.
    if ( uint64_t(len) < uint64_t(namesz) + descsz + 12 )
      return -1;
    for ( uint32_t i = 0; i < descsz; i++ )
    {
      char hex[3];
      format_bounded(hex, sizeof(hex), "%02x", id.build_id[12 + namesz + i]);
      build_id_text += hex;
    }
  }
  roots.clear();
  size_t start = 0;
  // Empty pieces are skipped, so "a;;b" gives the roots a and b. An empty list runs the loop once
  // and gives none.
  while ( start <= root_list.size() )
  {
    size_t end = root_list.find(';', start);
    if ( end == std::string::npos )
      end = root_list.size();
    if ( end > start )
      roots.push_back(root_list.substr(start, end - start));
    start = end + 1;
  }
  if ( !roots.empty() && build_id_text.size() >= 2 )
  {
    // The first ID byte names a directory and the rest the file: abcdef is looked for as
    // .build-id/ab/cdef.debug under each root.
    std::string first = build_id_text.substr(0, 2), rest = build_id_text.substr(2) + ".debug";
    for ( const std::string &r : roots )
    {
      std::string c = join(r.c_str(), ".build-id", first.c_str(), rest.c_str(), 1024);
      if ( check(c.c_str(), req, true) )
      {
        out = c;
        return 0;
      }
    }
  }
  // A debuglink is a plain file name: one with a directory part would lead the search
  // out of the directories it is looked for in.
  char dir[4096];
  if ( !debuglink.empty() && debuglink.find('/') == std::string::npos && debuglink != "." && debuglink != ".." &&
       get_dirname(dir, sizeof(dir), req.path.c_str()) )
  {
    std::vector<std::string> candidates;
    // The order sets the preference: beside the input, then in .debug next to it, then under each
    // root with the input's directory repeated below it.
    candidates.push_back(join(dir, debuglink.c_str()));
    candidates.push_back(join(dir, ".debug", debuglink.c_str()));
    for ( const std::string &r : roots )
      candidates.push_back(join(r.c_str(), dir, debuglink.c_str()));
    for ( const std::string &c : candidates )
    {
      if ( check(c.c_str(), req, false) )
      {
        out = c;
        return 0;
      }
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Mach-O architectures and dSYM bundles

namespace {
struct macho_arch_info_collector_t : lc_visitor_t {
  uint8_t uuid[16] = {};
  bool seen_uuid = false, dwarf = false;
  // A name that fills all 16 bytes has no terminator, so the comparison is bounded.
  static bool is_dwarf(const char segname[16]) { return strncmp(segname, "__DWARF", 16) == 0; }
  int visit_uuid(const uuid_command_t &c, raw_t, raw_t) override
  {
    memcpy(uuid, c.uuid, 16);
    seen_uuid = true;
    return 0;
  }
  // Segments and sections of either width count alike: by the segment they name.
  template <class T>
  int note_segment(const T &c)
  {
    // Flags add up over the walk: one matching segment or section is enough, and later ones cannot
    // clear it.
    dwarf |= is_dwarf(c.segname);
    return 0;
  }
  int visit_segment(const segment_command_t &c, raw_t, raw_t) override { return note_segment(c); }
  int visit_segment_64(const segment_command_64_t &c, raw_t, raw_t) override { return note_segment(c); }
  // Sections are checked as well because a Mach-O object file puts them all in one unnamed
  // segment, where only the section's own segment name says __DWARF.
  int visit_section(const section_t &s, raw_t, raw_t) override { return note_segment(s); }
  int visit_section_64(const section_64_t &s, raw_t, raw_t) override { return note_segment(s); }
};
} // namespace

// Reads the load commands of the slice currently selected in model, so macho_select_subfile must
// have succeeded first. The CPU fields come from the caller, who has them from the fat entry or
// from the thin file's header.
void fill_macho_arch_info(macho_file_t &model, macho_arch_info_t &out, int32_t cputype, int32_t cpusubtype)
{
  macho_arch_info_collector_t v;
  model.macho_walk_load_commands(v);
  out.cputype = cputype;
  out.cpusubtype = cpusubtype;
  memcpy(out.uuid, v.uuid, 16);
  out.flags = v.dwarf ? 0x1 : 0;
}

bool collect_macho_arch_list(std::vector<macho_arch_info_t> &out, macho_file_t &model)
{
  int64_t size = linput_size(model.li);
  if ( model.fat_count != 0 )
  {
    for ( uint32_t i = 0; i < model.fat_count; i++ )
    {
      macho_fat_arch_t fa;
      // A slice that cannot be read fails the whole list, though entries added before it stay in
      // out; callers must go by the return value.
      if ( !model.macho_get_fat_arch(i, &fa) || !model.macho_select_subfile(i, size, true) )
        return false;
      out.emplace_back();
      fill_macho_arch_info(model, out.back(), int32_t(fa.cputype), int32_t(fa.cpusubtype));
    }
    return true;
  }
  // A thin file has no fat entries and is treated as a single slice, number 0.
  if ( !model.macho_select_subfile(0, size, true) )
    return false;
  out.emplace_back();
  fill_macho_arch_info(model, out.back(), int32_t(model.macho_header().cputype),
                       int32_t(model.macho_header().cpusubtype));
  return true;
}

bool find_macho_arch_by_cpu(uint8_t uuid[16], bool *has_dwarf, const char *path, int32_t cputype, int32_t)
{
  linput_t *li = linput_open(path, 0);
  if ( li == nullptr )
    return false;
  linput_owner_t c{li};
  macho_file_t m(li);
  std::vector<macho_arch_info_t> list;
  if ( !m.macho_open() || !collect_macho_arch_list(list, m) )
    return false;
  for ( const macho_arch_info_t &e : list )
  {
    if ( e.cputype == cputype )
    {
      memcpy(uuid, e.uuid, 16);
      *has_dwarf = (e.flags & 0x1) != 0;
      return true;
    }
  }
  return false;
}

int check_macho_candidate(const char *candidate, const macho_arch_info_t &wanted, dsym_accept_fn *accept,
                          std::string &out)
{
  if ( !file_exists(candidate) )
    return -1;
  linput_t *li = linput_open(candidate, 0);
  if ( li == nullptr )
    return -1;
  linput_owner_t c{li};
  macho_file_t m(li);
  std::vector<macho_arch_info_t> list;
  if ( !m.macho_open() || !collect_macho_arch_list(list, m) )
    return -1;
  for ( const macho_arch_info_t &e : list )
  {
    // Both must match: the UUID ties the candidate to this very build, and the CPU type picks the
    // slice within a fat file.
    if ( e.cputype == wanted.cputype && memcmp(e.uuid, wanted.uuid, 16) == 0 )
    {
      // A negative answer from accept is a refusal, and the search goes on with the next slice and
      // then the next candidate. Zero or more ends it and is passed up unchanged.
      int r = accept(m, out, candidate, e);
      if ( r >= 0 )
        return r;
    }
  }
  return -1;
}

int find_dsym_file(const char *path, const macho_arch_info_t &wanted, dsym_accept_fn *accept, std::string &out)
{
  const char *b = get_basename(path);
  char d[4096];
  get_dirname(d, sizeof(d), path);
  std::vector<std::string> candidates;
  candidates.push_back(std::string(d) + "/dsyms/" + b + ".dSYM/Contents/Resources/DWARF/" + b);
  std::vector<char> tail(4096);
  join_path(tail.data(), tail.size(), ".dSYM", "Contents", "Resources", "DWARF", b, nullptr);
  // The bundle may lie next to the input: /tmp/prog gives
  // /tmp/prog.dSYM/Contents/Resources/DWARF/prog.
  candidates.push_back(std::string(path) + tail.data());
  std::string p = path;
  size_t dot = p.rfind('.');
  if ( dot != std::string::npos )
  {
    // This finds a bundle that encloses the input. In /A/Foo.app/Contents/MacOS/Foo the last dot
    // is that of .app, so the path is cut to /A/Foo.app and the candidate starts with
    // /A/Foo.app.dSYM. A last dot in the file name itself has no slash after it and adds nothing.
    size_t slash = p.find('/', dot);
    if ( slash != std::string::npos )
      candidates.push_back(p.substr(0, slash) + tail.data());
  }
  for ( const std::string &c : candidates )
  {
    int r = check_macho_candidate(c.c_str(), wanted, accept, out);
    if ( r >= 0 )
      return r;
  }
  return -1;
}

namespace {
// CPU type and UUID were compared before this is called, so it takes the first match and just
// records the path.
int accept_candidate(macho_file_t &, std::string &out, const char *candidate, const macho_arch_info_t &)
{
  out = candidate != nullptr ? candidate : "";
  return 0;
}
} // namespace

// Answers 0 with the path in out, or a negative value when nothing was found.
int choose_debug_file(std::string &out, const debug_file_request_t &req, const std::string &roots)
{
  if ( req.identity.has_debug_info )
  {
    out = req.path;
    return 0;
  }
  if ( req.file_type == dwarf_type_pe_alt || req.file_type == dwarf_type_pe || req.file_type == dwarf_type_elf )
  {
    debug_info_file_visitor_t v;
    return v.visit_fullpath(out, req, roots);
  }
  // Types other than ELF and PE end up here, where the search uses the request's arch and ignores
  // roots.
  return find_dsym_file(req.path.c_str(), req.arch, accept_candidate, out);
}
