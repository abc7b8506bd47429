// Compressed dynamic-loader information: rebase and bind opcode traces with the tables
// they produce, and the export trie.
#include "macho_dump.hpp"
#include "support/name_table.hpp"
#include "support/printable.hpp"

// Decodes the compressed loader information of a Mach-O slice and prints it. The rebase and bind
// streams are small programs: a running entry is changed by one opcode after another, copied into
// a row when an opcode says so, and the rows are printed as a table once the trace is over. The
// export data is a prefix trie, walked recursively with one shared name buffer. A visitor hands
// over the load command, and a dumper made for it loads each block and picks the decoder. Counts
// and offsets come from the file, so rows, chain steps, recursion depth and printed name bytes are
// each limited.
bool print_bad_leb128(const uint8_t *pos, const uint8_t *end)
{
  uint8_t b[5] = {};
  for ( int i = 0; i < 5 && pos + i < end; i++ )
    b[i] = pos[i];
  print_stdout("wrong uleb128/sleb128 encoding: %02X %02X %02X %02X %02X\n", b[0], b[1], b[2], b[3], b[4]);
  return false;
}

// Finds the closest symbol at or below address and reports how far the address lies behind it. The
// symbol and string tables are loaded at the first call and kept. On false the name and
// displacement are left unchanged.
bool macho_file_t::macho_symbol_for_address(std::string &name, uint64_t *displacement, uint64_t address,
                                            uint32_t section)
{
  if ( !lookup_loaded )
  {
    macho_load_symbols_and_strings(lookup_symbols, lookup_strings);
    lookup_loaded = true;
  }
  const std::vector<macho_symbol_t> &syms = lookup_symbols;
  const std::vector<uint8_t> &strings = lookup_strings;
  dysymtab_command_t d;
  const macho_symbol_t *best = nullptr;
  if ( find_dysymtab(&d) )
  {
    // The defined external and the local symbols are separate index ranges of the same table, so
    // each is searched by itself and the higher address wins. On a tie the external symbol is
    // kept.
    const macho_symbol_t *ext = search_symbol_by_address(syms, d.iextdefsym, d.nextdefsym, address, section);
    const macho_symbol_t *loc = search_symbol_by_address(syms, d.ilocalsym, d.nlocalsym, address, section);
    best = ext;
    if ( loc != nullptr && (best == nullptr || loc->n_value > best->n_value) )
      best = loc;
  }
  else
  {
    best = search_symbol_by_address(syms, 0, syms.size(), address, section);
  }
  if ( best == nullptr )
    return false;
  size_t i = size_t(best - syms.data());
  if ( i + 1 < syms.size() )
  {
    // The entry behind the best one may be closer still: with best at 0x1000, next at 0x1010 and
    // an address of 0x1014, next is taken. A section of 0 accepts a neighbour from any section.
    const macho_symbol_t &next = syms[i + 1];
    if ( symbol_is_section_defined(next) && next.n_value <= address && next.n_value > best->n_value &&
         (section == 0 || next.n_sect == section) )
      best = &next;
  }
  *displacement = address - best->n_value;
  name.clear();
  // A string offset outside the table leaves the name empty, yet the call still succeeds with a
  // valid displacement.
  if ( best->n_strx < strings.size() )
    name = reinterpret_cast<const char *>(&strings[best->n_strx]);
  return true;
}

