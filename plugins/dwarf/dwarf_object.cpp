// The object-access operations common to every kind, section loading with decompression,
// and the ELF section table with its .gnu_debugaltlink companion.
#include "dwarf_object.hpp"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "dwarf_messages.hpp"
#include "dwarf_context.hpp"
#include "dwarf_strings.hpp"
#include "support/support.hpp"
#include "formats/elf/elf_reader.hpp"
#include <zstd.h>

std::string dwarf_file_source_t::basename() const { return get_basename(path_text.c_str()); }

dwarf_object_t::~dwarf_object_t() { reset_dwarf_object(); }

void dwarf_object_t::reset_dwarf_object()
{
  reloc_state.reset();
  if ( section_stream != nullptr )
    linput_close(section_stream);
  section_stream = nullptr;
  delete source;
  source = nullptr;
  methods = {};
  sections.clear();
  for ( dwarf_loaded_section_t &l : loaded )
  {
    if ( !l.borrowed )
      mem_free(l.data);
    l.data = nullptr;
  }
  loaded.clear();
  loaded_position.clear();
  iar_notes.clear();
  refused.clear();
  prefetched.clear();
}

void dwarf_object_t::find_debug_section_indexes()
{
  for ( size_t i = 0; i < sections.size(); i++ )
  {
    if ( sections[i].name == ".debug_info" )
      debug_info_index = int(i);
    if ( sections[i].name == ".debug_types" )
      debug_types_index = int(i);
  }
}

uint8_t *dwarf_object_t::alloc_loaded_section(uint16_t index, const std::string &name, uint32_t length,
                                              uint32_t tail_room)
{
  uint8_t *buf = static_cast<uint8_t *>(try_malloc(size_t(length) + tail_room + 1));
  if ( buf == nullptr )
    return nullptr;
  dwarf_loaded_section_t l;
  l.name = name;
  l.length = length;
  l.data = buf;
  l.index = index;
  loaded.push_back(std::move(l));
  memset(buf + length, 0, size_t(tail_room) + 1);
  return buf;
}

dwarf_loaded_section_t *dwarf_object_t::complete_copy(uint16_t index)
{
  if ( index >= loaded_position.size() || loaded_position[index] < 0 )
    return nullptr;
  return &loaded[size_t(loaded_position[index])];
}

const dwarf_loaded_section_t *dwarf_object_t::find_loaded(const char *name) const
{
  for ( const dwarf_loaded_section_t &l : loaded )
    if ( l.name == name )
      return &l;
  return nullptr;
}

const uint8_t *dwarf_object_t::file_bytes(uint16_t index)
{
  if ( index == 0 || index > sections.size() )
    return nullptr;
  const dwarf_section_t &s = sections[index - 1];
  if ( s.size == 0 || (s.flags & dwarf_section_compressed) != 0 || s.tail_room != 0 || s.withheld ||
       s.file_offset > uint64_t(INT64_MAX) )
    return nullptr;
  // relocations are written into the bytes (REL and RELA; the Mach-O stand-ins are RELA)
  for ( const dwarf_section_t &r : sections )
    if ( (r.type == 4 || r.type == 9) && r.info == index )
      return nullptr;
  linput_t *li = open_section_stream();
  size_t avail = 0;
  const uint8_t *p = li != nullptr ? linput_peek(li, int64_t(s.file_offset), &avail) : nullptr;
  if ( p == nullptr || avail < s.size )
    return nullptr;
  // the printer reads the strings of a string section up to their NUL
  const bool strings = s.name.find("_str") != std::string::npos && s.name.find("_str_offsets") == std::string::npos;
  if ( strings && p[s.size - 1] != 0 )
    return nullptr;
  return p;
}

void dwarf_object_t::check_file_bytes()
{
  size_t avail = 0;
  for ( const dwarf_loaded_section_t &l : loaded )
    if ( l.borrowed && section_stream != nullptr )
    {
      linput_peek(section_stream, 0, &avail);
      return;
    }
}

void dwarf_object_t::keep_prefetched(uint16_t index, std::vector<uint8_t> &&data)
{
  prefetched.emplace_back(index, std::move(data));
}

