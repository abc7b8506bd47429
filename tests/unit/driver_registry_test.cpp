// The registry walk over scripted records: position keeping, first match, forcing order.
#include <cstring>
#include "driver_harness.hpp"
#include "driver/option_switches.hpp"

namespace {

// Each probe appends here before it touches the stream, and the tests clear it ahead of each walk.
// Its length is therefore the number of probes asked, and an empty vector means that no probe ran.
std::vector<int64_t> seen_positions; // the stream position each probe started at

// Refuses each file without moving the stream. Placed after a probe that does move it, this one
// reveals whether the walk put the position back in between.
bool record_position(const input_file_t &f)
{
  seen_positions.push_back(linput_tell(f.li));
  return false;
}

// Seeks to the end and reads what is there before refusing the file.
bool seek_and_read_probe(const input_file_t &f)
{
  seen_positions.push_back(linput_tell(f.li));
  // With a 10-byte input this goes to offset 8 and the read ends at 10, far from where the probe
  // began. The next probe would record 10 if the walk did not rewind. The inputs need at least two
  // bytes for the seek to land inside them.
  linput_seek(f.li, -2, SEEK_END);
  char buf[2];
  linput_read(f.li, buf, sizeof(buf));
  return false;
}

// Moves the stream before leaving by exception, so that a walk which restores the position only on
// a normal return fails the test.
bool reads_and_throws_probe(const input_file_t &f)
{
  seen_positions.push_back(linput_tell(f.li));
  char buf[3];
  linput_read(f.li, buf, sizeof(buf));
  throw_loader_failure();
}

// Accepts input whose bytes at the current position are "YES".
bool yes_probe(const input_file_t &f)
{
  seen_positions.push_back(linput_tell(f.li));
  char buf[3];
  return linput_read(f.li, buf, 3) == 3 && memcmp(buf, "YES", 3) == 0;
}

const format_handler_t rec_record = {"REC",   record_position, brief_unsupported, dummy_dump,
                                     nullptr, nullptr,         nullptr,           nullptr};
const format_handler_t rec_seek = {
    "SEEK", seek_and_read_probe, brief_unsupported, dummy_dump, nullptr, nullptr, nullptr, nullptr};
const format_handler_t rec_throw = {
    "THROW", reads_and_throws_probe, brief_unsupported, dummy_dump, nullptr, nullptr, nullptr, nullptr};
const format_handler_t rec_yes = {"YES", yes_probe, brief_unsupported, dummy_dump, nullptr, nullptr, nullptr, nullptr};
// Shares its probe with rec_yes, so both accept the same input and only the name tells which of
// them the walk returned.
const format_handler_t rec_yes2 = {"YES2",  yes_probe, brief_unsupported, dummy_dump,
                                   nullptr, nullptr,   nullptr,           nullptr};

// The probe of these records refuses each file, so a walk over the registry cannot return one of
// them. It also leaves a trace in seen_positions if it is asked at all.
#define FORCED(var, label)                                                                                             \
  const format_handler_t var = {label,   record_position, brief_unsupported, dummy_dump,                               \
                                nullptr, nullptr,         nullptr,           nullptr}
FORCED(rec_pe, "PE");
FORCED(rec_omf, "OMF");
FORCED(rec_coff, "COFF/XCOFF");
FORCED(rec_prc, "PILOT");
FORCED(rec_epoc, "EPOC");
FORCED(rec_mz, "MZ");

// Keeps its own copy of the content and makes the stream from that copy. The destructor closes the
// stream before the members are destroyed, so the buffer exists for as long as the stream does.
struct memory_input_t {
  std::string bytes;
  input_file_t f;
  explicit memory_input_t(const std::string &b, uint64_t base = 0) : bytes(b)
  {
    f.li = linput_from_memory(bytes.data(), bytes.size());
    f.name = "memory";
    // The base is only recorded and the stream is not moved to it. The size covers the whole
    // content, including the bytes before base.
    f.base = base;
    f.size = bytes.size();
  }
  ~memory_input_t() { linput_close(f.li); }
};

} // namespace

