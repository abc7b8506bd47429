// The load-command walk: each command's fixed part is copied, converted to host order and
// handed to the visitor operation of its kind; segments come with their sections and
// LC_BUILD_VERSION with its tool entries.
#include <algorithm>
#include "macho_file.hpp"
#include "support/name_table.hpp"

namespace {

// Commands that share one fixed-part struct and one visitor operation share an op, so LC_THREAD
// and LC_UNIXTHREAD both carry op_thread. No lc_kinds entry uses op_unknown: a command outside the
// table comes back from find_kind as null instead.
enum lc_op_t {
  op_unknown,
  op_symtab,
  op_symseg,
  op_thread,
  op_fvmlib,
  op_ident,
  op_fvmfile,
  op_dysymtab,
  op_dylib,
  op_str,
  op_prebound_dylib,
  op_routines,
  op_twolevel_hints,
  op_prebind_cksum,
  op_routines_64,
  op_uuid,
  op_linkedit_data,
  op_encryption_info,
  op_encryption_info_64,
  op_dyld_info,
  op_version_min,
  op_build_version,
  op_source_version,
  op_entry_point,
  op_fileset_entry,
  op_segment,
  op_segment_64,
};

// Byte-order layout of a fixed part: '4' a u32, '8' a u64, 'S' 16 bytes left alone.
struct lc_kind_t {
  // Table key in host order, which is why the walk converts a command's header before looking it
  // up.
  uint32_t cmd;
  lc_op_t op;
  // Bytes that copy_fixed takes from the command; it must not exceed the 80 bytes of fixed_part_t.
  uint32_t fixed_size;
  const char *layout;
};

// The number in each name counts the u32 fields, so w6 covers 24 bytes. A layout may stop before
// fixed_size when the rest needs no conversion: LC_UUID copies 24 bytes but uses w2, so its 16
// identifier bytes keep their file order.
const char w2[] = "44", w3[] = "444", w4[] = "4444", w5[] = "44444", w6[] = "444444";
const char w10[] = "4444444444", w12[] = "444444444444";
const char w20[] = "44444444444444444444";
// The 64-bit layout adds up to 4 + 4 + 16 + 4 * 8 + 4 * 4 = 72 bytes, the fixed_size of
// LC_SEGMENT_64. A layout out of step with its struct would reverse bytes across field borders.
const char seg32_layout[] = "44S44444444", seg64_layout[] = "44S88884444";

// Sorted by cmd.
constexpr lc_kind_t lc_kinds[] = {
    {LC_SEGMENT, op_segment, 56, seg32_layout},
    {LC_SYMTAB, op_symtab, 24, w6},
    {LC_SYMSEG, op_symseg, 16, w4},
    {LC_THREAD, op_thread, 8, w2},
    {LC_UNIXTHREAD, op_thread, 8, w2},
    {LC_LOADFVMLIB, op_fvmlib, 20, w5},
    {LC_IDFVMLIB, op_fvmlib, 20, w5},
    {LC_IDENT, op_ident, 8, w2},
    {LC_FVMFILE, op_fvmfile, 16, w4},
    {LC_DYSYMTAB, op_dysymtab, 80, w20},
    {LC_LOAD_DYLIB, op_dylib, 24, w6},
    {LC_ID_DYLIB, op_dylib, 24, w6},
    {LC_LOAD_DYLINKER, op_str, 12, w3},
    {LC_ID_DYLINKER, op_str, 12, w3},
    {LC_PREBOUND_DYLIB, op_prebound_dylib, 20, w5},
    {LC_ROUTINES, op_routines, 40, w10},
    {LC_SUB_FRAMEWORK, op_str, 12, w3},
    {LC_SUB_UMBRELLA, op_str, 12, w3},
    {LC_SUB_CLIENT, op_str, 12, w3},
    {LC_SUB_LIBRARY, op_str, 12, w3},
    {LC_TWOLEVEL_HINTS, op_twolevel_hints, 16, w4},
    {LC_PREBIND_CKSUM, op_prebind_cksum, 12, w3},
    {LC_SEGMENT_64, op_segment_64, 72, seg64_layout},
    {LC_ROUTINES_64, op_routines_64, 72, "4488888888"},
    {LC_UUID, op_uuid, 24, w2},
    {LC_CODE_SIGNATURE, op_linkedit_data, 16, w4},
    {LC_SEGMENT_SPLIT_INFO, op_linkedit_data, 16, w4},
    {LC_LAZY_LOAD_DYLIB, op_dylib, 24, w6},
    {LC_ENCRYPTION_INFO, op_encryption_info, 20, w5},
    {LC_DYLD_INFO, op_dyld_info, 48, w12},
    {LC_VERSION_MIN_MACOSX, op_version_min, 16, w4},
    {LC_VERSION_MIN_IPHONEOS, op_version_min, 16, w4},
    {LC_FUNCTION_STARTS, op_linkedit_data, 16, w4},
    {LC_DYLD_ENVIRONMENT, op_str, 12, w3},
    {LC_DATA_IN_CODE, op_linkedit_data, 16, w4},
    {LC_SOURCE_VERSION, op_source_version, 16, "448"},
    {LC_DYLIB_CODE_SIGN_DRS, op_linkedit_data, 16, w4},
    {LC_ENCRYPTION_INFO_64, op_encryption_info_64, 24, w6},
    {LC_VERSION_MIN_TVOS, op_version_min, 16, w4},
    {LC_VERSION_MIN_WATCHOS, op_version_min, 16, w4},
    {LC_BUILD_VERSION, op_build_version, 24, w6},
    {LC_LOAD_WEAK_DYLIB, op_dylib, 24, w6},
    {LC_RPATH, op_str, 12, w3},
    {LC_REEXPORT_DYLIB, op_dylib, 24, w6},
    {LC_DYLD_INFO_ONLY, op_dyld_info, 48, w12},
    {LC_LOAD_UPWARD_DYLIB, op_dylib, 24, w6},
    {LC_MAIN, op_entry_point, 24, "4488"},
    {LC_DYLD_EXPORTS_TRIE, op_linkedit_data, 16, w4},
    {LC_DYLD_CHAINED_FIXUPS, op_linkedit_data, 16, w4},
    {LC_FILESET_ENTRY, op_fileset_entry, 32, "448844"},
};
// find_kind searches by order, so a misplaced entry must fail the build. Commands with the
// LC_REQ_DYLD high bit sort after all the others, which puts LC_LOAD_WEAK_DYLIB behind
// LC_BUILD_VERSION.
static_assert(table_sorted_by_key(lc_kinds, std::size(lc_kinds), &lc_kind_t::cmd));

const lc_kind_t *find_kind(uint32_t cmd)
{
  return find_sorted_entry(lc_kinds, std::size(lc_kinds), cmd, &lc_kind_t::cmd);
}

// Reverses the fields in place while moving through buf in step with the layout, so a second call
// on the same bytes would undo the first. The buffer must hold everything the layout describes.
void swap_layout(uint8_t *buf, const char *layout)
{
  for ( const char *l = layout; *l != '\0'; l++ )
  {
    switch ( *l )
    {
      case '4':
        reverse_bytes(buf, 4);
        buf += 4;
        break;
      case '8':
        reverse_bytes(buf, 8);
        buf += 8;
        break;
      default:
        buf += 16;
        break;
    }
  }
}

// One buffer serves all record kinds; 80 bytes is the size of the largest ones copied here, the
// LC_DYSYMTAB fixed part and a 64-bit section record. Copying into it also spares the raw command
// bytes any alignment requirement.
union fixed_part_t {
  load_command_t lc;
  symtab_command_t symtab;
  symseg_command_t symseg;
  fvmlib_command_t fvmlib;
  fvmfile_command_t fvmfile;
  dysymtab_command_t dysymtab;
  dylib_command_t dylib;
  lc_str_command_t str;
  prebound_dylib_command_t prebound;
  routines_command_t routines;
  routines_command_64_t routines_64;
  twolevel_hints_command_t hints;
  prebind_cksum_command_t cksum;
  uuid_command_t uuid;
  linkedit_data_command_t linkedit;
  encryption_info_command_t enc;
  encryption_info_command_64_t enc64;
  dyld_info_command_t dyld_info;
  version_min_command_t version_min;
  build_version_command_t build_version;
  build_tool_version_t tool;
  source_version_command_t source_version;
  entry_point_command_t entry_point;
  fileset_entry_command_t fileset;
  segment_command_t seg;
  segment_command_64_t seg64;
  section_t sect;
  section_64_t sect64;
  uint8_t bytes[80];
};

// Copies n bytes when the command holds them, else leaves all zeros.
void copy_fixed(fixed_part_t &f, const uint8_t *raw, const uint8_t *end, size_t n, const char *layout, bool swapped)
{
  // A record is filled whole or not at all. A 20-byte command whose fixed part needs 24 bytes
  // reaches the visitor with each field zero, cmd included, rather than with its first 20 bytes.
  memset(&f, 0, sizeof(f));
  if ( size_t(end - raw) >= n )
  {
    memcpy(f.bytes, raw, n);
    if ( swapped )
      swap_layout(f.bytes, layout);
  }
}

// Lives as long as the process, so the message about missing tool entries appears at most once,
// even when several files are loaded.
bool build_version_warned = false;

} // namespace

