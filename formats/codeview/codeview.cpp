// The CodeView blob decoder: PDB references, the NBxx subsection directory, numeric leaves.
#include "codeview_api.hpp"
#include "support/fixed_text.hpp"
#include "cv_cursor.hpp"
#include <cstdio>
#include <cstring>
#include <memory>
#include "support/name_table.hpp"
#include "support/support.hpp"

// Turns a CodeView blob into printed text. dump_codeview chooses by the first four bytes: RSDS and
// NB10 print a PDB reference and end there, while the forms known to is_nb_signature have a
// directory, listed in one pass and decoded through dump_cv_subsection in a second. cv_version is
// set from the signature before the directory is read, because entry layout, subsection names and
// type widths depend on it. A read outside its bounds throws bad_cv_t, which costs one subsection
// inside the second pass and the rest of the blob elsewhere. dump_codeview_trailer locates such a
// blob from the end of a file.
int cv_version = 0;
byte_cursor_t cv_segment_names;

namespace {

constexpr value_name_t nb02_subsection_names[] = {
    {0x101, "Module"},    {0x102, "Public"},  {0x103, "Types"},          {0x104, "Symbols"},  {0x105, "SrcLines"},
    {0x106, "Libraries"}, {0x107, "Imports"}, {0x108, "CompactedTypes"}, {0x109, "SrcLnSeg"},
};
// An entry added out of value order stops the build here.
static_assert(table_sorted_by_value(nb02_subsection_names));

// Used for versions other than 2, whose codes do not overlap the NB02 ones. 0x132 has no entry, so
// it is printed as Unknown(0132).
constexpr value_name_t nb05_subsection_names[] = {
    {0x120, "Module"},    {0x121, "Types"},       {0x122, "Public"},    {0x123, "PublicSym"}, {0x124, "Symbols"},
    {0x125, "AlignSym"},  {0x126, "SrcLnSeg"},    {0x127, "SrcModule"}, {0x128, "Libraries"}, {0x129, "GlobalSym"},
    {0x12A, "GlobalPub"}, {0x12B, "GlobalTypes"}, {0x12C, "MPC"},       {0x12D, "SegMap"},    {0x12E, "SegName"},
    {0x12F, "PreComp"},   {0x130, "Names"},       {0x131, "Browse"},    {0x133, "FileIndex"}, {0x134, "StaticSym"},
};
static_assert(table_sorted_by_value(nb05_subsection_names));

// The file name that follows a PDB reference.
void print_pdb_name(const uint8_t *data, size_t length, size_t name_at)
{
  // This test must come first: with no bytes after the fixed fields, data[length - 1] would be the
  // last byte of the age, not of a name.
  if ( length == name_at )
  {
    print_stdout("No PDB filename?!\n");
    return;
  }
  // The name is printed as a C string, so a zero in the blob's last byte is what keeps that read
  // inside the blob. Without it the bytes are dumped by length instead.
  if ( data[length - 1] != 0 )
    show_hex(data + name_at, length - name_at, "\nNon-terminated filename string:\n");
  else
    print_stdout("PDB filename: %s\n", printable(reinterpret_cast<const char *>(data + name_at)).c_str());
}

// Reads four bytes at p, so callers make sure of them first. NB10 is not in the list:
// dump_codeview handles it earlier as a PDB reference, and a file trailer with that signature
// prints nothing.
bool is_nb_signature(const uint8_t *p)
{
  static const char *const sigs[] = {"NB02", "NB05", "NB08", "NB09", "NB11"};
  for ( const char *s : sigs )
    if ( std::memcmp(p, s, 4) == 0 )
      return true;
  return false;
}

// One directory entry of either form.
struct cv_dir_entry_t {
  uint16_t type, imod;
  uint32_t lfo, cb;
};

// Locates directory entries by index. dump_codeview fills it in: first is past the directory
// header, and stride is 10 for NB02 or the entry length the blob itself gives. The memory stays
// the caller's.
struct cv_directory_t {
  const uint8_t *data;
  size_t length;
  uint64_t first; // offset of entry 0
  uint64_t stride;
  bool nb02;