TEST(driver_registry, probe_walk_keeps_the_position)
{
  // For "xxYESxxxxx" started at 2, the first three probes refuse, the fourth finds "YES" at 2, and
  // the last record is not asked: four probes. With no "YES" in the input all five are asked.
  static const format_handler_t *const reg_seek_then_yes[] = {&rec_record, &rec_seek,   &rec_record,
                                                              &rec_yes,    &rec_record, nullptr};
  // The content of both cases would satisfy rec_yes at the start position, but the exception from
  // the second probe must end the walk before that record: two probes, no answer.
  static const format_handler_t *const reg_throw[] = {&rec_seek, &rec_throw, &rec_yes, nullptr};
  static const format_handler_t *const reg_none[] = {&rec_seek, &rec_record, nullptr};
  static const format_handler_t *const reg_first_match[] = {&rec_yes2, &rec_yes, nullptr};
  static const format_handler_t *const reg_empty[] = {nullptr};
  struct {
    const format_handler_t *const *registry;
    const char *content;
    int64_t start;      // stream position before the walk
    const char *answer; // record name, nullptr: none, "throw": loader failure
    size_t probes;      // probes asked
  } cases[] = {
      {reg_seek_then_yes, "YESxxxxxxx", 0, "YES", 4},   {reg_seek_then_yes, "xxYESxxxxx", 2, "YES", 4},
      {reg_seek_then_yes, "xxxxxxxxxx", 0, nullptr, 5}, {reg_throw, "YESxxxxxxx", 0, "throw", 2},
      {reg_throw, "xxxxYESxxx", 4, "throw", 2},         {reg_none, "YES", 1, nullptr, 2},
      {reg_first_match, "YES", 0, "YES2", 1},           {reg_empty, "YES", 0, nullptr, 0},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.content);
    registry_swap_t swap(c.registry);
    memory_input_t in(c.content);
    linput_seek(in.f.li, c.start, SEEK_SET);
    seen_positions.clear();
    const char *got = nullptr;
    try
    {
      const format_handler_t *h = probe_registry(in.f);
      got = h != nullptr ? h->name : nullptr;
    }
    catch ( const loader_failure_t & )
    {
      // Stands in for a record name, so one column of the table can express a match, no match and
      // a failure.
      got = "throw";
    }
    if ( c.answer == nullptr )
    {
      EXPECT_EQ(got, nullptr);
    }
    else
    {
      EXPECT_STREQ(got, c.answer);
    }
    // The count shows that the walk stops at the first match or exception, which the returned name
    // alone would not prove.
    EXPECT_EQ(seen_positions.size(), c.probes);
    for ( int64_t pos : seen_positions )
      EXPECT_EQ(pos, c.start);
    // Checked after a match, a refusal by all records and an exception alike: the caller gets the
    // stream back where it was.
    EXPECT_EQ(linput_tell(in.f.li), c.start);
  }
}

// In the second case the stream stands at 0 and base is 3. Both probes must start at 3, where
// "YES" is found, and afterwards the stream must be at 0 again.
TEST(driver_registry, find_handler_probes_from_base_and_puts_the_stream_back)
{
  static const format_handler_t *const reg[] = {&rec_seek, &rec_yes, nullptr};
  struct {
    const char *content;
    uint64_t base;
    int64_t start;
    const char *answer;
  } cases[] = {
      {"YESxxxx", 0, 5, "YES"},
      {"xxxYESx", 3, 0, "YES"},
      {"xxxYESx", 0, 3, nullptr}, // the probes look at base, not at the current position
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.content);
    registry_swap_t swap(reg);
    // The forcing options are global and would choose a record without probing, so they are
    // cleared before the call.
    reset_options();
    memory_input_t in(c.content, c.base);
    linput_seek(in.f.li, c.start, SEEK_SET);
    seen_positions.clear();
    const format_handler_t *h = find_handler(in.f);
    if ( c.answer == nullptr )
    {
      EXPECT_EQ(h, nullptr);
    }
    else
    {
      ASSERT_NE(h, nullptr);
      EXPECT_STREQ(h->name, c.answer);
    }
    for ( int64_t pos : seen_positions )
      EXPECT_EQ(pos, int64_t(c.base));
    EXPECT_EQ(linput_tell(in.f.li), c.start);
  }
}

