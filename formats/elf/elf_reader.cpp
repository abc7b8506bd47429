// ELF reader: identification, header validation with repairs, validation callbacks.
#include "elf_reader.hpp"
#include <cstring>

namespace {

// Turns the start of an ELF object inside a stream into checked header fields. Identification
// comes first: the header decoder takes the class and byte order from the ident bytes that step
// stored. The machine and type are decoded before the rest, because they can overrule the byte
// order and record layout that later fields depend on. Anomalies go to the reader's callback,
// whose answer decides between repairing or dropping the bad part and giving up. The results stay
// in the reader, where a zero table offset and count mean there is no table.
struct x86_sanity_row_t {
  uint16_t machine;
  uint8_t big_endian;
  uint8_t is64;
};
const x86_sanity_row_t x86_sanity_table[] = {
    {3, 0, 0},  // EM_386
    {6, 0, 0},  // EM_486
    {62, 0, 1}, // EM_X86_64
};

// Returns the callback's answer: true means accept and carry on, false means the caller should
// refuse. The text pointers stay null, since warnings carry numbers only.
bool warn(elf_reader_t &r, int code, int64_t a0 = 0, int64_t a1 = 0, int64_t a2 = 0)
{
  elf_warning_args_t args;
  args.a[0] = a0;
  args.a[1] = a1;
  args.a[2] = a2;
  return r.warning_cb(r, code, args);
}

// ELF and OS-independent x86 repair: a little-endian x86 executable whose EI_DATA claims
// big-endian (or the reverse) is recognised by its machine and type fields read both ways.
bool check_x86_byte_sex(elf_reader_t &r)
{
  // For example, an EM_386 executable marked big-endian arrives as machine 0x0300 and type 0x0200;
  // swapped, these are 3 and 2, so the first row matches. Types other than 2 and 3 match no row,
  // and the header's claims then stand.
  for ( const x86_sanity_row_t &row : x86_sanity_table )
  {
    bool matched = false;
    if ( (row.big_endian != 0) == r.big_endian )
    {
      matched = r.e_machine == row.machine && (r.e_type == 2 || r.e_type == 3);
    }
    else
    {
      uint16_t m = swap16(r.e_machine), t = swap16(r.e_type);
      if ( m == row.machine && (t == 2 || t == 3) )
      {
        r.e_machine = m;
        r.e_type = t;
        if ( !warn(r, elf_bad_byte_sex, r.ei_data()) )
          return false;
        // The remaining header fields are read after this, so they already use the corrected
        // order.
        r.big_endian = row.big_endian != 0;
        matched = true;
      }
    }
    if ( matched )
    {
      // The machine outranks EI_CLASS here: a 32-bit x86 machine forces the 32-bit layout even
      // under class 2, while x86-64 under class 1 becomes machine64 with layout64 still false.
      r.machine64 = row.is64 != 0;
      if ( !row.is64 )
        r.layout64 = false;
      break;
    }
  }
  return true;
}

// Derives record and field widths from layout64 alone, not machine64, so it must run after the x86
// repair, which may clear layout64.
void set_layout_sizes(elf_reader_t &r)
{
  bool w = r.layout64;
  r.header_size = w ? 64 : 52;
  r.phdr_size = w ? 56 : 32;
  r.shdr_size = w ? 64 : 40;
  r.sym_size = w ? 24 : 16;
  r.dyn_size = w ? 16 : 8;
  r.rel_size = w ? 16 : 8;
  r.rela_size = w ? 24 : 12;
  r.addr_size = r.offset_size = r.word_size = r.dyn_tag_size = w ? 8 : 4;
}

} // namespace

void elf_reader_t::notice(int code, int64_t a0, int64_t a1, const char *t0, const char *t1)
{
  elf_warning_args_t args;
  args.a[0] = a0;
  args.a[1] = a1;
  args.text[0] = t0;
  args.text[1] = t1;
  // The answer is dropped on purpose: a notice cannot stop the reader.
  warning_cb(*this, code, args);
}

// end is the size of the whole stream, not of the object, so the room left for an object is end
// minus base.
elf_reader_t::elf_reader_t(linput_t *input, uint64_t object_base, elf_warning_cb_t cb)
    : li(input), base(object_base), end(input != nullptr ? linput_size(input) : 0),
      warning_cb(cb != nullptr ? cb : silent_warning_cb)
{
  sections.reader = this;
}

