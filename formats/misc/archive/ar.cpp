// AR libraries: listing, brief form, -x extraction, the -t member walk and the -u rewrite.
#include "ar.hpp"
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include "driver/handler.hpp"
#include "driver/services.hpp"
#include "formats/coff/coff_machines.hpp"
#include "formats/coff/coff_reader.hpp"
#include "formats/coff/ulx.hpp"
#include "ar_coff_link.hpp"
#include "driver/option_switches.hpp"
#include "support/printable.hpp"

bool ar_probe(const input_file_t &f);
void ar_brief(const input_file_t &f);
void ar_dump(const input_file_t &f);

extern const format_handler_t ar_handler;
const format_handler_t ar_handler = {
    "AR", ar_probe, ar_brief, ar_dump, nullptr, nullptr, nullptr, nullptr,
};

extern const format_handler_t elf_handler;

namespace {

const char regular_title[] = "Regular AR format library";
const char aix_title[] = "AIX AR format library";
const char list_heading[] = " Offset    Size   UID GID Mode    Time stamp        Module name\n";
const char list_rule[] = "-------- -------- --- --- ---- ----------------- ----------------\n";
const char unknown_date[] = "     unknown     ";

// Result of a visitor that stops the brief walk early (outside the walk's own codes).
constexpr int visit_stop = 100;

struct free_deleter_t {
  void operator()(void *p) const { mem_free(p); }
};
using owned_block_t = std::unique_ptr<uint8_t, free_deleter_t>;

using owned_linput_t = linput_owner_t;

// A library that ends inside a member: which member, and where, ends the run (status 1).
[[noreturn]] void report_cut_member(const input_file_t &f, const ar_walk_cut_t &cut)
{
  printable_t shown(f.name);
  const char *name = shown.c_str();
  const char *colon = *name != '\0' ? ": " : "";

  if ( cut.header_cut )
    fatal_error("%s%struncated library: the member header at offset %08llX holds only %llu of its 60 bytes", name,
                colon, (unsigned long long)cut.header, (unsigned long long)cut.available);
  fatal_error("%s%struncated library: member %s (data at offset %08llX, %llu bytes) runs past the end of the file, "
              "which holds %llu bytes of it",
              name, colon, printable(cut.member).c_str(), (unsigned long long)cut.data, (unsigned long long)cut.size,
              (unsigned long long)cut.available);
}

// Refuses a member that the rest of the input cannot hold, before anything is allocated for it.
void check_member_fits(const input_file_t &f, uint64_t offset, uint64_t size, const char *name)
{
  int64_t total = linput_size(f.li);
  uint64_t start = f.base + offset;
  if ( start < f.base || total < 0 || start > uint64_t(total) || size > uint64_t(total) - start )
  {
    ar_walk_cut_t cut;
    copy_string(cut.member, name != nullptr && *name != '\0' ? name : "?", sizeof(cut.member));
    cut.data = offset;
    cut.size = size;
    cut.available = total >= 0 && start < uint64_t(total) ? uint64_t(total) - start : 0;
    report_cut_member(f, cut);
  }
}

// Reads size bytes of the member at base + offset into a new block.
owned_block_t read_member(const input_file_t &f, uint64_t offset, uint64_t size, const char *name)
{
  check_member_fits(f, offset, size, name);
  owned_block_t data(static_cast<uint8_t *>(alloc_or_throw(size ? size_t(size) : 1)));
  linput_seek(f.li, int64_t(f.base + offset), SEEK_SET);
  if ( size != 0 )
    read_exact(f, data.get(), size_t(size));
  return data;
}

void format_member_date(char *buf, size_t size, int64_t date)
{
  copy_string(buf, unknown_date, size);
  if ( date >= 0 && date <= INT32_MAX )
    format_local_time(buf, size, "%H:%M:%S %d.%m.%y", int32_t(date));
}

bool has_regular_magic_here(const input_file_t &f)
{
  char magic[8];
  int64_t pos = linput_tell(f.li);
  bool ok = linput_read(f.li, magic, sizeof(magic)) == ssize_t(sizeof(magic)) && is_regular_ar_magic(magic);
  linput_seek(f.li, pos, SEEK_SET);
  return ok;
}

// The members of an AIX archive along the chain from fl_fstmoff, each offset at most once.
template <class Fn>
void aix_walk(const input_file_t &f, Fn &&fn)
{
  aix_file_header_t fh;
  bool small = false;
  read_aix_file_header(f, fh, small);
  std::set<int64_t> seen;
  for ( int64_t m = fh.fstmoff; m != 0; )
  {
    if ( m < 0 || !seen.insert(m).second )
      break;
    linput_seek(f.li, int64_t(f.base) + m, SEEK_SET);
    aix_member_header_t mh;
    read_aix_member_header(f, small, mh);
    int64_t next = mh.nxtmem;
    if ( mh.namlen != 0 )
    {
      if ( mh.namlen < 0 || mh.namlen > 255 )
        fatal_error("bad archive format");
      char name[256];
      read_exact(f, name, size_t(mh.namlen));
      name[mh.namlen] = '\0';
      int64_t d = linput_tell(f.li) + 2 - int64_t(f.base);
      d += d & 1;
      if ( fn(uint64_t(d), mh, name) != 0 )
        break;
    }
    m = next;
  }
}

// One member of the archive seen as a stream of its own: position 0 is the member's first
// byte and the stream ends with the member (or with the archive, when that comes first).
// Nothing is copied; a probe that reads from offset 0 or past the member sees only the member.
struct member_window_reader_t : linput_reader_t {
  linput_t *src;
  int64_t start;
  member_window_reader_t(linput_t *s, uint64_t from, uint64_t length) : src(s), start(int64_t(from))
  {
    int64_t total = linput_size(s);
    uint64_t room = total > start ? uint64_t(total - start) : 0;
    size = int64_t(length < room ? length : room);
  }
  ssize_t read(int64_t pos, void *buf, size_t count) override
  {
    if ( pos < 0 || pos >= size )
      return 0;
    if ( uint64_t(count) > uint64_t(size - pos) )
      count = size_t(size - pos);
    int64_t saved = linput_tell(src);
    ssize_t n = -1;
    if ( linput_seek(src, start + pos, SEEK_SET) == start + pos )
      n = linput_read(src, buf, count);
    linput_seek(src, saved, SEEK_SET);
    return n;
  }
};

// -b: the format of the members. Each member is probed as a stream of its own, so that a probe
// that looks at offset 0 of its stream judges the member and not the archive.
struct ar_member_formats_visitor : ar_member_visitor_t {
  const input_file_t &file;
  int count = 0;
  const char *format = "empty";
  explicit ar_member_formats_visitor(const input_file_t &f) : file(f) {}

