// Placeholders for the ELF blocks and name tables whose real definitions live in files of
// their own. Whoever lands a real definition deletes its placeholder here (the linker
// reports the duplicate otherwise).
#include "elf_dump_parts.hpp"

