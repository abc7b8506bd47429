// Reading the command line: one row per argument list.
#include <cstring>
#include "driver_harness.hpp"
#include "driver/table_ids.hpp"
#include "driver/option_switches.hpp"

namespace {

// What one parse leaves for the checks: the index parse_options returns and the options object it
// fills. The opt_ switches and table_id_ranges are globals, so the tests read those directly once
// parse has returned.
struct parsed_t {
  int first;
  driver_options_t o;
};

// Resets the global options before parsing, so one row cannot leak into the next, and leaves them
// set for the caller to inspect; each test that uses it resets them once more at its end. Nothing
// here catches exit_request_t or captures output, so argument lists that end in a fatal error go
// through run_zup instead.
parsed_t parse(const std::vector<std::string> &args)
{
  zup_argv_t argv(args);
  reset_options();
  parsed_t p;
  p.first = parse_options(argv.argc(), argv.argv.data(), p.o);
  // The texts point into argv, which dies here: keep only whether they were given.
  static std::string list, cmp, out;
  // The static strings outlive the call and keep the text itself, which platform_lists compares.
  // They are shared by all calls: a later parse given the same option overwrites the text an
  // earlier parsed_t points to. A null pointer stays null, meaning the option was not given.
  if ( p.o.platform_list )
    list = p.o.platform_list, p.o.platform_list = list.c_str();
  if ( p.o.compare_name )
    cmp = p.o.compare_name, p.o.compare_name = cmp.c_str();
  if ( p.o.output_library )
    out = p.o.output_library, p.o.output_library = out.c_str();
  return p;
}

} // namespace

// Indexes count from "zup" at 0, so an empty list gives 1 and "-C -r -l x" gives 4. Reading stops
// at the first file name: in "a.o -v" the result is 1 and the verbose flag stays clear.
TEST(driver_options, switches_and_flags)
{
  // A row gives one switch by name, and its value after the whole list is read. Where a digit is
  // accepted it becomes the value, as 7 for "-ic7", while "-ic" and "-icx" both give 1. A later -d
  // replaces an earlier one: "-dr -d" ends with pdb_all at 0.
  struct {
    std::vector<std::string> args;
    int first; // index of the first file, -1 unknown option
    uint8_t flags;
    const char *check; // a switch to look at, "" none
    int value;
  } cases[] = {
      {{}, 1, 0, "", 0},
      {{"-v"}, 2, input_flag_verbose, "", 0},
      {{"-q", "f"}, -1, 0, "", 0},
      {{"-", "f"}, -1, 0, "", 0},
      {{"--", "f"}, -1, 0, "", 0},
      {{"-expo", "f"}, -1, 0, "", 0},
      {{"-exponlyx", "f"}, -1, 0, "", 0},
      {{"-exponly", "f"}, 2, input_flag_exports_only, "", 0},
      {{"-sw", "a.o"}, 2, 0, "no_symbols", 1},
      {{"a.o", "-v"}, 1, 0, "", 0},
      {{"-ic7", "x"}, 2, 0, "force_coff", 7},
      {{"-icx", "x"}, 2, 0, "force_coff", 1},
      {{"-ic", "x"}, 2, 0, "force_coff", 1},
      {{"-ic2", "x"}, 2, 0, "force_coff", 2},
      {{"-ii", "x"}, 2, input_flag_ibm_omf, "force_omf", 1},
      {{"-io", "x"}, 2, 0, "force_omf", 1},
      {{"-ip", "x"}, 2, 0, "force_pe", 1},
      {{"-iP", "x"}, 2, 0, "force_prc", 1},
      {{"-ie", "x"}, 2, 0, "force_epoc", 1},
      {{"-iz", "x"}, -1, 0, "", 0},
      {{"-i", "x"}, -1, 0, "", 0},
      {{"-t0", "x"}, 2, 0, "make_ulx", 1},
      {{"-t", "x"}, 2, 0, "make_ulx", 1},
      {{"-t2", "x"}, 2, 0, "make_ulx", 2},
      {{"-x", "x"}, 2, 0, "extract", 1},
      {{"-x2", "x"}, 2, 0, "extract", 2},
      {{"-xq", "x"}, 2, 0, "extract", 1},
      {{"-m", "x"}, 2, 0, "force_mz", 1},
      {{"-f", "x"}, 2, 0, "no_fixups", 1},
      {{"-hx", "x"}, 2, 0, "no_header", 1},
      {{"-bq", "x"}, 2, 0, "brief", 1},
      {{"-B", "x"}, 2, 0, "query_64bit", 1},
      {{"-C", "-r", "-l", "x"}, 4, input_flag_cli_declarations | input_flag_resources | input_flag_line_numbers, "", 0},
      {{"-d", "x"}, 2, 0, "debug_kind", 0},
      {{"-dD", "x"}, 2, 0, "debug_kind", 1},
      {{"-dDD", "x"}, 2, 0, "debug_variant", 1},
      {{"-dP+", "x"}, 2, 0, "debug_variant", 2},
      {{"-dD", "-dP", "x"}, 3, 0, "debug_kind", 0},
      {{"-dr", "x"}, 3 - 1, 0, "pdb_all", 1},
      {{"-dr", "-d", "x"}, 3, 0, "pdb_all", 0},
      {{"-dr", "-dP", "x"}, 3, 0, "debug_info", 1},
      {{"-T1", "x"}, 2, input_flag_table_dump, "", 0},
      {{"-D"}, 2, 0, "daemon", 1},
      {{"-D"}, 2, 0, "strict", 1},
      {{"-z+"}, 2, 0, "strict", 1},
      {{"-z"}, 2, 0, "strict", 0},
  };
  for ( const auto &c : cases )
  {
    std::string label;
    for ( auto &a : c.args )
      label += a + " ";
    SCOPED_TRACE(label);
    parsed_t p = parse(c.args);
    EXPECT_EQ(p.first, c.first);
    // For a refused list only the -1 is checked, not the options read up to that point.
    if ( c.first < 0 )
      continue;
    // The flags are compared as a whole, so a bit set by mistake fails the row even when the row
    // is about a switch.
    EXPECT_EQ(p.o.flags, c.flags);
    const std::string k = c.check;
    // The global is read here, after parse, because its value changes with every row. A new name
    // in the table needs its own branch: any other text, "" included, reads as 0.
    int v = k == "no_symbols"      ? opt_no_symbols
            : k == "force_coff"    ? opt_force_coff
            : k == "force_omf"     ? opt_force_omf
            : k == "force_pe"      ? opt_force_pe
            : k == "force_prc"     ? opt_force_prc
            : k == "force_epoc"    ? opt_force_epoc
            : k == "make_ulx"      ? opt_make_ulx
            : k == "extract"       ? opt_extract
            : k == "force_mz"      ? opt_force_mz
            : k == "no_fixups"     ? opt_no_fixups
            : k == "no_header"     ? opt_no_header
            : k == "brief"         ? opt_brief
            : k == "query_64bit"   ? opt_query_64bit
            : k == "debug_kind"    ? opt_debug_kind
            : k == "debug_variant" ? opt_debug_variant
            : k == "pdb_all"       ? opt_pdb_all_attributes
            : k == "debug_info"    ? opt_debug_info
            : k == "daemon"        ? opt_daemon
            : k == "strict"        ? opt_decompilable_strict
                                   : 0;
    EXPECT_EQ(v, c.value);
  }
  reset_options();
}