TEST(driver_registry, forcing_options_name_the_record_without_probing)
{
  // The accepting record comes first and the forced ones stand in the opposite order to the
  // priorities expected below. An answer taken from registry order would thus be wrong in the
  // cases with several options.
  static const format_handler_t *const reg[] = {&rec_yes,  &rec_mz,  &rec_epoc, &rec_prc,
                                                &rec_coff, &rec_omf, &rec_pe,   nullptr};
  struct {
    int pe, omf, coff, prc, epoc, mz;
    const char *answer;
  } cases[] = {
      {1, 0, 0, 0, 0, 0, "PE"},    {0, 1, 0, 0, 0, 0, "OMF"},   {0, 0, 2, 0, 0, 0, "COFF/XCOFF"},
      {0, 0, 0, 1, 0, 0, "PILOT"}, {0, 0, 0, 0, 1, 0, "EPOC"},  {0, 0, 0, 0, 0, 1, "MZ"},
      {1, 0, 0, 1, 0, 0, "PE"}, // -iP and -ip together: PE is tested first
      {0, 1, 1, 1, 1, 1, "OMF"},   {0, 0, 0, 1, 1, 1, "PILOT"}, {0, 0, 0, 0, 1, 1, "EPOC"},
      {0, 0, 0, 0, 0, 0, "YES"}, // nothing forced: the probes decide
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.answer);
    registry_swap_t swap(reg);
    reset_options();
    // The COFF case uses 2, so a value other than 1 has to force the record as well.
    opt_force_pe = c.pe, opt_force_omf = c.omf, opt_force_coff = c.coff;
    opt_force_prc = c.prc, opt_force_epoc = c.epoc, opt_force_mz = c.mz;
    // Begins with "YES", so rec_yes would claim it at once if the walk ran despite a forcing
    // option.
    memory_input_t in("YES is also a text file");
    seen_positions.clear();
    const format_handler_t *h = find_handler(in.f);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, c.answer);
    // The unforced case is left out because there the probe of rec_yes has to run and records its
    // position.
    if ( strcmp(c.answer, "YES") != 0 )
    {
      EXPECT_TRUE(seen_positions.empty());
    }
    reset_options();
  }
}

// The first match wins, so the order of the records decides which handler gets a file that several
// probes accept. Adding, removing or moving a record means changing this table too.
TEST(driver_registry, real_registry_has_its_records_in_probing_order)
{
  static const char *const names[] = {
      "NE",     "LX",   "DI",       "PE",      "MZ",      "OMF",       "PEF",        "NLM",   "OS9",
      "N64",    "PSX",  "PSX BIOS", "PSX LIB", "PSX OBJ", "AOF",       "AIF",        "EPOC",  "AR",
      "AMIGA",  "ELF",  "HPSOM",    "GEOS",    "AOUT",    "OMF166",    "OMF51",      "MachO", "dyld cache",
      "XE/XBE", "JPG",  "CIFF",     "TMOBJ",   "MRW",     "INTEL OMF", "TIFF",       "OLE2",  "MP3",
      "MPG",    "RIFF", "CWLIB",    "XCP",     "WMF",     "DMP",       "COFF/XCOFF", "PILOT", "TE",
  };
  size_t n = 0;
  for ( ; handler_registry[n] != nullptr; n++ )
  {
    // Stops the test before names is read past its end when the registry has grown. A registry
    // that lost its last records passes the loop and is caught by the count after it.
    ASSERT_LT(n, sizeof(names) / sizeof(names[0]));
    EXPECT_STREQ(handler_registry[n]->name, names[n]);
    EXPECT_NE(handler_registry[n]->probe, nullptr);
    EXPECT_NE(handler_registry[n]->brief, nullptr);
    EXPECT_NE(handler_registry[n]->dump, nullptr);
  }
  EXPECT_EQ(n, 45u);
  // The other tests replace the active registry through registry_swap_t, so a replacement left in
  // force would show here.
  EXPECT_EQ(active_registry, handler_registry);
  // These handlers are absent from the table above, so a walk of the real registry does not yield
  // them. They share the dummy probe and leave the optional callbacks checked here null.
  for ( const format_handler_t *h : {&dummy_handler, &pdb_handler, &dwarf_handler} )
  {
    EXPECT_EQ(h->probe, dummy_probe);
    EXPECT_EQ(h->brief, brief_unsupported);
    EXPECT_EQ(h->is_decompilable, nullptr);
    EXPECT_EQ(h->needs_64bit, nullptr);
  }
  EXPECT_STREQ(dummy_handler.name, "DUMMY");
  EXPECT_STREQ(pdb_handler.name, "PDB");
  EXPECT_STREQ(dwarf_handler.name, "DWARF");
}
