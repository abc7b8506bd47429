// Call-frame information of .eh_frame.
#include "elf_cfi.hpp"
#include <unordered_map>
#include "elf_name_table.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace {

bool read_u32leb(const uint8_t **p, const uint8_t *end, uint32_t *out)
{
  return read_leb128(out, 32, false, p, end);
}

// The instructions of a CIE or FDE, up to the end of the record.
bool decode_program(std::vector<cfa_insn_t> &out, const uint8_t *p, const uint8_t *end, const cie_t &cie,
                    bool big_endian, uint32_t *location)
{
  while (p < end)
    if (!decode_cfa_insn(out, &p, end, cie, big_endian, location))
      return false;
  return true;
}

// Text of the opcodes that are listed by name only.
constexpr value_name_t unsupported_names[] = {
  {0x01, "DW_CFA_set_loc"}, {0x04, "DW_CFA_advance_loc4"}, {0x05, "DW_CFA_offset_extended"},
  {0x06, "DW_CFA_restore_extended"}, {0x08, "DW_CFA_same_value"}, {0x10, "DW_CFA_expression"},
  {0x11, "DW_CFA_offset_extended_sf"}, {0x12, "DW_CFA_def_cfa_sf"}, {0x13, "DW_CFA_def_cfa_offset_sf"},
  {0x14, "DW_CFA_val_offset"}, {0x15, "DW_CFA_val_offset_sf"}, {0x16, "DW_CFA_val_expression"},
  {0x1C, "DW_CFA_lo_user"}, {0x2F, "DW_CFA_GNU_negative_offset_extended"}, {0x3F, "DW_CFA_hi_user"},
};
static_assert(table_sorted_by_value(unsupported_names));

} // namespace

