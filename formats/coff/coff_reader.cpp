// The COFF reader object and the classification of the header at a given offset.
#include <cstring>
#include <iterator>
#include "coff_reader.hpp"

namespace {

const uint8_t bigobj_class_id[16] = {
    0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B, 0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8,
};
const uint8_t embedded_header_class_id[16] = {
    0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D, 0xAC, 0x9B, 0xD6, 0xB6, 0x22, 0x26, 0x53, 0xC2,
};

} // namespace

// ---------------------------------------------------------------- reader object

coff_reader_base_t::coff_reader_base_t()
    : symtab(std::make_unique<coff_symbol_table_t>()), section_info(std::make_unique<std::vector<coff_section_info>>())
{
  symtab->reader = this;
  header.magic = 0xFFFF;
}

coff_reader_base_t::~coff_reader_base_t() = default;

void coff_reader_base_t::report(coff_anomaly_t code, uint64_t a, uint64_t b) const
{
  if ( anomaly_cb != nullptr )
    anomaly_cb(code, a, b);
}

int64_t coff_reader_base_t::symbol_address(const coff_symbol &sym) const
{
  uint16_t low = uint16_t(sym.section);
  if ( low == 0 || low >= 0xFFFC )
    return -1;
  if ( section_info == nullptr || sym.section >= section_info->size() )
    return -1;
  return int64_t(sym.value + (*section_info)[sym.section].address);
}

coff_reader_t::coff_reader_t(linput_t *input, int forced_mode)
{
  li = input;
  mode = forced_mode;
}

coff_reader_t::~coff_reader_t() = default;

// ---------------------------------------------------------------- header checks

int coff_nonzero_bytes(const uint8_t *p, size_t n)
{
  int k = 0;
  for ( size_t i = 0; i < n; i++ )
    if ( p[i] != 0 )
      k++;
  return k;
}

namespace {

bool has_row(const coff_reader_base_t *r, uint16_t magic, uint8_t order)
{
  return r->mode != 0 || find_coff_machine_row(magic, order) >= 0;
}

bool zero_count_refused(uint16_t magic)
{
  switch ( magic )
  {
    case 0:
    case 0x0101:
    case 0x0105:
    case 0x0107:
    case 0x0108:
    case 0x0109:
    case 0x011F:
      return true;
    default:
      return false;
  }
}

// The symbol table test shared by the layouts: with symbols it must lie after the
// section table and its entries must fit in the rest of the file; without, its offset is 0.
bool symtab_fits(uint64_t symptr, uint32_t nsyms, uint64_t min_offset, uint64_t size, unsigned entsize)
{
  if ( nsyms == 0 )
    return symptr == 0;
  return symptr >= min_offset && symptr < size && (size - symptr) / entsize >= nsyms;
}

// The 20-byte and bigobj headers: an assembler that writes no symbols still points the
// symbol table offset at the (empty) string table, so without symbols any offset inside
// the file is taken.
bool symtab_fits_or_empty(uint64_t symptr, uint32_t nsyms, uint64_t min_offset, uint64_t size, unsigned entsize)
{
  if ( nsyms == 0 )
    return symptr < size;
  return symtab_fits(symptr, nsyms, min_offset, size, entsize);
}

// MIPS ECOFF keeps no COFF symbol table: the symbol fields give the offset and the size of
// the symbolic header (96 bytes), which must lie after the section table and inside the file.
bool symbolic_header_fits(uint64_t symptr, uint32_t hdr_size, uint64_t min_offset, uint64_t size)
{
  if ( hdr_size == 0 )
    return symptr < size;
  uint64_t need = hdr_size < 96 ? 96 : hdr_size;
  return symptr >= min_offset && symptr < size && size - symptr >= need;
}

// The header test with the byte order the fields were read in known, so that a MIPS
// ECOFF header is measured by its own layout.
bool check_header_fields(const uint8_t raw[20], uint64_t size, bool swapped)
{
  uint16_t magic = load_le16(raw);
  uint16_t nsects = load_le16(raw + 2);
  int32_t symptr = int32_t(load_le32(raw + 8));
  uint32_t nsyms = load_le32(raw + 12);
  uint16_t optsize = load_le16(raw + 16);
  if ( is_alpha_ecoff_machine(magic) )
    return false;
  if ( nsects == 0 && zero_count_refused(magic) )
    return false;
  if ( nsects > 0xFEFF )
    return false;
  uint64_t hs;
  switch ( magic )
  {
    case 0x00C1:
    case 0x00C2:
      hs = 22;
      break;
    case 0x01E7:
    case 0x01EF:
    case 0x01F7:
      hs = 24;
      break;
    default:
      hs = 20;
      break;
  }
  hs += optsize;
  if ( hs >= size )
    return false;
  // The section table must fit; an object without data or symbols ends right after it
  // (and its string table), so a table that fills the rest exactly is fine.
  if ( nsects > (size - hs) / 40 )
    return false;
  if ( magic == 0x00C2 && nsyms == 0 )
    symptr = 0;
  if ( symptr < 0 )
    return false;
  if ( is_ecoff_file(magic, swapped) )
    return symbolic_header_fits(uint64_t(symptr), nsyms, uint64_t(nsects) * 40 + hs, size);
  return symtab_fits_or_empty(uint64_t(symptr), nsyms, uint64_t(nsects) * 40 + hs, size, 18);
}

} // namespace