namespace {

// Position of one rebased pointer, kept relative to its segment; the address is worked out when
// the table is printed.
struct rebase_entry_t {
  uint64_t offset;
  int32_t segment;
  uint8_t type;
};

// Serves both as the running state of the trace and as a finished row. Fields not touched by an
// opcode keep their value for the following rows, which the encoding depends on.
struct bind_entry_t {
  uint64_t segment_address = 0, offset = 0;
  int64_t ordinal = 0, addend = 0;
  uint64_t lazy_offset = 0, target = 0;
  std::string symbol;
  int32_t segment = 0;
  uint8_t type = 1, flags = 0, key = 0;
};

// Remembers the index of the first row of a repeated run together with its count, so that the
// table can say how often a collapsed row stands for itself.
struct repeat_marker_t {
  uint64_t first_row, count;
};

// The threaded kinds (100 and up) are the ones the threaded bind table gives its rows.
constexpr value_name_t bind_types[] = {
    {1, "pointer"},
    {2, "text abs32"},
    {3, "text rel32"},
    {100, "pointer_thr"},
    {101, "pointer_thr_auth"},
    {102, "pointer_thr_rebase"},
    {103, "pointer_thr_rebase_auth"},
};
// Entries must be added in ascending order of value; otherwise the build stops here.
static_assert(table_sorted_by_value(bind_types));

const char *type_text(uint32_t t) { return find_value_name(bind_types, t, "!!unknown!!"); }

const char *const key_names[4] = {"IA", "IB", "DA", "DB"};

// Works on one slice for one load command. The dylib names are collected when it is built, since
// ordinals in the bind and export data are positions in that list.
struct dyld_dumper_t {
  macho_file_t &m;
  uint32_t psize;
  uint64_t object_size;
  std::vector<std::string> dylibs;
  // The rows of one listing never exceed what the slice can hold as pointers.
  uint64_t row_budget;

  explicit dyld_dumper_t(macho_file_t &f) : m(f)
  {
    psize = m.is_64 ? 8 : 4;
    object_size = m.slice_size;
    macho_dylib_names(dylibs, m, 0);
    // A 64-bit slice of 4096 bytes allows 4096 / 8 + 16 = 528 rows. The extra 16 keep a listing
    // possible for a tiny slice.
    row_budget = object_size / psize + 16;
  }

  // The operand at the cursor, or all ones with the cursor unchanged.
  template <typename T>
  static T operand(const uint8_t *&p, const uint8_t *end, T (*read)(const uint8_t **, const uint8_t *, bool *))
  {
    // Reading goes through a copy, so a failed decode does not move p. The callers use the
    // all-ones result as the operand and carry on decoding from the same byte.
    const uint8_t *q = p;
    bool ok = true;
    T v = read(&q, end, &ok);
    if ( !ok )
      return T(~0ULL);
    p = q;
    return v;
  }
  static uint64_t uleb(const uint8_t *&p, const uint8_t *end) { return operand(p, end, read_uleb128); }
  static int64_t sleb(const uint8_t *&p, const uint8_t *end) { return operand(p, end, read_sleb128); }

  // A listing keeps a row while it has room; the trace goes on regardless.
  template <typename T>
  void add_row(std::vector<T> &rows, const T &cur)
  {
    if ( rows.size() < row_budget )
      rows.push_back(cur);
  }
  // count rows from cur, its offset stepping on after each.
  template <typename T>
  void add_rows(std::vector<T> &rows, T &cur, uint64_t count, uint64_t step)
  {
    // The loop runs count times even when the rows are full, because the offset has to end up in
    // the right place. Callers therefore limit count before calling.
    for ( uint64_t i = 0; i < count; i++ )
    {
      add_row(rows, cur);
      cur.offset += step;
    }
  }

  // Prints the offset and byte of the opcode at p and steps past it.
  static uint8_t next_opcode(const uint8_t *&p, const uint8_t *start)
  {
    // The caller must have checked that p is before the end. No line break is printed; the code
    // for the opcode finishes the line.
    uint8_t byte = *p;
    print_stdout("%04X: %02X", unsigned(p - start), byte);
    p++;
    return byte;
  }

  // Turns a library ordinal into a short name. Zero and negative values have fixed meanings and
  // are handled first, so the unsigned comparison below sees positive numbers only. A path such as
  // /usr/lib/libSystem.B.dylib is cut to libSystem.B.dylib.
  std::string ordinal_text(int64_t ordinal)
  {
    char buf[64];
    if ( ordinal == 0 )
      return "this-image";
    if ( ordinal == -1 )
      return "main-executable";
    if ( ordinal == -2 )
      return "flat-namespace";
    if ( ordinal == -3 )
      return "weak-lookup";
    if ( ordinal < -3 )
    {
      format_bounded(buf, sizeof(buf), "<unknown special ordinal -%d>", int(-ordinal));
      return buf;
    }
    if ( uint64_t(ordinal) > dylibs.size() )
      return "<dylib ordinal out of range>";
    const std::string &path = dylibs[ordinal - 1];
    size_t cut = path.find_last_of("/\\");
    return printable(cut == std::string::npos ? path : path.substr(cut + 1)).c_str();
  }