void dwarf_object_t::withhold_section(size_t i)
{
  if ( i >= sections.size() )
    return;
  sections[i].withheld = true;
  // its relocations (REL and RELA; the Mach-O stand-ins are of type RELA too)
  for ( dwarf_section_t &r : sections )
    if ( (r.type == 4 || r.type == 9) && r.info == i + 1 && r.name.compare(0, 4, ".rel") == 0 )
      r.withheld = true;
}

bool dwarf_object_t::has_relocations(uint16_t index) const
{
  for ( const dwarf_section_t &r : sections )
    if ( (r.type == 4 || r.type == 9) && r.info == index && !r.withheld && r.name.compare(0, 4, ".rel") == 0 )
      return true;
  return false;
}

const dwarf_loaded_section_t *dwarf_object_t::load_as_read(const char *name)
{
  for ( size_t i = 0; i < sections.size() && i + 1 <= 0xFFFF; i++ )
  {
    if ( sections[i].withheld || sections[i].name != name )
      continue;
    const Dwarf_Half index = Dwarf_Half(i + 1);
    if ( const dwarf_loaded_section_t *l = complete_copy(index) )
      return l;
    Dwarf_Small *data = nullptr;
    int error = 0;
    if ( methods.lib.load_section(this, index, &data, &error) != DW_DLV_OK )
      return nullptr;
    if ( has_relocations(index) && methods.lib.relocate_a_section(this, index, nullptr, &error) != DW_DLV_OK )
      return nullptr;
    return complete_copy(index);
  }
  return nullptr;
}

bool dwarf_object_t::is_withheld(const char *name) const
{
  for ( const dwarf_section_t &s : sections )
    if ( s.withheld && s.name == name )
      return true;
  return false;
}

Dwarf_Obj_Access_Interface *dwarf_object_t::prepare_interface()
{
  interface.object = this;
  interface.methods = &methods.lib;
  return &interface;
}

// ---------------------------------------------------------------------------------------------
// The operations libdwarf calls

namespace {

dwarf_object_t *as_object(void *obj) { return static_cast<dwarf_object_t *>(obj); }

int get_section_info(void *obj, Dwarf_Half index, Dwarf_Obj_Access_Section *out, int * /*error*/)
{
  dwarf_object_t *o = as_object(obj);
  if ( index == 0 )
  {
    *out = {};
    out->name = "";
    return DW_DLV_OK;
  }
  if ( size_t(index) > o->sections.size() )
    return DW_DLV_NO_ENTRY;
  const dwarf_section_t &s = o->sections[index - 1];
  out->addr = s.addr;
  out->type = s.type;
  out->size = uint64_t(s.size) + s.tail_room;
  out->name = s.withheld ? "" : s.name.c_str();
  out->link = s.link;
  out->info = s.info;
  out->entrysize = s.entsize;
  return DW_DLV_OK;
}

Dwarf_Endianness get_byte_order(void *obj) { return as_object(obj)->is_big_endian ? DW_OBJECT_MSB : DW_OBJECT_LSB; }

Dwarf_Small get_length_size(void *obj) { return as_object(obj)->is_64bit ? 8 : 4; }
Dwarf_Small get_pointer_size(void *obj) { return as_object(obj)->is_64bit ? 8 : 4; }
Dwarf_Unsigned get_section_count(void *obj) { return as_object(obj)->sections.size() + 1; }

int elf_load_section(void *obj, Dwarf_Half index, Dwarf_Small **out, int *error)
{
  return load_dwarf_section(as_object(obj), index, out, error, read_compressed_section);
}

int plain_load_section(void *obj, Dwarf_Half index, Dwarf_Small **out, int *error)
{
  return load_dwarf_section(as_object(obj), index, out, error, plain_section_read);
}

int relocate_nothing(void *, Dwarf_Half, Dwarf_Debug, int *) { return DW_DLV_OK; }

dwarf_file_source_t *no_companion(dwarf_object_t *, dwarf_context_t *) { return nullptr; }

// The stream of the object's source, or nullptr after the message.
linput_t *open_source(const dwarf_object_t *obj, const char *cannot_open_fmt = "Cannot open file: %s.\n")
{
  if ( obj->source == nullptr || obj->source->kind != 1 )
  {
    dwarf_message("Input source is not local file.\n");
    return nullptr;
  }
  linput_t *li = linput_open(obj->source->path().c_str(), 0);
  if ( li == nullptr )
    dwarf_message(cannot_open_fmt, printable(obj->source->path()).c_str());
  return li;
}

} // namespace