TEST(driver_options, platform_lists)
{
  // A list that opens with an exclusion starts from the full mask, so "-x86" gives 0xFFFFFFFE; one
  // that opens with a name starts from nothing, so "x86,-x86" gives 0. Repeated -z options add up
  // in the mask (0x2 and 0x4 make 0x6), but the text is that of the last one. -D widens the mask
  // to everything and leaves the text alone.
  struct {
    std::vector<std::string> args;
    platform_mask_t wanted;
    const char *list;
  } cases[] = {
      {{"-z"}, 0xFFFFFFFFu, ""},
      {{"-z+"}, 0xFFFFFFFFu, ""},
      {{"-zx86"}, 0x1, "x86"},
      {{"-z+x86,ppc64"}, 0x21, "x86,ppc64"},
      {{"-zpc,pc64,armb,mipsl,mipsl64,ppcl,ppcl64,arc"}, 0x1FF & ~0x8u, "pc,pc64,armb,mipsl,mipsl64,ppcl,ppcl64,arc"},
      {{"-z-x86"}, 0xFFFFFFFEu, "-x86"},
      {{"-zx86,-x86"}, 0, "x86,-x86"},
      {{"-zx64", "-zarm"}, 0x6, "arm"},
      {{"-zx64", "-D"}, 0xFFFFFFFFu, "x64"},
      {{"-D", "-z-arc"}, 0xFFFFFEFFu, "-arc"},
      {{"-zx86,,x64"}, 0x3, "x86,,x64"},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.args.back());
    parsed_t p = parse(c.args);
    EXPECT_EQ(p.o.wanted, c.wanted);
    // A bare -z must yield an empty text, not a null pointer.
    ASSERT_NE(p.o.platform_list, nullptr);
    EXPECT_STREQ(p.o.platform_list, c.list);
  }
  reset_options();
}

