// Entry points of the CodeView decoder that the MZ, NE and debug-directory dumps hand data to.
#pragma once
#include <cstddef>
#include "support/input_file.hpp"

// Decodes one CodeView blob; a malformed blob ends in a feedback message, never an exception.
// wide: 32-bit offsets in public and line-number records; line_numbers: print their pairs too.
void dump_codeview_safe(const void *blob, size_t length, bool wide, bool line_numbers);
// Finds and prints the CodeView trailer at the end of an MZ file.
void dump_codeview_trailer(const input_file_t &input);