bool check_file_header(const uint8_t raw[20], uint64_t size) { return check_header_fields(raw, size, false); }

namespace {

// The field widths of the plain and the XCOFF64 file header, in order: a header of the other
// byte order is turned field by field.
constexpr uint8_t file_header_fields[] = {2, 2, 4, 4, 4, 2, 2};
constexpr uint8_t xcoff64_header_fields[] = {2, 2, 4, 8, 2, 2, 4};

// Takes the n-byte header as it stands (unless try_as_is is false) or, when that does not fit,
// swapped field by field into host order; the reader notes which, and the header gets the
// fields every layout starts with. nullptr when neither byte order fits.
template <size_t n, size_t nfields, typename fits_t>
coff_file_header *take_header(coff_reader_base_t *r, uint8_t *raw, bool try_as_is, const uint8_t (&fields)[nfields],
                              fits_t fits, bool *swapped)
{
  if ( coff_nonzero_bytes(raw, n) < 2 )
    return nullptr;
  bool sw = false;
  if ( !try_as_is || !fits(raw, false) )
  {
    uint8_t tmp[n];
    memcpy(tmp, raw, n);
    size_t at = 0;
    for ( uint8_t width : fields )
    {
      reverse_bytes(tmp + at, width);
      at += width;
    }
    if ( !fits(tmp, true) )
      return nullptr;
    memcpy(raw, tmp, n);
    sw = true;
  }
  if ( swapped != nullptr )
    *swapped = sw;
  r->swapped = sw;
  coff_file_header &h = r->header;
  h = coff_file_header();
  h.magic = load_le16(raw);
  h.nsects = load_le16(raw + 2);
  h.timestamp = load_le32(raw + 4);
  return &h;
}

} // namespace

int classify_file_header(coff_reader_base_t *r, uint64_t size, uint8_t raw[20], bool *swapped)
{
  auto fits = [&](const uint8_t *b, bool big_endian) {
    return has_row(r, load_le16(b), big_endian ? coff_order_be : coff_order_le) &&
           check_header_fields(b, size, big_endian);
  };
  coff_file_header *found = take_header<20>(r, raw, r->mode != 2, file_header_fields, fits, swapped);
  if ( found == nullptr )
    return -1;
  bool sw = r->swapped;
  coff_file_header &h = *found;
  h.symptr = uint64_t(int64_t(int32_t(load_le32(raw + 8))));
  h.nsyms = load_le32(raw + 12);
  h.optsize = load_le16(raw + 16);
  h.flags = load_le16(raw + 18);
  h.kind = 0;
  if ( is_pe_machine(h.magic) && (h.flags & 0x0002) == 0 && h.optsize <= 27 )
  {
    h.kind = coff_kind_pe;
    return ((h.flags & 0x8000) != 0 || h.magic == 0x01F2) ? 1 : 0;
  }
  if ( (h.flags & 0x0200) != 0 )
    return 1;
  switch ( h.magic )
  {
    case 0x01D8:
    case 0x01DD:
    case 0x01DF:
    case 0x8000:
    case 0x8001:
    case 0x808C:
    case 0x8E00:
    case 0x0500:
    case 0x8300:
    case 0x8301:
    case 0x8302:
    case 0x0150:
    case 0x0151:
    case 0x0152:
    case 0x0088:
    case 0x0089:
      return 1;
    case 0x0163:
    case 0x0140:
    case 0x0160:
      return sw ? 1 : 0;
    default:
      return 0;
  }
}

