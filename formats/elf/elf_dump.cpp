// ELF dump: the order of the blocks, the header block and the program and section header tables.
#include "driver/handler.hpp"
#include "elf_dump_parts.hpp"
#include "driver/option_switches.hpp"
#include <algorithm>
#include <cstring>
#include <string>
#include "support/line_text.hpp"
#include "support/printable.hpp"

void elf_dump(const input_file_t &f);

namespace {

// The overlap notes of one segment or section name at most this many others, then say how many
// more there are: a table whose entries all overlap would otherwise print its count squared.
constexpr size_t max_overlap_notes = 16;

// The program interpreter named by PT_INTERP or .interp; emptied at the start of every dump.
str_t elf_interpreter;

array_scope_t<char> interpreter_owner(elf_interpreter);

void print_header_block(elf_reader_t &r)
{
  uint8_t cls = r.ei_class(), data = r.ei_data();
  // the whole block as one piece of text: "Name: %d (%s)" lines and the table numbers
  line_t line;
  auto number_line = [&](const char *title, long long v, const char *name) {
    line += title;
    append_signed(line, v);
    if ( name != nullptr )
    {
      line += " (";
      line += name;
      line += ')';
    }
  };
  line += "File format: ELF\n";
  number_line("File class : ", cls, cls == 1 ? "32-bit" : cls == 2 ? "64-bit" : "UNACCEPTABLE");
  line += '\n';
  number_line("Byte sex   : ", data, data == 1 ? "little-endian" : data == 2 ? "big-endian" : "UNACCEPTABLE");
  if ( (data == 2) == r.big_endian )
    line += '\n';
  else
    line += r.big_endian ? " [bogus value; treating file as big-endian]\n"
                         : " [bogus value; treating file as little-endian]\n";
  number_line("File type  : ", r.e_type, elf_type_name(r.e_type, r.e_machine));
  const char *mname = machine_name(r.e_machine);
  number_line("\nMachine    : ", r.e_machine, mname != nullptr ? mname : "Unknown");
  number_line("\nVersion    : ", static_cast<int>(r.e_version), nullptr);
  number_line("\nOS/ABI     : ", r.ei_osabi(), osabi_name(r.ei_osabi(), r.e_machine));
  number_line("\nABI Version: ", r.ei_abiversion(), nullptr);
  line += "\nEntry point: ";
  append_hex(line, r.e_entry, 2 * r.addr_size, true);
  // "%08X %2d elements of %2d bytes"
  auto table_line = [&](const char *title, uint64_t offset, int count, int size) {
    line += title;
    append_hex(line, static_cast<uint32_t>(offset), 8, true);
    line += ' ';
    append_signed_width(line, count, 2);
    line += " elements of ";
    append_signed_width(line, size, 2);
    line += " bytes";
  };
  table_line("\nPHT        : ", r.e_phoff, r.e_phnum, r.e_phentsize);
  table_line("\nSHT        : ", r.e_shoff, static_cast<int>(r.real_shnum), r.e_shentsize);
  line += " (name idx=";
  append_signed(line, static_cast<int>(r.real_shstrndx));
  line += ")\nFlags      : ";
  append_hex(line, r.e_flags, 8, true);
  line += '\n';
  print_line(line);
}

// The two range trees below: items sorted by start, leaves = a power of two, node 1 the root
// and nodes 2n and 2n+1 the halves of node n.
struct tree_frame_t {
  size_t node, lo, hi;
};

// Iterative descent with an explicit stack (a tree may hold millions of ranges): the indexes
// of the items that start before qe and lie in no subtree skip(node) rules out, in order.
template <class Item, class Skip>
void collect_leaves(std::vector<tree_frame_t> &stack, const std::vector<Item> &items, size_t leaves, uint64_t qe,
                    Skip skip, std::vector<uint32_t> &out)
{
  size_t limit = static_cast<size_t>(
      std::lower_bound(items.begin(), items.end(), qe, [](const Item &a, uint64_t v) { return a.start < v; }) -
      items.begin());
  if ( limit == 0 )
    return;
  stack.clear();
  stack.reserve(64); // one descent holds at most two frames per level
  stack.push_back({1, 0, leaves});
  while ( !stack.empty() )
  {
    tree_frame_t f = stack.back();
    stack.pop_back();
    if ( f.lo >= limit || skip(f.node) )
      continue;
    if ( f.hi - f.lo == 1 )
    {
      out.push_back(items[f.lo].index);
      continue;
    }
    size_t mid = (f.lo + f.hi) / 2;
    stack.push_back({2 * f.node + 1, mid, f.hi});
    stack.push_back({2 * f.node, f.lo, mid});
  }
}

// Finds, for a query range, every stored range that intersects it. Ranges are kept sorted by
// start in a tree of the largest end, so a query costs O(log n) plus the hits.
struct overlap_index_t {
  struct item_t {
    uint64_t start, end;
    uint32_t index;
  };
  std::vector<item_t> items;
  std::vector<uint64_t> max_end;
  size_t leaves = 1;