  // Fills both names, with a placeholder for whichever cannot be found, so a row with a bad
  // segment index is still printed.
  void location_names(int32_t segment, uint64_t address, std::string &segname, std::string &sectname)
  {
    macho_segment_t seg;
    if ( segment >= 0 && m.macho_segment_by_index(size_t(segment), &seg) )
      segname = macho_name(seg.segname);
    else
      segname = "<segment index out of range>";
    macho_section_t sect;
    if ( segment >= 0 && m.macho_find_section_in_segment(size_t(segment), address, &sect) )
      sectname = macho_name(sect.sectname);
    else
      sectname = "<none>";
  }

  // Gives all ones for an index without a segment, which lets the trace go on.
  uint64_t segment_address(int32_t segment)
  {
    macho_segment_t seg;
    if ( segment >= 0 && m.macho_segment_by_index(size_t(segment), &seg) )
      return seg.vmaddr;
    return ~0ULL;
  }

  // Runs the rebase opcodes and then prints the resulting rows. The bytes 11 22 10 52 set type 1,
  // select segment 2 at offset 0x10 and add two rows, at 0x10 and 0x18 for 8-byte pointers,
  // leaving the offset at 0x20. An unknown opcode gives false and no table.
  bool dump_rebase_opcodes(const std::vector<uint8_t> &blob)
  {
    const uint8_t *start = blob.data(), *end = start + blob.size(), *p = start;
    std::vector<rebase_entry_t> rows;
    rebase_entry_t cur = {0, 0, 0};
    bool done = false;
    while ( p < end && !done )
    {
      uint8_t byte = next_opcode(p, start);
      // The high half of the byte selects the operation and the low half is a small operand, so
      // values from 0 to 15 need no further byte.
      uint32_t imm = byte & 0xF;
      switch ( byte & 0xF0 )
      {
        case 0x00:
          print_stdout(": REBASE_OPCODE_DONE\n");
          done = true;
          break;
        case 0x10:
          print_stdout(": REBASE_OPCODE_SET_TYPE_IMM(%d)\n", int(imm));
          cur.type = uint8_t(imm);
          break;
        case 0x20:
          cur.segment = int32_t(imm);
          cur.offset = uleb(p, end);
          print_stdout(": REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB(%d, 0x%llX)\n", int(imm),
                       (unsigned long long)cur.offset);
          break;
        case 0x30: {
          uint64_t v = uleb(p, end);
          print_stdout(": REBASE_OPCODE_ADD_ADDR_ULEB(0x%llX)\n", (unsigned long long)v);
          // The addition is modulo 2^64, so a very large operand has the effect of moving the
          // offset back.
          cur.offset += v;
          break;
        }
        case 0x40:
          print_stdout(": REBASE_OPCODE_ADD_ADDR_IMM_SCALED(%d)\n", int(imm));
          cur.offset += uint64_t(imm) * psize;
          break;
        case 0x50:
          print_stdout(": REBASE_OPCODE_DO_REBASE_IMM_TIMES(%d)\n", int(imm));
          add_rows(rows, cur, imm, psize);
          break;
        case 0x60: {
          uint64_t count = uleb(p, end);
          print_stdout(": REBASE_OPCODE_DO_REBASE_ULEB_TIMES(%lld)\n", (long long)count);
          // No more pointers can be rebased than fit in the slice: 0x4000 bytes with 8-byte
          // pointers allow 2048. This also catches the all-ones count of an operand that could not
          // be read.
          uint64_t limit = object_size / psize;
          if ( count > limit )
            count = limit;
          add_rows(rows, cur, count, psize);
          break;
        }
        case 0x70: {
          uint64_t v = uleb(p, end);
          print_stdout(": REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB(0x%08llX)\n", (unsigned long long)v);
          add_row(rows, cur);
          // The operand is the gap behind the pointer just recorded, so the pointer size is added
          // to it: a gap of 8 moves an 8-byte pointer on by 16.
          cur.offset += v + psize;
          break;
        }
        case 0x80: {
          uint64_t count = uleb(p, end);
          uint64_t skip = uleb(p, end);
          print_stdout(": REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB(%lld, 0x%08llX)\n", (long long)count,
                       (unsigned long long)skip);
          uint64_t limit = object_size / psize;
          if ( count > limit )
          {
            print_stdout("*** Truncated too big number of rebase codes %lld->%lld\n", (long long)count,
                         (long long)limit);
            count = limit;
          }
          // The offset advances by the pointer and the gap after every row, so three rows with a
          // skip of 8 and 8-byte pointers lie at 0, 0x10 and 0x20 from the start.
          add_rows(rows, cur, count, skip + psize);
          break;
        }
        default:
          print_stdout(": bad opcode!\n");
          return false;
      }
    }
    print_stdout("segment section          address     type\n");
    std::string segname, sectname;
    for ( const rebase_entry_t &r : rows )
    {
      // Segments are looked up only now, because the rows store an index and an offset.
      uint64_t address = segment_address(r.segment) + r.offset;
      location_names(r.segment, address, segname, sectname);
      print_stdout("%-7s %-16s 0x%08llX  %s\n", printable(segname.c_str()).c_str(), printable(sectname.c_str()).c_str(),
                   (unsigned long long)address, type_text(r.type));
    }
    return true;
  }