const object_access_methods elf_access_methods = {
    {get_section_info, get_byte_order, get_length_size, get_pointer_size, get_section_count, elf_load_section,
     elf_relocate_section},
    elf_read_sections,
    open_altlink_companion,
};
const object_access_methods macho_access_methods = {
    {get_section_info, get_byte_order, get_length_size, get_pointer_size, get_section_count, plain_load_section,
     relocate_nothing},
    macho_read_sections,
    no_companion,
};
const object_access_methods pe_access_methods = {
    {get_section_info, get_byte_order, get_length_size, get_pointer_size, get_section_count, plain_load_section,
     relocate_nothing},
    pe_read_sections,
    no_companion,
};

linput_t *dwarf_open_object_source(const dwarf_object_t *obj) { return open_source(obj); }

linput_t *dwarf_object_t::open_section_stream()
{
  if ( section_stream == nullptr )
    section_stream = open_source(this);
  return section_stream;
}

// ---------------------------------------------------------------------------------------------
// Loading a section

int64_t dwarf_max_zip_ratio()
{
  str_t value = {};
  int64_t ratio = 100;
  if ( get_env_var("KAG_DWARF_MAX_ZIP_RATIO", &value) )
  {
    // A text that reads as 0 (also one that is no number) keeps the default ratio.
    long v = strtol(str_cstr(value), nullptr, 10);
    int32_t r = int32_t(v);
    if ( r != 0 )
      ratio = r;
  }
  array_free(value);
  return ratio;
}

namespace {

// The section stream for a read of entry index - 1 once the size guard passed, or nullptr
// with the error code set (the refusal reported once, unless the read is quiet). The stream
// belongs to the object.
linput_t *guarded_stream(dwarf_object_t *obj, Dwarf_Half index, int *error, dwarf_read_op_t *read)
{
  linput_t *li = obj->open_section_stream();
  if ( li == nullptr )
    return nullptr;
  const dwarf_section_t &s = obj->sections[index - 1];
  uint32_t length = s.size;
  uint64_t minimum = length;
  // Only a compressed section may be larger than the file: up to the accepted ratio.
  if ( read == read_compressed_section && (s.flags & dwarf_section_compressed) != 0 )
  {
    int64_t ratio = dwarf_max_zip_ratio();
    minimum = ratio < 0 ? 0 : uint64_t(length) / uint64_t(ratio);
  }
  uint32_t count = uint32_t(minimum);
  if ( s.file_offset <= uint64_t(INT64_MAX) && fit_count_to_file(li, &count, 1, int64_t(s.file_offset), -1) )
    return li;
  // libdwarf asks again at every use of the section: the refusal is reported once.
  if ( !obj->reading_quietly && std::find(obj->refused.begin(), obj->refused.end(), index) == obj->refused.end() )
  {
    obj->refused.push_back(index);
    if ( minimum != length )
      dwarf_warning("Section %s at offset 0x%llX is not loaded: unpacking it to %u bytes exceeds "
                    "the accepted ratio of %lld (KAG_DWARF_MAX_ZIP_RATIO)",
                    printable(s.name).c_str(), (unsigned long long)s.file_offset, unsigned(length),
                    (long long)dwarf_max_zip_ratio());
    else
      dwarf_warning("Section %s at offset 0x%llX is not loaded: its %u bytes run past the end of the file",
                    printable(s.name).c_str(), (unsigned long long)s.file_offset, unsigned(length));
    note_input_failure(); // what the section holds is not shown
  }
  *error = 435;
  return nullptr;
}

// Reads the first want bytes (want at most the size) of entry index - 1 into buf.
int read_guarded(dwarf_object_t *obj, linput_t *li, Dwarf_Half index, uint32_t want, uint8_t *buf, int *error,
                 dwarf_read_op_t *read)
{
  dwarf_section_t s = obj->sections[index - 1];
  s.size = want;
  if ( linput_seek(li, int64_t(s.file_offset), SEEK_SET) != int64_t(s.file_offset) )
  {
    *error = 10;
    return DW_DLV_ERROR;
  }
  return read(obj, li, s, buf, error);
}

} // namespace