  void add(uint64_t start, uint64_t end, uint32_t index) { items.push_back({start, end, index}); }
  void build()
  {
    std::sort(items.begin(), items.end(), [](const item_t &a, const item_t &b) { return a.start < b.start; });
    while ( leaves < items.size() )
      leaves <<= 1;
    max_end.assign(2 * leaves, 0);
    for ( size_t i = 0; i < items.size(); i++ )
      max_end[leaves + i] = items[i].end;
    for ( size_t i = leaves - 1; i >= 1; i-- )
      max_end[i] = std::max(max_end[2 * i], max_end[2 * i + 1]);
  }
  // Indexes of the items with start < qe and end > qs.
  void query(uint64_t qs, uint64_t qe, std::vector<uint32_t> &out) const
  {
    collect_leaves(
        stack, items, leaves, qe, [&](size_t node) { return max_end[node] <= qs; }, out);
  }

private:
  // The stack of the descent, kept from one query to the next.
  mutable std::vector<tree_frame_t> stack;
};

uint64_t range_end(uint64_t start, uint64_t size) { return size > UINT64_MAX - start ? UINT64_MAX : start + size; }

// Earlier segments that map some of the same addresses from other file bytes. Segments are
// activated in table order in a tree sorted by start address that keeps, per subtree, the
// largest end and the one address-minus-offset delta all its active segments share (if any),
// so runs of segments with a matching delta cost nothing to skip.
struct overwrite_index_t {
  struct item_t {
    uint64_t start, end, delta;
    uint32_t index;
  };
  static constexpr uint8_t none = 0, uniform = 1, mixed = 2;
  std::vector<item_t> items;
  std::vector<size_t> leaf_of; // segment index -> leaf position
  std::vector<uint64_t> max_end, delta;
  std::vector<uint8_t> state;
  size_t leaves = 1;

