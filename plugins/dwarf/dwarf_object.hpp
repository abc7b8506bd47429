// The object that answers libdwarf's object-access interface: the file to read, the table of
// sections offered to libdwarf, the sections libdwarf has loaded, and the operations of the
// input's kind (ELF, Mach-O, PE).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "dwarf_lib.hpp"

struct linput_t;
struct dwarf_reloc_state_t;
struct dwarf_context_t;
struct dwarf_object_t;

// The file an object reads.
struct dwarf_file_source_t {
  int kind = 1; // 1: local file, the only kind there is
  std::string path_text;
  explicit dwarf_file_source_t(const char *p) : path_text(p != nullptr ? p : "") {}
  virtual ~dwarf_file_source_t() = default;
  virtual const std::string &path() const { return path_text; }
  virtual std::string basename() const;
};

struct dwarf_section_t {
  uint64_t addr = 0;
  uint32_t size = 0;
  std::string name;
  uint32_t link = 0, entsize = 0;
  uint64_t file_offset = 0;
  uint64_t type = 0, info = 0;
  uint64_t flags = 0; // 0x800: compressed
  uint64_t ch_type = 0, compressed_size = 0, ch_addralign = 0, compressed_offset = 0;
  bool withheld = false; // not offered to libdwarf (its unit headers do not fit, it shows no name)
  // Zero bytes libdwarf is shown after the section's own (a last unit too short for libdwarf's
  // look-ahead at the next unit header would not be listed otherwise).
  uint32_t tail_room = 0;
};
enum : uint64_t { dwarf_section_compressed = 0x800 };
enum : uint64_t { elf_compress_zlib = 1, elf_compress_zstd = 2 }; // ch_type

struct dwarf_loaded_section_t {
  std::vector<uint64_t> unresolved_offsets;
  std::string name;
  uint32_t length = 0;
  uint8_t *data = nullptr; // length + 1 bytes, the last one NUL (of a copy)
  uint16_t index = 0;
  // The file's own bytes (held or mapped by the input layer), read-only, not freed: a plain
  // section that no relocation applies to. A string section among them ends with a NUL.
  bool borrowed = false;
  // Read whole, and relocated: the debug handles of the section groups share the copy.
  bool complete = false, relocated = false;
  // The relocation failed (with this code for libdwarf): every handle that asks again is told so.
  bool relocation_failed = false;
  int relocation_error = 0;
};

// How one kind reads a section's bytes at the stream's current position (0 done, 1 error).
typedef int dwarf_read_op_t(dwarf_object_t *obj, linput_t *li, const dwarf_section_t &s, uint8_t *buf, int *error);

struct object_access_methods {
  Dwarf_Obj_Access_Methods lib; // the seven operations libdwarf calls, in its order
  bool (*read_sections)(dwarf_object_t *obj, int *wanted_family);
  dwarf_file_source_t *(*open_companion)(dwarf_object_t *obj, dwarf_context_t *ctx);
};

extern const object_access_methods elf_access_methods, macho_access_methods, pe_access_methods;

struct dwarf_object_t {
  dwarf_file_source_t *source = nullptr;
  object_access_methods methods = {};
  std::vector<dwarf_section_t> sections;
  uint64_t iar_debug_info_base = 0, iar_debug_types_base = 0;
  bool is_64bit = false, is_big_endian = false;
  int debug_info_index = -1, debug_types_index = -1;
  std::string altlink_name;
  Dwarf_Obj_Access_Interface interface = {};
  std::vector<dwarf_loaded_section_t> loaded;
  // By section index: the position in loaded of the section's complete copy, -1 for none.
  std::vector<int32_t> loaded_position;
  dwarf_loaded_section_t *complete_copy(uint16_t index);
  // The source opened once for the section reads of every debug handle (an object of many
  // section groups has a handle for each), and what the relocations read once for all sections
  // (a stream of their own, the ELF section table, the symbols used); both are released by
  // reset_dwarf_object.
  linput_t *section_stream = nullptr;
  std::shared_ptr<dwarf_reloc_state_t> reloc_state;
  linput_t *open_section_stream();
  std::vector<uint32_t> iar_notes; // 5 words per record
  std::vector<uint16_t> refused;   // sections the size guard refused (each is reported once)
  // Sections read before libdwarf asks for them (to check their headers), by libdwarf index.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> prefetched;
  bool reading_quietly = false; // reads for the checks print nothing; libdwarf's own reads report