  // Traces bind opcodes for the normal, weak and lazy blocks and prints the collected rows. With
  // lazy set, an end opcode separates entries instead of ending the trace, and a column with the
  // entry position is added. An unknown opcode or threaded subopcode gives false before the table
  // is printed.
  bool dump_bind_opcodes(const std::vector<uint8_t> &blob, bool lazy)
  {
    const uint8_t *start = blob.data(), *end = start + blob.size(), *p = start;
    size_t overrun = 0;
    std::vector<bind_entry_t> rows;
    std::vector<repeat_marker_t> markers;
    bind_entry_t cur;
    bool done = false;
    while ( p < end && !done )
    {
      uint8_t byte = next_opcode(p, start);
      uint32_t imm = byte & 0xF;
      switch ( byte & 0xF0 )
      {
        case 0x00:
          print_stdout(": BIND_OPCODE_DONE\n");
          if ( lazy )
            cur.lazy_offset = uint64_t(p - start);
          else
            done = true;
          break;
        case 0x10:
          print_stdout(": BIND_OPCODE_SET_DYLIB_ORDINAL_IMM(%d)\n", int(imm));
          cur.ordinal = imm;
          break;
        case 0x20:
          cur.ordinal = int64_t(uleb(p, end));
          print_stdout(": BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB(%lld)\n", (long long)cur.ordinal);
          break;
        case 0x30:
          // Sets the upper four bits to sign-extend the operand: 0xF becomes -1 and 0xE becomes
          // -2, the values that ordinal_text() names. Zero has to be kept apart, as it would turn
          // into -16.
          cur.ordinal = imm == 0 ? 0 : int8_t(0xF0 | imm);
          print_stdout(": BIND_OPCODE_SET_DYLIB_SPECIAL_IMM(%lld)\n", (long long)cur.ordinal);
          break;
        case 0x40: {
          cur.flags = uint8_t(imm);
          const char *name = reinterpret_cast<const char *>(p);
          // The search for the terminator is limited to the rest of the blob, since the name may
          // lack one.
          size_t len = strnlen(name, size_t(end - p));
          cur.symbol.assign(name, len);
          if ( p + len < end )
          {
            p += len + 1;
          }
          else
          {
            // The name runs to the end of the blob: its NUL would lie one byte beyond it.
            p = end;
            overrun = 1;
          }
          print_stdout(": BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM(0x%02X, '%s')\n", imm,
                       printable(cur.symbol.c_str()).c_str());
          break;
        }
        case 0x50:
          print_stdout(": BIND_OPCODE_SET_TYPE_IMM(%d)\n", int(imm));
          cur.type = uint8_t(imm);
          break;
        case 0x60:
          cur.addend = sleb(p, end);
          print_stdout(": BIND_OPCODE_SET_ADDEND_SLEB(%lld)\n", (long long)cur.addend);
          break;
        case 0x70:
          cur.segment = int32_t(imm);
          // The segment address is stored with the state, so rows keep it and apply_threaded() can
          // form addresses without another lookup.
          cur.segment_address = segment_address(cur.segment);
          cur.offset = uleb(p, end);
          print_stdout(": BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB(%d, 0x%08llX)\n", int(imm),
                       (unsigned long long)cur.offset);
          break;
        case 0x80: {
          uint64_t v = uleb(p, end);
          print_stdout(": BIND_OPCODE_ADD_ADDR_ULEB(0x%08llX)\n", (unsigned long long)v);
          cur.offset += v;
          break;
        }
        case 0x90:
          print_stdout(": BIND_OPCODE_DO_BIND()\n");
          add_row(rows, cur);
          // A bind moves past the pointer it fills, so consecutive binds need no opcode to advance
          // the offset.
          cur.offset += psize;
          break;
        case 0xA0: {
          uint64_t v = uleb(p, end);
          print_stdout(": BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB(0x%08llX)\n", (unsigned long long)v);
          add_row(rows, cur);
          cur.offset += v + psize;
          break;
        }
        case 0xB0:
          print_stdout(": BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED(%d)\n", int(imm));
          add_row(rows, cur);
          // The operand counts extra pointers beyond the one bound: 0xB2 records a row and then
          // moves on by three pointers, 24 bytes in a 64-bit file.
          cur.offset += (uint64_t(imm) + 1) * psize;
          break;
        case 0xC0: {
          uint64_t count = uleb(p, end);
          uint64_t skip = uleb(p, end);
          print_stdout(": BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB(%lld, 0x%08llX)\n", (long long)count,
                       (unsigned long long)skip);
          // An unreadable count leaves the switch without adding rows; the trace itself continues.
          if ( count == ~0ULL )
            break;
          // Must come before the rows are added, so that rows.size() is the index of the first row
          // in this run.
          if ( markers.size() < row_budget )
            markers.push_back({rows.size(), count});
          // A long run is kept as a single row while the offset still moves past the whole run.
          // For 20 binds with a skip of 8 and 8-byte pointers it advances by 320, and the table
          // later notes 19 repetitions.
          if ( count > 15 )
          {
            add_row(rows, cur);
            cur.offset += (skip + psize) * count;
          }
          else
          {
            add_rows(rows, cur, count, skip + psize);
          }
          break;
        }
        case 0xD0:
          if ( imm == 0 )
          {
            uint64_t v = uleb(p, end);
            print_stdout(": BIND_SUBOPCODE_THREADED_SET_BIND_ORDINAL_TABLE_SIZE_ULEB(maxnum=0x%08llX)\n",
                         (unsigned long long)v);
            // From here on the position of a row is the ordinal that pointers in a threaded chain
            // refer to, so earlier rows have to go for counting to start at 0. The announced size
            // is printed and not used to reserve space.
            rows.clear();
          }
          else if ( imm == 1 )
          {
            print_stdout(": BIND_SUBOPCODE_THREADED_APPLY... ");
            apply_threaded(cur, rows);
          }
          else
          {
            print_stdout(":unknown threaded bind subopcode %d!\n", int(imm));
            return false;
          }
          break;
        default:
          print_stdout(": bad opcode!\n");
          return false;
      }
    }
    if ( overrun != 0 )
      print_stdout("Warning: %zu bytes run over.\n", overrun);
    if ( lazy )
      print_stdout("index  ");
    print_stdout("segment section          address        type    flags  addend dylib            symbol\n");
    size_t next_marker = 0;
    std::string segname, sectname, sym;
    for ( size_t i = 0; i < rows.size(); i++ )
    {
      const bind_entry_t &b = rows[i];
      uint64_t address = b.segment_address + b.offset;
      location_names(b.segment, address, segname, sectname);
      char flags[16] = "";
      // The first match wins, so a weak or nonweak mark hides the key. Bit 0x80 of key says that a
      // key is present at all, which separates key number 0 from none.
      if ( (b.flags & 1) != 0 )
        copy_string(flags, "weak", sizeof(flags));
      else if ( (b.flags & 8) != 0 )
        copy_string(flags, "nonweak", sizeof(flags));
      else if ( (b.key & 0x80) != 0 )
        format_bounded(flags, sizeof(flags), "key %s", key_names[b.key & 3]);
      else if ( b.flags != 0 )
        copy_string(flags, "???", sizeof(flags));
      // Rows of these two types come from rebased pointers and have no symbol name of their own.
      // The name is shown if a symbol lies exactly at the target; otherwise the target address is
      // printed.
      if ( b.type == 102 || b.type == 103 )
      {
        uint64_t disp = 0;
        if ( !m.macho_symbol_for_address(sym, &disp, b.target, 0) || disp != 0 )
        {
          char buf[32];
          format_bounded(buf, sizeof(buf), "0x%08llX", (unsigned long long)b.target);
          sym = buf;
        }
      }
      else
      {
        sym = b.symbol;
      }
      if ( lazy )
        print_stdout("0x%04llX ", (unsigned long long)b.lazy_offset);
      print_stdout("%-7s %-16s 0x%08llX %10s %7s  %5lld %-16s %s\n", printable(segname.c_str()).c_str(),
                   printable(sectname.c_str()).c_str(), (unsigned long long)address, type_text(b.type), flags,
                   (long long)b.addend, ordinal_text(int32_t(uint32_t(b.ordinal))).c_str(),
                   printable(sym.c_str()).c_str());
      if ( next_marker < markers.size() && markers[next_marker].first_row == i )
      {
        // Runs of up to 15 have each of their rows in the table, so the note is for collapsed runs
        // alone. It leaves out the row just printed, hence count - 1.
        if ( markers[next_marker].count > 15 )
          print_stdout("... previous lines are repeated %llu times ...\n",
                       (unsigned long long)(markers[next_marker].count - 1));
        next_marker++;
      }
    }
    return true;
  }