int load_dwarf_section(dwarf_object_t *obj, Dwarf_Half index, Dwarf_Small **out, int *error, dwarf_read_op_t *read)
{
  // Index 0 is the null section: libdwarf asks for it when it loads a section the file does
  // not have (.debug_types of a package, whose units it looks up by their key), and takes an
  // error there as a failure of the unit.
  if ( index == 0 )
    return DW_DLV_NO_ENTRY;
  if ( size_t(index - 1) >= obj->sections.size() )
    return DW_DLV_NO_ENTRY;
  // A section read for one debug handle serves the others (each section group of an object has
  // its own, and all of them read the sections of no group).
  if ( const dwarf_loaded_section_t *l = obj->complete_copy(index) )
  {
    *out = l->data;
    return DW_DLV_OK;
  }
  const uint32_t length = obj->sections[index - 1].size;
  const uint32_t room = obj->sections[index - 1].tail_room;
  uint8_t *buf = nullptr;
  int res = DW_DLV_ERROR;
  auto kept = std::find_if(obj->prefetched.begin(), obj->prefetched.end(),
                           [&](const auto &p) { return p.first == index && p.second.size() == length; });
  if ( const uint8_t *own = obj->file_bytes(index) )
  {
    // A plain section that needs no relocation is handed over in place.
    dwarf_loaded_section_t l;
    l.name = obj->sections[index - 1].name;
    l.length = length;
    l.data = const_cast<uint8_t *>(own); // libdwarf only reads it
    l.index = index;
    l.borrowed = true;
    obj->loaded.push_back(std::move(l));
    buf = obj->loaded.back().data;
    if ( kept != obj->prefetched.end() )
      obj->prefetched.erase(kept);
    res = DW_DLV_OK;
  }
  else if ( kept != obj->prefetched.end() )
  {
    // read before libdwarf asked, for the check of its unit headers
    buf = obj->alloc_loaded_section(index, obj->sections[index - 1].name, length, room);
    if ( buf == nullptr )
    {
      *error = 8;
      return DW_DLV_ERROR;
    }
    if ( length != 0 )
      memcpy(buf, kept->second.data(), length);
    obj->prefetched.erase(kept);
    res = DW_DLV_OK;
  }
  else
  {
    linput_t *li = guarded_stream(obj, index, error, read);
    if ( li == nullptr )
      return DW_DLV_ERROR;
    buf = obj->alloc_loaded_section(index, obj->sections[index - 1].name, length, room);
    if ( buf == nullptr )
    {
      *error = 8;
      return DW_DLV_ERROR;
    }
    res = read_guarded(obj, li, index, length, buf, error, read);
  }
  if ( res == DW_DLV_OK )
  {
    *out = buf;
    obj->loaded.back().complete = true;
    if ( obj->loaded_position.size() <= index )
      obj->loaded_position.resize(size_t(index) + 1, -1);
    obj->loaded_position[index] = int32_t(obj->loaded.size() - 1);
  }
  return res;
}

bool read_dwarf_section_prefix(dwarf_object_t *obj, size_t index, uint32_t want, std::vector<uint8_t> &out)
{
  out.clear();
  if ( index == 0 || index > obj->sections.size() || index > 0xFFFF )
    return false;
  const bool was = obj->reading_quietly;
  obj->reading_quietly = true;
  int error = 0, res = DW_DLV_ERROR;
  // Every kind reads through the decompressing operation: only ELF entries are ever marked
  // compressed, and an unmarked entry is read plainly.
  if ( linput_t *li = guarded_stream(obj, Dwarf_Half(index), &error, read_compressed_section) )
  {
    want = std::min(want, obj->sections[index - 1].size);
    uint8_t *buf = static_cast<uint8_t *>(try_malloc(size_t(want) + 1));
    if ( buf != nullptr )
    {
      res = read_guarded(obj, li, Dwarf_Half(index), want, buf, &error, read_compressed_section);
      if ( res == DW_DLV_OK )
        out.assign(buf, buf + want);
      mem_free(buf);
    }
  }
  obj->reading_quietly = was;
  return res == DW_DLV_OK;
}

int plain_section_read(dwarf_object_t *, linput_t *li, const dwarf_section_t &s, uint8_t *buf, int *error)
{
  if ( s.size == 0 )
    return DW_DLV_OK;
  if ( linput_read(li, buf, s.size) != ssize_t(s.size) )
  {
    *error = 10;
    return DW_DLV_ERROR;
  }
  return DW_DLV_OK;
}

