// Call-frame information of .eh_frame.
#include "elf_cfi.hpp"
#include <algorithm>
#include "elf_label_relocs.hpp"
#include "support/format.hpp"
#include "support/line_text.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace {

bool read_u32leb(const uint8_t **p, const uint8_t *end, uint32_t *out) { return read_leb128(out, 32, false, p, end); }

// Pointer encodings: the low nibble gives the form, bits 4-6 what the value is relative to.
enum : uint8_t {
  pe_absptr = 0x00,
  pe_uleb128 = 0x01,
  pe_udata2 = 0x02,
  pe_udata4 = 0x03,
  pe_udata8 = 0x04,
  pe_signed = 0x08,
  pe_sleb128 = 0x09,
  pe_sdata2 = 0x0A,
  pe_sdata4 = 0x0B,
  pe_sdata8 = 0x0C,
  pe_pcrel = 0x10,
  pe_textrel = 0x20,
  pe_datarel = 0x30,
  pe_funcrel = 0x40,
  pe_aligned = 0x50,
  pe_omit = 0xFF,
};

uint64_t address_mask(const cfa_context_t &ctx) { return ctx.is64 ? ~uint64_t(0) : 0xFFFFFFFFu; }

// Reads a pointer of encoding enc at *p, a field of the section that starts at section.
// With apply, the value is made absolute as the encoding says; a field a relocation applies
// to takes the relocated value instead. False when the field runs past end or the encoding
// is not one of the known forms.
bool read_encoded(const uint8_t **p, const uint8_t *end, uint8_t enc, const cfa_context_t &ctx, const uint8_t *section,
                  bool apply, uint64_t *out)
{
  *out = 0;
  if ( enc == pe_omit )
    return true;
  const uint8_t *q = *p;
  int addr_bytes = ctx.is64 ? 8 : 4;
  if ( (enc & 0x70) == pe_aligned )
  {
    // the field itself starts at the next address that is a multiple of the pointer size
    uint64_t addr = ctx.section_address + uint64_t(q - section);
    uint64_t pad = (uint64_t(addr_bytes) - addr % uint64_t(addr_bytes)) % uint64_t(addr_bytes);
    if ( pad > uint64_t(end - q) )
      return false;
    q += pad;
  }
  const uint8_t *field = q;
  uint64_t v = 0;
  int size = 0;
  bool is_signed = false;
  switch ( enc & 0x0F )
  {
    case pe_absptr:
      size = addr_bytes;
      break;
    case pe_signed:
      size = addr_bytes;
      is_signed = true;
      break;
    case pe_udata2:
      size = 2;
      break;
    case pe_udata4:
      size = 4;
      break;
    case pe_udata8:
      size = 8;
      break;
    case pe_sdata2:
      size = 2;
      is_signed = true;
      break;
    case pe_sdata4:
      size = 4;
      is_signed = true;
      break;
    case pe_sdata8:
      size = 8;
      is_signed = true;
      break;
    case pe_uleb128:
      if ( !read_leb128(&v, 64, false, &q, end) )
        return false;
      break;
    case pe_sleb128:
      if ( !read_leb128(&v, 64, true, &q, end) )
        return false;
      break;
    default:
      return false;
  }
  if ( size != 0 )
  {
    if ( end - q < size )
      return false;
    v = size == 2 ? load_u16(q, ctx.big_endian) : size == 4 ? load_u32(q, ctx.big_endian) : load_u64(q, ctx.big_endian);
    if ( is_signed && size < 8 )
    {
      uint64_t sign = uint64_t(1) << (8 * size - 1);
      v = (v ^ sign) - sign;
    }
    q += size;
  }
  if ( apply )
  {
    uint64_t field_offset = uint64_t(field - section);
    const std::unordered_map<uint64_t, uint64_t> *relocated = ctx.relocated;
    auto hit =
        relocated != nullptr ? relocated->find(field_offset) : std::unordered_map<uint64_t, uint64_t>::const_iterator();
    if ( relocated != nullptr && hit != relocated->end() )
    {
      v = hit->second;
    }
    else
    {
      switch ( enc & 0x70 )
      {
        case 0x00:
        case pe_aligned:
        case pe_funcrel:
          break;
        case pe_pcrel:
          v += ctx.section_address + field_offset;
          break;
        case pe_textrel:
          v += ctx.text_address;
          break;
        case pe_datarel:
          v += ctx.data_address;
          break;
        default:
          return false;
      }
    }
  }
  *out = v & address_mask(ctx);
  *p = q;
  return true;
}

// The instructions of a CIE or FDE, up to the end of the record; the first instruction that
// cannot be decoded ends the list and is remembered in stop.
void decode_program(std::vector<cfa_insn_t> &out, cfa_stop_t &stop, const uint8_t *p, const uint8_t *end,
                    const cie_t &cie, const cfa_context_t &ctx, const uint8_t *section, uint64_t *location)
{
  while ( p < end )
    if ( !decode_cfa_insn(out, &p, end, cie, ctx, section, location) )
    {
      stop.stopped = true;
      stop.opcode = *p;
      stop.offset = uint64_t(p - section);
      return;
    }
}

} // namespace

