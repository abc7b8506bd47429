// AR libraries: the member walk, the magic test and the extraction helpers other handlers use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "support/support.hpp"

// The 60-byte member header of the regular layout.
struct ar_member_header_t {
  char name[16];
  char date[12];
  char uid[6];
  char gid[6];
  char mode[8];
  char size[10];
  char fmag[2];
};
static_assert(sizeof(ar_member_header_t) == 60);

// One call per listed member: offset of the member's data (relative to the walk's base), its
// header, the data size and the member's name. 0 goes on; any other value ends the walk.
struct ar_member_visitor_t {
  virtual int visit(uint64_t offset, const ar_member_header_t &hdr, uint64_t size, const char *name) = 0;
  // true: a member whose data runs past the end of the stream is still visited (the listing
  // shows it) before the walk answers ar_walk_truncated; such a member's data must not be read.
  virtual bool sees_cut_members() const { return false; }
  virtual ~ar_member_visitor_t() = default;
};

// Walk results.
enum : int {
  ar_walk_end = 0,
  ar_walk_no_input = 1,
  ar_walk_read_error = 2,
  ar_walk_bad_archive = 3,
  ar_walk_no_memory = 4,
  ar_walk_maxpos = 5,
  ar_walk_truncated = 6, // a member header or a member's data runs past the end of the stream
};

// Where a truncated archive is cut: the member (its name as listed, or its header name for the
// symbol and long-name tables), the offset of its header, of its data and the data's size, and
// the bytes the stream still holds from the data's (or a cut header's) start.
struct ar_walk_cut_t {
  char member[4096] = "";
  uint64_t header = 0, data = 0, size = 0, available = 0;
  bool header_cut = false;
};

bool is_ar_archive(linput_t *li, int64_t pos, bool allow_aix);
bool is_regular_ar_magic(const void *magic8);

// Walks the regular layout from the stream's current position. base is subtracted from the
// offsets handed to the visitor; end >= 0 stops the walk there. At a member that the stream
// cannot hold whole the walk answers ar_walk_truncated and describes it in cut; the member is
// visited first only by a visitor that sees cut members.
int ar_walk_members(linput_t *li, ar_member_visitor_t &visitor, int64_t end = -1, uint64_t base = 0,
                    ar_walk_cut_t *cut = nullptr);
// Seeks to base + 8 and walks; a non-zero walk result other than the visitor's is fatal.
int ar_walk(const input_file_t &f, ar_member_visitor_t &visitor);

// Copies a header name field: stops at a line feed, a NUL or the end, keeps at most size - 1
// characters, removes trailing white space and then one trailing '/'.
char *copy_member_name(const char *src, const char *src_end, char *dst, size_t size);
// The decimal or octal number of a fixed-width ASCII field (leading blanks, optional sign).
int64_t ar_field_number(const char *field, size_t width, int radix = 10);

// AIX archives: the small layout's headers are converted into the big one's.
struct aix_file_header_t {
  int64_t memoff, gstoff, gst64off, fstmoff, lstmoff, freeoff;
};
struct aix_member_header_t {
  int64_t size, nxtmem, prvmem, date, uid, gid, mode, namlen;
};
bool is_aix_small_magic(const void *magic8);
bool read_aix_file_header(const input_file_t &f, aix_file_header_t &hdr, bool &small);
void read_aix_member_header(const input_file_t &f, bool small, aix_member_header_t &hdr);

// Extraction for -x: the member's bytes go to a new file, "%08X.mod" after the offset, or with
// -x2 after the last path component of the member's name.
void extract_member(const input_file_t &f, uint64_t offset, uint64_t size, const char *name);
void extract_member_if_nonempty(const input_file_t &f, uint64_t offset, uint64_t size, const char *name);
// The name extract_member writes to (before a "_%d" suffix is chosen).
void make_extract_name(char *buf, size_t bufsize, uint64_t offset, const char *name, int mode);

bool ar_probe(const input_file_t &f);
void ar_brief(const input_file_t &f);
void ar_dump(const input_file_t &f);
// The -u rewrite of the library into out; false (errno set) when writing failed.
bool ar_undecorate_library(const input_file_t &f, FILE *out);
// The -u rewrite of one in-memory library; answers the number of members changed.
// name: the library's name for the messages.
size_t ar_undecorate_buffer(uint8_t *data, size_t size, const char *name = "");