bool check_xcoff64_header(const uint8_t raw[24], uint64_t size)
{
  uint16_t magic = load_le16(raw);
  if ( magic != 0x01E7 && magic != 0x01EF && magic != 0x01F7 )
    return false;
  uint16_t nsects = load_le16(raw + 2);
  uint64_t symptr = load_le64(raw + 8);
  uint16_t optsize = load_le16(raw + 16);
  uint32_t nsyms = load_le32(raw + 20);
  uint64_t hs = 24 + uint64_t(optsize);
  if ( hs >= size || nsects >= (size - hs) / 72 )
    return false;
  return symtab_fits(symptr, nsyms, uint64_t(nsects) * 72 + hs, size, 18);
}

int classify_xcoff64_header(coff_reader_base_t *r, uint64_t size, uint8_t raw[24], bool *swapped)
{
  auto fits = [&](const uint8_t *b, bool) { return check_xcoff64_header(b, size); };
  coff_file_header *found = take_header<24>(r, raw, true, xcoff64_header_fields, fits, swapped);
  if ( found == nullptr )
    return -1;
  coff_file_header &h = *found;
  h.symptr = load_le64(raw + 8);
  h.optsize = load_le16(raw + 16);
  h.flags = load_le16(raw + 18);
  h.nsyms = load_le32(raw + 20);
  return 1;
}

uint64_t coff_section_table_offset(const coff_file_header &h)
{
  return coff_header_size(h.magic) + uint64_t(h.optsize);
}

uint64_t coff_any_section_table_offset(const coff_file_header &h)
{
  if ( (h.kind & coff_kind_bigobj) != 0 )
    return 56;
  if ( (h.kind & coff_kind_anonymous) != 0 )
    return 52;
  return coff_section_table_offset(h);
}

// ---------------------------------------------------------------- classification steps

