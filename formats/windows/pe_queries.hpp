// The PE and TE answers to the decompilability, 64-bit and compare queries.
#pragma once
#include "../../driver/handler.hpp"

platform_mask_t pe_is_decompilable(const input_file_t &f, platform_mask_t wanted);
bool pe_needs_64bit(const input_file_t &f);
// Blanks time stamps and debug data of a PE or TE image in its loaded bytes; false when the
// headers cannot be read as PE or TE.
bool pe_normalise_for_compare(linput_t *li, bytevec_t &bytes);