  int visit(uint64_t offset, const ar_member_header_t &, uint64_t size, const char *name) override
  {
    return note(offset, size, name);
  }

  int note(uint64_t offset, uint64_t size, const char *name)
  {
    int64_t pos = linput_tell(file.li);
    const format_handler_t *h = nullptr;
    {
      owned_linput_t window(linput_from_reader(new member_window_reader_t(file.li, file.base + offset, size)));
      if ( !window )
        fatal_error("not enough memory");
      input_file_t member;
      member.li = window.get();
      member.name = name;
      member.flags = 0;
      member.base = 0;
      member.size = uint64_t(linput_size(window.get()));
      member.table_ranges = nullptr;
      linput_seek(member.li, 0, SEEK_SET);
      h = probe_registry(member);
    }
    linput_seek(file.li, pos, SEEK_SET);
    if ( h == nullptr )
    {
      format = "Unknown";
      return visit_stop;
    }
    if ( count++ == 0 )
    {
      format = h->name;
    }
    else if ( strcmp(format, h->name) != 0 )
    {
      format = "Mixed";
      return visit_stop;
    }
    return 0;
  }
};

// The member listing; -x extracts every non-empty member on the way.
struct ar_list_member : ar_member_visitor_t {
  const input_file_t &file;
  explicit ar_list_member(const input_file_t &f) : file(f) {}
  // a cut member is listed; -x then refuses it by name
  bool sees_cut_members() const override { return true; }

  int visit(uint64_t offset, const ar_member_header_t &hdr, uint64_t size, const char *name) override
  {
    char date[40];
    int64_t t = ar_field_number(hdr.date, sizeof(hdr.date));
    if ( t == -1 )
      copy_string(date, unknown_date, sizeof(date));
    else
      format_member_date(date, sizeof(date), t);
    int uid = int(ar_field_number(hdr.uid, sizeof(hdr.uid)));
    int gid = int(ar_field_number(hdr.gid, sizeof(hdr.gid)));
    unsigned mode = unsigned(ar_field_number(hdr.mode, sizeof(hdr.mode), 8));
    print_stdout("%08llX %8llu %3d %3d %4o %s %s\n", (unsigned long long)offset, (unsigned long long)size, uid, gid,
                 mode, date, printable(name).c_str());
    if ( opt_extract != 0 )
      extract_member_if_nonempty(file, offset, size, name);
    return 0;
  }
};

// The NUL-terminated text at [p, end), or nullptr when it has no terminator there.
const char *bounded_cstr(const uint8_t *p, const uint8_t *end)
{
  if ( p >= end )
    return nullptr;
  return memchr(p, 0, size_t(end - p)) != nullptr ? reinterpret_cast<const char *>(p) : nullptr;
}

// -t: import members go to the ULX collector.
struct ar_ulx_member : ar_member_visitor_t {
  const input_file_t &file;
  explicit ar_ulx_member(const input_file_t &f) : file(f) {}