bool decode_cfa_insn(std::vector<cfa_insn_t> &out, const uint8_t **cursor, const uint8_t *end, const cie_t &cie,
                     const cfa_context_t &ctx, const uint8_t *section, uint64_t *location)
{
  const uint8_t *p = *cursor;
  if ( p >= end )
    return false;
  cfa_insn_t insn;
  uint8_t op = *p++;
  uint64_t delta = 0;
  bool advance = false;
  int64_t daf = cie.data_alignment;
  switch ( op & 0xC0 )
  {
    case 0x40:
      insn.opcode = 0x40;
      delta = op & 0x3F;
      advance = true;
      break;
    case 0x80: {
      insn.opcode = 0x80;
      insn.op1 = op & 0x3F;
      uint64_t offset;
      if ( !read_leb128(&offset, 64, false, &p, end) )
        return false;
      insn.op2 = offset;
      insn.op3 = int64_t(offset * uint64_t(daf));
      break;
    }
    case 0xC0:
      insn.opcode = 0xC0;
      insn.op1 = op & 0x3F;
      break;
    default:
      insn.opcode = op;
      switch ( op )
      {
        case 0x00:
        case 0x0A:
        case 0x0B:
        case 0x2C:
        case 0x2D:
          break;
        case 0x01: {
          if ( location == nullptr )
            return false;
          uint64_t target;
          if ( !read_encoded(&p, end, cie.fde_encoding, ctx, section, true, &target) )
            return false;
          *location = target;
          insn.op2 = target;
          break;
        }
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x1D: {
          int size = op == 0x02 ? 1 : op == 0x03 ? 2 : op == 0x04 ? 4 : 8;
          if ( end - p < size )
            return false;
          delta = size == 1   ? *p
                  : size == 2 ? load_u16(p, ctx.big_endian)
                  : size == 4 ? load_u32(p, ctx.big_endian)
                              : load_u64(p, ctx.big_endian);
          p += size;
          advance = true;
          break;
        }
        case 0x05:
        case 0x14:
        case 0x2F: {
          // register and unsigned factored offset; the GNU form negates it
          uint64_t offset;
          if ( !read_u32leb(&p, end, &insn.op1) || !read_leb128(&offset, 64, false, &p, end) )
            return false;
          insn.op2 = offset;
          insn.op3 = int64_t(offset * uint64_t(daf));
          if ( op == 0x2F )
            insn.op3 = int64_t(0 - uint64_t(insn.op3));
          break;
        }
        case 0x11:
        case 0x12:
        case 0x15: {
          // register and signed factored offset
          int64_t offset;
          if ( !read_u32leb(&p, end, &insn.op1) || !read_leb128(&offset, 64, true, &p, end) )
            return false;
          insn.op2 = uint64_t(offset);
          insn.op3 = int64_t(uint64_t(offset) * uint64_t(daf));
          break;
        }
        case 0x13: {
          int64_t offset;
          if ( !read_leb128(&offset, 64, true, &p, end) )
            return false;
          insn.op2 = uint64_t(offset);
          insn.op3 = int64_t(uint64_t(offset) * uint64_t(daf));
          break;
        }
        case 0x09:
        case 0x0C: {
          uint64_t second;
          if ( !read_u32leb(&p, end, &insn.op1) || !read_leb128(&second, 64, false, &p, end) )
            return false;
          insn.op2 = second;
          break;
        }
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x0D:
          if ( !read_u32leb(&p, end, &insn.op1) )
            return false;
          break;
        case 0x0E:
        case 0x2E:
          if ( !read_leb128(&insn.op2, 64, false, &p, end) )
            return false;
          break;
        case 0x0F:
        case 0x10:
        case 0x16: {
          if ( op != 0x0F && !read_u32leb(&p, end, &insn.op1) )
            return false;
          uint64_t len;
          if ( !read_leb128(&len, 64, false, &p, end) || len > uint64_t(end - p) )
            return false;
          insn.bytes.assign(p, p + len);
          p += len;
          break;
        }
        default:
          return false;
      }
      break;
  }
  if ( advance )
  {
    if ( location == nullptr )
      return false;
    insn.op1 = uint32_t(delta);
    // An advance moves the location by delta code-alignment units.
    *location = (*location + delta * cie.code_alignment) & address_mask(ctx);
    insn.op2 = *location;
  }
  out.push_back(std::move(insn));
  *cursor = p;
  return true;
}

