// ELF reader: the symbol store, symbol names and section-index resolution, the batch entry
// readers (symbols here; relocations and dynamic entries in elf_dynamic.cpp).
#include "elf_reader.hpp"
#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Decodes ELF symbols, relocations and dynamic entries from file bytes and manages the names of
// stored symbols. Static and dynamic symbols share one list, with the static ones first and
// static_symbol_count marking the border, so a symbol's place tells which string table it uses.
// Names stay unresolved until fill_symbol_name stores a position, which points either into a
// cached string table or into the text pool, and symbol_text turns it back into text. The batch
// reader hands out buffered entries one by one and refills through read_batch, which goes through
// read_records.
void decode_symbol(const elf_reader_t &r, const uint8_t *p, elf_symbol_t &s)
{
  bool sw = r.big_endian;
  s = elf_symbol_t();
  s.st_name = static_cast<uint32_t>(read_elf_field(p, 4, sw));
  if ( r.layout64 )
  {
    // The 64-bit layout puts the two single bytes and the section index before value and size,
    // while the 32-bit one puts them last. Each read moves p on, so these statements must stay in
    // file order.
    s.st_info = *p++;
    s.st_other = *p++;
    s.st_shndx = static_cast<uint16_t>(read_elf_field(p, 2, sw));
    s.st_value = read_elf_field(p, 8, sw);
    s.st_size = read_elf_field(p, 8, sw);
  }
  else
  {
    s.st_value = read_elf_field(p, 4, sw);
    s.st_size = read_elf_field(p, 4, sw);
    s.st_info = *p++;
    s.st_other = *p++;
    s.st_shndx = static_cast<uint16_t>(read_elf_field(p, 2, sw));
  }
  s.type = s.st_info & 0xF;
  s.section = 0;
}

// Upper bound of one block read by the batch readers.
constexpr uint64_t block_bytes_limit = 1u << 20;

} // namespace

