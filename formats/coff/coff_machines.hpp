// The names a PE, TE or DBG header gives a machine number, and what the number tells the
// handlers beyond its name: the family it belongs to, whether PE images and Microsoft objects
// use it, how wide its addresses are and which decompiler platforms it stands for. The PE,
// TE, DBG, archive and COFF handlers all ask here.
#pragma once
#include <cstdint>
#include "driver/handler.hpp"

enum coff_machine_family_t : uint8_t {
  coff_family_other,
  coff_family_x86,
  coff_family_amd64,
  coff_family_arm,
  coff_family_arm64,
  coff_family_mips,
  coff_family_ppc,
  coff_family_alpha,
  coff_family_sh,
  coff_family_ia64,
  coff_family_zilog, // the Z8, Z80 and DSP COFF variants
};

enum : uint8_t {
  coff_machine_pe = 1,          // a machine of PE images and Microsoft objects
  coff_machine_wide_image = 2,  // its PE and TE images have 64-bit addresses
  coff_machine_wide_object = 4, // its objects need a 64-bit host to be worked on
  coff_machine_decorated = 8,   // its C names carry a leading '_' or '@' and "@N" argument bytes
  coff_machine_bigobj = 16,     // its objects may take the bigobj and anonymous header forms
};

// The record layouts that differ from the 20-byte COFF header's.
enum coff_machine_layout_t : uint8_t {
  coff_layout_plain,
  coff_layout_xcoff32,
  coff_layout_xcoff64,
  coff_layout_alpha_ecoff,
};

struct coff_machine_class_t {
  uint16_t magic;
  coff_machine_family_t family;
  uint8_t flags;
  coff_machine_layout_t layout;
  platform_mask_t image_platforms;  // what a PE image of the machine is decompiled as
  platform_mask_t object_platforms; // what a COFF object of the machine is decompiled as
};

// The machine's name in a PE, TE or DBG header, or nullptr for a code the table does not know.
const char *pe_machine_name(uint16_t machine);

// The row of the machine, or nullptr when the handlers know nothing more of it than its name.
const coff_machine_class_t *find_coff_machine_class(uint16_t magic);
coff_machine_family_t coff_machine_family(uint16_t magic);
bool coff_machine_has(uint16_t magic, uint8_t flag);
platform_mask_t pe_machine_platforms(uint16_t magic);
// A TI object (TI magic) is an ARM one when its target id names the TMS470 (mode 470).
platform_mask_t coff_object_platforms(uint16_t magic, int ti_mode);