// Returns 0, or -1 after reporting the failure. The callback's answer does not matter here,
// because there is no value to go on with.
int read_field(elf_reader_t &r, void *dst, int width, bool swap_allowed)
{
  if ( linput_read_endian(r.li, dst, static_cast<size_t>(width), swap_allowed && r.big_endian) != 0 )
  {
    warn(r, elf_read_error, width, -1, linput_tell(r.li));
    return -1;
  }
  return 0;
}

// With only the bytes 12 34 left, the result is 0x12340000 in big-endian order and 0x3412 in
// little-endian order.
uint32_t get_u32_file_order(const uint8_t **cursor, const uint8_t *end, bool big_endian)
{
  uint8_t b[4] = {0, 0, 0, 0};
  for ( int i = 0; i < 4 && *cursor < end; i++ )
    b[i] = *(*cursor)++;
  return load_u32(b, big_endian);
}

// Needs the magic and room for a full header: 64 bytes for class 2, 52 for any other class. Other
// ident bytes are not judged here. The stream position is restored on success and failure alike.
bool read_ident(elf_reader_t &r)
{
  int64_t saved = linput_tell(r.li);
  bool ok = false;
  if ( linput_seek(r.li, static_cast<int64_t>(r.base), SEEK_SET) >= 0 )
  {
    int64_t room = r.end - static_cast<int64_t>(r.base);
    if ( room >= 16 )
    {
      // Clears what an earlier call may have left, so a failed identification past this point does
      // not expose old header values.
      memset(r.ident, 0, sizeof(r.ident));
      r.e_type = r.e_machine = 0;
      r.e_version = 0;
      r.e_entry = r.e_phoff = r.e_shoff = 0;
      r.e_flags = 0;
      r.e_ehsize = r.e_phentsize = r.e_phnum = r.e_shentsize = r.e_shnum = r.e_shstrndx = 0;
      r.real_shnum = r.real_shstrndx = 0;
      if ( linput_read(r.li, r.ident, 16) == 16 && memcmp(r.ident,
                                                          "\x7F"
                                                          "ELF",
                                                          4) == 0 )
        ok = room >= (r.ident[EI_CLASS] == 2 ? 64 : 52);
    }
  }
  linput_seek(r.li, saved, SEEK_SET);
  return ok;
}

