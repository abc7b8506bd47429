// Weak defaults for the operations of driver/services.hpp. A family that implements one
// defines it normally and its definition replaces the default at link time (see the note
// at the top of services.hpp about which file the definition must live in).
#include <climits>
#include <cstdlib>
#include "services.hpp"

#define ZUP_DEFAULT __attribute__((weak))

// Without the metadata reader only numbers are table ids.
ZUP_DEFAULT int32_t parse_table_id(const char *text)
{
  if (text == nullptr || *text == '\0')
    return -1;
  char *end = nullptr;
  long v = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
         ? strtol(text + 2, &end, 16)
         : strtol(text, &end, 10);
  if (end == nullptr || *end != '\0' || v < 0 || v > INT32_MAX)
    return -1;
  return int32_t(v);
}

ZUP_DEFAULT int32_t cli_first_table_id()
{
  return 0;
}

ZUP_DEFAULT int32_t cli_table_count()
{
  return 45;
}

// Mach-O files carry nothing that a rebuild changes by itself.
ZUP_DEFAULT bool macho_normalise_for_compare(linput_t *, bytevec_t &)
{
  return true;
}