  cv_dir_entry_t entry(int64_t i) const
  {
    // Computed in 64 bits, so a large index times the stride cannot wrap back into the blob. With
    // first 0x30 and stride 12, entry 2 is at 0x48; cv_block_at throws if its 10 or 12 bytes do
    // not fit.
    uint64_t off = first + uint64_t(i) * stride;
    cv_dir_entry_t e;
    if ( nb02 )
    {
      const uint8_t *p = cv_block_at(data, length, off, 10);
      e.type = load_le16(p);
      e.imod = load_le16(p + 2);
      e.lfo = load_host32(p + 4);
      e.cb = load_le16(p + 8);
    }
    else
    {
      const uint8_t *p = cv_block_at(data, length, off, 12);
      e.type = load_le16(p);
      e.imod = load_le16(p + 2);
      e.lfo = load_host32(p + 4);
      e.cb = load_host32(p + 8);
    }
    return e;
  }
};

} // namespace

const uint8_t *cv_block_at(const uint8_t *blob, size_t length, uint64_t offset, size_t elsize)
{
  const uint8_t *p = byte_cursor_t(blob, length).block_at(offset, elsize);
  if ( p == nullptr )
    throw bad_cv_t();
  return p;
}

uint32_t cv_cursor::read_type() { return read_offset(cv_version == 11); }

const char *cv_cursor::read_name(char *buf, size_t size)
{
  size_t n = read_u8();
  // Leaves room for the terminator, so size must be at least 1. A buffer of 8 and a length byte of
  // 20 give 7 characters; since the length is one byte, 256 bytes hold the longest name.
  if ( n > size - 1 )
    n = size - 1;
  buf[bytes.read_some(buf, n)] = '\0';
  return buf;
}

bool cv_cursor::read_numeric_leaf(cv_numeric_t *out)
{
  static const uint8_t sizes[] = {1, 2, 2, 4, 4, 4, 8, 10, 16, 8, 8, 6, 8, 16, 20, 32};
  // Taken before the u16 is consumed, because for a leaf below 0x8000 the value is the leaf's own
  // two bytes. If they are missing, read_u16 throws on the next line.
  const uint8_t *at = bytes.peek(2);
  out->leaf = read_u16();
  if ( out->leaf < 0x8000 )
  {
    out->value = at;
    return true;
  }
  out->value = bytes.data() + bytes.pos;
  if ( out->leaf < 0x8010 )
  {
    // The table is indexed by the distance from 0x8000: leaf 0x8006 takes sizes[6], 8 bytes.
    // Skipping also proves that the value lies within the cursor's bounds.
    skip(sizes[out->leaf - 0x8000]);
    return true;
  }
  if ( out->leaf == 0x8010 )
  {
    uint16_t n = read_u16();
    // out->value still points at the count, not at the text after it, and dump_cv_numeric_leaf
    // relies on that when it reads the count again and shows the bytes from p + 2.
    skip(n);
    return true;
  }
  return false;
}

// Returns either a table string or buf, so buf must hold cv_name_size bytes and the result is good
// only until buf is reused.
const char *cv_subsection_name(uint16_t type, char *buf)
{
  const char *name = cv_version == 2 ? find_value_name(nb02_subsection_names, type, nullptr)
                                     : find_value_name(nb05_subsection_names, type, nullptr);
  if ( name != nullptr )
    return name;
  format_bounded(buf, cv_name_size, "Unknown(%04X)", type);
  return buf;
}

// Expects a leaf filled in by read_numeric_leaf, which has already checked that the value's bytes
// are there; nothing is checked again. For leaves above 0x8010 only the number is printed and
// value is not touched.
void dump_cv_numeric_leaf(const cv_numeric_t &v)
{
  const uint8_t *p = v.value;
  switch ( v.leaf )
  {
    case 0x8000:
      print_stdout("LF_CHAR %02X\n", p[0]);
      return;
    case 0x8001:
      print_stdout("LF_SHORT %04X\n", unsigned(load_le16(p)));
      return;
    case 0x8002:
      print_stdout("LF_USHORT %04X\n", unsigned(load_le16(p)));
      return;
    case 0x8003:
      print_stdout("LF_LONG %08X\n", load_host32(p));
      return;
    case 0x8004:
      print_stdout("LF_ULONG %08X\n", load_host32(p));
      return;
    case 0x8005: {
      float f;
      // Copied rather than read through a float pointer, since the value may sit at any alignment
      // in the blob.
      std::memcpy(&f, p, 4);
      print_stdout("LF_REAL32 %f\n", double(f));
      return;
    }
    case 0x8006: {
      double d;
      std::memcpy(&d, p, 8);
      print_stdout("LF_REAL64 %f\n", d);
      return;
    }
    case 0x8010:
      show_hex(p + 2, size_t(load_le16(p)), "LF_VARSTRING");
      return;
    default:
      break;
  }
  // Indexed from 0x8007, so 0x8009 gives entry 2, LF_QUADWORD with 8 bytes. The sizes must agree
  // with those read_numeric_leaf skips, or the dump would run past the checked bytes.
  static const struct {
    uint8_t size;
    const char *name;
  } wide_leaves[] = {
      {10, "LF_REAL80"},   {16, "LF_REAL128"},   {8, "LF_QUADWORD"},   {8, "LF_UQUADWORD"},   {6, "LF_REAL48"},
      {8, "LF_COMPLEX32"}, {16, "LF_COMPLEX64"}, {20, "LF_COMPLEX80"}, {32, "LF_COMPLEX128"},
  };
  if ( v.leaf < 0x8000 )
    print_stdout("LF_NUMERIC %04X\n", v.leaf);
  else if ( v.leaf >= 0x8007 && v.leaf <= 0x800F )
    show_hex(p, wide_leaves[v.leaf - 0x8007].size, "%s", wide_leaves[v.leaf - 0x8007].name);
  else
    print_stdout("LF_%04X (unknown leaf type)\n", v.leaf);
}