namespace {

// Headers whose symbol table offset is 64 bits wide (Alpha ECOFF, XCOFF64, and any header
// read in that layout): little-endian only.
bool try_64bit_layout(coff_reader_base_t *r, const uint8_t *buf, uint64_t size)
{
  uint16_t magic = load_le16(buf);
  if ( !has_row(r, magic, coff_order_le) )
    return false;
  uint32_t nsects = load_le16(buf + 2);
  if ( nsects == 0 && zero_count_refused(magic) )
    return false;
  if ( magic == 0x521C || nsects > 0xFEFF )
    return false;
  unsigned entsize = 18, hsize = 20;
  switch ( magic )
  {
    case 0x0183:
    case 0x0185:
      entsize = 1;
      hsize = 24;
      break;
    case 0x01E7:
    case 0x01EF:
    case 0x01F7:
      hsize = 24;
      break;
    case 0x00C1:
    case 0x00C2:
      hsize = 22;
      break;
    default:
      break;
  }
  uint16_t optsize = load_le16(buf + 20);
  uint64_t hs = uint64_t(hsize) + optsize;
  if ( size <= hs || nsects >= (size - hs) / 40 )
    return false;
  uint64_t symptr = load_le64(buf + 8);
  uint32_t nsyms = load_le32(buf + 16);
  if ( !symtab_fits(symptr, nsyms, uint64_t(nsects) * 40 + hs, size, entsize) )
    return false;
  coff_file_header &h = r->header;
  h = coff_file_header();
  h.magic = magic;
  h.nsects = nsects;
  h.timestamp = load_le32(buf + 4);
  h.symptr = uint32_t(symptr);
  h.symtab_beyond_4gb = (symptr >> 32) != 0;
  h.nsyms = nsyms;
  h.optsize = optsize;
  h.flags = load_le16(buf + 22);
  h.kind = coff_kind_64bit_layout;
  return true;
}

int classify_anonymous(coff_reader_base_t *r, const uint8_t *buf, size_t n, uint64_t size)
{
  uint16_t version = load_le16(buf + 4);
  uint16_t machine = load_le16(buf + 6);
  if ( n >= 56 && version >= 2 && memcmp(buf + 12, bigobj_class_id, 16) == 0 )
  {
    if ( !is_bigobj_machine(machine) )
      return -1;
    uint32_t nsects = load_le32(buf + 44);
    if ( nsects == 0 || size <= 56 || nsects > (size - 56) / 40 )
      return -1;
    uint32_t symptr = load_le32(buf + 48);
    uint32_t nsyms = load_le32(buf + 52);
    if ( !symtab_fits_or_empty(symptr, nsyms, uint64_t(nsects) * 40 + 56, size, 20) )
      return -1;
    coff_file_header &h = r->header;
    h = coff_file_header();
    h.magic = machine;
    h.kind = coff_kind_pe | coff_kind_bigobj;
    h.nsects = nsects;
    h.symptr = symptr;
    h.nsyms = nsyms;
    h.timestamp = load_le32(buf + 8);
    return 0;
  }
  if ( n < 52 || version < 1 )
    return -1;
  if ( memcmp(buf + 12, embedded_header_class_id, 16) != 0 )
    return -1;
  if ( !is_bigobj_machine(machine) )
    return -1;
  uint32_t nsects = load_le16(buf + 34);
  if ( nsects == 0 || size <= 52 || nsects >= (size - 52) / 40 )
    return -1;
  int32_t symoff = int32_t(load_le32(buf + 40));
  uint32_t nsyms = load_le32(buf + 44);
  if ( nsyms != 0 && symoff < 0 )
    return -1;
  if ( !symtab_fits(uint64_t(int64_t(symoff)), nsyms, uint64_t(nsects) * 40 + 52, size, 20) )
    return -1;
  coff_file_header &h = r->header;
  h = coff_file_header();
  h.magic = load_le16(buf + 32);
  h.nsects = nsects;
  h.timestamp = load_le32(buf + 36);
  h.nsyms = nsyms;
  h.optsize = load_le16(buf + 48);
  h.flags = load_le16(buf + 50);
  h.symptr = nsyms != 0 ? uint64_t(symoff) + 32 : 0;
  h.kind = coff_kind_pe | coff_kind_anonymous;
  return 0;
}

// TI COFF: the target id after the file header names the processor.
void classify_ti(coff_reader_base_t *r, const uint8_t *buf, size_t n)
{
  uint16_t magic = r->header.magic;
  if ( magic == 0x0093 )
  {
    r->mode = 3;
    r->ti_row = 5;
    return;
  }
  if ( (magic != 0x00C1 && magic != 0x00C2) || n < 22 )
    return;
  uint16_t target = load_u16(buf + 20, r->swapped);
  struct ti_target_t {
    uint16_t id;
    int code;
    int row;
  };
  // Sorted by target id.
  static constexpr ti_target_t targets[] = {
      {0x0092, 54, 1}, {0x0093, 3, 5},  {0x0097, 470, 3}, {0x0098, 54, 1}, {0x0099, 6, 0},
      {0x009C, 55, 2}, {0x009D, 28, 6}, {0x00A0, 430, 4}, {0x00A1, 55, 2},
  };
  static_assert(table_sorted_by_key(targets, std::size(targets), &ti_target_t::id));
  if ( const ti_target_t *t = find_sorted_entry(targets, std::size(targets), target, &ti_target_t::id) )
  {
    r->mode = t->code;
    r->ti_row = t->row;
    return;
  }
  fatal_error("Unknown TMS target id 0x%X", target);
}

} // namespace

