// The option switches and the reading of the command line.
#include <cstdlib>
#include <cstring>
#include "driver.hpp"
#include "services.hpp"
#include "driver/option_switches.hpp"
#include "support/printable.hpp"

// Holds the program's global switches and sets them from the command line. parse_options walks the
// leading dash arguments; a letter sets a global here, writes into the caller's driver_options_t,
// or does both. The -d, -T and -z texts go to helpers of their own, which end the run through
// fatal_error on bad text, while an unknown letter comes back to the caller as -1. Settings pile
// up from one option to the next, so a second parse in the same process needs reset_options first,
// along with a fresh driver_options_t, which reset_options does not touch.
bool opt_query_64bit, opt_brief, opt_no_header, opt_daemon, opt_decompilable_strict, opt_debug_info;
int opt_debug_kind, opt_debug_variant;
bool opt_pdb_all_attributes;
int opt_no_fixups, opt_no_symbols, opt_force_pe, opt_force_omf, opt_force_coff, opt_force_prc, opt_force_epoc,
    opt_force_mz, opt_make_ulx, opt_extract;
table_id_ranges_t table_id_ranges;
str_t decompilable_details;

void reset_options()
{
  opt_query_64bit = opt_brief = opt_no_header = opt_daemon = false;
  opt_decompilable_strict = opt_debug_info = opt_pdb_all_attributes = false;
  opt_debug_kind = opt_debug_variant = 0;
  opt_no_fixups = opt_no_symbols = opt_force_pe = opt_force_omf = opt_force_coff = 0;
  opt_force_prc = opt_force_epoc = opt_force_mz = opt_make_ulx = opt_extract = 0;
  // Size and capacity are cleared by hand after each free, so the array counts as empty and a
  // later push cannot take released storage for spare room.
  array_free(table_id_ranges);
  table_id_ranges.size = table_id_ranges.capacity = 0;
  array_free(decompilable_details);
  decompilable_details.size = decompilable_details.capacity = 0;
  reset_output_failures();
}

namespace {
// The number after an option letter; 0 or nothing readable counts as 1.
int option_number(const char *text)
{
  // strtol stops at the first character that is no digit, so "2" and "2abc" both give 2. An empty
  // text gives 0, which is turned into 1 because a zero switch means the option is off.
  int n = int(strtol(text, nullptr, 10));
  return n == 0 ? 1 : n;
}

void parse_debug_option(const char *arg)
{
  opt_debug_info = true;
  // Cleared on each -d option, so the last one decides: "-dr -dP" leaves it off and "-dP -dr"
  // leaves it on.
  opt_pdb_all_attributes = false;
  switch ( arg[2] )
  {
    case '\0':
      break;
    case 'D':
      opt_debug_kind = 1;
      if ( arg[3] == 'D' )
        opt_debug_variant = 1;
      break;
    case 'P':
      opt_debug_kind = 0;
      if ( arg[3] == '+' )
        opt_debug_variant = 2;
      break;
    case 'r':
      opt_pdb_all_attributes = true;
      break;
    default:
      // Only the one offending character is quoted, made printable first because it comes straight
      // from the command line.
      fatal_error("Invalid '-d' type: %s\n", printable(arg + 2, 1).c_str());
  }
}
} // namespace

namespace {
// The working copy of an option's text, freed however the parsing ends.
struct text_copy_t {
  str_t text;
  ~text_copy_t() { array_free(text); }
};
struct cstr_copy_t {
  char *text;
  ~cstr_copy_t() { mem_free(text); }
};
}