TEST(driver_options, table_id_lists)
{
  // Ranges stay in command line order, neither sorted nor merged, and add up over several -T
  // options: "-T2..44 -T3" keeps both. Empty items are skipped when the list also has an id. An
  // upper bound too large even for 64 bits is still cut to 44.
  struct {
    std::vector<std::string> args;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
  } cases[] = {
      {{"-Tall"}, {{0, 44}}},
      {{"-T1"}, {{1, 1}}},
      {{"-T0x10..0x12,7"}, {{16, 18}, {7, 7}}},
      {{"-T2..44", "-T3"}, {{2, 44}, {3, 3}}},
      // A range that reaches past the last table ends at the last table.
      {{"-T40..0xFFFFFFFF"}, {{40, 44}}},
      {{"-T0..99999999999999999999"}, {{0, 44}}},
      {{"-TModule..MethodDef,GenericParamConstraint"}, {{0, 6}, {44, 44}}},
      {{"-T,5,", "-Tall"}, {{5, 5}, {0, 44}}},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.args[0]);
    parse(c.args);
    // Stops the test on a size mismatch, since the loop below indexes the parsed ranges by the
    // expected count.
    ASSERT_EQ(table_id_ranges.size, c.ranges.size());
    for ( size_t i = 0; i < c.ranges.size(); i++ )
    {
      EXPECT_EQ(table_id_ranges.data[i].first, c.ranges[i].first);
      EXPECT_EQ(table_id_ranges.data[i].last, c.ranges[i].second);
    }
  }
  reset_options();
}

// A range is cut to the ids that exist before it is walked: one up to 0xFFFFFFFF ends at once.
TEST(driver_options, table_id_walk_ends)
{
  // {40, 0xFFFFFFFF} is walked as 40 to 44, five visits, and {2, 2} adds the sixth, so the last id
  // is 2. A range that starts past 44 or runs backwards gives no visit, and last_id is 0 when
  // nothing is visited at all.
  struct {
    std::vector<table_id_range_t> ranges;
    uint64_t visits;
    uint32_t last_id;
  } cases[] = {
      {{{0, 44}}, 45, 44},
      {{{0, 0xFFFFFFFFu}}, 45, 44},
      {{{40, 0xFFFFFFFFu}, {2, 2}}, 6, 2},
      {{{0xFFFFFFF0u, 0xFFFFFFFFu}}, 0, 0},
      {{{0xFFFFFFFFu, 0xFFFFFFFFu}}, 0, 0},
      {{{9, 3}, {4, 4}}, 1, 4},
  };
  for ( const auto &c : cases )
  {
    // A list local to the row, separate from the global one; the file only points to it, so it has
    // to live until the walk is over.
    table_id_ranges_t ranges;
    for ( auto r : c.ranges )
      array_push(ranges, r);
    input_file_t f;
    f.table_ranges = &ranges;
    uint64_t visits = 0;
    uint32_t last = 0;
    for_each_table_id(f, [&](uint32_t id) {
      visits++;
      last = id;
    });
    EXPECT_EQ(visits, c.visits);
    EXPECT_EQ(last, c.last_id);
    array_free(ranges);
  }
}

TEST(driver_options, fatal_option_errors)
{
  // The message names just the item that failed. "5..6..7" is split at the first "..", which
  // leaves "6..7" as the bad upper bound, and "2.." leaves an empty one. A list with no id in it,
  // such as ",,", is reported whole.
  struct {
    std::vector<std::string> args;
    const char *out;
  } cases[] = {
      {{"-dX", "f"}, "Error: Invalid '-d' type: X\n\n"},
      {{"-zfoo", "f"}, "Error: Unknown tolvane platform foo\n"},
      {{"-z-bar", "f"}, "Error: Unknown tolvane platform bar\n"},
      {{"-zx86,X86", "f"}, "Error: Unknown tolvane platform X86\n"},
      // An id of a -T list that is not understood is named, before any file is read ("f" does
      // not exist).
      {{"-Tmodule", "f"}, "Error: Unknown metadata table in -T: module\n"},
      {{"-TModule,typedef", "f"}, "Error: Unknown metadata table in -T: typedef\n"},
      {{"-T45", "f"}, "Error: Unknown metadata table in -T: 45\n"},
      {{"-T0x70", "f"}, "Error: Unknown metadata table in -T: 0x70\n"},
      {{"-T0X1B", "f"}, "Error: Unknown metadata table in -T: 0X1B\n"},
      {{"-T12abc", "f"}, "Error: Unknown metadata table in -T: 12abc\n"},
      {{"-T0x", "f"}, "Error: Unknown metadata table in -T: 0x\n"},
      {{"-T2..", "f"}, "Error: Unknown metadata table in -T: \n"},
      {{"-T50..60", "f"}, "Error: Unknown metadata table in -T: 50\n"},
      {{"-T5..6..7", "f"}, "Error: Unknown metadata table in -T: 6..7\n"},
      {{"-T4294967296", "f"}, "Error: Unknown metadata table in -T: 4294967296\n"},
      {{"-T", "f"}, "Error: Unknown metadata table in -T: \n"},
      {{"-T,,", "f"}, "Error: Unknown metadata table in -T: ,,\n"},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.args[0]);
    // These errors would end the process; run_zup turns the exit into an exception and hands back
    // its status with the captured output.
    run_result_t r = run_zup(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
}