// Expects ident to be filled already. False means a refused anomaly, a failed read or an unusable
// program header entry size; the reader may then be partly filled.
bool read_header(elf_reader_t &r)
{
  uint8_t cls = r.ident[EI_CLASS], data = r.ident[EI_DATA];
  if ( cls != 1 && cls != 2 && !warn(r, elf_bad_class, cls) )
    return false;
  if ( data != 1 && data != 2 && !warn(r, elf_bad_byte_sex, data) )
    return false;

  linput_pos_saver_t keep(r.li);
  if ( linput_seek(r.li, static_cast<int64_t>(r.base) + 16, SEEK_SET) < 0 )
    return false;
  r.big_endian = data == 2;
  r.layout64 = r.machine64 = cls == 2;

  // A header held whole in memory is decoded from there, any other read field by field (with
  // the same values: the bytes in file order, swapped for a big-endian file).
  size_t avail = 0;
  const uint8_t *at = linput_peek(r.li, static_cast<int64_t>(r.base) + 16, &avail);
  // The header without its 16 ident bytes is 64 - 16 = 48 or 52 - 16 = 36 bytes long; a shorter
  // window falls back to stream reads.
  if ( at != nullptr && avail < (cls == 2 ? 48u : 36u) )
    at = nullptr;
  // Both paths start at e_type and move forward by width, so the calls below must follow the
  // header's field order. big_endian is looked up at each call, which lets the x86 repair take
  // effect midway.
  auto field = [&](void *dst, int width) {
    if ( at == nullptr )
      return read_field(r, dst, width, true);
    memcpy(dst, at, static_cast<size_t>(width));
    if ( r.big_endian )
      reverse_bytes(dst, static_cast<size_t>(width));
    at += width;
    return 0;
  };

  if ( field(&r.e_type, 2) != 0 || field(&r.e_machine, 2) != 0 )
    return false;
  if ( !check_x86_byte_sex(r) )
    return false;
  set_layout_sizes(r);

  uint64_t v = 0;
  if ( field(&r.e_version, 4) != 0 )
    return false;
  // A 4-byte address or offset fills only part of v, so it is cleared before each read to keep
  // stale bytes out.
  v = 0;
  if ( field(&v, r.addr_size) != 0 )
    return false;
  r.e_entry = v;
  v = 0;
  if ( field(&v, r.offset_size) != 0 )
    return false;
  r.e_phoff = v;
  v = 0;
  if ( field(&v, r.offset_size) != 0 )
    return false;
  r.e_shoff = v;
  if ( field(&r.e_flags, 4) != 0 || field(&r.e_ehsize, 2) != 0 || field(&r.e_phentsize, 2) != 0 ||
       field(&r.e_phnum, 2) != 0 || field(&r.e_shentsize, 2) != 0 || field(&r.e_shnum, 2) != 0 ||
       field(&r.e_shstrndx, 2) != 0 )
    return false;

  if ( r.e_ehsize != r.header_size && !warn(r, elf_bad_ehsize, r.e_ehsize, r.header_size) )
    return false;

  // Program header table
  if ( (r.e_phnum == 0) != (r.e_phoff == 0) )
  {
    if ( !warn(r, elf_bad_pht, r.e_phnum, static_cast<int64_t>(r.e_phoff)) )
      return false;
    r.e_phoff = 0;
    r.e_phnum = 0;
  }
  else if ( r.e_phnum != 0 && r.e_phentsize != r.phdr_size )
  {
    if ( !warn(r, elf_bad_phentsize, r.e_phentsize, r.phdr_size) )
      return false;
    // Entries too short to hold a program header are fatal even when the callback accepted the
    // warning.
    if ( r.e_phentsize < r.phdr_size )
      return false;
    r.e_phentsize = static_cast<uint16_t>(r.phdr_size);
  }

  // Section count: it moves into section 0's sh_size when it does not fit in 16 bits.
  r.real_shnum = r.e_shnum;
  bool section0_read = false;
  elf_section_t sec0;
  if ( r.e_shnum == 0 && r.e_shoff != 0 )
  {
    // The first test keeps base + e_shoff within the signed range that seeking takes. If section 0
    // cannot be read or its type is not 0, the count stays 0 and the mismatch check below handles
    // the table.
    if ( r.e_shoff <= static_cast<uint64_t>(INT64_MAX) - r.base &&
         linput_seek(r.li, static_cast<int64_t>(r.base + r.e_shoff), SEEK_SET) >= 0 && read_section_header(r, sec0) &&
         sec0.sh_type == 0 )
    {
      r.real_shnum = static_cast<uint32_t>(sec0.sh_size);
      section0_read = true;
    }
  }

  // Section header table
  auto drop_sht = [&r]() {
    r.e_shoff = 0;
    r.e_shnum = 0;
    r.real_shnum = 0;
  };
  if ( (r.real_shnum == 0) != (r.e_shoff == 0) )
  {
    if ( !warn(r, elf_bad_sht, r.real_shnum, static_cast<int64_t>(r.e_shoff), r.end - static_cast<int64_t>(r.base)) )
      return false;
    drop_sht();
  }
  else if ( r.real_shnum != 0 && r.e_shentsize != r.shdr_size )
  {
    // Refusal here costs only the section table, not the whole header. An accepted larger entry
    // size is kept as it is.
    if ( !warn(r, elf_bad_shentsize, r.e_shentsize, r.shdr_size) || r.e_shentsize < r.shdr_size )
      drop_sht();
  }
  if ( r.real_shnum != 0 )
  {
    // The table must end inside the stream: 10 entries of 64 bytes at offset 1000 need 1640 bytes
    // after base. The 128-bit sum cannot wrap, so a huge offset or count cannot pass as a small
    // one.
    uint64_t room = r.end > static_cast<int64_t>(r.base) ? static_cast<uint64_t>(r.end) - r.base : 0;
    unsigned __int128 table_end = static_cast<unsigned __int128>(r.e_shentsize) * r.real_shnum + r.e_shoff;
    if ( table_end > UINT64_MAX || table_end > room )
    {
      if ( !warn(r, elf_bad_sht, r.real_shnum, static_cast<int64_t>(r.e_shoff), r.end - static_cast<int64_t>(r.base)) )
        return false;
      drop_sht();
    }
  }

  // Section-name string table
  if ( r.real_shnum != 0 )
  {
    r.real_shstrndx = r.e_shstrndx;
    // 0xFFFF says the real index is in section 0's sh_link, which is available only if section 0
    // was read for the count above.
    if ( r.e_shstrndx == 0xFFFF && section0_read && sec0.sh_link != 0 )
      r.real_shstrndx = sec0.sh_link;
    if ( r.real_shstrndx != 0 && r.real_shstrndx >= r.real_shnum )
    {
      if ( !warn(r, elf_bad_shstrndx, r.real_shstrndx, r.real_shnum) )
        return false;
      // Index 0 stands for no name table, so the sections remain usable without names.
      r.real_shstrndx = 0;
    }
  }

  if ( r.e_phoff != 0 && r.e_type == 1 && !warn(r, elf_rel_with_pht) )
    return false;
  // Sets only the machine width; a class 1 file for this machine keeps its 32-bit record layout.
  if ( r.e_machine == 183 )
    r.machine64 = true;
  return true;
}