namespace {

// record_bad: a record that cannot be read but whose extent is known; record_stop: one whose
// extent is not, which ends the walk.
enum record_kind_t { record_bad, record_stop, record_zero, record_cie, record_fde };

// Finds the CIE at offset among those parsed before the record at before; a CIE that could
// not be read is remembered with the index unreadable.
struct cie_index_t {
  static constexpr size_t unreadable = ~size_t(0);
  std::unordered_map<uint32_t, size_t> by_offset;
  const cie_t *find(const std::vector<cie_t> &cies, uint32_t offset, uint32_t before, bool *bad) const
  {
    auto it = by_offset.find(offset);
    *bad = false;
    if ( it == by_offset.end() || offset >= before )
      return nullptr;
    *bad = it->second == unreadable;
    return *bad ? nullptr : &cies[it->second];
  }
};

// The forms a pointer encoding can name in its low nibble.
bool encoding_form_known(uint8_t enc)
{
  uint8_t form = enc & 0x0F;
  return enc != pe_omit && (form <= pe_udata8 || (form >= pe_signed && form <= pe_sdata8));
}

// The letters after the 'z' say what the augmentation data holds; an unknown letter ends
// what can be understood of it. False when the data ends before a field the letters name.
bool read_cie_augmentation(cie_t &cie, const cfa_context_t &ctx, const uint8_t *data, const uint8_t *p,
                           const uint8_t *end)
{
  for ( size_t i = 1; i < cie.augmentation.size(); i++ )
  {
    switch ( cie.augmentation[i] )
    {
      case 'R':
        if ( p >= end )
          return false;
        cie.fde_encoding = *p++;
        break;
      case 'L':
        if ( p >= end )
          return false;
        p++;
        break;
      case 'P': {
        if ( p >= end )
          return false;
        uint8_t enc = *p++;
        if ( !encoding_form_known(enc) )
        {
          // the size of the pointer is unknown, and so is where the letters after it begin
          cie.personality_unknown = cie.augmentation.find('R', i + 1) != std::string::npos;
          cie.personality_encoding = enc;
          return true;
        }
        uint64_t unused;
        // the personality routine is not shown, only skipped
        if ( !read_encoded(&p, end, enc, ctx, data, false, &unused) )
          return false;
        break;
      }
      case 'S':
      case 'B':
      case 'G':
        break;
      default:
        return true;
    }
  }
  return true;
}

// Parses the record at offset, its instructions included unless with_program is false, into
// cie or fde; *next is the offset of the following record. (The instructions never decide
// whether a record parses.) A record that cannot be read is described in fde. The
// instruction lists keep their room from one record to the next.
record_kind_t parse_record(const uint8_t *data, size_t size, uint64_t offset, const cfa_context_t &ctx,
                           const std::vector<cie_t> &cies, const cie_index_t &index, cie_t &cie, fde_t &fde,
                           uint64_t *next, bool with_program = true)
{
  // a walk over a section cut short by the end of the file goes on to the cut
  size_t left = offset < size ? size - offset : 0;
  const uint8_t *rec = data + (offset < size ? offset : size);
  std::vector<cfa_insn_t> room = std::move(fde.instructions);
  room.clear();
  fde = fde_t();
  fde.instructions = std::move(room);
  fde.offset = uint32_t(offset);
  auto fault = [&fde](cfa_fault_t why, char kind = 0) {
    fde.fault = why;
    fde.kind = kind;
    return why <= cfa_fault_reserved ? record_stop : record_bad;
  };
  // whether a record of the given extent would still lie in the section the header describes
  auto in_section = [&](uint64_t extent) {
    fde.past_file = ctx.size_in_header > size && extent <= ctx.size_in_header - offset;
  };
  if ( left < 4 )
  {
    in_section(4);
    return fault(cfa_fault_length_cut);
  }
  uint64_t length = load_u32(rec, ctx.big_endian);
  size_t header = 4;
  if ( length == 0 )
  {
    *next = offset + 4;
    return record_zero;
  }
  if ( length == 0xFFFFFFFF )
  {
    // the 64-bit format: the length follows in 8 bytes
    if ( left < 12 )
    {
      in_section(12);
      return fault(cfa_fault_length_cut);
    }
    length = load_u64(rec + 4, ctx.big_endian);
    header = 12;
  }
  else if ( length > 0xFFFFFFEF )
  {
    fde.length = length;
    return fault(cfa_fault_reserved);
  }
  fde.length = length;
  if ( length > left - header )
  {
    in_section(header + length);
    return fault(cfa_fault_past_end);
  }
  *next = offset + header + length;
  if ( length < 4 )
    return fault(cfa_fault_fields);
  const uint8_t *body = rec + header;
  const uint8_t *rec_end = body + length;
  uint32_t id = load_u32(body, ctx.big_endian);
  if ( id == 0 )
  {
    if ( length <= 4 )
      return fault(cfa_fault_fields, 'C');
    std::vector<cfa_insn_t> cie_room = std::move(cie.instructions);
    cie_room.clear();
    cie = cie_t();
    cie.instructions = std::move(cie_room);
    cie.offset = uint32_t(offset);
    cie.length = length;
    cie.id = id;
    cie.version = body[4];
    const uint8_t *p = body + 5;
    const uint8_t *nul = p;
    while ( nul < rec_end && *nul != 0 )
      nul++;
    if ( nul >= rec_end )
      return fault(cfa_fault_fields, 'C');
    cie.augmentation.assign(reinterpret_cast<const char *>(p), size_t(nul - p));
    p = nul + 1;
    if ( cie.augmentation == "eh" )
    {
      // an old augmentation: a pointer to the exception table follows the text
      size_t addr_bytes = ctx.is64 ? 8 : 4;
      if ( size_t(rec_end - p) < addr_bytes )
        return fault(cfa_fault_fields, 'C');
      p += addr_bytes;
    }
    if ( cie.version >= 4 )
    {
      // address size and segment selector size
      if ( rec_end - p < 2 )
        return fault(cfa_fault_fields, 'C');
      p += 2;
    }
    if ( !read_u32leb(&p, rec_end, &cie.code_alignment) || !read_leb128(&cie.data_alignment, 32, true, &p, rec_end) )
      return fault(cfa_fault_fields, 'C');
    // the return address column is one byte in version 1
    if ( cie.version == 1 )
    {
      if ( p >= rec_end )
        return fault(cfa_fault_fields, 'C');
      cie.return_register = *p++;
    }
    else if ( !read_u32leb(&p, rec_end, &cie.return_register) )
    {
      return fault(cfa_fault_fields, 'C');
    }
    if ( !cie.augmentation.empty() && cie.augmentation[0] == 'z' )
    {
      uint64_t len;
      if ( !read_leb128(&len, 64, false, &p, rec_end) || len > uint64_t(rec_end - p) )
        return fault(cfa_fault_fields, 'C');
      cie.augmentation_data.assign(p, p + len);
      if ( !read_cie_augmentation(cie, ctx, data, p, p + len) )
        return fault(cfa_fault_fields, 'C');
      p += len;
    }
    if ( with_program )
      decode_program(cie.instructions, cie.stop, p, rec_end, cie, ctx, data, nullptr);
    return record_cie;
  }
  fde.cie_pointer = id;
  // the pointer counts back from its own field
  fde.cie_offset = uint32_t(offset + header) - id;
  bool bad_cie;
  const cie_t *owner = index.find(cies, fde.cie_offset, fde.offset, &bad_cie);
  if ( owner == nullptr )
    return fault(bad_cie ? cfa_fault_bad_cie : cfa_fault_no_cie, 'F');
  uint8_t enc = owner->fde_encoding;
  if ( owner->personality_unknown )
  {
    fde.encoding = owner->personality_encoding;
    return fault(cfa_fault_personality, 'F');
  }
  fde.encoding = enc;
  if ( !encoding_form_known(enc) )
    return fault(cfa_fault_encoding, 'F');
  const uint8_t *p = body + 4;
  uint64_t pc_begin, range;
  if ( !read_encoded(&p, rec_end, enc, ctx, data, true, &pc_begin) ||
       !read_encoded(&p, rec_end, uint8_t(enc & 0x0F), ctx, data, false, &range) )
  {
    // a base the encoding cannot name, or a record too short for the range
    return fault((enc & 0x70) > pe_aligned ? cfa_fault_encoding : cfa_fault_fields, 'F');
  }
  if ( !owner->augmentation.empty() && owner->augmentation[0] == 'z' )
  {
    uint64_t len;
    if ( !read_leb128(&len, 64, false, &p, rec_end) || len > uint64_t(rec_end - p) )
      return fault(cfa_fault_fields, 'F');
    fde.augmentation_data.assign(p, p + len);
    p += len;
  }
  fde.encoding = 0;
  fde.pc_begin = pc_begin;
  fde.pc_end = (pc_begin + range) & address_mask(ctx);
  uint64_t location = pc_begin;
  if ( with_program )
    decode_program(fde.instructions, fde.stop, p, rec_end, *owner, ctx, data, &location);
  return record_fde;
}

// A record's lines so far, its program and the blank line after it, written at once.
void print_with_program(line_t &line, const std::vector<cfa_insn_t> &program, const cfa_stop_t &stop,
                        const cfa_context_t &ctx)
{
  append_cfa_program(line, program, stop, ctx);
  line += '\n';
  print_line(line);
}

void print_cie(const cie_t &cie, const cfa_context_t &ctx)
{
  // "%08X %016X %08X CIE", then one line per field
  line_t line;
  append_hex(line, cie.offset, 8, true);
  line += ' ';
  append_hex(line, cie.length, 16, true);
  line += ' ';
  append_hex(line, cie.id, 8, true);
  line += " CIE\n  Version:               ";
  append_signed(line, cie.version);
  line += "\n  Augmentation:          \"";
  line.append_text(cie.augmentation.data(), strlen(cie.augmentation.c_str()));
  line += "\"\n  Code alignment factor: ";
  append_signed(line, int(cie.code_alignment));
  line += "\n  Data alignment factor: ";
  append_signed(line, cie.data_alignment);
  line += "\n  Return address column: ";
  append_signed(line, int(cie.return_register));
  line += "\n  Augmentation data:     ";
  cfa_augmentation_hex(cie.augmentation_data, line);
  line += '\n';
  print_with_program(line, cie.instructions, cie.stop, ctx);
}

void print_fde(const fde_t &fde, const cfa_context_t &ctx)
{
  int aw = ctx.is64 ? 16 : 8;
  // "%08X %016X %08X FDE cie=%08X %0*llX..%0*llX"
  using namespace line_put;
  line_t line;
  char *p = line.tail(8 * (number_room + 1) + 16);
  p = one(hex(p, fde.offset, 8), ' ');
  p = one(hex(p, fde.length, 16), ' ');
  p = text(hex(p, fde.cie_pointer, 8), " FDE cie=");
  p = one(hex(p, fde.cie_offset, 8), ' ');
  p = text(hex(p, fde.pc_begin, size_t(aw)), "..");
  line.end_at(one(hex(p, fde.pc_end, size_t(aw)), '\n'));
  if ( !fde.augmentation_data.empty() )
  {
    line += "  Augmentation data:   ";
    cfa_augmentation_hex(fde.augmentation_data, line);
    line += '\n';
  }
  print_with_program(line, fde.instructions, fde.stop, ctx);
}

// The line of a record that cannot be read, and the blank line after it:
// "%s at offset %08X of %s cannot be read: <why>: <what is not shown>"
void print_fault(const fde_t &f, const cfa_context_t &ctx)
{
  line_t line;
  line += f.kind == 'C' ? "CIE" : f.kind == 'F' ? "FDE" : "record";
  line += " at offset ";
  append_hex(line, f.offset, 8, true);
  line += " of ";
  line.append_text(ctx.section_name);

  line += " cannot be read: ";
  auto its_cie = [&line, &f](const char *what) {
    line += "its CIE at offset ";
    append_hex(line, f.cie_offset, 8, true);
    line += what;
  };
  switch ( f.fault )
  {
    case cfa_fault_none:
    case cfa_fault_length_cut:
      line += "its length field runs past the end of the ";
      line += f.past_file ? "file" : "section";
      break;
    case cfa_fault_past_end:
      line += "its length 0x";
      append_hex(line, f.length, 1, true);
      line += " runs past the end of the ";
      line += f.past_file ? "file" : "section";
      break;
    case cfa_fault_reserved:
      line += "its length 0x";
      append_hex(line, f.length, 8, true);
      line += " is a reserved value";
      break;
    case cfa_fault_fields:
      line += "its fields run past its length 0x";
      append_hex(line, f.length, 1, true);
      break;
    case cfa_fault_no_cie:
      line += "its CIE pointer 0x";
      append_hex(line, f.cie_pointer, 8, true);
      line += " leads to offset ";
      append_hex(line, f.cie_offset, 8, true);
      line += ", where no CIE begins";
      break;
    case cfa_fault_bad_cie:
      its_cie(" cannot be read either");
      break;
    case cfa_fault_encoding:
      its_cie(" gives the unknown pointer encoding 0x");
      append_hex(line, f.encoding, 2, true);
      break;
    case cfa_fault_personality:
      its_cie(" gives the unknown personality encoding 0x");
      append_hex(line, f.encoding, 2, true);
      line += ", which hides its pointer encoding";
      break;
  }
  line +=
      f.fault <= cfa_fault_reserved ? ": the rest of the section is not shown\n\n" : ": the record is not shown\n\n";
  print_line(line);
}

// Whether the walk goes on past the zero terminator whose next word is at offset: a terminator
// may stand before the section's end (a start-up object that brings its own, linked before
// other objects' records), and the records after it count when the first one after any further
// zero words parses as a CIE or an FDE. Zero padding, or bytes that are no record, end the walk
// at the terminator. *known holds the offset of the record found last time: the terminators
// before it are not looked past again (a long run of zero words is scanned once).
bool records_follow(const uint8_t *data, size_t size, uint64_t offset, const cfa_context_t &ctx,
                    const std::vector<cie_t> &cies, const cie_index_t &index, uint64_t *known)
{
  if ( offset < *known )
    return true;
  while ( offset < size && size - offset >= 4 && load_u32(data + offset, ctx.big_endian) == 0 )
    offset += 4;
  if ( offset >= size )
    return false;
  cie_t cie;
  fde_t fde;
  uint64_t next;
  record_kind_t kind = parse_record(data, size, offset, ctx, cies, index, cie, fde, &next, false);
  if ( kind != record_cie && kind != record_fde )
    return false;
  *known = offset;
  return true;
}

} // namespace