// Works on the caller's copy. The raw command stays in file order, so copy_fixed can later convert
// the same eight bytes from the start without swapping them twice.
void swap_load_command_header(load_command_t &lc)
{
  lc.cmd = swap32(lc.cmd);
  lc.cmdsize = swap32(lc.cmdsize);
}

// The caller must supply all 16 words, 64 bytes.
void swap_i386_thread_state(uint32_t *words)
{
  for ( int i = 0; i < 16; i++ )
    words[i] = swap32(words[i]);
}

// The state is 12 bytes long: two 16-bit fields followed by two 32-bit ones.
void swap_i386_exception_state(uint8_t *s)
{
  reverse_bytes(s, 2);
  reverse_bytes(s + 2, 2);
  reverse_bytes(s + 4, 4);
  reverse_bytes(s + 8, 4);
}

void swap_i386_float_state(uint8_t *s)
{
  // Offsets 8 to 11 are in neither list because those two words are rearranged bit by bit below;
  // reversing them here as well would feed the bit tables the wrong bytes.
  static const int u32_at[] = {0, 4, 16, 24, 32, 36, 520};
  static const int u16_at[] = {14, 20, 22, 28, 30};
  for ( int off : u32_at )
    reverse_bytes(s + off, 4);
  for ( int off : u16_at )
    reverse_bytes(s + off, 2);
  // The control and status words are bit fields laid out from the other end.
  static const int control_lo[6] = {7, 6, 5, 4, 3, 2};
  // Entry b is the target position of source bit b. Fields wider than one bit keep their inner
  // order while they move: bits 0 and 1 of s[9] go to 14 and 15, so a pair holding 2 still holds
  // 2.
  static const int control_hi[4] = {14, 15, 12, 13};
  static const int status_hi[8] = {15, 14, 13, 10, 11, 12, 9, 8};
  static const int status_lo[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  uint16_t control = 0, status = 0;
  for ( int b = 0; b < 6; b++ )
    if ( s[8] & (1 << b) )
      control |= uint16_t(1 << control_lo[b]);
  for ( int b = 0; b < 4; b++ )
    if ( s[9] & (1 << b) )
      control |= uint16_t(1 << control_hi[b]);
  for ( int b = 0; b < 8; b++ )
  {
    if ( s[11] & (1 << b) )
      status |= uint16_t(1 << status_hi[b]);
    if ( s[10] & (1 << b) )
      status |= uint16_t(1 << status_lo[b]);
  }
  // The write waits until all bits have been read from these same four bytes, then stores each
  // word low byte first.
  s[8] = uint8_t(control);
  s[9] = uint8_t(control >> 8);
  s[10] = uint8_t(status);
  s[11] = uint8_t(status >> 8);
}

// Rebuilds a 64-bit address from a packed one: bits 43 to 50 become the top byte, and the low 43
// bits are sign-extended up to bit 55.
uint64_t strip_pointer_tag(uint64_t v)
{
  uint64_t top = ((v >> 43) & 0xFF) << 56;
  uint64_t low = v & ((1ULL << 43) - 1);
  // Bit 42 is the sign of the 43-bit part; when it is set, the 13 bits from 43 to 55 are filled
  // with ones.
  uint64_t fill = (v & (1ULL << 42)) != 0 ? (((1ULL << 13) - 1) << 43) : 0;
  return top | fill | low;
}

// 0x0010000100004000 has bits above 47 and a clear bit 62, so it becomes 0x100004000. 0x100004000
// itself has nothing above bit 47, and 0xFFFFFFF007004000 has bit 62 set, so both come back
// unchanged.
uint64_t untag_address(uint64_t v)
{
  if ( (v >> 48) != 0 && (v & (1ULL << 62)) == 0 )
    return strip_pointer_tag(v);
  return v;
}

namespace {

// Byte-order layouts of the segment commands and their section records.
const char *layout_of(const segment_command_t &) { return seg32_layout; }
const char *layout_of(const segment_command_64_t &) { return seg64_layout; }
// Two 16-byte names and nine u32 fields, 68 bytes.
const char *layout_of(const section_t &) { return "SS444444444"; }
// Two 16-byte names, two u64 and eight u32 fields, 80 bytes.
const char *layout_of(const section_64_t &) { return "SS8844444444"; }

// 64-bit addresses may carry a pointer tag in their top bits.
void untag(segment_command_t &) {}
// Must run after the byte swap, because the tag test looks at host-order bits.
void untag(segment_command_64_t &c) { c.vmaddr = untag_address(c.vmaddr); }
void untag(section_t &) {}
void untag(section_64_t &s) { s.addr = untag_address(s.addr); }

// These overloads let walk_segment stay one template although the visitor has a separately named
// operation for each width.
int visit(lc_visitor_t &v, const segment_command_t &c, const uint8_t *raw, const uint8_t *end)
{
  return v.visit_segment(c, raw, end);
}
int visit(lc_visitor_t &v, const segment_command_64_t &c, const uint8_t *raw, const uint8_t *end)
{
  return v.visit_segment_64(c, raw, end);
}
int visit(lc_visitor_t &v, const section_t &c, const uint8_t *raw, const uint8_t *end)
{
  return v.visit_section(c, raw, end);
}
int visit(lc_visitor_t &v, const section_64_t &c, const uint8_t *raw, const uint8_t *end)
{
  return v.visit_section_64(c, raw, end);
}

// A segment record of type T in host order, untagged; all zeros when the command is too short.
template <typename T>
T read_record(const uint8_t *raw, const uint8_t *end, bool swapped)
{
  T t;
  fixed_part_t f;
  // t has no value yet; it is passed for its type alone, to pick the layout overload.
  copy_fixed(f, raw, end, sizeof(T), layout_of(t), swapped);
  memcpy(&t, f.bytes, sizeof(T));
  untag(t);
  return t;
}

// A segment command and its sections; the count is cut to the records the command holds.
template <typename seg_t, typename sect_t>
int walk_segment(const macho_file_t &m, const uint8_t *raw, const uint8_t *end, lc_visitor_t &v, bool swapped)
{
  seg_t seg = read_record<seg_t>(raw, end, swapped);
  const uint8_t *cursor = skip_within(raw, end, sizeof(seg_t));
  // A 64-bit command of 232 bytes leaves 232 - 72 = 160 bytes after the fixed part, room for two
  // 80-byte sections. An nsects of 5 would then be reported and cut to 2.
  uint64_t room = (end - cursor) / sizeof(sect_t);
  if ( seg.nsects > room )
  {
    m.report_bad_count("number of sections", seg.nsects, room);
    seg.nsects = uint32_t(room);
  }
  // The visitor sees the corrected count, and its raw pointer is the first section record, not the
  // start of the command.
  int r = visit(v, seg, cursor, end);
  uint32_t nsects = seg.nsects;
  for ( uint32_t i = 0; r == 0 && i < nsects; i++ )
  {
    // The count was cut to whole records, so running out of data here means the arithmetic above
    // no longer matches the stepping below.
    if ( cursor >= end )
      interr(20140);
    sect_t s = read_record<sect_t>(cursor, end, swapped);
    // The visitor gets the address of this section's own record, so it is saved before the cursor
    // moves on.
    const uint8_t *start = cursor;
    cursor = skip_within(cursor, end, sizeof(sect_t));
    r = visit(v, s, start, end);
  }
  return r;
}

int walk_build_version(const macho_file_t &m, const uint8_t *raw, const uint8_t *end, lc_visitor_t &v, bool swapped)
{
  fixed_part_t f;
  copy_fixed(f, raw, end, 24, w6, swapped);
  const uint8_t *cursor = skip_within(raw, end, 24);
  // As with segments, the raw pointer handed over is the first tool entry. Unlike nsects, ntools
  // is passed on as the file states it.
  int r = v.visit_build_version(f.build_version, cursor, end);
  uint32_t ntools = f.build_version.ntools;
  for ( uint32_t i = 0; r == 0 && i < ntools; i++ )
  {
    // A 32-byte command holds 24 fixed bytes and one 8-byte tool. With ntools at 3, one tool is
    // visited, then the message is given and 0 returned, so the walk goes on with the next
    // command.
    if ( cursor >= end )
    {
      if ( !build_version_warned )
      {
        build_version_warned = true;
        m.report(true, "Inconsistent number of tools %u in LC_BUILD_VERSION command", ntools);
      }
      return 0;
    }
    fixed_part_t t;
    copy_fixed(t, cursor, end, 8, w2, swapped);
    const uint8_t *start = cursor;
    cursor = skip_within(cursor, end, 8);
    r = v.visit_build_tool_version(t.tool, start, end);
  }
  return r;
}

} // namespace

// Returns 1 when the visitor stopped the walk and 0 when it ran to the end or met a bad command
// size. Finder visitors rely on this: nonzero tells their caller that the command was found.
int macho_file_t::macho_walk_load_commands(lc_visitor_t &v)
{
  const uint8_t *buf_end = command_buffer.data() + command_buffer.size();
  for ( const uint8_t *raw : commands )
  {
    // With fewer than 8 bytes left the header stays zero, and the cmdsize test below rejects it.
    load_command_t lc = {};
    if ( buf_end - raw >= 8 )
      memcpy(&lc, raw, 8);
    if ( swapped )
      swap_load_command_header(lc);
    // A zero size is not usable and an oversized one would put end outside the buffer. Commands
    // visited before this point keep their effect.
    if ( lc.cmdsize == 0 || lc.cmdsize > uint64_t(buf_end - raw) )
    {
      report(false, "Inconsistency in load commands");
      return 0;
    }
    const uint8_t *end = raw + lc.cmdsize;
    // This operation sees each command before its specific one. Returning 2 skips the specific
    // operation and moves to the next command; another nonzero value ends the walk. From the later
    // operations, 2 ends it too.
    int r = v.visit_load_command(lc, raw, end);
    if ( r == 2 )
      continue;
    if ( r != 0 )
      return 1;
    const lc_kind_t *k = find_kind(lc.cmd);
    if ( k == nullptr )
    {
      r = v.visit_unknown_command(lc, raw, end);
    }
    else if ( k->op == op_segment )
    {
      r = walk_segment<segment_command_t, section_t>(*this, raw, end, v, swapped);
    }
    else if ( k->op == op_segment_64 )
    {
      r = walk_segment<segment_command_64_t, section_64_t>(*this, raw, end, v, swapped);
    }
    else if ( k->op == op_build_version )
    {
      r = walk_build_version(*this, raw, end, v, swapped);
    }
    else
    {
      fixed_part_t f;
      // The conversion starts again from raw, which is still in file order; visitors that read
      // past the fixed part through raw must therefore swap those bytes themselves.
      copy_fixed(f, raw, end, k->fixed_size, k->layout, swapped);
      switch ( k->op )
      {
        case op_symtab:
          r = v.visit_symtab(f.symtab, raw, end);
          break;
        case op_symseg:
          r = v.visit_symseg(f.symseg, raw, end);
          break;
        // Just the header is converted for thread commands; the register state behind it is left
        // to the visitor.
        case op_thread:
          r = v.visit_thread(f.lc, raw, end);
          break;
        case op_fvmlib:
          r = v.visit_fvmlib(f.fvmlib, raw, end);
          break;
        case op_ident:
          r = v.visit_ident(f.lc, raw, end);
          break;
        case op_fvmfile:
          r = v.visit_fvmfile(f.fvmfile, raw, end);
          break;
        case op_dysymtab:
          r = v.visit_dysymtab(f.dysymtab, raw, end);
          break;
        case op_dylib:
          r = v.visit_dylib(f.dylib, raw, end);
          break;
        case op_str:
          r = v.visit_str_command(f.str, raw, end);
          break;
        case op_prebound_dylib:
          r = v.visit_prebound_dylib(f.prebound, raw, end);
          break;
        case op_routines:
          r = v.visit_routines(f.routines, raw, end);
          break;
        case op_twolevel_hints:
          r = v.visit_twolevel_hints(f.hints, raw, end);
          break;
        case op_prebind_cksum:
          r = v.visit_prebind_cksum(f.cksum, raw, end);
          break;
        case op_routines_64:
          r = v.visit_routines_64(f.routines_64, raw, end);
          break;
        case op_uuid:
          r = v.visit_uuid(f.uuid, raw, end);
          break;
        case op_linkedit_data:
          r = v.visit_linkedit_data(f.linkedit, raw, end);
          break;
        case op_encryption_info:
          r = v.visit_encryption_info(f.enc, raw, end);
          break;
        case op_encryption_info_64:
          r = v.visit_encryption_info_64(f.enc64, raw, end);
          break;
        case op_dyld_info:
          r = v.visit_dyld_info(f.dyld_info, raw, end);
          break;
        case op_version_min:
          r = v.visit_version_min(f.version_min, raw, end);
          break;
        case op_source_version:
          r = v.visit_source_version(f.source_version, raw, end);
          break;
        case op_entry_point:
          r = v.visit_entry_point(f.entry_point, raw, end);
          break;
        case op_fileset_entry:
          r = v.visit_fileset_entry(f.fileset, raw, end);
          break;
        // Each op in lc_kinds has a case above or a branch before the switch; a new table entry
        // without either would land here.
        default:
          r = v.visit_unknown_command(f.lc, raw, end);
          break;
      }
    }
    if ( r != 0 )
      return 1;
  }
  return 0;
}

//--------------------------------------------------------------------------
namespace {

// An encrypted range that is not empty marks the image as encrypted.
template <typename T>
int check_encryption(int &result, const T &c)
{
  // Both fields are needed: a cryptid of 0 marks a range stored in the clear.
  if ( c.cryptsize != 0 && c.cryptid != 0 )
  {
    result = 2;
    // Ends the walk, so no later command can overwrite the result; when a file has both kinds of
    // protection, the command that comes first decides.
    return 1;
  }
  return 0;
}

// A protected segment counts only when it reaches past the first three pages (the
// sum wraps in the width of the command's fields).
template <typename T>
int check_protected_segment(int &result, const T &c)
{
  if ( (c.flags & SG_PROTECTED_VERSION_1) != 0 && c.vmsize != 0 )
  {
    // A segment at 0x1000 with 0x2000 file bytes ends exactly at 0x3000 and is ignored; one byte
    // more and it counts.
    bool inside = c.fileoff <= 0x3000 && c.fileoff + c.filesize <= 0x3000;
    if ( !inside )
    {
      result = 1;
      return 1;
    }
  }
  return 0;
}

} // namespace

int protection_detector_t::visit_encryption_info(const encryption_info_command_t &c, raw_t, raw_t)
{
  return check_encryption(result, c);
}

int protection_detector_t::visit_encryption_info_64(const encryption_info_command_64_t &c, raw_t, raw_t)
{
  return check_encryption(result, c);
}

int protection_detector_t::visit_segment(const segment_command_t &c, raw_t, raw_t)
{
  return check_protected_segment(result, c);
}

int protection_detector_t::visit_segment_64(const segment_command_64_t &c, raw_t, raw_t)
{
  return check_protected_segment(result, c);
}

// A field may fill all 16 bytes with no NUL, as "__objc_classrefs" does, so the compare is
// bounded. The length test then rejects a longer name that merely begins with the same 16
// characters.
bool macho_name_equals(const char field[16], const char *name)
{
  return strncmp(field, name, 16) == 0 && (strlen(name) <= 16);
}
