// The message printers of the DWARF printer: every text gets "DWARF: " in front.
#pragma once
#include <cstdarg>

void dwarf_message(const char *fmt, ...);
void dwarf_warning(const char *fmt, ...);
[[noreturn]] void dwarf_fatal(const char *fmt, ...);
