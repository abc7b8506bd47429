// Which file holds the DWARF of an input: file-type detection, the debug identity of ELF and
// PE files, and the searches for separate debug files and dSYM bundles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct linput_t;
struct macho_file_t;

enum : int {
  dwarf_type_none = -1,
  dwarf_type_pe_alt = 10,
  dwarf_type_pe = 11,
  dwarf_type_elf = 18,
  dwarf_type_macho = 25
};

struct debug_identity_t {
  uint8_t is_big_endian = 0;
  uint8_t has_debug_info = 0;
  uint16_t build_id_len = 0;
  uint8_t build_id[1024] = {};
  char debuglink[4096] = {};
};

struct macho_arch_info_t {
  int32_t cputype = 0, cpusubtype = 0;
  uint8_t uuid[16] = {};
  uint32_t flags = 0; // 0x1: the slice carries DWARF
};

struct debug_file_request_t {
  std::string path;
  int file_type = dwarf_type_none;
  debug_identity_t identity;
  macho_arch_info_t arch;
};

int detect_dwarf_file_type(const char *path);
bool read_debug_identity(debug_identity_t &out, const char *path, int type);
bool read_elf_debug_identity(debug_identity_t &out, linput_t *li);
// Whether the ELF file's header names a section table that lies past the end of the file or
// cannot be read (a file cut short inside it).
bool elf_section_table_cut(const char *path);
bool read_pe_debug_identity(debug_identity_t &out, linput_t *li);
bool prepare_debug_file_request(debug_file_request_t &req);
bool find_macho_arch_by_cpu(uint8_t uuid[16], bool *has_dwarf, const char *path, int32_t cputype, int32_t cpusubtype);
int choose_debug_file(std::string &out, const debug_file_request_t &req, const std::string &roots);
bool collect_macho_arch_list(std::vector<macho_arch_info_t> &out, macho_file_t &model);
void fill_macho_arch_info(macho_file_t &model, macho_arch_info_t &out, int32_t cputype, int32_t cpusubtype);

typedef int dsym_accept_fn(macho_file_t &model, std::string &out, const char *candidate,
                           const macho_arch_info_t &entry);
int find_dsym_file(const char *path, const macho_arch_info_t &wanted, dsym_accept_fn *accept, std::string &out);
int check_macho_candidate(const char *candidate, const macho_arch_info_t &wanted, dsym_accept_fn *accept,
                          std::string &out);

struct debug_info_file_visitor_t {
  std::vector<std::string> roots;
  std::string input_path, debuglink, build_id_text;
  // 0 found (out = the path), -1 not found.
  int visit_fullpath(std::string &out, const debug_file_request_t &req, const std::string &root_list);
  bool check(const char *candidate, const debug_file_request_t &req, bool compare_note);
};