size_t format_elf_warning(char *buf, size_t size, int code, const elf_warning_args_t &args)
{
  const int64_t *a = args.a;
  switch ( code )
  {
    case elf_bad_class:
      return format_bounded(buf, size, "Unknown ELF class %d (should be %d for 32-bit, %d for 64-bit)", int(a[0]), 1,
                            2);
    case elf_bad_ehsize:
      return format_bounded(buf, size, "The ELF header entry size is invalid (%d, expected %d)", int(a[0]), int(a[1]));
    case elf_bad_byte_sex:
      // One code serves two cases: a value other than 1 or 2 comes from the ident check, while 1
      // or 2 means the x86 repair found the declared order wrong.
      if ( a[0] != 1 && a[0] != 2 )
        return format_bounded(buf, size, "Unknown ELF byte sex %d (should be %d for LSB, %d for MSB)", int(a[0]), 1, 2);
      return format_bounded(buf, size, "Bad ELF byte sex %d for the indicated machine", int(a[0]));
    case elf_bad_phentsize:
      return format_bounded(buf, size, "PHT entry size is invalid: %d. Falling back to %d", int(a[0]), int(a[1]));
    case elf_bad_pht:
      return format_bounded(buf, size, "The PHT table size or offset is invalid");
    case elf_bad_shentsize:
      return format_bounded(buf, size, "The SHT entry size is invalid");
    case elf_bad_sht:
      return format_bounded(buf, size, "SHT table size or offset is invalid");
    case elf_bad_pltrel:
      return format_bounded(buf, size, "Bad DT_PLTREL value (%d)", int(a[0]));
    case elf_bad_shstrndx: {
      size_t n = format_bounded(buf, size, "Section header string table index %u is out of bounds", unsigned(a[0]));
      // a[1] is the section count, so 10 sections print "(max 9)". The tests avoid 0 - 1 and
      // writing past a full buffer.
      if ( a[1] != 0 && n < size )
        n += format_bounded(buf + n, size - n, " (max %u)", unsigned(a[1] - 1));
      return n;
    }
    case elf_rel_with_pht:
      return format_bounded(buf, size, "ELF file with PHT cannot be ET_REL");
    case elf_read_error:
      return format_bounded(buf, size, "Bad file structure or read error (offset %llu)", (unsigned long long)a[2]);
    default:
      // Notice codes start at 30 and have no text here, so passing one is treated as an internal
      // error.
      if ( code >= 20 )
        interr(20035);
      return format_bounded(buf, size, "Unknown ELF warning %d", code);
  }
}

// Accepts the repairable anomalies, codes up to 18, and refuses read errors (19). It also answers
// false to notices, which has no effect.
bool silent_warning_cb(elf_reader_t &, int code, const elf_warning_args_t &) { return code < 19; }

bool accept_all_warning_cb(elf_reader_t &, int, const elf_warning_args_t &) { return true; }