  // The index holds the segments of one kind, by compared(): loadable or not.
  template <class F>
  void build(const std::vector<elf_segment_t> &segs, F compared)
  {
    for ( size_t i = 0; i < segs.size(); i++ )
      if ( segs[i].p_filesz != 0 && compared(segs[i]) )
        items.push_back({segs[i].p_vaddr, range_end(segs[i].p_vaddr, segs[i].p_filesz),
                         segs[i].p_vaddr - segs[i].p_offset, static_cast<uint32_t>(i)});
    std::sort(items.begin(), items.end(), [](const item_t &a, const item_t &b) { return a.start < b.start; });
    while ( leaves < items.size() )
      leaves <<= 1;
    max_end.assign(2 * leaves, 0);
    delta.assign(2 * leaves, 0);
    state.assign(2 * leaves, none);
    leaf_of.assign(segs.size(), SIZE_MAX);
    for ( size_t k = 0; k < items.size(); k++ )
      leaf_of[items[k].index] = k;
  }
  void activate(size_t seg)
  {
    size_t k = leaf_of[seg];
    if ( k == SIZE_MAX )
      return;
    size_t n = leaves + k;
    max_end[n] = items[k].end;
    delta[n] = items[k].delta;
    state[n] = uniform;
    for ( n /= 2; n >= 1; n /= 2 )
    {
      size_t a = 2 * n, b = 2 * n + 1;
      max_end[n] = std::max(max_end[a], max_end[b]);
      if ( state[a] == none )
      {
        state[n] = state[b];
        delta[n] = delta[b];
      }
      else if ( state[b] == none )
      {
        state[n] = state[a];
        delta[n] = delta[a];
      }
      else if ( state[a] == uniform && state[b] == uniform && delta[a] == delta[b] )
      {
        state[n] = uniform;
        delta[n] = delta[a];
      }
      else
        state[n] = mixed;
    }
  }
  // Active segments with start < qe, end > qs and a delta other than qd.
  void query(uint64_t qs, uint64_t qe, uint64_t qd, std::vector<uint32_t> &out) const
  {
    std::vector<tree_frame_t> stack;
    collect_leaves(
        stack, items, leaves, qe,
        [&](size_t node) {
          return state[node] == none || max_end[node] <= qs || (state[node] == uniform && delta[node] == qd);
        },
        out);
  }
};

void print_program_header_table(elf_reader_t &r)
{
  print_stdout("\n");
  print_stdout("PROGRAM HEADER TABLE\n");
  print_stdout("\n");
  column_header_t h;
  h.reader = &r;
  make_column_header(&h, col_2, "#", col_explicit, 8, "type", col_offset, "offset", col_addr, "vaddr", col_addr,
                     "paddr", col_word, "filesz", col_word, "memsz", col_8, "flags", col_3, "rwx", col_word, "align",
                     col_end);
  print_column_header(h);
  if ( !read_pht(r) )
  {
    print_stdout("Couldn't read PHT\n");
    return;
  }
  const int ow = 2 * r.offset_size, aw = 2 * r.addr_size, ww = 2 * r.word_size;
  // Loadable segments are compared with each other, the others among themselves; a segment
  // that takes no memory (RISC-V attributes, at address 0) lands nowhere and is left out.
  auto in_memory = [&](const elf_segment_t &g) {
    return g.p_memsz != 0 && !(r.e_machine == 243 && g.p_type == 0x70000003);
  };
  overwrite_index_t loads, others;
  loads.build(r.segments, [&](const elf_segment_t &g) { return in_memory(g) && g.p_type == 1; });
  others.build(r.segments, [&](const elf_segment_t &g) { return in_memory(g) && g.p_type != 1; });
  std::vector<uint32_t> hits;
  str_t type;
  array_scope_t<char> type_owner(type);
  for ( size_t i = 0; i < r.segments.size(); i++ )
  {
    const elf_segment_t &g = r.segments[i];
    segment_type_text(type, r.ei_osabi(), r.e_machine, g.p_type);
    const char *t = str_cstr(type);
    if ( strlen(t) <= 8 )
      print_stdout("%2d %8s ", static_cast<int>(i), t);
    else
      print_stdout("%2d  %8s\n            ", static_cast<int>(i), t);
    if ( strcmp(t, "INTERP") == 0 )
      read_string_at(r, elf_interpreter, g.p_offset);
    print_stdout("%0*llX %0*llX %0*llX %0*llX %0*llX %08X %c%c%c %0*llX\n", ow, (unsigned long long)g.p_offset, aw,
                 (unsigned long long)g.p_vaddr, aw, (unsigned long long)g.p_paddr, ww, (unsigned long long)g.p_filesz,
                 ww, (unsigned long long)g.p_memsz, g.p_flags, (g.p_flags & 4) ? 'r' : '.', (g.p_flags & 2) ? 'w' : '.',
                 (g.p_flags & 1) ? 'x' : '.', ww, (unsigned long long)g.p_align);
    if ( g.p_filesz == 0 || !in_memory(g) )
      continue;
    overwrite_index_t &idx = g.p_type == 1 ? loads : others;
    hits.clear();
    idx.query(g.p_vaddr, range_end(g.p_vaddr, g.p_filesz), g.p_vaddr - g.p_offset, hits);
    std::sort(hits.begin(), hits.end());
    size_t shown = std::min(hits.size(), max_overlap_notes);
    for ( size_t k = 0; k < shown; k++ )
      print_stdout("            [overwrites segment %d]\n", static_cast<int>(hits[k]));
    if ( hits.size() > shown )
      print_stdout("            [overwrites %zu more segment%s]\n", hits.size() - shown,
                   hits.size() - shown == 1 ? "" : "s");
    idx.activate(i);
  }
}

void print_extra_flags(const elf_reader_t &r, uint32_t mask)
{
  print_stdout("    Extra flags:");
  struct bit_t {
    uint32_t bit;
    const char *name;
  };
  static const bit_t ppc[] = {{0x10000000, " SHF_PPC_VLE"}};
  static const bit_t tasking[] = {
      {0x08000000, " SHF_TASKING_PROTECTED"}, {0x10000000, " SHF_TASKING_ABSOLUTE"},
      {0x20000000, " SHF_TASKING_SEPARATE"},  {0x40000000, " SHF_TASKING_NOCLEAR"},
      {0x80000000, " SHF_TASKING_PAGED"},
  };
  static const bit_t mips[] = {
      {0x10000000, " SHF_MIPS_GPREL"},  {0x20000000, " SHF_MIPS_MERGE"},   {0x40000000, " SHF_MIPS_ADDR"},
      {0x80000000, " SHF_MIPS_STRING"}, {0x08000000, " SHF_MIPS_NOSTRIP"}, {0x04000000, " SHF_MIPS_LOCAL"},
      {0x02000000, " SHF_MIPS_NAMES"},  {0x01000000, " SHF_MIPS_NODUPE"},
  };
  const bit_t *bits = nullptr;
  size_t n = 0;
  if ( r.e_machine == 20 )
  {
    bits = ppc;
    n = 1;
  }
  else if ( r.e_machine == 116 )
  {
    bits = tasking;
    n = 5;
  }
  else if ( r.e_machine == 8 )
  {
    bits = mips;
    n = 8;
  }
  for ( size_t i = 0; i < n; i++ )
  {
    if ( mask & bits[i].bit )
    {
      print_stdout("%s", bits[i].name);
      mask &= ~bits[i].bit;
    }
  }
  if ( mask != 0 )
    print_stdout(" 0x%08X\n", mask);
  else
    print_stdout("\n");
}

void print_additional_bytes(elf_reader_t &r, uint32_t i)
{
  const uint64_t extra = r.e_shentsize - static_cast<uint64_t>(r.shdr_size);
  unsigned __int128 pos = static_cast<unsigned __int128>(r.e_shentsize) * i + r.e_shoff + r.shdr_size + r.base;
  if ( pos > static_cast<unsigned __int128>(INT64_MAX) )
    return;
  int64_t saved = linput_tell(r.li);
  if ( linput_seek(r.li, static_cast<int64_t>(pos), SEEK_SET) >= 0 )
  {
    std::vector<uint8_t> buf(static_cast<size_t>(extra));
    if ( read_field(r, buf.data(), static_cast<int>(extra), false) == 0 )
      show_hex(buf.data(), buf.size(), "    Additional bytes:");
  }
  linput_seek(r.li, saved, SEEK_SET);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Column headings

namespace {

// n bytes of text, or n times c, at the end of heading line which (a line holds 1023 at most)
void column_header_put(column_header_t &h, int which, const char *text, size_t n)
{
  n = std::min(n, 1023 - h.len[which]);
  line_text_detail::copy_bytes(h.line[which] + h.len[which], text, n);
  h.len[which] += n;
  h.line[which][h.len[which]] = '\0';
}

void column_header_fill(column_header_t &h, int which, char c, size_t n)
{
  static constexpr char dashes[] = "--------------------------------";
  n = std::min(n, 1023 - h.len[which]);
  if ( n <= 32 && (c == ' ' || c == '-') )
    line_text_detail::copy_short(h.line[which] + h.len[which], c == ' ' ? line_text_detail::blanks : dashes, n);
  else
    memset(h.line[which] + h.len[which], c, n);
  h.len[which] += n;
  h.line[which][h.len[which]] = '\0';
}

} // namespace

void column_header_append(column_header_t &h, int which, const char *text)
{
  if ( which != 0 && which != 1 )
    interr(565);
  column_header_put(h, which, text, strlen(text));
}

void make_column_header(column_header_t *hp, ...)
{
  column_header_t &h = *hp;
  va_list va;
  va_start(va, hp);
  for ( ;; )
  {
    int kind = va_arg(va, int);
    if ( kind == col_end )
      break;
    int w;
    switch ( kind )
    {
      case col_2:
        w = 2;
        break;
      case col_4:
        w = 4;
        break;
      case col_explicit:
        w = va_arg(va, int) & 0xFF;
        break;
      case col_offset:
        w = 2 * h.reader->offset_size;
        break;
      case col_addr:
        w = 2 * h.reader->addr_size;
        break;
      case col_word:
        w = 2 * h.reader->word_size;
        break;
      case col_8:
        w = 8;
        break;
      case col_3:
        w = 3;
        break;
      default:
        va_end(va);
        interr(564);
    }
    const char *name = va_arg(va, const char *);
    if ( h.len[0] != 0 )
    {
      column_header_fill(h, 0, ' ', 1);
      column_header_fill(h, 1, ' ', 1);
    }
    // the name centred in its w columns (cut to them), dashes under it
    size_t take = strnlen(name, static_cast<size_t>(w));
    size_t at = (static_cast<size_t>(w) - take) / 2;
    column_header_fill(h, 0, ' ', at);
    column_header_put(h, 0, name, take);
    column_header_fill(h, 0, ' ', static_cast<size_t>(w) - take - at);
    column_header_fill(h, 1, '-', static_cast<size_t>(w));
  }
  va_end(va);
}

void print_column_header(const column_header_t &h)
{
  line_t line;
  line.append(h.line[0], h.len[0]);
  line += '\n';
  line.append(h.line[1], h.len[1]);
  line += '\n';
  print_line(line);
}

// ---------------------------------------------------------------------------------------------
// Section header table

namespace {

// "%s %0*llX %0*llX %0*llX %4d %4d %2lld %4lld": a section's flag letters and numbers
void append_section_numbers(line_t &line, uint64_t fl, int aw, int ow, int ww, const elf_section_t &s)
{
  // the flag letters, one column each
  static const struct {
    uint64_t bit;
    char letter;
  } letters[] = {
      {0x1, 'W'},  {0x2, 'A'},   {0x4, 'X'},   {0x10, 'M'},  {0x20, 'S'},  {0x40, 'I'},
      {0x80, 'L'}, {0x100, 'O'}, {0x200, 'G'}, {0x400, 'T'}, {0x800, 'C'}, {~uint64_t(0xFF7), '*'},
  };
  using namespace line_put;
  char *p = line.tail(13 + 3 * (16 + 1) + 4 * (number_room + 1));
  for ( const auto &l : letters )
    *p++ = (fl & l.bit) ? l.letter : '.';
  p = one(hex(one(p, ' '), s.sh_addr, size_t(aw)), ' ');
  p = one(hex(p, s.sh_offset, size_t(ow)), ' ');
  p = one(hex(p, s.sh_size, size_t(ww)), ' ');
  p = one(dec_width(p, static_cast<int>(s.sh_link), 4), ' ');
  p = one(dec_width(p, static_cast<int>(s.sh_info), 4), ' ');
  p = one(dec_width(p, static_cast<long long>(s.sh_addralign), 2), ' ');
  line.end_at(dec_width(p, static_cast<long long>(s.sh_entsize), 4));
}

} // namespace

void dump_section_table(elf_reader_t &r)
{
  print_stdout("\n");
  print_stdout("SECTION HEADER TABLE\n");
  print_stdout("\n");
  static thread_local column_header_memo_t memo;
  if ( memo.stale(r) )
    make_column_header(&memo.h, col_2, "#", col_explicit, 14, "Name", col_explicit, 9, "Type", col_explicit, 11,
                       "Flags", col_addr, "Address", col_offset, "Offset", col_word, "Size", col_4, "Link", col_4,
                       "Info", col_2, "Al", col_4, "ElSz", col_end);
  print_column_header(memo.h);

  const elf_sections_t &S = r.sections;
  const uint32_t count = static_cast<uint32_t>(S.list.size());
  // File ranges that take part in the overlap notes.
  std::vector<uint8_t> in_file(count, 0);
  overlap_index_t idx;
  idx.items.reserve(count);
  for ( uint32_t i = 0; i < count; i++ )
  {
    const elf_section_t &s = S.list[i];
    bool typed = s.sh_type != 0 && s.sh_type != 8 && (s.sh_type < 19 || s.sh_type > 0x5FFFFFFF);
    if ( !(s.sh_flags & 0x10) && typed && s.sh_size != 0 )
    {
      in_file[i] = 1;
      idx.add(s.sh_offset, range_end(s.sh_offset, s.sh_size), i);
    }
  }
  idx.build();

  const int aw = 2 * r.addr_size, ow = 2 * r.offset_size, ww = 2 * r.word_size;
  str_t name, type, note;
  array_scope_t<char> name_owner(name), type_owner(type), note_owner(note);
  line_t line;
  std::vector<uint32_t> hits;
  hits.reserve(16);
  for ( uint32_t i = 0; i < count; i++ )
  {
    const elf_section_t &s = S.list[i];
    // An unreadable name shows the reader's placeholder text; no name table shows nothing.
    const char *raw_name;
    section_name_text(S, &s, name, &raw_name);
    printable_t shown(raw_name);
    const char *nm = shown.c_str();
    section_type_text(type, r.ei_osabi(), r.e_machine, s.sh_type);
    const char *ty = str_cstr(type);
    // "%2d %-14s %-9s ", the rest of the row on a line of its own when a text is wider
    line.clear();
    append_signed_width(line, static_cast<int>(i), 2);
    line += ' ';
    append_text_left(line, nm, 14, false);
    line += ' ';
    append_text_left(line, ty, 9, false);
    if ( strlen(nm) <= 14 && strlen(ty) <= 9 )
      line += ' ';
    else
      line += "\n                            ";

    str_from_cstr(note, "");
    if ( in_file[i] )
    {
      hits.clear();
      idx.query(s.sh_offset, range_end(s.sh_offset, s.sh_size), hits);
      hits.erase(std::remove(hits.begin(), hits.end(), i), hits.end());
      if ( !hits.empty() )
      {
        std::sort(hits.begin(), hits.end());
        str_cat_sprintf(note, " [overlaps with section%s", hits.size() >= 2 ? "s" : "");
        size_t shown = std::min(hits.size(), max_overlap_notes);
        for ( size_t k = 0; k < shown; k++ )
          str_cat_sprintf(note, " %d", static_cast<int>(hits[k]));
        if ( hits.size() > shown )
          str_cat_sprintf(note, " and %zu more", hits.size() - shown);
        str_cat_sprintf(note, "]");
      }
    }
    uint64_t fl = s.sh_flags;
    append_section_numbers(line, fl, aw, ow, ww, s);
    line += str_cstr(note);
    line += '\n';
    print_line(line);
    uint32_t mask = static_cast<uint32_t>(fl) & ~0xFF7u;
    if ( mask != 0 )
      print_extra_flags(r, mask);
    if ( r.e_shentsize > r.shdr_size )
      print_additional_bytes(r, i);
  }
  print_stdout(
      "\nW-writable, A-allocated, X-executable, M-mergeable, S-strings,\nI-sh_info has index, L-preserve order, "
      "O-nonstandard, G-group,\nT-TLS data, C-compressed, *-unknown bits present\n");
}

// ---------------------------------------------------------------------------------------------
// The dump

void elf_dump(const input_file_t &f)
{
  str_from_cstr(elf_interpreter, "");
  const bool ulx = opt_make_ulx != 0;
  elf_reader_t r(f.li, 0, dump_warning_cb);
  if ( !read_ident(r) || !read_header(r) )
    return;

  if ( !ulx )
  {
    print_header_block(r);
    print_eflags(r.e_machine, r.e_flags);
    if ( r.e_phoff != 0 )
      print_program_header_table(r);
  }

  uint32_t attr_offset = 0, attr_size = 0;
  const bool have_sht = r.e_shoff != 0 && r.e_shentsize != 0;
  if ( have_sht )
  {
    if ( !load_sections(r) )
      return;
    for ( const elf_section_t &s : r.sections.list )
    {
      if ( (s.sh_type == 0x70000003 && r.e_machine == 40) || (s.sh_type == 0x6FFFFFF5 && r.ei_osabi() != 6) )
      {
        attr_offset = static_cast<uint32_t>(s.sh_offset);
        attr_size = static_cast<uint32_t>(s.sh_size);
        break;
      }
    }
  }

  elf_dyn_categories_t cats;
  if ( !ulx )
  {
    if ( str_length(elf_interpreter) == 0 && r.sections.sections_loaded )
    {
      uint32_t interp = section_by_role(r.sections, role_interp);
      if ( interp != 0 )
        read_string_at(r, elf_interpreter, r.sections.list[interp].sh_offset);
    }
    if ( have_sht )
      dump_section_table(r);
    dump_dynamic_block(r, cats);
  }
  if ( str_length(elf_interpreter) != 0 )
    print_stdout("\nInterpreter: '%s'\n", printable(str_cstr(elf_interpreter)).c_str());

  dump_symbol_tables(f, r, cats);
  dump_symbol_versions(r, cats);
  if ( !ulx )
  {
    dump_relocation_listings(r, cats);
    if ( r.sections.sections_loaded )
      dump_extension_records(r, f);
    dump_call_frame_info(r);
    dump_section_groups(r);
    dump_mips_debug_sections(r, f);
  }
  dump_attributes(r, attr_offset, attr_size);
  uint32_t prelink;
  if ( read_android_prelink_base(r, &prelink) )
    print_stdout("\nAndroid prelink image base: 0x%08X\n", prelink);
  if ( !ulx && r.e_machine == 8 )
    dump_mips_sections(r);
}