bool parse_eh_frame_data(const uint8_t *data, size_t size, const cfa_context_t &ctx, std::vector<cie_t> &cies,
                         std::vector<fde_t> &fdes)
{
  cie_index_t index;
  uint64_t offset = 0;
  uint64_t known = 0; // records_follow's last answer
  cie_t cie;
  fde_t fde;
  bool whole = true;
  uint64_t walk_end = std::max<uint64_t>(size, ctx.size_in_header);
  while ( offset < walk_end )
  {
    switch ( parse_record(data, size, offset, ctx, cies, index, cie, fde, &offset) )
    {
      case record_stop:
        fdes.push_back(std::move(fde));
        return false;
      case record_bad:
        if ( fde.kind == 'C' )
          index.by_offset.emplace(fde.offset, cie_index_t::unreadable);
        fdes.push_back(std::move(fde));
        whole = false;
        break;
      case record_zero:
        fdes.push_back(std::move(fde));
        if ( !records_follow(data, size, offset, ctx, cies, index, &known) )
          return whole;
        break;
      case record_cie:
        index.by_offset.emplace(cie.offset, cies.size());
        cies.push_back(std::move(cie));
        break;
      case record_fde:
        fdes.push_back(std::move(fde));
        break;
    }
  }
  return whole;
}

