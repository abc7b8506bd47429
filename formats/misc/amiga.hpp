// Amiga hunk files.
#pragma once
#include "support/support.hpp"

bool amiga_probe(const input_file_t &f);
// Prints the hunks from the current position on and the statistics that name the kind of file.
void amiga_dump(const input_file_t &f);