  int visit(uint64_t offset, const ar_member_header_t &, uint64_t size, const char *name) override
  {
    if ( size == 0 )
      return 0;
    owned_block_t data = read_member(file, offset, size, name);
    const uint8_t *bytes = data.get();
    if ( size >= 20 && is_short_import_object(bytes, size, 0, opt_force_coff != 0) != nullptr )
    {
      const uint8_t *end = bytes + size;
      const char *symbol = bounded_cstr(bytes + 20, end);
      const char *dll = symbol ? bounded_cstr(bytes + 20 + strlen(symbol) + 1, end) : nullptr;
      if ( dll == nullptr )
        return 0;
      uint16_t hint = uint16_t(bytes[16] | bytes[17] << 8);
      unsigned name_type = (bytes[18] >> 2) & 7;
      bool plain_names = !coff_machine_has(uint16_t(bytes[6] | bytes[7] << 8), coff_machine_decorated);
      if ( name_type == 0 )
        out_ulx_symbol(dll, symbol, hint, plain_names);
      else if ( opt_make_ulx == 2 )
        out_ulx_symbol(dll, symbol, 0, plain_names);
      return 0;
    }
    // Any other member is handed on as a stream over the bytes in memory.
    owned_linput_t li(linput_from_memory(bytes, size_t(size)));
    if ( !li )
      return 0;
    input_file_t member;
    member.li = li.get();
    member.name = "";
    member.base = 0;
    member.size = size;
    bool is_elf;
    {
      input_pos_saver_t keep(member, 0);
      is_elf = elf_handler.probe(member);
    }
    if ( is_elf )
    {
      linput_seek(member.li, 0, SEEK_SET);
      elf_handler.dump(member);
    }
    else
    {
      linput_seek(member.li, 0, SEEK_SET);
      ar_parse_coff_import(member.li, bytes, size_t(size));
    }
    return 0;
  }
};

// -u: code imports by name get the name type that undecorates them.
struct ar_undecorate_member : ar_member_visitor_t {
  uint8_t *data;
  uint64_t total;
  size_t changed = 0;
  ar_undecorate_member(uint8_t *d, uint64_t n) : data(d), total(n) {}