int read_symbol_entry(elf_reader_t &r, elf_symbol_t &out)
{
  uint8_t buf[24];
  uint8_t *p = buf;
  const int w = r.layout64 ? 8 : 4;
  // The six widths follow the field order of each layout. With 8-byte addresses and words the
  // 64-bit set adds up to 24, the size of buf; with 4-byte addresses the 32-bit set adds up to 16.
  int widths64[6] = {4, 1, 1, 2, r.addr_size, r.word_size};
  int widths32[6] = {4, r.addr_size, 4, 1, 1, 2};
  const int *widths = r.layout64 ? widths64 : widths32;
  (void)w;
  for ( int i = 0; i < 6; i++ )
  {
    if ( read_field(r, p, widths[i], false) != 0 )
      return -1;
    p += widths[i];
  }
  // Decoding resets the whole symbol, so the two name positions are carried over it. It starts
  // only after all six fields were read, which leaves out untouched on failure.
  uint64_t keep_name = out.name, keep_listed = out.listed_name;
  decode_symbol(r, buf, out);
  out.name = keep_name;
  out.listed_name = keep_listed;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Symbol store

namespace {
// Bit 63 marks a position as an offset into a cached string table instead of the pool, and bit 62
// selects the dynamic table's cache. The lower 62 bits hold the offset.
constexpr uint64_t cache_ref_bit = uint64_t(1) << 63, cache_kind_bit = uint64_t(1) << 62;
}

// Turns a stored position into text, giving an empty string for an unresolved or out-of-range one.
// A pointer into the pool lasts only until the next symbol_pool_add, which may move the storage,
// so keep the position and not the pointer.
const char *symbol_text(const elf_symbol_store_t &store, uint64_t pos)
{
  if ( pos == elf_symbol_t::npos )
    return "";
  if ( pos & cache_ref_bit )
  {
    const elf_strtab_cache_t &c = store.strtab_cache[(pos & cache_kind_bit) ? 1 : 0];
    uint64_t off = pos & (cache_kind_bit - 1);
    return off < c.held ? c.text + off : "";
  }
  if ( pos >= store.pool.size() )
    return "";
  return store.pool.data() + pos;
}

// Appends the text with a closing NUL and returns where it starts: with 10 bytes in the pool,
// adding "abc" returns 10 and leaves 14. The text must not lie in the pool itself, because the
// insertion may move it.
uint64_t symbol_pool_add(elf_symbol_store_t &store, const char *text, size_t len)
{
  uint64_t pos = store.pool.size();
  store.pool.insert(store.pool.end(), text, text + len);
  store.pool.push_back('\0');
  return pos;
}

// Adds an empty symbol on the proper side of the border. Either path may move list elements, so
// references taken earlier must not be used afterwards.
elf_symbol_t &symbol_store_add(elf_reader_t &r, int kind)
{
  elf_symbol_store_t &st = r.symbols;
  if ( st.static_symbol_count > st.list.size() )
    interr(20133);
  if ( kind == 1 )
  {
    // A static symbol goes in at the border and pushes the dynamic ones up. With 3 static symbols
    // out of 5 the new one gets index 3, and the dynamic ones move to 4 and 5.
    auto it = st.list.insert(st.list.begin() + static_cast<ptrdiff_t>(st.static_symbol_count), elf_symbol_t());
    st.static_symbol_count++;
    return *it;
  }
  if ( kind != 2 && kind != 3 )
    interr(20098);
  st.list.emplace_back();
  return st.list.back();
}

bool symbol_strtab_string(elf_reader_t &r, str_t &out, int kind, uint64_t index)
{
  if ( kind == 1 )
    return strtab_string(r, out, r.symbol_strings, index);
  if ( kind == 2 )
    return strtab_string(r, out, r.dynamic_strings, index);
  interr(20086);
}

// Returns a symbol's name without copying when the cached table can serve it, and otherwise
// through scratch, whose contents then back the result. If ref is given, it receives a tagged
// position for symbol_text, or npos when the text came the slow way.
const char *symbol_string_fast(elf_reader_t &r, int kind, uint64_t index, str_t &scratch, uint64_t *ref)
{
  if ( kind != 1 && kind != 2 )
    interr(20086);
  if ( ref != nullptr )
    *ref = elf_symbol_t::npos;
  const elf_strtab_ref_t &tab = kind == 1 ? r.symbol_strings : r.dynamic_strings;
  elf_strtab_cache_t &c = r.symbols.strtab_cache[kind - 1];
  constexpr uint64_t cache_limit = 32u << 20; // the largest copy
  const bool same = c.offset == tab.offset && c.size == tab.size;
  // A tagged position holds only an offset, so a pinned cache must keep its table. A request for
  // another table of the same kind then takes the slow path.
  if ( tab.present() && (same || !c.pinned) )
  {
    if ( !same )
    {
      // Offset and size are recorded before loading, so a failed load is remembered through ok and
      // not tried again for the same table.
      c.offset = tab.offset;
      c.size = tab.size;
      c.ok = false;
      c.bytes.clear();
      c.text = nullptr;
      c.held = 0;
      // Only what the file holds is kept; the rest falls back to the slow path.
      int64_t room = r.end - static_cast<int64_t>(r.base) - tab.offset;
      if ( room > 0 )
      {
        uint64_t n = std::min<uint64_t>(tab.size, static_cast<uint64_t>(room));
        size_t avail = 0;
        const uint8_t *own = linput_peek(r.li, static_cast<int64_t>(r.base) + tab.offset, &avail);
        // When the input can show all n bytes in memory they are used in place, whatever the
        // table's size; the limit applies only to copies. bytes stays empty then, which is how the
        // check for a closing terminator tells the two cases apart.
        if ( own != nullptr && avail >= n )
        {
          c.text = reinterpret_cast<const char *>(own);
          c.held = static_cast<size_t>(n);
          c.ok = true;
        }
        else if ( tab.size <= cache_limit )
        {
          c.bytes.resize(static_cast<size_t>(n) + 1);
          linput_pos_saver_t keep(r.li);
          if ( linput_seek(r.li, static_cast<int64_t>(r.base) + tab.offset, SEEK_SET) >= 0 )
          {
            ssize_t got = linput_read(r.li, c.bytes.data(), static_cast<size_t>(n));
            if ( got >= 0 )
            {
              // A short read shrinks the copy to what arrived, plus the terminator.
              c.bytes.resize(static_cast<size_t>(got) + 1);
              c.bytes[static_cast<size_t>(got)] = '\0';
              c.text = c.bytes.data();
              c.held = static_cast<size_t>(got);
              c.ok = true;
            }
          }
        }
      }
    }
    if ( c.ok && index < c.held )
    {
      const char *start = c.text + index;
      size_t avail = c.held - static_cast<size_t>(index);
      // A table that ends without a NUL lets its last text run to the end of what the file
      // holds, which the terminator appended to a copy closes (the input's own bytes have none).
      bool whole = !c.bytes.empty() && (c.held == tab.size || static_cast<int64_t>(c.held) ==
                                                                  r.end - static_cast<int64_t>(r.base) - tab.offset);
      // A copy cut by a short read reaches neither the table's end nor the file's, so a text
      // without a NUL in it goes to the slow path.
      if ( memchr(start, 0, avail) != nullptr || whole )
      {
        if ( ref != nullptr )
        {
          *ref = cache_ref_bit | (kind == 2 ? cache_kind_bit : 0) | index;
          // From here on a stored position may depend on this table, so the cache may no longer
          // switch to another.
          c.pinned = true;
        }
        return start;
      }
    }
  }
  symbol_strtab_string(r, scratch, kind, index);
  return str_cstr(scratch);
}

// Resolves the name once; later calls find the position set and return at once. The symbol must be
// an element of the store's list, since its index decides which string table is read.
elf_symbol_t &fill_symbol_name(elf_symbol_t &sym, elf_reader_t &r)
{
  elf_symbol_store_t &st = r.symbols;
  if ( st.list.empty() || &sym < st.list.data() || &sym >= st.list.data() + st.list.size() )
    interr(20086);
  if ( sym.name == elf_symbol_t::npos )
  {
    size_t idx = static_cast<size_t>(&sym - st.list.data());
    int kind = idx < st.static_symbol_count ? 1 : 2;
    str_t scratch;
    array_scope_t<char> scratch_scope(scratch);
    uint64_t ref;
    const char *t = symbol_string_fast(r, kind, sym.st_name, scratch, &ref);
    // Without a cache reference the text may sit in the local scratch, so it is copied to the pool
    // before the function returns.
    sym.name = ref != elf_symbol_t::npos ? ref : symbol_pool_add(st, t, strlen(t));
  }
  return sym;
}

// Tells which half of the store a section's sh_link refers to: 1 for static, 2 for dynamic, 0 for
// neither or for an empty half. The tests against 0 keep an sh_link of 0 from matching a table
// that was not found.
int linked_symbol_kind(const elf_reader_t &r, uint32_t sh_link)
{
  const elf_sections_t &S = r.sections;
  const uint32_t symtab = section_by_role(S, role_symtab), dynsym = section_by_role(S, role_dynsym);
  const uint64_t nstatic = r.symbols.static_symbol_count, ndynamic = r.symbols.list.size() - nstatic;
  if ( symtab != 0 && sh_link == symtab && nstatic != 0 )
    return 1;
  if ( dynsym != 0 && sh_link == dynsym && ndynamic != 0 )
    return 2;
  return 0;
}

// The index counts within one table, so dynamic symbols are shifted by the static count: with 10
// static symbols, kind 2 and index 3 read list element 13. The text comes from listed_name, not
// name.
const char *symbol_name_at(uint64_t index, const elf_symbol_store_t &store, int kind)
{
  if ( index == 0 || kind == 0 )
    return "";
  uint64_t first = kind == 1 ? 0 : store.static_symbol_count;
  uint64_t n = kind == 1 ? store.static_symbol_count : store.list.size() - store.static_symbol_count;
  if ( index >= n )
    return "*BAD*";
  return symbol_text(store, store.list[static_cast<size_t>(first + index)].listed_name);
}

// Looks up a symbol's section in the table of 4-byte indexes that runs parallel to its symbol
// table. With 10 static symbols, list element 12 is dynamic symbol 2, whose word lies 8 bytes into
// that table. If section is still 0 afterwards, a notice is raised.
void resolve_symbol_shndx(elf_symbol_t &sym, elf_reader_t &r)
{
  elf_symbol_store_t &st = r.symbols;
  if ( st.list.empty() || &sym < st.list.data() || &sym >= st.list.data() + st.list.size() )
    interr(20088);
  size_t idx = static_cast<size_t>(&sym - st.list.data());
  bool is_static = idx < st.static_symbol_count;
  uint64_t n = is_static ? idx : idx - st.static_symbol_count;
  uint32_t role =
      r.sections.sections_loaded ? section_by_role(r.sections, is_static ? role_symtab_shndx : role_dynsym_shndx) : 0;
  if ( role != 0 )
  {
    const elf_section_t *s = section_at(r.sections, role);
    if ( s != nullptr && s->sh_offset != 0 && n < s->sh_size / 4 )
      sym.section = read_u32_at(r, s->sh_offset + 4 * n);
  }
  if ( sym.section == 0 )
    r.notice(elf_bad_symbol_shndx, static_cast<int64_t>(n));
}

// ---------------------------------------------------------------------------------------------
// Batch entry readers

template <class E>
bool elf_entry_reader_t<E>::next(const E **out)
{
  // The pointer handed out leads into buffer and is good only until a later call refills it.
  if ( batch_index < batch_count )
  {
    *out = &buffer[batch_index++];
    return true;
  }
  uint64_t remaining = entry_total - consumed;
  if ( entry_total <= consumed )
    return false;
  uint64_t n = std::min(remaining, elf_batch_limit);
  buffer.assign(static_cast<size_t>(n), E());
  batch_index = 0;
  uint64_t got;
  {
    linput_pos_saver_t keep(reader.li);
    got = read_batch(n);
  }
  batch_count = static_cast<uint32_t>(got);
  if ( got == 0 )
    return false;
  // Only entries actually decoded are counted, so after a short batch the next one starts at the
  // first entry not delivered.
  consumed += got;
  *out = &buffer[0];
  batch_index = 1;
  return true;
}

namespace {
// Reads records of rec_size bytes, stride apart, starting at entry `first` of a table;
// calls decode for each complete one. Answers the number decoded. Short reads report the
// read error through the callback, as the field reader does.
template <class F>
uint64_t read_records(elf_reader_t &r, uint64_t table_offset, uint64_t first, uint64_t n, uint64_t stride,
                      uint64_t rec_size, bool partial, F decode)
{
  // The sum is formed in 128 bits so that large offsets and strides from the file cannot wrap
  // round before the range check.
  unsigned __int128 start = static_cast<unsigned __int128>(first) * stride + table_offset + r.base;
  if ( start > static_cast<unsigned __int128>(INT64_MAX) )
    return 0;
  std::vector<uint8_t> buf;
  uint64_t done = 0;
  while ( done < n )
  {
    unsigned __int128 pos = start + static_cast<unsigned __int128>(done) * stride;
    if ( pos > static_cast<unsigned __int128>(INT64_MAX) )
      return done;
    // How many records one block can take: a stride far larger than the record is read
    // record by record.
    uint64_t k = 1;
    if ( stride != 0 && stride <= 4096 )
      k = std::min<uint64_t>(n - done, std::max<uint64_t>(1, block_bytes_limit / stride));
    else if ( stride == 0 )
      k = n - done;
    // The last record needs only its own bytes, not a full stride: 3 records of 16 bytes, 24
    // apart, take 64 bytes.
    uint64_t bytes = (k - 1) * stride + rec_size;
    if ( linput_seek(r.li, static_cast<int64_t>(pos), SEEK_SET) < 0 )
      return done;
    buf.resize(static_cast<size_t>(bytes));
    ssize_t got = linput_read(r.li, buf.data(), static_cast<size_t>(bytes));
    uint64_t have = got > 0 ? static_cast<uint64_t>(got) : 0;
    // Counts the records that arrived whole. With stride 24 and record size 16, 50 bytes give (50
    // - 16) / 24 + 1 = 2.
    uint64_t complete = have < rec_size ? 0 : (stride == 0 ? k : std::min<uint64_t>(k, (have - rec_size) / stride + 1));
    if ( !partial && complete < k )
      return done; // a plain table block is read all or nothing, without the field warning
    for ( uint64_t i = 0; i < complete; i++ )
      decode(buf.data() + i * stride, done + i);
    done += complete;
    if ( complete < k )
    {
      report_read_error(r, rec_size);
      return done;
    }
  }
  return done;
}

// REL and RELA entries: the offset, the info word and in RELA the addend, each of 4 or 8 bytes.
template <class E>
uint64_t read_relocations(elf_reader_t &r, uint64_t table_offset, uint64_t consumed, uint64_t n, uint64_t entry_size,
                          std::vector<E> &buffer)
{
  constexpr bool with_addend = std::is_same_v<E, elf_rela_t>;
  constexpr uint64_t narrow = with_addend ? 12 : 8;
  // Only the two exact entry sizes are accepted, 8 or 16 bytes for REL and 12 or 24 for RELA.
  // Another size yields no entries, which ends the iteration in next.
  if ( entry_size != narrow && entry_size != 2 * narrow )
    return 0;
  int w = entry_size == narrow ? 4 : 8;
  bool sw = r.big_endian;
  // All or nothing for each block, as a plain table read.
  return read_records(r, table_offset, consumed, n, entry_size, entry_size, false, [&](const uint8_t *p, uint64_t i) {
    E &e = buffer[static_cast<size_t>(i)];
    e.r_offset = read_elf_field(p, w, sw);
    e.r_info = read_elf_field(p, w, sw);
    if constexpr ( with_addend )
    {
      uint64_t a = read_elf_field(p, w, sw);
      // A 4-byte addend is sign-extended, so 0xFFFFFFFC becomes -4.
      e.r_addend =
          w == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(a))) : static_cast<int64_t>(a);
    }
  });
}
} // namespace