namespace {

// Inflates a zstd stream (ELFCOMPRESS_ZSTD) into out until out is full; the bytes made.
size_t unpack_zstd(const uint8_t *packed, size_t n, uint8_t *out, size_t size)
{
  ZSTD_DStream *z = ZSTD_createDStream();
  if ( z == nullptr )
    return 0;
  ZSTD_inBuffer in = {packed, n, 0};
  ZSTD_outBuffer o = {out, size, 0};
  while ( o.pos < o.size )
  {
    size_t before_in = in.pos, before_out = o.pos;
    size_t r = ZSTD_decompressStream(z, &o, &in);
    if ( ZSTD_isError(r) || (in.pos == before_in && o.pos == before_out) )
      break;
    if ( r == 0 && in.pos == in.size )
      break; // the last frame ended
  }
  ZSTD_freeDStream(z);
  return o.pos;
}

// Inflates a zlib stream into out until out is full; the bytes made.
size_t unpack_zlib(const uint8_t *packed, size_t n, uint8_t *out, size_t size)
{
  linput_t *mem = linput_from_memory(packed, n);
  linput_t *z = mem != nullptr ? linput_from_zlib(mem, int64_t(n), 0) : nullptr;
  size_t done = 0;
  if ( z == nullptr )
  {
    linput_close(mem);
    return 0;
  }
  while ( done < size )
  {
    ssize_t r = linput_read(z, out + done, size - done);
    if ( r <= 0 )
      break;
    done += size_t(r);
  }
  linput_close(z);
  return done;
}

} // namespace

int read_compressed_section(dwarf_object_t *obj, linput_t *li, const dwarf_section_t &s, uint8_t *buf, int *error)
{
  if ( (s.flags & dwarf_section_compressed) == 0 )
    return plain_section_read(obj, li, s, buf, error);
  const bool quiet = obj != nullptr && obj->reading_quietly;
  if ( s.compressed_offset > uint64_t(INT64_MAX) ||
       linput_seek(li, int64_t(s.compressed_offset), SEEK_SET) != int64_t(s.compressed_offset) )
  {
    *error = 10;
    return DW_DLV_ERROR;
  }
  // The compressed stream is what follows the compression header inside the section.
  uint64_t header = s.compressed_offset - s.file_offset;
  uint32_t n = uint32_t(s.compressed_size > header ? s.compressed_size - header : 0);
  uint32_t was = n;
  if ( !fit_count_to_file(li, &n, 1, int64_t(s.compressed_offset), -1) && !quiet )
    show_warning("%s %llu is incorrect, maximum possible value is %llu%s", printable(s.name).c_str(),
                 (unsigned long long)was, (unsigned long long)n, "");
  bytevec_t packed = {};
  bytevec_resize(packed, n);
  ssize_t got = n == 0 ? 0 : linput_read(li, packed.data, n);
  if ( got != ssize_t(n) )
  {
    if ( !quiet )
      dwarf_message("Couldn't read %d bytes of compressed data (read %d).\n", int(n), int(got < 0 ? 0 : got));
    array_free(packed);
    *error = 10;
    return DW_DLV_ERROR;
  }
  // ELF compression headers name the method; .zdebug_ sections (ch_type 1) are zlib streams.
  size_t done = s.ch_type == elf_compress_zstd ? unpack_zstd(packed.data, n, buf, s.size)
                                               : unpack_zlib(packed.data, n, buf, s.size);
  array_free(packed);
  if ( done != s.size )
  {
    if ( !quiet )
      dwarf_message("Couldn't read %d bytes of uncompressed data (read %d).\n", int(s.size), int(done));
    *error = 10;
    return DW_DLV_ERROR;
  }
  return DW_DLV_OK;
}

// ---------------------------------------------------------------------------------------------
// The ELF section table

namespace {

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

uint32_t file_u32(const uint8_t *p, bool big)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return big ? swap32(v) : v;
}