bool decode_cfa_insn(std::vector<cfa_insn_t> &out, const uint8_t **cursor, const uint8_t *end,
                     const cie_t &cie, bool big_endian, uint32_t *location)
{
  const uint8_t *p = *cursor;
  if (p >= end)
    return false;
  cfa_insn_t insn;
  uint8_t op = *p++;
  uint32_t delta = 0;
  bool advance = false;
  switch (op & 0xC0) {
    case 0x40:
      insn.opcode = 0x40;
      delta = op & 0x3F;
      advance = true;
      break;
    case 0x80: {
      insn.opcode = 0x80;
      insn.op1 = op & 0x3F;
      uint32_t offset;
      if (!read_u32leb(&p, end, &offset))
        return false;
      insn.op2 = offset;
      insn.op3 = int32_t(uint32_t(offset) * uint32_t(cie.data_alignment));
      break;
    }
    case 0xC0:
      insn.opcode = 0xC0;
      insn.op1 = op & 0x3F;
      break;
    default:
      insn.opcode = op;
      switch (op) {
        case 0x00: case 0x0A: case 0x0B: case 0x1C:
          break;
        case 0x02:
          if (end - p < 1)
            return false;
          delta = *p++;
          advance = true;
          break;
        case 0x03:
          if (end - p < 2)
            return false;
          delta = load_u16(p, big_endian);
          p += 2;
          advance = true;
          break;
        case 0x04:
          if (end - p < 4)
            return false;
          delta = load_u32(p, big_endian);
          p += 4;
          advance = true;
          break;
        case 0x05: case 0x09: case 0x0C: case 0x14: {
          uint32_t first, second;
          if (!read_u32leb(&p, end, &first) || !read_u32leb(&p, end, &second))
            return false;
          insn.op2 = first;
          insn.op1 = second;
          break;
        }
        case 0x06: case 0x07: case 0x08: case 0x0D: case 0x0E: case 0x2E:
          if (!read_u32leb(&p, end, &insn.op1))
            return false;
          break;
        case 0x0F: {
          uint64_t len;
          if (!read_leb128(&len, 64, false, &p, end) || len > uint64_t(end - p))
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
  if (advance) {
    if (location == nullptr)
      return false;
    insn.op1 = delta;
    // An advance moves the location by delta code-alignment units.
    *location += delta * cie.code_alignment;
    insn.op2 = *location;
  }
  out.push_back(std::move(insn));
  *cursor = p;
  return true;
}

namespace {

enum record_kind_t { record_bad, record_zero, record_cie, record_fde };

// Finds the CIE at offset among those parsed so far.
struct cie_index_t {
  std::unordered_map<uint32_t, size_t> by_offset;
  const cie_t *find(const std::vector<cie_t> &cies, uint32_t offset) const
  {
    auto it = by_offset.find(offset);
    return it != by_offset.end() ? &cies[it->second] : nullptr;
  }
};

// Parses the record at offset, its instructions included, into cie or fde; *next is the
// offset of the following record.
record_kind_t parse_record(const uint8_t *data, size_t size, uint64_t offset, uint64_t file_offset,
                           bool big_endian, const std::vector<cie_t> &cies, const cie_index_t &index,
                           cie_t &cie, fde_t &fde, uint64_t *next)
{
  size_t left = size - offset;
  const uint8_t *rec = data + offset;
  if (left < 4)
    return record_bad;
  uint32_t length = load_u32(rec, big_endian);
  if (length == 0) {
    fde = fde_t();
    fde.offset = uint32_t(offset);
    return record_zero;
  }
  // 64-bit records and reserved lengths; a record reaching past the section cannot be parsed
  if (length > 0xFFFFFFEF || uint64_t(length) > left - 4 || length < 4)
    return record_bad;
  *next = offset + 4 + length;
  const uint8_t *body = rec + 4;
  const uint8_t *rec_end = body + length;
  uint32_t id = load_u32(body, big_endian);
  if (id == 0) {
    if (length <= 4)
      return record_bad;
    cie = cie_t();
    cie.offset = uint32_t(offset);
    cie.length = length;
    cie.id = id;
    cie.version = body[4];
    const uint8_t *p = body + 5;
    const uint8_t *nul = p;
    while (nul < rec_end && *nul != 0)
      nul++;
    if (nul >= rec_end)
      return record_bad;
    cie.augmentation.assign(reinterpret_cast<const char *>(p), size_t(nul - p));
    p = nul + 1;
    if (!read_u32leb(&p, rec_end, &cie.code_alignment) || !read_leb128(&cie.data_alignment, 32, true, &p, rec_end)
        || !read_u32leb(&p, rec_end, &cie.return_register))
      return record_bad;
    if (!cie.augmentation.empty() && cie.augmentation[0] == 'z') {
      uint64_t len;
      if (!read_leb128(&len, 64, false, &p, rec_end) || len > uint64_t(rec_end - p))
        return record_bad;
      cie.augmentation_data.assign(p, p + len);
      p += len;
    }
    if (!decode_program(cie.instructions, p, rec_end, cie, big_endian, nullptr))
      return record_bad;
    return record_cie;
  }
  if (length < 12)
    return record_bad;
  fde = fde_t();
  fde.offset = uint32_t(offset);
  fde.length = length;
  fde.cie_pointer = id;
  fde.cie_offset = uint32_t(offset) + 4 - id;
  if (length == 12)
    return record_fde;
  const cie_t *owner = index.find(cies, fde.cie_offset);
  if (owner == nullptr)
    return record_bad;
  uint32_t pc_begin = load_u32(body + 4, big_endian);
  uint32_t range = load_u32(body + 8, big_endian);
  const uint8_t *p = body + 12;
  if (!owner->augmentation.empty() && owner->augmentation[0] == 'z') {
    uint64_t len;
    if (!read_leb128(&len, 64, false, &p, rec_end) || len > uint64_t(rec_end - p))
      return record_bad;
    fde.augmentation_data.assign(p, p + len);
    p += len;
  }
  // a pc-relative pc begin counts from the field's place in the file
  if (owner->augmentation.size() > 1 && owner->augmentation.find('R', 1) != std::string::npos)
    pc_begin += uint32_t(file_offset + offset + 8);
  fde.pc_begin = pc_begin;
  fde.pc_end = pc_begin + range;
  uint32_t location = pc_begin;
  if (!decode_program(fde.instructions, p, rec_end, *owner, big_endian, &location))
    return record_bad;
  return record_fde;
}

void print_cie(const cie_t &cie)
{
  std::string hex;
  cfa_augmentation_hex(cie.augmentation_data, hex);
  print_stdout("%08X %016X %08X CIE\n", cie.offset, cie.length, cie.id);
  print_stdout("  Version:               %d\n", cie.version);
  print_stdout("  Augmentation:          \"%s\"\n", cie.augmentation.c_str());
  print_stdout("  Code alignment factor: %d\n", int(cie.code_alignment));
  print_stdout("  Data alignment factor: %d\n", cie.data_alignment);
  print_stdout("  Return address column: %d\n", int(cie.return_register));
  print_stdout("  Augmentation data:     %s\n", hex.c_str());
  print_cfa_program(cie.instructions);
  print_stdout("\n");
}

void print_fde(const fde_t &fde)
{
  print_stdout("%08X %016X %08X FDE cie=%08X %08X..%08X\n", fde.offset, fde.length, fde.cie_pointer,
               fde.cie_offset, fde.pc_begin, fde.pc_end);
  if (!fde.augmentation_data.empty()) {
    std::string hex;
    cfa_augmentation_hex(fde.augmentation_data, hex);
    print_stdout("  Augmentation data:   %s\n", hex.c_str());
  }
  print_cfa_program(fde.instructions);
  print_stdout("\n");
}

} // namespace

bool parse_eh_frame_data(const uint8_t *data, size_t size, uint64_t file_offset, bool big_endian,
                         std::vector<cie_t> &cies, std::vector<fde_t> &fdes)
{
  cie_index_t index;
  uint64_t offset = 0;
  cie_t cie;
  fde_t fde;
  while (offset < size) {
    switch (parse_record(data, size, offset, file_offset, big_endian, cies, index, cie, fde, &offset)) {
      case record_bad:
        return false;
      case record_zero:
        fdes.push_back(std::move(fde));
        return true;
      case record_cie:
        index.by_offset.emplace(cie.offset, cies.size());
        cies.push_back(std::move(cie));
        break;
      case record_fde:
        fdes.push_back(std::move(fde));
        break;
    }
  }
  return true;
}

bool dump_eh_frame_data(const uint8_t *data, size_t size, uint64_t file_offset, bool big_endian)
{
  // First pass: every record must parse; only the CIEs are kept, without their instructions.
  std::vector<cie_t> cies;
  cie_index_t index;
  cie_t cie;
  fde_t fde;
  uint64_t offset = 0;
  uint64_t end = size;
  while (offset < size) {
    record_kind_t kind = parse_record(data, size, offset, file_offset, big_endian, cies, index, cie, fde, &offset);
    if (kind == record_bad)
      return false;
    if (kind == record_zero) {
      end = fde.offset;
      break;
    }
    if (kind == record_cie) {
      cie.instructions.clear();
      cie.instructions.shrink_to_fit();
      index.by_offset.emplace(cie.offset, cies.size());
      cies.push_back(std::move(cie));
    }
  }
  // Second pass: the records again, printed one at a time; a CIE is printed before the first
  // FDE that follows it, CIEs after the last FDE are not printed.
  print_stdout("\n=============== CFA ===============\n");
  size_t next_cie = 0;
  offset = 0;
  while (offset < end) {
    record_kind_t kind = parse_record(data, size, offset, file_offset, big_endian, cies, index, cie, fde, &offset);
    if (kind != record_fde)
      continue;
    while (next_cie < cies.size() && int32_t(cies[next_cie].offset) < int32_t(fde.offset)) {
      cie_t full;
      fde_t unused;
      uint64_t skip;
      parse_record(data, size, cies[next_cie].offset, file_offset, big_endian, cies, index, full, unused, &skip);
      print_cie(full);
      next_cie++;
    }
    print_fde(fde);
  }
  if (end < size)
    print_stdout("%08x ZERO terminator\n", uint32_t(end));
  return true;
}

void cfa_augmentation_hex(const std::vector<uint8_t> &data, std::string &text)
{
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t b : data) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
}

void print_cfa_program(const std::vector<cfa_insn_t> &program)
{
  for (const cfa_insn_t &insn : program) {
    print_stdout("  ");
    switch (insn.opcode) {
      case 0x00: print_stdout("DW_CFA_nop\n"); break;
      case 0x02: print_stdout("DW_CFA_advance_loc1: %u to %08X\n", insn.op1, insn.op2); break;
      case 0x03: print_stdout("DW_CFA_advance_loc2: %u to %08X\n", insn.op1, insn.op2); break;
      case 0x40: print_stdout("DW_CFA_advance_loc: %u to %08X\n", insn.op1, insn.op2); break;
      case 0x07: print_stdout("DW_CFA_undefined: r%u\n", insn.op1); break;
      case 0x09: print_stdout("DW_CFA_register: r%u in r%u\n", insn.op2, insn.op1); break;
      case 0x0A: print_stdout("DW_CFA_remember_state\n"); break;
      case 0x0B: print_stdout("DW_CFA_restore_state\n"); break;
      case 0x0C: print_stdout("DW_CFA_def_cfa: r%u ofs %u\n", insn.op2, insn.op1); break;
      case 0x0D: print_stdout("DW_CFA_def_cfa_register: r%u\n", insn.op1); break;
      case 0x0E: print_stdout("DW_CFA_def_cfa_offset: %u\n", insn.op1); break;
      case 0x0F: {
        std::string hex;
        cfa_augmentation_hex(insn.bytes, hex);
        print_stdout("DW_CFA_def_cfa_expression (not parsed): %s\n", hex.c_str());
        break;
      }
      case 0x2E: print_stdout("DW_CFA_GNU_args_size: %u\n", insn.op1); break;
      case 0x80: print_stdout("DW_CFA_offset: r%u at cfa%d\n", insn.op1, insn.op3); break;
      case 0xC0: print_stdout("DW_CFA_restore: r%u\n", insn.op1); break;
      default: {
        const char *name = find_value_name(unsupported_names, insn.opcode);
        if (name == nullptr) {
          print_stdout("%u not supported\n", unsigned(insn.opcode));
          return;
        }
        print_stdout("%s not supported\n", name);
        break;
      }
    }
  }
}

void print_cfa_block(const std::vector<cie_t> &cies, const std::vector<fde_t> &fdes)
{
  print_stdout("\n=============== CFA ===============\n");
  size_t next_cie = 0;
  for (const fde_t &fde : fdes) {
    if (fde.length == 0) {
      print_stdout("%08x ZERO terminator\n", fde.offset);
      break;
    }
    while (next_cie < cies.size() && int32_t(cies[next_cie].offset) < int32_t(fde.offset))
      print_cie(cies[next_cie++]);
    print_fde(fde);
  }
}

// ---------------------------------------------------------------------------------------------
// The CFA block of the ELF dump

#include "elf_dump_parts.hpp"
#include "elf_parts_io.hpp"

void dump_call_frame_info(elf_reader_t &r)
{
  if (!r.sections.sections_loaded)
    return;
  uint32_t index = section_by_role(r.sections, role_eh_frame);
  const elf_section_t *s = index != 0 ? section_at(r.sections, index) : nullptr;
  if (s == nullptr)
    return;
  std::vector<uint8_t> data;
  // a section that does not lie whole in the file cannot be parsed to its end
  if (read_object_bytes(r, s->sh_offset, s->sh_size, data) != s->sh_size)
    return;
  dump_eh_frame_data(data.data(), data.size(), r.base + s->sh_offset, r.ei_data() == 2);
}
