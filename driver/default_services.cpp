// Weak defaults for the operations of driver/services.hpp. A family that implements one
// defines it normally and its definition replaces the default at link time (see the note
// at the top of services.hpp about which file the definition must live in).
#include <climits>
#include <cstdlib>
#include "services.hpp"

#define ZUP_DEFAULT __attribute__((weak))

// Mach-O files carry nothing that a rebuild changes by itself.
ZUP_DEFAULT bool macho_normalise_for_compare(linput_t *, bytevec_t &)
{
  return true;
}