int classify_coff_header(coff_reader_base_t *r, uint64_t base, bool *swapped)
{
  r->swapped = false;
  if ( swapped != nullptr )
    *swapped = false;
  r->ti_row = -1;
  r->header.magic = 0xFFFF;
  if ( r->li == nullptr )
    return -1;
  int64_t ssize = linput_size(r->li);
  uint64_t size = ssize > 0 ? uint64_t(ssize) : 0;
  uint8_t buf[56];
  memset(buf, 0, sizeof(buf));
  if ( linput_seek(r->li, int64_t(base), SEEK_SET) < 0 )
    return -1;
  ssize_t got = linput_read(r->li, buf, sizeof(buf));
  size_t n = got > 0 ? size_t(got) : 0;
  if ( n < 4 )
    return -1;

  if ( load_le16(buf) == 0 )
  {
    if ( base == 0 && load_le16(buf + 2) == 0xF303 )
      return -1; // an Amiga hunk file opens with 00 00 03 F3
    if ( load_le16(buf + 2) == 0xFFFF )
      return classify_anonymous(r, buf, n, size);
  }

  if ( n >= 24 && coff_nonzero_bytes(buf, 24) >= 2 && try_64bit_layout(r, buf, size) )
    return 0;

  if ( n < 20 || coff_nonzero_bytes(buf, 20) < 2 )
    return -1;
  uint16_t magic = load_le16(buf);
  uint32_t nsects = load_le16(buf + 2);
  if ( magic == 0x521C && has_row(r, magic, coff_order_le) && nsects <= 0xFEFF )
  {
    uint16_t optsize = load_le16(buf + 16);
    uint64_t hs = 20 + uint64_t(optsize);
    uint32_t symptr = load_le32(buf + 8);
    uint32_t nsyms = load_le32(buf + 12);
    if ( size > hs && nsects < (size - hs) / 40 && symtab_fits(symptr, nsyms, uint64_t(nsects) * 40 + hs, size, 18) )
    {
      coff_file_header &h = r->header;
      h = coff_file_header();
      h.magic = 0x521C;
      h.kind = coff_kind_64bit_layout;
      h.nsects = nsects;
      h.symptr = symptr;
      h.nsyms = nsyms;
      h.optsize = optsize;
      h.timestamp = load_le32(buf + 4);
      h.flags = load_le16(buf + 18);
      return 1;
    }
  }
  // An archive member may carry symbol fields that only make sense for a whole file.
  if ( base != 0 && !check_file_header(buf, size) )
    memset(buf + 8, 0, 8);
  if ( size < 20 )
    return -1;
  uint8_t raw[24];
  memcpy(raw, buf, 24);
  bool sw = false;
  int res = classify_file_header(r, size, raw, &sw);
  if ( res < 0 && size >= 24 )
  {
    memcpy(raw, buf, 24);
    res = classify_xcoff64_header(r, size, raw, &sw);
  }
  if ( res < 0 )
  {
    r->swapped = false;
    r->header.magic = 0xFFFF;
    return -1;
  }
  if ( swapped != nullptr )
    *swapped = sw;
  classify_ti(r, buf, n);
  return res;
}

// ---------------------------------------------------------------- short import objects

const char *is_short_import_object(const void *hdr20, uint64_t member_size, int row, bool accept_unknown)
{
  const uint8_t *h = static_cast<const uint8_t *>(hdr20);
  if ( load_le16(h) != 0 || load_le16(h + 2) != 0xFFFF || load_le16(h + 4) != 0 )
    return nullptr;
  uint32_t size_of_data = load_le32(h + 12);
  if ( member_size <= 20 || size_of_data == 0 || size_of_data > member_size - 20 )
    return nullptr;
  return coff_machine_name_by_row(load_le16(h + 6), row, accept_unknown);
}

const char *probe_short_import(coff_reader_base_t *r, int row, uint16_t *machine)
{
  if ( r->li == nullptr )
    return nullptr;
  uint8_t h[20];
  if ( linput_read(r->li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return nullptr;
  int64_t size = linput_size(r->li);
  const char *name = is_short_import_object(h, size > 0 ? uint64_t(size) : 0, row, r->mode != 0);
  if ( name != nullptr && machine != nullptr )
    *machine = load_le16(h + 6);
  return name;
}