template <>
uint64_t elf_sym_reader_t::read_batch(uint64_t n)
{
  elf_reader_t &r = reader;
  return read_records(r, table_offset, consumed, n, entry_size, static_cast<uint64_t>(r.sym_size), true,
                      [&](const uint8_t *p, uint64_t i) { decode_symbol(r, p, buffer[static_cast<size_t>(i)]); });
}

template <>
uint64_t elf_rel_reader_t::read_batch(uint64_t n)
{
  return read_relocations(reader, table_offset, consumed, n, entry_size, buffer);
}

template <>
uint64_t elf_rela_reader_t::read_batch(uint64_t n)
{
  return read_relocations(reader, table_offset, consumed, n, entry_size, buffer);
}

template <>
uint64_t elf_dyn_reader_t::read_batch(uint64_t n)
{
  elf_reader_t &r = reader;
  int tw = r.dyn_tag_size, aw = r.addr_size;
  bool sw = r.big_endian;
  // The record is just tag and value, while entry_size sets the distance between entries, so extra
  // bytes between them are skipped.
  return read_records(r, table_offset, consumed, n, entry_size, static_cast<uint64_t>(tw + aw), true,
                      [&](const uint8_t *p, uint64_t i) {
                        elf_dyn_t &e = buffer[static_cast<size_t>(i)];
                        e.d_tag = read_elf_field(p, tw, sw);
                        e.d_val = read_elf_field(p, aw, sw);
                      });
}

// The member templates are defined in this source file, so these instantiations provide them to
// code elsewhere.
template struct elf_entry_reader_t<elf_symbol_t>;
template struct elf_entry_reader_t<elf_rel_t>;
template struct elf_entry_reader_t<elf_rela_t>;
template struct elf_entry_reader_t<elf_dyn_t>;

bool read_dyn_entry(elf_reader_t &r, elf_dyn_t &out)
{
  out = elf_dyn_t();
  uint64_t v = 0;
  if ( read_field(r, &v, r.dyn_tag_size, true) != 0 )
    return false;
  out.d_tag = v;
  // Cleared again because a narrower field would leave bytes of the tag behind. If this second
  // read fails, out keeps the tag with a zero value.
  v = 0;
  if ( read_field(r, &v, r.addr_size, true) != 0 )
    return false;
  out.d_val = v;
  return true;
}