  dwarf_object_t() = default;
  dwarf_object_t(const dwarf_object_t &) = delete;
  dwarf_object_t &operator=(const dwarf_object_t &) = delete;
  ~dwarf_object_t();

  void reset_dwarf_object();
  void find_debug_section_indexes();
  // length bytes for the section's own and tail_room zero bytes after them, and a NUL.
  uint8_t *alloc_loaded_section(uint16_t index, const std::string &name, uint32_t length, uint32_t tail_room = 0);
  const dwarf_loaded_section_t *find_loaded(const char *name) const;
  // The file's own bytes of section index when libdwarf may read them in place: stored plain,
  // served by the input layer without a copy (linput_peek), no relocation section applying to
  // it, no zero bytes to add, and a string section that ends with a NUL; nullptr otherwise
  // (the section is read into a copy).
  const uint8_t *file_bytes(uint16_t index);
  // libdwarf read the file's own bytes: a file cut short by someone else meanwhile (libdwarf
  // read zeros past the cut) ends here with the input layer's message.
  void check_file_bytes();
  // Keeps the bytes of section index for libdwarf's load of it.
  void keep_prefetched(uint16_t index, std::vector<uint8_t> &&data);
  // Entry i and the relocation sections that apply to it are no longer offered to libdwarf.
  void withhold_section(size_t i);
  // Whether a section of this name was withheld from libdwarf.
  bool is_withheld(const char *name) const;
  // Whether a relocation section offered to libdwarf applies to section index.
  bool has_relocations(uint16_t index) const;
  // The copy of the section named name that libdwarf reads, loaded (and relocated) now as
  // libdwarf would load it when it has not asked for it yet; nullptr when it is not offered or
  // does not load.
  const dwarf_loaded_section_t *load_as_read(const char *name);
  // Points the libdwarf interface at this object and its operations.
  Dwarf_Obj_Access_Interface *prepare_interface();
};

// Loads section index through the read operation; the libdwarf convention of answers.
int load_dwarf_section(dwarf_object_t *obj, Dwarf_Half index, Dwarf_Small **out, int *error, dwarf_read_op_t *read);
// The first want bytes (at most the section's size) of section index as libdwarf would get them
// (uncompressed, not relocated), under the same size guard; false when they cannot be read.
// Prints nothing.
bool read_dwarf_section_prefix(dwarf_object_t *obj, size_t index, uint32_t want, std::vector<uint8_t> &out);
int plain_section_read(dwarf_object_t *obj, linput_t *li, const dwarf_section_t &s, uint8_t *buf, int *error);
int read_compressed_section(dwarf_object_t *obj, linput_t *li, const dwarf_section_t &s, uint8_t *buf, int *error);
// The ratio between the uncompressed and the compressed size of a section that is accepted.
int64_t dwarf_max_zip_ratio();

bool elf_read_sections(dwarf_object_t *obj, int *wanted_family);
bool macho_read_sections(dwarf_object_t *obj, int *wanted_family);
bool pe_read_sections(dwarf_object_t *obj, int *wanted_family);
dwarf_file_source_t *open_altlink_companion(dwarf_object_t *obj, dwarf_context_t *ctx);
int elf_relocate_section(void *obj, Dwarf_Half index, Dwarf_Debug dbg, int *error);
// Loads and relocates the sections of no unit that the units of an ELF object read (line tables,
// string offsets, addresses, ranges, locations, macros), before any unit is read: libdwarf
// relocates a section for the handle that sees its relocation section, while the handle of a
// section group reads the sections of no group too (the line table of its type units).
void relocate_unit_read_sections(dwarf_object_t *obj);
// data (the bytes of section index as loaded) with the object's relocations applied, as
// libdwarf will see them, printing nothing; false when none apply or they cannot be applied.
bool relocate_copy_quietly(dwarf_object_t *obj, uint16_t index, std::vector<uint8_t> &data);
// The size written by relocation type of machine in a debug section; 0 for a type not applied.
int dwarf_reloc_size(uint16_t machine, uint64_t type);

// Mach-O section names shown to libdwarf; false when the name is not a DWARF section's.
struct macho_section_name_pair_t {
  const char *macho_name, *dwarf_name;
};
bool macho_dwarf_section_name(std::string *out, const char sectname[16], const char segname[16]);

// PE long section names.
bool read_coff_string_table(std::string &out, linput_t *li, int64_t offset, bool swap);
std::string coff_section_long_name(const uint8_t name[8], const std::string &table);