bool dump_eh_frame_data(const uint8_t *data, size_t size, const cfa_context_t &ctx)
{
  // First pass: where the walk ends, and the CIEs, without their instructions.
  std::vector<cie_t> cies;
  cie_index_t index;
  cie_t cie;
  fde_t fde;
  fde_t last; // the zero terminator, or the record that ends the walk
  bool whole = true;
  uint64_t offset = 0;
  uint64_t known = 0; // records_follow's last answer
  uint64_t end = size;
  uint64_t walk_end = std::max<uint64_t>(size, ctx.size_in_header);
  while ( offset < walk_end )
  {
    record_kind_t kind = parse_record(data, size, offset, ctx, cies, index, cie, fde, &offset, false);
    if ( kind == record_bad )
    {
      whole = false;
      if ( fde.kind == 'C' )
        index.by_offset.emplace(fde.offset, cie_index_t::unreadable);
    }
    if ( kind == record_zero && records_follow(data, size, offset, ctx, cies, index, &known) )
      continue;
    if ( kind == record_zero || kind == record_stop )
    {
      whole = whole && kind == record_zero;
      end = fde.offset;
      last = std::move(fde);
      break;
    }
    if ( kind == record_cie )
    {
      cie.instructions.clear();
      cie.instructions.shrink_to_fit();
      index.by_offset.emplace(cie.offset, cies.size());
      cies.push_back(std::move(cie));
    }
  }
  // Second pass: the records again, printed one at a time; a CIE is printed before the first
  // FDE, or record that cannot be read, that follows it; CIEs after the last FDE are not printed.
  print_stdout("\n=============== CFA ===============\n");
  size_t next_cie = 0;
  offset = 0;
  // the programs' room, taken once and kept from one record to the next
  cie_t full;
  fde_t unused;
  fde.instructions.reserve(64);
  cie.instructions.reserve(32);
  full.instructions.reserve(32);
  auto cies_before = [&](uint32_t at) {
    while ( next_cie < cies.size() && int32_t(cies[next_cie].offset) < int32_t(at) )
    {
      uint64_t skip;
      parse_record(data, size, cies[next_cie].offset, ctx, cies, index, full, unused, &skip);
      print_cie(full, ctx);
      next_cie++;
    }
  };
  while ( offset < end )
  {
    record_kind_t kind = parse_record(data, size, offset, ctx, cies, index, cie, fde, &offset);
    if ( kind == record_stop )
      break;
    if ( kind == record_zero )
    {
      // a terminator with records after it
      cies_before(fde.offset);
      print_stdout("%08x ZERO terminator\n\n", fde.offset);
      continue;
    }
    if ( kind != record_fde && kind != record_bad )
      continue;
    cies_before(fde.offset);
    if ( kind == record_bad )
      print_fault(fde, ctx);
    else
      print_fde(fde, ctx);
  }
  if ( last.fault != cfa_fault_none )
  {
    cies_before(last.offset);
    print_fault(last, ctx);
  }
  else if ( end < size )
  {
    print_stdout("%08x ZERO terminator\n", uint32_t(end));
  }
  return whole;
}