  // Follows the chain of pointers that starts at the current segment and offset. Bind pointers
  // give a location to a row already in the table; the others are added as new rows behind it, so
  // existing ordinals keep their positions.
  void apply_threaded(bind_entry_t &cur, std::vector<bind_entry_t> &rows)
  {
    uint64_t base = m.image_base_or_zero();
    size_t handled = 0;
    // The smallest stride is 8 bytes, so a chain that stays within the slice cannot have more
    // steps than this.
    uint64_t steps = object_size / 8 + 1;
    for ( ; steps != 0; steps-- )
    {
      // cur is reused for each pointer, so the values left by the previous one are cleared before
      // the word is examined.
      cur.target = 0;
      cur.key = 0;
      uint64_t word = m.macho_read_pointer_at(cur.segment_address + cur.offset);
      // Bit 62 marks a bind, whose low 16 bits are the ordinal of the row. Bit 63 marks the
      // authenticated form in both branches and selects between the paired types.
      if ( (word & (1ULL << 62)) != 0 )
      {
        uint32_t ordinal = uint32_t(word & 0xFFFF);
        if ( ordinal >= rows.size() )
        {
          print_stdout("!!! bind ordinal %d is out of range\n", int(ordinal));
          break;
        }
        bind_entry_t &e = rows[ordinal];
        e.segment_address = cur.segment_address;
        e.offset = cur.offset;
        e.segment = cur.segment;
        e.type = (word >> 63) != 0 ? 101 : 100;
      }
      else
      {
        cur.type = (word >> 63) != 0 ? 103 : 102;
        // Bits 49 and 50 are the key number; 0x80 is added so that the table can tell key 0 from
        // no key.
        if ( (word >> 63) != 0 )
          cur.key = uint8_t(0x80 + ((word >> 49) & 3));
        // The low 32 bits are an offset from the image base: 0x4000 with a base of 0x100000000
        // gives 0x100004000.
        cur.target = base + (word & 0xFFFFFFFF);
        add_row(rows, cur);
      }
      handled++;
      // Bits 51 to 61 count 8-byte units to the next pointer, so a field of 3 means 24 bytes; zero
      // marks the last one.
      uint64_t stride = ((word >> 51) & 0x7FF) * 8;
      if ( stride == 0 )
        break;
      cur.offset += stride;
    }
    print_stdout("bound %zu pointers\n", handled);
  }