// The IAR note records of one .note.iar section.
void read_iar_section(elf_reader_t &r, const dwarf_section_t &e, std::vector<uint32_t> &notes)
{
  uint64_t size = e.size;
  dwarf_message("Spotted %u bytes-long section: '%s'.\n", unsigned(size), printable(e.name).c_str());
  int64_t saved = linput_tell(r.li);
  if ( e.file_offset > uint64_t(INT64_MAX) ||
       linput_seek(r.li, int64_t(e.file_offset), SEEK_SET) != int64_t(e.file_offset) )
  {
    dwarf_message("Truncated file.\n");
    linput_seek(r.li, saved, SEEK_SET);
    return;
  }
  if ( size % 20 != 0 )
  {
    dwarf_message("Section is odd-sized. Ignoring.\n");
  }
  else
  {
    uint32_t count = uint32_t(size / 20);
    fit_count_to_file(r.li, &count, 20, int64_t(e.file_offset), -1);
    for ( uint32_t i = 0; i < count; i++ )
    {
      uint8_t rec[20];
      if ( linput_read(r.li, rec, 20) != 20 )
        break;
      for ( int w = 0; w < 5; w++ )
        notes.push_back(file_u32(rec + 4 * w, r.big_endian));
    }
  }
  linput_seek(r.li, saved, SEEK_SET);
}

// Reads the compression header of a compressed section; false after "Truncated file."
bool read_compression_header(elf_reader_t &r, dwarf_section_t &e, const elf_section_t &sh, bool zdebug)
{
  int64_t saved = linput_tell(r.li);
  bool ok = false;
  uint64_t usize = 0;
  if ( sh.sh_offset <= uint64_t(INT64_MAX) &&
       linput_seek(r.li, int64_t(sh.sh_offset), SEEK_SET) == int64_t(sh.sh_offset) )
  {
    if ( zdebug )
    {
      uint8_t h[12];
      if ( linput_read(r.li, h, 12) == 12 )
      {
        for ( int i = 4; i < 12; i++ )
          usize = (usize << 8) | h[i];
        e.ch_type = 1;
        e.ch_addralign = 1;
        ok = true;
      }
    }
    else
    {
      elf_chdr_t ch;
      if ( read_chdr(r, ch) )
      {
        e.ch_type = ch.ch_type;
        e.ch_addralign = ch.ch_addralign;
        usize = ch.ch_size;
        ok = true;
      }
    }
  }
  if ( ok )
  {
    e.compressed_offset = uint64_t(linput_tell(r.li));
    e.size = uint32_t(usize);
  }
  else
  {
    dwarf_message("Truncated file.\n");
  }
  linput_seek(r.li, saved, SEEK_SET);
  return ok;
}

} // namespace

bool elf_read_sections(dwarf_object_t *obj, int *)
{
  linput_t *li = open_source(obj);
  if ( li == nullptr )
    return false;
  linput_owner_t closer{li};
  const char *path = obj->source->path().c_str();
  elf_reader_t r(li, 0, notice_warning_cb); // warnings stay quiet here, notices print
  if ( !read_ident(r) || !read_header(r) )
  {
    dwarf_message("Failed to read ELF ident/header from: %s\n", printable(path).c_str());
    return false;
  }
  if ( !load_sections(r) )
  {
    dwarf_message("Failed to read ELF sections from: %s\n", printable(path).c_str());
    return false;
  }
  size_t count = r.sections.list.size();
  bool has_dwarf = false;
  std::vector<uint32_t> notes;
  if ( count >= 2 )
  {
    str_t name = {};
    for ( size_t i = 1; i < count; i++ )
    {
      const elf_section_t &sh = r.sections.list[i];
      dwarf_section_t e;
      e.addr = sh.sh_addr;
      e.size = uint32_t(sh.sh_size);
      e.link = sh.sh_link;
      e.entsize = uint32_t(sh.sh_entsize);
      e.file_offset = sh.sh_offset;
      e.type = sh.sh_type;
      e.info = sh.sh_info;
      e.flags = sh.sh_flags;
      // A section group that is no COMDAT group (flag word 0, as gcc's annobin plugin makes
      // them for its notes) holds no units and is shown to libdwarf as a plain section, its
      // members as sections of no group: libdwarf takes every group for a COMDAT group and
      // refuses the file otherwise.
      if ( e.type == 17 && (read_u32_at(r, sh.sh_offset) & 1) == 0 )
        e.type = 0;
      name.size = 0;
      if ( section_name(r.sections, name, &sh) )
        e.name = str_cstr(name);
      bool usable = true;
      bool zdebug = starts_with(e.name, ".zdebug_");
      if ( zdebug || (sh.sh_flags & dwarf_section_compressed) != 0 )
      {
        e.flags |= dwarf_section_compressed;
        e.compressed_size = uint32_t(sh.sh_size);
        usable = read_compression_header(r, e, sh, zdebug);
        if ( usable && zdebug )
          e.name.erase(1, 1);
      }
      if ( usable )
      {
        if ( starts_with(e.name, ".rel.debug_") )
        {
          str_t renamed = {};
          str_assign(renamed, e.name.c_str());
          str_replace_all(renamed, ".rel.debug_", ".rela.debug_");
          e.name = str_cstr(renamed);
          array_free(renamed);
          if ( e.type == 9 )
            e.type = 4;
        }
        if ( starts_with(e.name, ".debug_") )
          has_dwarf = true;
        if ( e.name == ".note.iar" )
          read_iar_section(r, e, notes);
        if ( e.name == ".gnu_debugaltlink" )
        {
          bytevec_t bytes = {};
          read_section_contents(r.sections, bytes, sh);
          if ( bytes.data != nullptr && bytes.size != 0 )
            obj->altlink_name.assign(reinterpret_cast<const char *>(bytes.data),
                                     strnlen(reinterpret_cast<const char *>(bytes.data), bytes.size));
          array_free(bytes);
        }
      }
      obj->sections.push_back(std::move(e));
    }
    array_free(name);
  }
  obj->is_big_endian = r.ei_data() == 2;
  obj->is_64bit = r.ei_class() == 2;
  if ( count < 2 )
    return false;
  if ( !notes.empty() )
  {
    obj->iar_notes = notes;
    for ( size_t i = 0; i + 5 <= notes.size(); i += 5 )
    {
      if ( notes[i + 2] != 0 )
        continue;
      if ( notes[i + 4] != 0 )
      {
        for ( const dwarf_section_t &e : obj->sections )
        {
          if ( e.name == ".debug_info" )
            obj->iar_debug_info_base = e.file_offset;
          if ( e.name == ".debug_types" )
            obj->iar_debug_types_base = e.file_offset;
        }
      }
      break;
    }
  }
  return has_dwarf;
}