namespace {
// One id of a -T list: a table name, a decimal number or a "0x" hexadecimal number, read whole.
// Anything else is a usage error that names the text, before any file is read; so is a number
// beyond the last table id unless it ends a range (a range is cut to the ids that exist).
uint32_t table_id_from_text(const char *text, bool ends_range)
{
  uint64_t id = 0;
  bool known;
  if ( text[0] >= '0' && text[0] <= '9' )
  {
    bool hex = text[1] == 'x';
    const char *digits = hex ? text + 2 : text;
    // A bare "0x" has no digits after the prefix and is refused here, before the loop could accept
    // it as zero.
    known = *digits != '\0';
    for ( const char *p = digits; *p != '\0' && known; p++ )
    {
      int d = *p >= '0' && *p <= '9'          ? *p - '0'
              : hex && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
              : hex && *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                              : -1;
      // Once the id has passed 32 bits it stops growing, but the remaining characters are still
      // checked. The largest step is 0xFFFFFFFF * 16 + 15 = 0xFFFFFFFFF, so the 64-bit value
      // cannot wrap round to a small id that looks valid.
      if ( d < 0 )
        known = false;
      else if ( id <= 0xFFFFFFFFu )
        id = id * (hex ? 16 : 10) + uint64_t(d);
    }
  }
  else
  {
    int32_t named = parse_table_id(text);
    // The -1 for an unknown name is kept in known and replaced by 0 in id, since converting it to
    // unsigned would give a huge number that the range cut below would work on.
    known = named >= 0;
    id = uint64_t(named < 0 ? 0 : named);
  }
  const uint64_t last = uint64_t(cli_table_count() - 1);
  // The cut has to come before the check that follows. With 45 tables the last id is 44: "40..99"
  // becomes 40 to 44, while "99" alone, or "99..100" with its first id too high, is refused.
  if ( known && id > last && ends_range )
    id = last;
  if ( !known || id > last )
    fatal_error("Unknown metadata table in -T: %s", printable(text).c_str());
  return uint32_t(id);
}

// "all", or a comma-separated list of "id" and "id..id".
void parse_table_ids(const char *text)
{
  // The list is cut up in place, so the work is done on a copy and the text as given stays whole
  // for the error message.
  cstr_copy_t owner{try_strdup(text)};
  char *copy = owner.text;
  if ( copy == nullptr )
    fatal_error("Out of memory.");
  if ( strcmp(copy, "all") == 0 )
  {
    array_push(table_id_ranges, table_id_range_t{uint32_t(cli_first_table_id()), uint32_t(cli_table_count() - 1)});
  }
  else
  {
    char *state = nullptr;
    // Ranges of earlier -T options stay in the array. Comparing with the size before this list
    // catches a list that yields no id even when an earlier one did.
    size_t before = table_id_ranges.size;
    for ( char *tok = next_token(copy, ",", &state); tok != nullptr; tok = next_token(nullptr, ",", &state) )
    {
      const char *last = tok;
      bool range = false;
      // For "3..7" the first dot becomes the terminator, leaving "3" in tok, and last points at
      // the "7" behind the second dot.
      if ( char *dots = strstr(tok, "..") )
      {
        *dots = '\0';
        last = dots + 2;
        range = true;
      }
      uint32_t first_id = table_id_from_text(tok, false);
      uint32_t last_id = range ? table_id_from_text(last, true) : first_id;
      // The order of the two ids is not checked: "7..3" is stored as it stands, and
      // for_each_table_id walks it as an empty range.
      array_push(table_id_ranges, table_id_range_t{first_id, last_id});
    }
    if ( table_id_ranges.size == before )
      fatal_error("Unknown metadata table in -T: %s", printable(text).c_str());
  }
}

void parse_platform_list(const char *arg, driver_options_t &o)
{
  const char *list = arg + 2;
  if ( *list == '+' )
  {
    opt_decompilable_strict = true;
    list++;
  }
  // Points into argv, past the "+" if there is one, so the argument strings must outlive the
  // options.
  o.platform_list = list;
  if ( *list == '\0' )
  {
    o.wanted = platform_every_bit;
    return;
  }
  text_copy_t copy;
  str_from_cstr(copy.text, list);
  char *state = nullptr;
  for ( char *tok = next_token(copy.text.data, ",", &state); tok != nullptr; tok = next_token(nullptr, ",", &state) )
  {
    bool remove = tok[0] == '-';
    const char *name = remove ? tok + 1 : tok;
    platform_mask_t bits = platform_by_name(name);
    if ( bits == 0 )
      fatal_error("Unknown tolvane platform %s", printable(name).c_str());
    if ( remove )
    {
      // A removal with nothing selected yet starts from every platform: "-z-arm" gives 0xFFFFFFFF
      // & ~0x4 = 0xFFFFFFFB. After "x86,x64" the mask is 0x3, and "-x64" then leaves 0x1.
      if ( o.wanted == 0 )
        o.wanted = platform_every_bit;
      o.wanted &= ~bits;
    }
    else
    {
      o.wanted |= bits;
    }
  }
}
} // namespace

int parse_options(int argc, char **argv, driver_options_t &o)
{
  int i = 1;
  // Stops at the first argument without a dash, so an option placed after a file name is not read
  // as one. A lone "-" reaches the default case and is refused.
  for ( ; i < argc && argv[i][0] == '-'; i++ )
  {
    const char *arg = argv[i];
    // One letter per argument: "-bh" sets only the brief switch, because the cases that take no
    // text ignore what follows the letter.
    switch ( arg[1] )
    {
      case 'B':
        opt_query_64bit = true;
        break;
      case 'b':
        opt_brief = true;
        break;
      case 'C':
        o.flags |= input_flag_cli_declarations;
        break;
      case 'D':
        opt_daemon = true;
        opt_decompilable_strict = true;
        // Assigned, not added, so a platform list given before -D is dropped. Names after it add
        // nothing to the full mask, but a removal still takes effect.
        o.wanted = platform_every_bit;
        break;
      case 'd':
        parse_debug_option(arg);
        break;
      case 'E':
        o.compare_name = arg + 2;
        break;
      case 'e':
        if ( strcmp(arg, "-exponly") != 0 )
          return -1;
        o.flags |= input_flag_exports_only;
        break;
      case 'f':
        opt_no_fixups = 1;
        break;
      case 'h':
        opt_no_header = true;
        break;
      case 'i':
        switch ( arg[2] )
        {
          case 'P':
            opt_force_prc = 1;
            break;
          case 'c':
            opt_force_coff = option_number(arg + 3);
            break;
          case 'e':
            opt_force_epoc = 1;
            break;
          // Picks the same record as "-io"; the input flag is what tells the two apart later.
          case 'i':
            opt_force_omf = 1;
            o.flags |= input_flag_ibm_omf;
            break;
          case 'o':
            opt_force_omf = 1;
            break;
          case 'p':
            opt_force_pe = 1;
            break;
          default:
            return -1;
        }
        break;
      case 'l':
        o.flags |= input_flag_line_numbers;
        break;
      case 'm':
        opt_force_mz = 1;
        break;
      case 'r':
        o.flags |= input_flag_resources;
        break;
      case 's':
        opt_no_symbols = 1;
        break;
      case 'T':
        o.flags |= input_flag_table_dump;
        parse_table_ids(arg + 2);
        break;
      case 't':
        opt_make_ulx = option_number(arg + 2);
        break;
      case 'u':
        if ( arg[2] == '\0' )
        {
          print_stderr("zup: option -u needs the name of the output library (-uNAME)\n");
          exit_program(1);
        }
        o.output_library = arg + 2;
        break;
      case 'v':
        o.flags |= input_flag_verbose;
        break;
      case 'x':
        opt_extract = option_number(arg + 2);
        break;
      case 'z':
        parse_platform_list(arg, o);
        break;
      default:
        return -1;
    }
  }
  return i;
}