  // The export trie, depth first. A node is walked once: a child offset that leads to a node
  // already walked (a loop, or two parents) ends the walk, as does a listing whose names add up
  // to far more than the trie holds, so the output stays in proportion to the trie.
  std::vector<bool> walked;
  // Reduced by the length of every exported name before it is printed. Sharing long prefixes lets
  // a small trie spell out a very large amount of text, and this puts a limit on it.
  uint64_t name_bytes_left = 0;

  // Prints the export at one node and then walks its children. The first len bytes of name are the
  // path to this node; the buffer is shared by the whole recursion. A false result is passed up
  // through every level and ends the walk.
  bool dump_export_trie(const uint8_t *start, const uint8_t *node, const uint8_t *end, std::string &name, size_t len,
                        int depth)
  {
    // The range tests have to stand before the lookup in walked, which has one flag for each byte
    // of the trie.
    if ( depth + 1 > 1024 || len > 32766 || node < start || node >= end || walked[size_t(node - start)] )
      return false;
    walked[size_t(node - start)] = true;
    const uint8_t *p = node;
    const uint8_t *q = p;
    bool ok = true;
    // Decoded directly and not through uleb(), because a damaged size must stop the walk here and
    // not be used as an all-ones value.
    uint64_t tsize = read_uleb128(&q, end, &ok);
    if ( !ok )
      return print_bad_leb128(p, end);
    p = q;
    // A size larger than the rest of the trie sets the limit beyond end, so the test for p >= end
    // below returns before children are read from a wrong place.
    const uint8_t *terminal_end = uint64_t(end - p) >= tsize ? p + tsize : end + 1;
    uint64_t base = m.image_base_or_zero();
    if ( tsize != 0 )
    {
      uint64_t flags = uleb(p, end);
      // For a re-export this is the ordinal of the library; for other entries it is an offset from
      // the image base, so 0x3F50 with a base of 0x100000000 is shown as 0x100003F50.
      uint64_t second = uleb(p, end);
      char ftext[5] = {(flags & 3) == 1 ? 'T' : ' ', (flags & 4) != 0 ? 'W' : ' ', (flags & 8) != 0 ? 'R' : ' ',
                       (flags & 0x10) != 0 ? 'S' : ' ', '\0'};
      if ( len > name_bytes_left )
        return false;
      name_bytes_left -= len;
      std::string shown(name, 0, len);
      if ( (flags & 8) != 0 )
      {
        // A re-export may carry the name it has in the other library. An empty one adds nothing to
        // the line, and a missing terminator stops the scan at the end of the trie.
        size_t n = strnlen(reinterpret_cast<const char *>(p), size_t(end - p));
        std::string imported(reinterpret_cast<const char *>(p), n);
        p += n < size_t(end - p) ? n + 1 : n;
        print_stdout("<reexport> %5s %s from %s", ftext, printable(shown.c_str()).c_str(),
                     ordinal_text(int64_t(second)).c_str());
        if ( !imported.empty() )
          print_stdout("[%s]\n", printable(imported.c_str()).c_str());
        else
          print_stdout("\n");
      }
      else if ( (flags & 0x10) != 0 )
      {
        const uint8_t *at = p;
        uint64_t resolver = uleb(p, end);
        // All ones could be a genuine operand; only together with an unmoved cursor does it mean
        // that decoding failed.
        if ( resolver == ~0ULL && p == at )
          print_bad_leb128(at, end);
        print_stdout("0x%08llX %5s %s [resolver: 0x%08llX]\n", (unsigned long long)(second + base), ftext,
                     printable(shown.c_str()).c_str(), (unsigned long long)resolver);
      }
      else
      {
        print_stdout("0x%08llX %5s %s\n", (unsigned long long)(second + base), ftext, printable(shown.c_str()).c_str());
      }
      if ( p < terminal_end )
        print_stdout("Warning! %d terminal bytes not consumed\n", int(terminal_end - p));
      else if ( p > terminal_end )
        print_stdout("Warning! %d bytes terminal size overrun!\n", int(p - terminal_end));
    }
    // The children start where the declared size says, whatever the decoding above consumed, so
    // the warnings do not affect the rest of the walk.
    p = terminal_end;
    if ( p >= end )
      return true;
    uint32_t nchildren = *p++;
    if ( nchildren == 0 || p >= end )
      return true;
    for ( uint32_t i = 0; i < nchildren && p < end; i++ )
    {
      size_t n = len;
      // Cuts off the label of the previous child and what its subtree appended. With a node for
      // "_" and the labels "main" and "exit", the buffer holds "_main" and then "_exit".
      name.resize(len);
      while ( p < end && *p != 0 )
      {
        if ( n >= 32767 )
        {
          print_stdout("Warning! max symname length overrun (name so far: '%s')!\n", printable(name.c_str()).c_str());

          return false;
        }
        name.push_back(char(*p++));
        n++;
      }
      if ( p < end )
        p++;
      const uint8_t *at = p;
      q = p;
      ok = true;
      uint64_t off = read_uleb128(&q, end, &ok);
      if ( !ok || off > 0xFFFFFFFFULL )
        return print_bad_leb128(at, end);
      p = q;
      // Child offsets count from the start of the trie. One that is too large is reduced to the
      // end, where the range test at the top of the call rejects it.
      if ( !dump_export_trie(start, start + std::min<uint64_t>(off, uint64_t(end - start)), end, name, n, depth + 1) )
        return false;
    }
    return true;
  }