dwarf_file_source_t *open_altlink_companion(dwarf_object_t *, dwarf_context_t *ctx)
{
  dwarf_object_t *obj = ctx->object;
  if ( obj->source == nullptr || obj->source->kind != 1 )
  {
    dwarf_message("Input source is not local file.\n");
    return nullptr;
  }
  // An absolute name is used as it is; a relative one is looked up in the directory of the
  // file that names it, never above it.
  const std::string &link = obj->altlink_name;
  char path[4096];
  if ( !link.empty() && is_absolute_path(link.c_str()) )
  {
    if ( link.size() >= sizeof(path) )
    {
      dwarf_message("Cannot open file: %s.\n", printable(link).c_str());
      return nullptr;
    }
    memcpy(path, link.c_str(), link.size() + 1);
  }
  else
  {
    if ( link.empty() || link == ".." || link.compare(0, 3, "../") == 0 || link.find("/../") != std::string::npos ||
         (link.size() >= 3 && link.compare(link.size() - 3, 3, "/..") == 0) )
    {
      dwarf_message("Cannot open file: %s.\n", printable(link).c_str());
      return nullptr;
    }
    char abs[4096];
    const char *p = obj->source->path().c_str();
    if ( !is_absolute_path(p) )
    {
      if ( make_absolute_path(abs, sizeof(abs), p) == nullptr )
        return nullptr;
      p = abs;
    }
    char dir[4096];
    if ( !get_dirname(dir, sizeof(dir), p) )
      return nullptr;
    join_path(path, sizeof(path), dir, link.c_str(), nullptr);
  }
  linput_t *li = linput_open(path, 0);
  if ( li == nullptr )
  {
    dwarf_message("Cannot open file: %s.\n", printable(path).c_str());
    return nullptr;
  }
  linput_owner_t closer{li};
  elf_reader_t r(li, 0, notice_warning_cb); // warnings stay quiet here, notices print
  bool ok = true;
  if ( !read_ident(r) || !read_header(r) )
  {
    dwarf_message("Failed to read ELF ident/header from: %s\n", printable(path).c_str());
    ok = false;
  }
  else if ( !load_sections(r) )
  {
    dwarf_message("Failed to read ELF sections from: %s\n", printable(path).c_str());
    ok = false;
  }
  return ok ? new dwarf_file_source_t(path) : nullptr;
}