void cfa_augmentation_hex(const std::vector<uint8_t> &data, line_t &text)
{
  static const char digits[] = "0123456789ABCDEF";
  char *p = text.tail(2 * data.size());
  for ( uint8_t b : data )
  {
    *p++ = digits[b >> 4];
    *p++ = digits[b & 0xF];
  }
  text.end_at(p);
}

namespace {

// "NAME: %u to %0*llX", an advance of the location
void append_cfa_advance(line_t &line, const char *name, const cfa_insn_t &insn, int aw)
{
  line += name;
  line += ": ";
  append_dec(line, insn.op1);
  line += " to ";
  append_hex(line, insn.op2, aw, true);
}

// "NAME: r%u at cfa%lld", a register saved at an offset from the frame address
void append_cfa_register_offset(line_t &line, const char *name, const cfa_insn_t &insn)
{
  line += name;
  line += ": r";
  append_dec(line, insn.op1);
  line += " at cfa";
  append_signed(line, insn.op3);
}

// "NAME: r%u", one register
void append_cfa_register(line_t &line, const char *name, const cfa_insn_t &insn)
{
  line += name;
  line += ": r";
  append_dec(line, insn.op1);
}

} // namespace

void append_cfa_program(line_t &line, const std::vector<cfa_insn_t> &program, const cfa_stop_t &stop,
                        const cfa_context_t &ctx)
{
  int aw = ctx.is64 ? 16 : 8;
  for ( const cfa_insn_t &insn : program )
  {
    line += "  ";
    switch ( insn.opcode )
    {
      case 0x00:
        line += "DW_CFA_nop";
        break;
      case 0x01:
        line += "DW_CFA_set_loc: ";
        append_hex(line, insn.op2, aw, true);
        break;
      case 0x02:
        append_cfa_advance(line, "DW_CFA_advance_loc1", insn, aw);
        break;
      case 0x03:
        append_cfa_advance(line, "DW_CFA_advance_loc2", insn, aw);
        break;
      case 0x04:
        append_cfa_advance(line, "DW_CFA_advance_loc4", insn, aw);
        break;
      case 0x1D:
        append_cfa_advance(line, "DW_CFA_MIPS_advance_loc8", insn, aw);
        break;
      case 0x40:
        append_cfa_advance(line, "DW_CFA_advance_loc", insn, aw);
        break;
      case 0x05:
        append_cfa_register_offset(line, "DW_CFA_offset_extended", insn);
        break;
      case 0x06:
        append_cfa_register(line, "DW_CFA_restore_extended", insn);
        break;
      case 0x07:
        append_cfa_register(line, "DW_CFA_undefined", insn);
        break;
      case 0x08:
        append_cfa_register(line, "DW_CFA_same_value", insn);
        break;
      case 0x09:
        append_cfa_register(line, "DW_CFA_register", insn);
        line += " in r";
        append_dec(line, insn.op2);
        break;
      case 0x0A:
        line += "DW_CFA_remember_state";
        break;
      case 0x0B:
        line += "DW_CFA_restore_state";
        break;
      case 0x0C:
        append_cfa_register(line, "DW_CFA_def_cfa", insn);
        line += " ofs ";
        append_dec(line, insn.op2);
        break;
      case 0x0D:
        append_cfa_register(line, "DW_CFA_def_cfa_register", insn);
        break;
      case 0x0E:
        line += "DW_CFA_def_cfa_offset: ";
        append_dec(line, insn.op2);
        break;
      case 0x0F:
        line += "DW_CFA_def_cfa_expression (not parsed): ";
        cfa_augmentation_hex(insn.bytes, line);
        break;
      case 0x10:
      case 0x16:
        append_cfa_register(line, insn.opcode == 0x10 ? "DW_CFA_expression" : "DW_CFA_val_expression", insn);
        line += " length ";
        append_dec(line, insn.bytes.size());
        line += ": ";
        cfa_augmentation_hex(insn.bytes, line);
        break;
      case 0x11:
        append_cfa_register_offset(line, "DW_CFA_offset_extended_sf", insn);
        break;
      case 0x12:
        append_cfa_register(line, "DW_CFA_def_cfa_sf", insn);
        line += " ofs ";
        append_signed(line, insn.op3);
        break;
      case 0x13:
        line += "DW_CFA_def_cfa_offset_sf: ";
        append_signed(line, insn.op3);
        break;
      case 0x14:
        append_cfa_register_offset(line, "DW_CFA_val_offset", insn);
        break;
      case 0x15:
        append_cfa_register_offset(line, "DW_CFA_val_offset_sf", insn);
        break;
      case 0x2C:
        line += "DW_CFA_AARCH64_negate_ra_state_with_pc";
        break;
      case 0x2D:
        // AArch64 gives the SPARC register-window opcode a meaning of its own
        line += ctx.machine == 183 ? "DW_CFA_AARCH64_negate_ra_state" : "DW_CFA_GNU_window_save";
        break;
      case 0x2E:
        line += "DW_CFA_GNU_args_size: ";
        append_dec(line, insn.op2);
        break;
      case 0x2F:
        append_cfa_register_offset(line, "DW_CFA_GNU_negative_offset_extended", insn);
        break;
      case 0x80:
        append_cfa_register_offset(line, "DW_CFA_offset", insn);
        break;
      case 0xC0:
        append_cfa_register(line, "DW_CFA_restore", insn);
        break;
      // every opcode the decoder accepts has its line above
      default:
        line += "0x";
        append_hex(line, insn.opcode, 2, true);
        break;
    }
    line += '\n';
  }
  if ( stop.stopped )
  {
    // "  instruction 0x%02X at offset %08llX cannot be decoded: ..."
    line += "  instruction 0x";
    append_hex(line, stop.opcode, 2, true);
    line += " at offset ";
    append_hex(line, stop.offset, 8, true);
    line += " cannot be decoded: the rest of the record is not shown\n";
  }
}