  // Prints the five blocks in a fixed order. An empty block or one that cannot be loaded gets a
  // message, and the next one is still tried.
  void dump(const dyld_info_command_t &c)
  {
    print_stdout("\n\nCompressed dynamic loader info\n");
    struct block_t {
      const char *heading;
      const char *name;
      uint32_t off, size;
      int kind;
    };
    // The table below keeps a pointer to this buffer, so it has to stay alive until the loop is
    // done.
    char bind_heading[96];
    format_bounded(bind_heading, sizeof(bind_heading), "\nBind info at 0x%X size 0x%X bytes:\n\n", c.bind_off,
                   c.bind_size);
    const block_t blocks[] = {
        {"\nRebase info:\n\n", "rebase info", c.rebase_off, c.rebase_size, 0},
        {bind_heading, "bind info", c.bind_off, c.bind_size, 1},
        {"\nWeak bind info:\n\n", "weak bind info", c.weak_bind_off, c.weak_bind_size, 1},
        {"\nLazy bind info:\n\n", "lazy bind info", c.lazy_bind_off, c.lazy_bind_size, 2},
        {"\nExport info:\n\n", "export info", c.export_off, c.export_size, 3},
    };
    for ( const block_t &b : blocks )
    {
      print_stdout("%s", b.heading);
      if ( b.size == 0 )
      {
        print_stdout("No %s present\n", b.name);
        continue;
      }
      std::vector<uint8_t> blob;
      if ( !m.macho_load_linkedit_bytes(blob, b.off, b.size, "dyld rebase info") )
      {
        print_stdout("Error loading %s\n", b.name);
        continue;
      }
      switch ( b.kind )
      {
        case 0:
          // The result is not needed: a bad opcode costs this block its table but does not stop
          // the other blocks.
          dump_rebase_opcodes(blob);
          break;
        case 1:
          dump_bind_opcodes(blob, false);
          break;
        case 2:
          dump_bind_opcodes(blob, true);
          break;
        default: {
          print_stdout("flags: T-thread local, W-weak definition, R-reexport, S-stub and resolver\n");
          print_stdout("address    flags name\n");
          std::string name;
          // Both limits are set afresh for each trie. One of 1000 bytes may print 16 * 1000 +
          // 65536 = 81536 bytes of names.
          walked.assign(blob.size(), false);
          name_bytes_left = 16 * uint64_t(blob.size()) + 65536;
          if ( !dump_export_trie(blob.data(), blob.data(), blob.data() + blob.size(), name, 0, 0) )
            print_stdout("Errors in export info, skipping!\n");
          break;
        }
      }
    }
  }
};

struct dyld_info_printer_t : lc_visitor_t {
  macho_file_t &m;
  explicit dyld_info_printer_t(macho_file_t &f) : m(f) {}
  int visit_dyld_info(const dyld_info_command_t &c, raw_t, raw_t) override
  {
    // A new dumper for each command, so row limits and trie state are not carried from one to the
    // next.
    dyld_dumper_t d(m);
    d.dump(c);
    return 0;
  }
};

} // namespace

// Entry point for the listing of one opened Mach-O file. It calls ensure_map() before the walk,
// and the output comes from the visitor when it meets a command with dyld information.
void dump_all_dyld_info(macho_file_t &m)
{
  m.ensure_map();
  dyld_info_printer_t printer(m);
  m.macho_walk_load_commands(printer);
}