  int visit(uint64_t offset, const ar_member_header_t &, uint64_t size, const char *) override
  {
    if ( offset > total || size > total - offset )
      fatal_error("wrong offset %08llX", (unsigned long long)offset);
    // a member too short for an import header (an empty one included) is no import: it is
    // copied as it is
    if ( size < 20 )
      return 0;
    uint8_t *m = data + offset;
    auto u16 = [m](size_t at) { return unsigned(m[at] | m[at + 1] << 8); };
    uint32_t size_of_data = uint32_t(m[12] | m[13] << 8 | m[14] << 16 | uint32_t(m[15]) << 24);
    if ( u16(0) == 0 && u16(2) == 0xFFFF && u16(4) == 0 && size_of_data != 0 && size != 20 &&
         size - 20 >= size_of_data && (u16(18) == 4 || u16(18) == 8) )
    {
      m[18] = 12;
      m[19] = 0;
      ++changed;
    }
    return 0;
  }
};

bool same_file(const char *path, FILE *out)
{
  struct stat a, b;
  if ( path == nullptr || *path == '\0' || out == nullptr )
    return false;
  return stat(path, &a) == 0 && fstat(fileno(out), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool ar_probe(const input_file_t &f) { return is_ar_archive(f.li, linput_tell(f.li), true); }

void ar_brief(const input_file_t &f)
{
  ar_member_formats_visitor v(f);
  {
    input_pos_saver_t keep(f);
    if ( has_regular_magic_here(f) )
    {
      ar_walk(f, v);
    }
    else
    {
      aix_walk(f, [&v](uint64_t d, const aix_member_header_t &mh, const char *name) {
        return v.note(d, mh.size < 0 ? 0 : uint64_t(mh.size), name);
      });
    }
  }
  print_stdout("%s (%s contents)\n", has_regular_magic_here(f) ? regular_title : aix_title, v.format);
}

void ar_dump(const input_file_t &f)
{
  if ( !has_regular_magic_here(f) )
  {
    print_stdout("%s\n\n", aix_title);
    print_stdout("%s", list_heading);
    print_stdout("%s", list_rule);
    aix_walk(f, [&f](uint64_t d, const aix_member_header_t &mh, const char *name) {
      char date[40];
      format_member_date(date, sizeof(date), mh.date);
      print_stdout("%08X %8d %3d %3d %4o %s %s\n", unsigned(d), int(mh.size), int(mh.uid), int(mh.gid),
                   unsigned(mh.mode), date, printable(name).c_str());

      if ( opt_extract != 0 && mh.size > 0 )
        extract_member(f, d, uint64_t(mh.size), name);
      return 0;
    });
    return;
  }
  if ( opt_make_ulx != 0 )
  {
    ar_ulx_member v(f);
    ar_walk(f, v);
    return;
  }
  print_stdout("%s\n\n", regular_title);
  print_stdout("%s", list_heading);
  print_stdout("%s", list_rule);
  ar_list_member v(f);
  ar_walk(f, v);
}

int ar_walk(const input_file_t &f, ar_member_visitor_t &visitor)
{
  if ( f.li == nullptr )
    fatal_error("no input file");
  linput_seek(f.li, int64_t(f.base) + 8, SEEK_SET);
  ar_walk_cut_t cut;
  int rc = ar_walk_members(f.li, visitor, -1, f.base, &cut);
  switch ( rc )
  {
    case ar_walk_truncated:
      report_cut_member(f, cut);
    case ar_walk_no_input:
      fatal_error("no input file");
    case ar_walk_read_error:
      fatal_error("read error");
    case ar_walk_bad_archive:
      fatal_error("bad archive");
    case ar_walk_no_memory:
      fatal_error("not enough memory");
    case ar_walk_maxpos:
      fatal_error("maxpos reached");
    default:
      return rc;
  }
}

void make_extract_name(char *buf, size_t bufsize, uint64_t offset, const char *name, int mode)
{
  if ( name != nullptr && mode == 2 )
  {
    // Only the last path component, made safe: a member never writes outside the current
    // directory.
    if ( make_safe_file_name(buf, bufsize, get_basename(name)) )
      return;
  }
  format_bounded(buf, bufsize, "%08X.mod", unsigned(offset));
}

void extract_member(const input_file_t &f, uint64_t offset, uint64_t size, const char *name)
{
  char out_name[4096];
  make_extract_name(out_name, sizeof(out_name), offset, name, opt_extract);
  check_member_fits(f, offset, size, name);
  char member[4200];
  if ( name != nullptr && *name != '\0' )
    make_safe_file_name(member, sizeof(member), name);
  else
    format_bounded(member, sizeof(member), "at offset %08X", unsigned(offset));
  // copied in pieces: a member of any size is never held whole
  write_member_from_input(out_name, member, f, f.base + offset, size);
}

void extract_member_if_nonempty(const input_file_t &f, uint64_t offset, uint64_t size, const char *name)
{
  if ( size != 0 )
    extract_member(f, offset, size, name);
}

size_t ar_undecorate_buffer(uint8_t *data, size_t size, const char *name)
{
  owned_linput_t li(linput_from_memory(data, size));
  if ( !li )
    fatal_error("not enough memory");
  input_file_t copy;
  copy.li = li.get();
  copy.name = name != nullptr ? name : "";
  copy.size = size;
  ar_undecorate_member v(data, size);
  ar_walk(copy, v);
  return v.changed;
}

bool ar_undecorate_library(const input_file_t &f, FILE *out)
{
  // Writing over the input would destroy the library while it is being read.
  if ( same_file(f.name, out) )
    fatal_error("%s: the output library is the input library", printable(f.name).c_str());
  int64_t pos = linput_tell(f.li);
  int64_t total = linput_size(f.li);
  if ( pos < 0 || total <= pos )
    fatal_error("empty input library");
  size_t size = size_t(total - pos);
  owned_block_t data(static_cast<uint8_t *>(alloc_or_throw(size)));
  read_exact(f, data.get(), size);
  // Every member is checked and rewritten in memory before the first byte is written.
  ar_undecorate_buffer(data.get(), size, f.name);
  errno = 0;
  if ( fwrite(data.get(), 1, size, out) != size || fflush(out) != 0 )
  {
    // the caller reports it; the output is staged and goes unnamed
    if ( errno == 0 )
      errno = EIO;
    set_error_code(1);
    return false;
  }
  return true;
}