void print_cfa_block(const std::vector<cie_t> &cies, const std::vector<fde_t> &fdes, const cfa_context_t &ctx)
{
  print_stdout("\n=============== CFA ===============\n");
  size_t next_cie = 0;
  for ( size_t i = 0; i < fdes.size(); i++ )
  {
    const fde_t &fde = fdes[i];
    if ( fde.fault == cfa_fault_none && fde.length == 0 )
    {
      // the last terminator ends the block; one with records after it stands among them
      bool records_after = i + 1 < fdes.size() || (!cies.empty() && cies.back().offset > fde.offset);
      if ( !records_after )
      {
        print_stdout("%08x ZERO terminator\n", fde.offset);
        break;
      }
      while ( next_cie < cies.size() && int32_t(cies[next_cie].offset) < int32_t(fde.offset) )
        print_cie(cies[next_cie++], ctx);
      print_stdout("%08x ZERO terminator\n\n", fde.offset);
      continue;
    }
    while ( next_cie < cies.size() && int32_t(cies[next_cie].offset) < int32_t(fde.offset) )
      print_cie(cies[next_cie++], ctx);
    if ( fde.fault != cfa_fault_none )
      print_fault(fde, ctx);
    else
      print_fde(fde, ctx);
  }
}

// ---------------------------------------------------------------------------------------------
// The CFA block of the ELF dump

