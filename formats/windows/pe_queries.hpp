// The PE and TE answers to the decompilability, 64-bit and compare queries.
#pragma once
#include "driver/handler.hpp"
#include "driver/services.hpp"

platform_mask_t pe_is_decompilable(const input_file_t &f, platform_mask_t wanted);
bool pe_needs_64bit(const input_file_t &f);
