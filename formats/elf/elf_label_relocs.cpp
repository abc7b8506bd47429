// The relocations that leave a difference of two labels: which they are and how each changes its field.
#include "elf_label_relocs.hpp"
#include <algorithm>
#include <utility>

namespace {

enum label_op_t : uint8_t { label_add, label_sub, label_set };

struct label_reloc_t {
  uint16_t machine;
  uint32_t type;
  label_op_t op;
  uint8_t bits; // 6: the low six bits of one byte
};

constexpr uint16_t em_riscv = 243;
constexpr uint16_t em_loongarch = 258;

// Sorted by machine and type.
constexpr label_reloc_t label_relocs[] = {
    {em_riscv, 33, label_add, 8},      // R_RISCV_ADD8
    {em_riscv, 34, label_add, 16},     // R_RISCV_ADD16
    {em_riscv, 35, label_add, 32},     // R_RISCV_ADD32
    {em_riscv, 36, label_add, 64},     // R_RISCV_ADD64
    {em_riscv, 37, label_sub, 8},      // R_RISCV_SUB8
    {em_riscv, 38, label_sub, 16},     // R_RISCV_SUB16
    {em_riscv, 39, label_sub, 32},     // R_RISCV_SUB32
    {em_riscv, 40, label_sub, 64},     // R_RISCV_SUB64
    {em_riscv, 52, label_sub, 6},      // R_RISCV_SUB6
    {em_riscv, 53, label_set, 6},      // R_RISCV_SET6
    {em_riscv, 54, label_set, 8},      // R_RISCV_SET8
    {em_riscv, 55, label_set, 16},     // R_RISCV_SET16
    {em_riscv, 56, label_set, 32},     // R_RISCV_SET32
    {em_loongarch, 47, label_add, 8},  // R_LARCH_ADD8
    {em_loongarch, 48, label_add, 16}, // R_LARCH_ADD16
    {em_loongarch, 49, label_add, 24}, // R_LARCH_ADD24
    {em_loongarch, 50, label_add, 32}, // R_LARCH_ADD32
    {em_loongarch, 51, label_add, 64}, // R_LARCH_ADD64
    {em_loongarch, 52, label_sub, 8},  // R_LARCH_SUB8
    {em_loongarch, 53, label_sub, 16}, // R_LARCH_SUB16
    {em_loongarch, 54, label_sub, 24}, // R_LARCH_SUB24
    {em_loongarch, 55, label_sub, 32}, // R_LARCH_SUB32
    {em_loongarch, 56, label_sub, 64}, // R_LARCH_SUB64
    {em_loongarch, 105, label_add, 6}, // R_LARCH_ADD6
    {em_loongarch, 106, label_sub, 6}, // R_LARCH_SUB6
};

const label_reloc_t *find_label_reloc(uint16_t machine, uint32_t type)
{
  const label_reloc_t *end = label_relocs + sizeof(label_relocs) / sizeof(label_relocs[0]);
  const label_reloc_t *hit = std::lower_bound(label_relocs, end, std::make_pair(machine, type),
                                              [](const label_reloc_t &e, const std::pair<uint16_t, uint32_t> &k) {
                                                return e.machine != k.first ? e.machine < k.first : e.type < k.second;
                                              });
  return hit != end && hit->machine == machine && hit->type == type ? hit : nullptr;
}

} // namespace

bool has_label_differences(uint16_t machine) { return machine == em_riscv || machine == em_loongarch; }

bool is_label_difference(uint16_t machine, uint32_t type) { return find_label_reloc(machine, type) != nullptr; }

bool apply_label_difference(uint16_t machine, uint32_t type, uint64_t value, uint8_t *p, size_t room, bool big_endian)
{
  const label_reloc_t *r = find_label_reloc(machine, type);
  if ( r == nullptr )
    return false;
  size_t bytes = r->bits == 6 ? 1 : r->bits / 8;
  if ( room < bytes )
    return false;
  // the field as an unsigned number of its width
  uint64_t field = 0;
  for ( size_t i = 0; i < bytes; i++ )
    field |= uint64_t(p[big_endian ? bytes - 1 - i : i]) << (8 * i);
  uint64_t mask = r->bits == 64 ? ~uint64_t(0) : (uint64_t(1) << r->bits) - 1;
  uint64_t old = field & mask;
  uint64_t now = r->op == label_add ? old + value : r->op == label_sub ? old - value : value;
  field = (field & ~mask) | (now & mask);
  for ( size_t i = 0; i < bytes; i++ )
    p[big_endian ? bytes - 1 - i : i] = uint8_t(field >> (8 * i));
  return true;
}