#include "elf_dump_parts.hpp"
#include "elf_parts_io.hpp"

namespace {

uint64_t section_address_by_name(elf_reader_t &r, const char *name)
{
  const elf_section_t *s = find_section(r.sections, 1, name);
  return s != nullptr ? s->sh_addr : 0;
}

// In a relocatable file the pc begin fields hold what the relocations of .eh_frame make of
// them: the symbol's value plus the addend (for REL, the value stored in the field). The
// relocations that make a field the difference of two labels (RISC-V and LoongArch ranges and
// relaxed advances) are applied to the section's bytes themselves, in their order.
void collect_relocated_fields(elf_reader_t &r, uint32_t eh_index, std::vector<uint8_t> &data,
                              std::unordered_map<uint64_t, uint64_t> &out)
{
  bool is_rela = false;
  const elf_section_t *rs = find_reloc_section_for(r.sections, eh_index, &is_rela);
  if ( rs == nullptr )
    return;
  const elf_section_t *symtab = section_at(r.sections, rs->sh_link);
  bool is64 = r.ei_class() == 2;
  uint64_t entsize = is64 ? (is_rela ? 24 : 16) : (is_rela ? 12 : 8);
  uint64_t symsize = is64 ? 24 : 16;
  std::vector<uint8_t> rel, syms;
  // the tables are read whole; a count beyond the file is what the file holds
  read_object_bytes(r, rs->sh_offset, rs->sh_size, rel);
  if ( symtab != nullptr )
    read_object_bytes(r, symtab->sh_offset, symtab->sh_size, syms);
  bool be = r.big_endian;
  bool label_pairs = has_label_differences(r.e_machine);
  // MIPS64 little-endian files keep the symbol index in the low half of r_info
  bool mips64el = is64 && !be && r.e_machine == 8;
  for ( uint64_t pos = 0; pos + entsize <= rel.size(); pos += entsize )
  {
    const uint8_t *p = rel.data() + pos;
    int w = is64 ? 8 : 4;
    uint64_t offset = read_elf_field(p, w, be);
    uint64_t info = read_elf_field(p, w, be);
    uint64_t sym = is64 ? (mips64el ? info & 0xFFFFFFFF : info >> 32) : info >> 8;
    uint64_t value = 0;
    if ( sym != 0 && sym < syms.size() / symsize )
    {
      const uint8_t *s = syms.data() + sym * symsize + (is64 ? 8 : 4);
      value = read_elf_field(s, w, be);
    }
    uint64_t addend;
    if ( is_rela )
    {
      uint64_t a = read_elf_field(p, w, be);
      addend = is64 ? a : uint64_t(int64_t(int32_t(uint32_t(a))));
    }
    else
    {
      if ( offset > data.size() || data.size() - offset < 4 )
        continue;
      addend = uint64_t(int64_t(int32_t(load_u32(data.data() + offset, be))));
    }
    if ( label_pairs )
    {
      uint32_t type = uint32_t(is64 ? info & 0xFFFFFFFF : info & 0xFF);
      if ( is_label_difference(r.e_machine, type) )
      {
        // a field past the section's bytes is left alone
        if ( offset <= data.size() )
          apply_label_difference(r.e_machine, type, value + addend, data.data() + offset, data.size() - offset, be);
        continue;
      }
    }
    out[offset] = value + addend;
  }
}

} // namespace

void dump_call_frame_info(elf_reader_t &r)
{
  if ( !r.sections.sections_loaded )
    return;
  uint32_t index = section_by_role(r.sections, role_eh_frame);
  const elf_section_t *s = index != 0 ? section_at(r.sections, index) : nullptr;
  if ( s == nullptr )
    return;
  std::vector<uint8_t> data;
  cfa_context_t ctx;
  // of a section that does not lie whole in the file, the records in the file are listed
  if ( read_object_bytes(r, s->sh_offset, s->sh_size, data) != s->sh_size )
    ctx.size_in_header = s->sh_size;
  ctx.section_address = s->sh_addr;
  ctx.big_endian = r.ei_data() == 2;
  ctx.is64 = r.ei_class() == 2;
  ctx.machine = r.e_machine;
  ctx.text_address = section_address_by_name(r, ".text");
  ctx.data_address = section_address_by_name(r, ".got");
  std::unordered_map<uint64_t, uint64_t> relocated;
  if ( r.e_type == 1 )
  {
    collect_relocated_fields(r, index, data, relocated);
    ctx.relocated = &relocated;
  }
  dump_eh_frame_data(data.data(), data.size(), ctx);
}