void dump_codeview_safe(const void *blob, size_t length, bool wide, bool line_numbers)
{
  try
  {
    dump_codeview(blob, length, wide, line_numbers);
  }
  catch ( const bad_cv_t & )
  {
    show_feedback("Invalid Codeview debug information");
  }
}

void dump_codeview(const void *blob_data, size_t length, bool wide, bool line_numbers)
{
  // Four bytes are needed for the signature comparisons below.
  if ( length < 4 || length > 0x7FFFFFFF )
  {
    print_stdout("Bad CV data length: %zu\n", length);
    return;
  }
  const uint8_t *data = static_cast<const uint8_t *>(blob_data);
  if ( std::memcmp(data, "RSDS", 4) == 0 )
  {
    // 4 bytes of signature, 16 of GUID and 4 of age make 24, where the name starts.
    if ( length < 24 )
    {
      print_stdout("Bad RSDS data length: %zu\n", length);
      return;
    }
    print_stdout("RSDS debug info:\n");
    print_stdout("GUID: {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", load_host32(data + 4),
                 unsigned(load_le16(data + 8)), unsigned(load_le16(data + 10)), data[12], data[13], data[14], data[15],
                 data[16], data[17], data[18], data[19]);
    print_stdout("Age: %d\n", int32_t(load_host32(data + 20)));
    print_pdb_name(data, length, 24);
    return;
  }
  if ( std::memcmp(data, "NB10", 4) == 0 )
  {
    // Signature, an unprinted dword, the PDB signature and the age take 4 bytes each, so the name
    // starts at 16.
    if ( length < 16 )
    {
      print_stdout("Bad NB10 data length: %zu\n", length);
      return;
    }
    print_stdout("NB10 debug info:\n");
    print_stdout("Signature: %08X\n", load_host32(data + 8));
    print_stdout("Age: %d\n", int32_t(load_host32(data + 12)));
    print_pdb_name(data, length, 16);
    return;
  }
  if ( !is_nb_signature(data) )
  {
    show_hex(data, length, "\nUnknown codeview information format: %s\n", printable_field(data, 4).c_str());
    return;
  }

  cv_blob_t blob;
  blob.data = data;
  blob.length = length;
  blob.wide = wide;
  // Reads the two digits as a number: 528 is '0' * 10 + '0'. For NB09 this is 480 + 57 - 528 = 9,
  // for NB11 490 + 49 - 528 = 11.
  cv_version = data[2] * 10 + data[3] - 528;
  cv_cursor head(&blob, data, data + length);
  head.skip(4);
  uint32_t lfo_dir = head.read_u32();
  if ( lfo_dir == 0xFFFFFFFFu )
  {
    print_stdout("Borland debug information is ignored\n");
    return;
  }
  if ( lfo_dir >= length )
  {
    print_stdout("Bad pointer to codeview directory\n");
    return;
  }
  const char *sig = reinterpret_cast<const char *>(data);
  cv_cursor dir(&blob, data + lfo_dir, data + length);
  cv_directory_t d;
  d.data = data;
  d.length = length;
  d.nb02 = cv_version == 2;
  int64_t count;
  if ( d.nb02 )
  {
    // The count is taken as signed, so 0xFFFF becomes -1 and is treated below as an empty
    // directory.
    count = int16_t(dir.read_u16());
    print_stdout("\nCodeview information (%4s)\n\n\t# of entries : %08X\n\n", printable_field(sig, 4).c_str(),
                 int(count));
    d.first = uint64_t(lfo_dir) + 2;
    d.stride = 10;
  }
  else
  {
    uint16_t cb_header = dir.read_u16();
    uint16_t cb_entry = dir.read_u16();
    uint32_t c_dir = dir.read_u32();
    uint32_t next_dir = dir.read_u32();
    uint32_t flags = dir.read_u32();
    print_stdout("\nCodeview information (%4s)\n\n\tHeader length: %04X\n\tEntry length : %04X\n\t# of entries : "
                 "%08X\n\tNext header  : %08X\n\tFlags        : %08X\n\n",
                 printable_field(sig, 4).c_str(), cb_header, cb_entry, c_dir, next_dir, flags);
    if ( cb_header < 16 )
    {
      print_stdout("Codeview directory header size mismatch (%x)\n", cb_header);
      return;
    }
    count = int32_t(c_dir);
    d.first = uint64_t(lfo_dir) + 16;
    d.stride = cb_entry;
    // Entries zero bytes apart are all the same entry: list it once rather than cDir times.
    if ( cb_entry == 0 && count > 1 )
      count = 1;
  }

  // Drops the names of an earlier blob, so that a blob with no SegName subsection does not show
  // them.
  cv_segment_names = byte_cursor_t();
  print_stdout("\tiMod   lfo     #bytes  Section\n\t---- -------- -------- --------\n");
  if ( count <= 0 )
  {
    print_stdout("\n");
    print_stdout("\n");
    return;
  }

  char name[cv_name_size];
  for ( int64_t i = 0; i < count; i++ )
  {
    cv_dir_entry_t e = d.entry(i);
    print_stdout("\t%04X %08X %08X %s\n", e.imod, e.lfo, e.cb, cv_subsection_name(e.type, name));
    // Recorded in the listing pass so the names are ready for the second pass wherever SegName
    // stands in the directory.
    if ( !d.nb02 && e.type == 0x12E )
    {
      // Both ends are clamped to the blob instead of throwing. With length 100, lfo 90 and cb 20
      // keep 10 bytes; lfo 150 keeps none.
      uint64_t from = std::min<uint64_t>(e.lfo, length);
      uint64_t to = std::min<uint64_t>(uint64_t(e.lfo) + e.cb, length);
      cv_segment_names = byte_cursor_t(data + from, size_t(to - from));
    }
  }
  print_stdout("\n");

  for ( int64_t i = 0; i < count; i++ )
  {
    // Outside the try, but it cannot throw here: the first pass has already read this same entry.
    cv_dir_entry_t e = d.entry(i);
    print_stdout("%-s ", cv_subsection_name(e.type, name));
    try
    {
      // Summed in 64 bits, so a huge lfo plus cb cannot wrap to a small end. The cursor made from
      // it stops at the subsection's end, and a throw from its printer is reported below before
      // the loop goes on to the next entry.
      uint64_t end = uint64_t(e.lfo) + e.cb;
      if ( e.lfo >= length || end >= length )
        throw bad_cv_t();
      cv_cursor cur(&blob, data + e.lfo, data + end);
      dump_cv_subsection(e.type, cur, blob, line_numbers);
    }
    catch ( const bad_cv_t & )
    {
      print_stdout("\n\tInvalid section offset/size (0x%x/0x%x)\n", e.lfo, e.cb);
    }
    print_stdout("\n");
  }
  print_stdout("\n");
}

void dump_codeview_trailer(const input_file_t &input)
{
  int64_t size = linput_size(input.li);
  if ( size < 8 )
    return;
  // The last 8 bytes are a signature and the distance from the end of the file back to the start
  // of the blob.
  linput_seek(input.li, size - 8, SEEK_SET);
  uint8_t sig[4];
  read_exact(input, sig, 4);
  if ( !is_nb_signature(sig) )
    return;
  uint8_t dist[4];
  read_exact(input, dist, 4);
  int32_t d = int32_t(load_host32(dist));
  if ( d < 0 )
  {
    print_stdout("Debug data too big: %d\n", d);
    return;
  }
  if ( d == 0 )
    return;
  if ( int64_t(d) > size )
  {
    // The block would start before the file does: it cannot be read.
    fail_short_read(input);
  }
  mem_owner_t<uint8_t> block(static_cast<uint8_t *>(alloc_or_throw(size_t(d))));
  // The distance counts the trailer too: in a file of 1000 bytes, a distance of 200 reads from 800
  // to the end.
  linput_seek(input.li, size - d, SEEK_SET);
  read_exact(input, block.get(), size_t(d));
  dump_codeview_safe(block.get(), size_t(d), false, (input.flags & input_flag_line_numbers) != 0);
}
