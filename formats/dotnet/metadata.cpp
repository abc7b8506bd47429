// The CLI metadata reader: root, streams, heaps and tables, every access bounded by the block.
#include <algorithm>
#include <cstring>
#include "metadata.hpp"
#include "support/support.hpp"

namespace {

// The shared text buffer of get_heap_string, released at exit.
str_t heap_string_buffer;
// This object is declared after the buffer, so at exit its destructor runs first, while the buffer
// still exists.
struct heap_string_releaser_t {
  ~heap_string_releaser_t() { release_heap_string_buffer(); }
} heap_string_releaser;

} // namespace

void release_heap_string_buffer()
{
  // Size and capacity go to zero along with the storage, so the fields never describe room that
  // has been freed.
  array_free(heap_string_buffer);
  heap_string_buffer.size = 0;
  heap_string_buffer.capacity = 0;
}

// Two independent indexes per table and column, each built on the first search that needs it:
// equal with its buckets serves cli_equal_rows, owner serves cli_range_owner. The struct must be
// value-initialised, because the built flags and array sizes have to start at zero. Nothing here
// is rebuilt once its flag is set, so the tables must be fully parsed before the first search.
struct cli_index_cache_t {
  array_t<uint64_t> equal[cli_table_ids][cli_max_columns];
  // Where each bucket of values (value >> bucket_shift) starts in equal, and one more entry for
  // the end: a search looks only at its own bucket.
  array_t<uint32_t> bucket_start[cli_table_ids][cli_max_columns];
  // How far a value is shifted right to get its bucket number; build_buckets picks it together
  // with bucket_start.
  uint8_t bucket_shift[cli_table_ids][cli_max_columns];
  // Set even when the table has no rows, so an empty index counts as built and is not tried again.
  uint8_t built[cli_table_ids][cli_max_columns];
  // Indexed by the value itself: owner[v] is the zero-based row whose range holds v, or
  // 0xFFFFFFFF.
  array_t<uint32_t> owner[cli_table_ids][cli_max_columns];
  uint8_t owner_built[cli_table_ids][cli_max_columns];
  // The target the owner index was built for. The index is keyed by table and column alone, so a
  // request with another target must be told apart by this field.
  uint32_t owner_target[cli_table_ids][cli_max_columns];

  ~cli_index_cache_t()
  {
    for ( auto &row : equal )
      for ( auto &a : row )
        array_free(a);
    for ( auto &row : bucket_start )
      for ( auto &a : row )
        array_free(a);
    for ( auto &row : owner )
      for ( auto &a : row )
        array_free(a);
  }
};

// Defined here because the header only declares cli_index_cache_t, and delete needs the complete
// type to run its destructor.
void cli_index_cache_deleter_t::operator()(cli_index_cache_t *cache) const { delete cache; }

// The stream list is freed by hand, while the cache goes with its unique_ptr. The metadata block
// belongs to the caller and is left alone.
cli_metadata_tables::~cli_metadata_tables() { array_free(streams); }

namespace {

// The cache member is mutable, so even a search on const tables allocates here the first time.
cli_index_cache_t &get_cache(const cli_metadata_tables &t)
{
  if ( t.cache == nullptr )
    t.cache.reset(new cli_index_cache_t()); // value-initialised: every index unbuilt and empty
  return *t.cache;
}

// The stored values of one column of a table whose rows are all held.
struct raw_column_t {
  const cli_table_t &tb;
  size_t offset = 0;
  int width;
  raw_column_t(const cli_table_t &table, int column) : tb(table), width(table.column_sizes[column])
  {
    // A column starts after the widths of the columns before it: with widths 2, 2 and 4, column 2
    // starts at byte 4.
    for ( int k = 0; k < column; k++ )
      offset += tb.column_sizes[k];
  }
  // No bounds are checked here: the caller must have made sure that data is not null and that row
  // is below tb.rows. A width other than 1, 2 or 4 reads as 0 and, unlike in read_column, is not
  // reported.
  uint32_t value(uint32_t row) const
  {
    const uint8_t *p = tb.data + size_t(row) * tb.row_size + offset;
    return width == 1 ? p[0] : width == 2 ? load_le16(p) : width == 4 ? load_le32(p) : 0;
  }
};

// The buckets of a sorted index (value in the high half of each entry): as many as the
// values need, at most about two a row, so they take no more room than the index itself.
void build_buckets(const array_t<uint64_t> &idx, uint32_t rows, array_t<uint32_t> &start, uint8_t &shift)
{
  // An empty index gets no buckets, and cli_equal_rows then searches the empty index directly.
  if ( idx.size == 0 )
    return;
  // The index is sorted, so its last entry holds the largest value.
  uint32_t max_value = uint32_t(idx.data[idx.size - 1] >> 32);
  shift = 0;
  // The limit is computed in 64 bits so that doubling a large row count cannot wrap. With 1000
  // rows the limit is 3024; a largest value of 100000 is shifted until it fits, which is at shift
  // 6 (1562), giving 1563 buckets and 1564 entries in start.
  while ( (max_value >> shift) > 2 * uint64_t(rows) + 1024 )
    shift++;
  size_t buckets = size_t(max_value >> shift) + 1;
  array_reserve_to(start, buckets + 1);
  start.size = buckets + 1;
  // The position i only moves forward, so the filling is one pass over the index. An empty bucket
  // starts where the next one does, and the extra last entry gets idx.size. Values 1, 1, 3 with
  // shift 0 give the starts 0, 0, 2, 2, 3, so bucket 2 runs from 2 to 2 and is empty.
  size_t i = 0;
  for ( size_t b = 0; b <= buckets; b++ )
  {
    while ( i < idx.size && (idx.data[i] >> 32 >> shift) < b )
      i++;
    start.data[b] = uint32_t(i);
  }
}

} // namespace

// The answer points into the cached index, so it belongs to the tables object and must not be
// freed; it stays valid as long as the cache does. The index is built on the first call for a
// column, then the search is narrowed to one bucket and finished by two binary searches.
const uint64_t *cli_equal_rows(const cli_metadata_tables &t, uint32_t table, int column, uint32_t value, size_t *count)
{
  *count = 0;
  // Before parse_table_stream has set the descriptors, a table has no columns and the request ends
  // here with nullptr and a count of 0.
  if ( table >= cli_table_ids || column < 0 || column >= cli_column_count(t.tables[table].desc) )
    return nullptr;
  cli_index_cache_t &c = get_cache(t);
  array_t<uint64_t> &idx = c.equal[table][column];
  const cli_table_t &tb = t.tables[table];
  if ( !c.built[table][column] )
  {
    // The flag is set before the table is looked at, so an absent or empty table is also examined
    // just once.
    c.built[table][column] = 1;
    if ( tb.present && tb.data != nullptr && tb.rows != 0 )
    {
      // Room for one entry per row is taken up front, which is why the loop can store without
      // checking capacity.
      array_reserve_to(idx, tb.rows);
      raw_column_t col(tb, column);
      for ( uint32_t r = 0; r < tb.rows; r++ )
        idx.data[idx.size++] = (uint64_t(col.value(r)) << 32) | r;
      // Sorting whole entries orders them by value and, within one value, by row index. The row
      // order promised to callers and the second search in cli_first_equal_row both rest on this.
      std::sort(idx.data, idx.data + idx.size);
      build_buckets(idx, tb.rows, c.bucket_start[table][column], c.bucket_shift[table][column]);
    }
  }
  // The smallest entry this value can have, the one for row 0.
  uint64_t key = uint64_t(value) << 32;
  const uint64_t *first = idx.data, *last = idx.data + idx.size;
  const array_t<uint32_t> &buckets = c.bucket_start[table][column];
  if ( buckets.size != 0 )
  {
    // Every row of the value lies in its bucket.
    size_t b = value >> c.bucket_shift[table][column];
    // The bucket lies past the last one, so the value is larger than any in the column. The count
    // stays 0.
    if ( b + 1 >= buckets.size )
      return last;
    first = idx.data + buckets.data[b];
    last = idx.data + buckets.data[b + 1];
  }
  const uint64_t *lo = std::lower_bound(first, last, key);
  // The entries of a value end where those of value + 1 would begin, one step higher in the upper
  // half.
  const uint64_t *hi = std::lower_bound(lo, last, key + (uint64_t(1) << 32));
  *count = size_t(hi - lo);
  return lo;
}

// Row indexes are zero-based here, not the one-based row numbers found in tokens.
uint32_t cli_first_equal_row(const cli_metadata_tables &t, uint32_t table, int column, uint32_t value,
                             uint32_t first_row, uint32_t end_row)
{
  const uint32_t none = 0xFFFFFFFF;
  if ( table >= cli_table_ids || column < 0 || column >= cli_column_count(t.tables[table].desc) )
    return none;
  const cli_table_t &tb = t.tables[table];
  uint32_t rows = tb.present && tb.data != nullptr ? tb.rows : 0;
  // Clamping to the rows held lets a caller pass an open end, and makes the unchecked reads of
  // raw_column_t below stay inside the table.
  if ( end_row > rows )
    end_row = rows;
  if ( first_row >= end_row )
    return none;
  // Up to 32 rows are cheaper to read than to index, so short lookups do not cause an index to be
  // built.
  if ( end_row - first_row <= 32 )
  {
    // A short range (the parameters of a method) is read in place.
    raw_column_t col(tb, column);
    for ( uint32_t r = first_row; r < end_row; r++ )
      if ( col.value(r) == value )
        return r;
    return none;
  }
  size_t n = 0;
  const uint64_t *rows_of = cli_equal_rows(t, table, column, value, &n);
  // Within one value the entries are sorted by row, so the search key can carry first_row in its
  // low half. If the value sits in rows 10, 50 and 90, the range [20, 80) finds 50, while [51, 85)
  // lands on 90, which is past the end, and gives none.
  const uint64_t *hit = std::lower_bound(rows_of, rows_of + n, (uint64_t(value) << 32) | first_row);
  if ( hit == rows_of + n || uint32_t(*hit) >= end_row )
    return none;
  return uint32_t(*hit);
}

// The first call paints an array with the owning row of every value, so later calls are one array
// read. Only the target of that first call is answered for a given table and column.
uint32_t cli_range_owner(const cli_metadata_tables &t, uint32_t table, int column, uint32_t target, uint32_t value)
{
  const uint32_t none = 0xFFFFFFFF;
  if ( table >= cli_table_ids || target >= cli_table_ids || column < 0 ||
       column >= cli_column_count(t.tables[table].desc) )
    return none;
  cli_index_cache_t &c = get_cache(t);
  array_t<uint32_t> &owner = c.owner[table][column];
  uint32_t values = t.tables[target].rows; // the values 0 to rows are looked up
  if ( !c.owner_built[table][column] )
  {
    c.owner_built[table][column] = 1;
    c.owner_target[table][column] = target;
    const cli_table_t &tb = t.tables[table];
    array_reserve_to(owner, size_t(values) + 1);
    owner.size = size_t(values) + 1;
    for ( size_t v = 0; v < owner.size; v++ )
      owner.data[v] = none;
    // Rows in order paint the values of their range not painted yet; "next" skips painted values.
    array_t<uint32_t> next;
    array_scope_t<uint32_t> next_owner(next);
    // One entry more than the owner array has: painting the last value sets its next to values +
    // 1, which must be a valid slot that points to itself so that find stops there.
    array_reserve_to(next, size_t(values) + 2);
    next.size = size_t(values) + 2;
    for ( size_t v = 0; v < next.size; v++ )
      next.data[v] = uint32_t(v);
    // Returns the first unpainted value at or after v, then points the entries it passed straight
    // at the result. After 3, 4 and 5 are painted, find(3) walks to 6 and leaves all three
    // pointing at 6, so overlapping ranges are not walked step by step again.
    auto find = [&](uint32_t v) {
      uint32_t root = v;
      while ( next.data[root] != root )
        root = next.data[root];
      while ( next.data[v] != root )
      {
        uint32_t up = next.data[v];
        next.data[v] = root;
        v = up;
      }
      return root;
    };
    // Ranges are half-open, so with 10 target rows the last range ends at 11.
    uint64_t end_all = uint64_t(values) + 1;
    for ( uint32_t r = 0; r < tb.rows; r++ )
    {
      uint32_t lo = 0, hi = 0;
      // A row whose start or end cannot be read owns nothing; decode_row has already reported it.
      if ( !decode_row(t, &lo, tb, r, column) )
        continue;
      uint64_t limit = end_all;
      if ( r + 1 < tb.rows )
      {
        if ( !decode_row(t, &hi, tb, r + 1, column) )
          continue;
        limit = hi;
      }
      if ( limit > end_all )
        limit = end_all;
      // Skips empty and backward ranges. It also guarantees that lo is a valid index for find,
      // since limit is at most end_all.
      if ( lo >= limit )
        continue;
      // Only unpainted values are written, so the earliest row wins an overlap. With 10 target
      // rows and starts 1, 4, 2, row 0 takes 1 to 3, row 1 has the backward range [4, 2) and takes
      // nothing, and row 2 covers [2, 11) but gets only 4 to 10.
      for ( uint32_t v = find(lo); v < limit; v = find(v) )
      {
        owner.data[v] = r;
        next.data[v] = v + 1;
      }
    }
  }
  // An index built for one target says nothing about another, so a different target gets no owner
  // instead of a wrong one.
  if ( c.owner_target[table][column] != target || value >= owner.size )
    return none;
  return owner.data[value];
}

void report_cli_anomaly(const cli_metadata_tables &t, cli_anomaly_kind_t kind, uint32_t first, uint32_t second,
                        uint32_t third, const char *text)
{
  // The count rises even without a report function, so a caller can still tell that something was
  // passed over.
  t.anomalies++;
  if ( t.report != nullptr )
    t.report(cli_anomaly_t{kind, first, second, third, text});
}

int cli_column_count(const cli_table_desc_t *desc)
{
  if ( desc == nullptr )
    return 0;
  int n = 0;
  // The bound keeps the count within column_sizes, which has cli_max_columns entries, even if the
  // end mark is not found.
  while ( n < cli_max_columns && desc->kinds[n] != cli_col_end )
    n++;
  return n;
}

// Appends the stream and returns its index. The kind comes from an exact, case-sensitive match of
// the stored name, and both table stream names map to one kind. It does not update stream_by_kind;
// parse_metadata_root does that, so another caller must set it before get_stream_data can find the
// stream.
int add_stream(cli_metadata_tables &t, uint32_t offset, uint32_t size, const char *name)
{
  cli_stream_t s = {};
  s.offset = offset;
  s.size = size;
  copy_string(s.name, name, sizeof(s.name));
  if ( strcmp(s.name, "#Strings") == 0 )
    s.kind = cli_stream_strings;
  else if ( strcmp(s.name, "#US") == 0 )
    s.kind = cli_stream_us;
  else if ( strcmp(s.name, "#Blob") == 0 )
    s.kind = cli_stream_blob;
  else if ( strcmp(s.name, "#GUID") == 0 )
    s.kind = cli_stream_guid;
  else if ( strcmp(s.name, "#~") == 0 || strcmp(s.name, "#-") == 0 )
    s.kind = cli_stream_tables;
  else
    s.kind = cli_stream_other;
  array_push(t.streams, s);
  return int(t.streams.size - 1);
}

namespace {

int first_table_stream(const cli_metadata_tables &t)
{
  for ( size_t i = 0; i < t.streams.size; i++ )
    if ( t.streams.data[i].kind == cli_stream_tables )
      return int(i);
  return -1;
}

} // namespace

// A missing signature throws, while a block that ends too early returns false. In the second case
// the streams read up to that point stay in the list.
bool parse_metadata_root(cli_metadata_tables &t, const uint8_t *block, size_t size)
{
  t.blob = block;
  t.blob_size = size;
  if ( block == nullptr || size < 4 || load_le32(block) != 0x424A5342 )
    throw_loader_failure("Expected Metadata Magic signature");
  if ( size < 16 )
    return false;
  uint64_t length = load_le32(block + 12);
  // The variable-length field is padded to a multiple of 4: a length of 10 takes 12 bytes, so pos
  // becomes 28. The 64-bit sum keeps a huge length from wrapping past the check that follows.
  uint64_t pos = 16 + ((length + 3) & ~uint64_t(3));
  if ( pos + 4 > size )
    return false;
  uint32_t nstreams = load_le16(block + pos + 2);
  pos += 4;
  for ( uint32_t i = 0; i < nstreams; i++ )
  {
    if ( pos + 8 > size )
      return false;
    uint32_t off = load_le32(block + pos);
    uint32_t sz = load_le32(block + pos + 4);
    pos += 8;
    // Room for 32 characters and the NUL added after the loop, for a name that fills the whole
    // field.
    char name[33];
    size_t n = 0;
    bool ended = false;
    while ( n < 32 )
    {
      if ( pos + n >= size )
        return false;
      char c = char(block[pos + n]);
      if ( c == '\0' )
      {
        ended = true;
        break;
      }
      name[n++] = c;
    }
    name[n] = '\0';
    int idx = add_stream(t, off, sz, name);
    // With two streams of one kind the later one wins here, whereas first_table_stream picks the
    // earliest table stream.
    t.stream_by_kind[t.streams.data[idx].kind] = idx;
    // The next header starts at the first multiple of 4 after the NUL (32 bytes on without one).
    pos += ended ? ((n + 1 + 3) & ~size_t(3)) : 32;
  }
  // A block without a table stream is still a success; its tables then have neither rows nor
  // descriptors.
  if ( first_table_stream(t) < 0 )
    return true;
  return parse_table_stream(t, block, size);
}

// An index is stored in 2 bytes if the largest table it can name has fewer than 2^(16 - tag_bits)
// rows. With 5 tag bits the limit is 2048: 2047 rows give 2 bytes, 2048 give 4. The row counts of
// all the tables must be known before this is called.
int coded_index_size(const cli_metadata_tables &t, int tag_bits, const uint8_t *ids, size_t count)
{
  uint32_t most = 0;
  for ( size_t i = 0; i < count; i++ )
  {
    uint8_t id = ids[i];
    if ( id == cli_table_ids )
      continue; // a tag that names no table
    if ( id > 44 )
      throw_loader_failure("Invalid table index: 0x%x.", id);
    const cli_table_t &tb = t.tables[id];
    if ( tb.present && tb.rows > most )
      most = tb.rows;
  }
  return uint64_t(most) < (uint64_t(1) << (16 - tag_bits)) ? 2 : 4;
}

int column_size(const cli_metadata_tables &t, uint8_t kind)
{
  // A kind below cli_table_ids is itself a table id: the column is a plain row number into that
  // table, sized like a coded index without tag bits.
  if ( kind < cli_table_ids )
    return coded_index_size(t, 0, &kind, 1);
  if ( kind >= cli_col_coded_first && kind <= cli_col_coded_last )
  {
    const cli_coded_index_desc_t &c = cli_coded_index_schema[int(kind) - int(cli_col_coded_first)];
    return coded_index_size(t, c.tag_bits, c.tables, c.count);
  }
  switch ( kind )
  {
    case cli_col_u8:
      return 1;
    case cli_col_u16a:
    case cli_col_u16b:
    case cli_col_u16c:
      return 2;
    case cli_col_u32a:
    case cli_col_u32b:
    case cli_col_u32c:
      return 4;
    case cli_col_blob:
      // Each heap has its own bit in heap_sizes, which switches its offsets from 2 to 4 bytes.
      return (t.heap_sizes & 0x04) != 0 ? 4 : 2;
    case cli_col_guid:
      return (t.heap_sizes & 0x02) != 0 ? 4 : 2;
    case cli_col_string:
      return (t.heap_sizes & 0x01) != 0 ? 4 : 2;
    default:
      // An unknown kind takes no room in the row; read_column reports the zero width when such a
      // column is read.
      return 0;
  }
}

namespace {

// The tables from id on are not usable: their layout failed or was never reached.
void drop_tables_from(cli_metadata_tables &t, uint32_t id)
{
  for ( ; id < cli_table_ids; id++ )
  {
    // The descriptor is kept, so column checks still work on a dropped table, and the zero row
    // count makes loops over it do nothing.
    t.tables[id].present = 0;
    t.tables[id].rows = 0;
    t.tables[id].data = nullptr;
  }
}

} // namespace

// Works in two passes, because the column widths of one table can depend on the row counts of
// others: first the counts of all the tables are read, then the rows are laid out.
bool parse_table_stream(cli_metadata_tables &t, const uint8_t *block, size_t size)
{
  // Set before anything can fail, so that column counts are available even when the layout is not.
  for ( uint32_t id = 0; id < cli_table_ids; id++ )
    t.tables[id].desc = &cli_table_schema[id];
  int si = first_table_stream(t);
  if ( si < 0 )
    return false;
  uint64_t start = t.streams.data[si].offset;
  if ( start + 24 > size )
  {
    drop_tables_from(t, 0);
    return false;
  }
  const uint8_t *h = block + start;
  t.heap_sizes = h[6];
  uint64_t valid = uint64_t(load_le32(h + 8)) | (uint64_t(load_le32(h + 12)) << 32);
  uint64_t sorted = uint64_t(load_le32(h + 16)) | (uint64_t(load_le32(h + 20)) << 32);
  uint64_t pos = start + 24;
  t.present_count = 0;
  for ( uint32_t id = 0; id < cli_table_ids; id++ )
  {
    cli_table_t &tb = t.tables[id];
    // Bit id of each mask belongs to table id. Only present tables have a row count in the stream,
    // packed in id order: a mask of 0x5 means two counts, for table 0 and then table 2.
    tb.present = uint8_t((valid >> id) & 1);
    tb.sorted = uint8_t((sorted >> id) & 1);
    tb.rows = 0;
    if ( tb.present )
    {
      if ( pos + 4 > size )
      {
        // With a count missing no column width can be relied on, so every table is dropped, not
        // just this one.
        drop_tables_from(t, 0);
        return false;
      }
      tb.rows = load_le32(block + pos);
      pos += 4;
      t.present_count++;
    }
  }
  // The rows of the tables follow each other in id order, so a table's start depends on the size
  // of each one before it. A failure therefore drops that table and those after it, while the
  // earlier ones stay usable.
  for ( uint32_t id = 0; id < cli_table_ids; id++ )
  {
    cli_table_t &tb = t.tables[id];
    if ( !tb.present )
      continue;
    int ncols = cli_column_count(tb.desc);
    uint32_t row_size = 0;
    for ( int c = 0; c < ncols; c++ )
    {
      int w = column_size(t, tb.desc->kinds[c]);
      tb.column_sizes[c] = uint8_t(w);
      row_size += uint32_t(w);
    }
    // At most 15 columns of 4 bytes make 60, so the size fits in a byte.
    tb.row_size = uint8_t(row_size);
    if ( pos > size )
    {
      drop_tables_from(t, id);
      return false;
    }
    tb.data = block + pos;
    // Computed in 64 bits, since a row count near 2^32 times the row size would wrap in 32 bits
    // and pass the bounds check.
    uint64_t bytes = uint64_t(tb.rows) * row_size;
    if ( bytes > 0xFFFFFFFFu || pos + bytes > size )
    {
      drop_tables_from(t, id);
      return false;
    }
    pos += bytes;
  }
  return true;
}

namespace {

bool read_column(const cli_metadata_tables &t, const uint8_t *p, int width, uint32_t *out)
{
  switch ( width )
  {
    case 1:
      *out = p[0];
      return true;
    case 2:
      *out = load_le16(p);
      return true;
    case 4:
      *out = load_le32(p);
      return true;
    default:
      report_cli_anomaly(t, cli_anomaly_column_size, uint32_t(width));
      return false;
  }
}

} // namespace

// Decodes a whole row; values must have room for cli_column_count(table.desc) entries. The row
// index is zero-based, so row number 1 of a token is row 0 here. After a failure part of values
// may already be written.
bool decode_row(const cli_metadata_tables &t, const cli_table_t &table, uint32_t row, uint32_t *values)
{
  if ( row >= table.rows || table.data == nullptr )
  {
    report_cli_anomaly(t, cli_anomaly_row_out_of_bounds, row, table.rows);
    return false;
  }
  const uint8_t *p = table.data + size_t(row) * table.row_size;
  int ncols = cli_column_count(table.desc);
  for ( int c = 0; c < ncols; c++ )
  {
    if ( !read_column(t, p, table.column_sizes[c], &values[c]) )
      return false;
    p += table.column_sizes[c];
  }
  return true;
}

// Reads one column without decoding the others. The value is zeroed first, so a failed read leaves
// 0 and a caller that ignores the result does not see stale data.
bool decode_row(const cli_metadata_tables &t, uint32_t *value, const cli_table_t &table, uint32_t row, int column)
{
  if ( value == nullptr )
    interr(20029);
  *value = 0;
  if ( row >= table.rows || table.data == nullptr )
  {
    report_cli_anomaly(t, cli_anomaly_row_out_of_bounds, row, table.rows);
    return false;
  }
  int ncols = cli_column_count(table.desc);
  if ( column < 0 || column >= ncols )
  {
    report_cli_anomaly(t, cli_anomaly_no_such_column, uint32_t(column));
    return false;
  }
  size_t off = 0;
  for ( int c = 0; c < column; c++ )
    off += table.column_sizes[c];
  return read_column(t, table.data + size_t(row) * table.row_size + off, table.column_sizes[column], value);
}

// The common gate to the heaps. An absent stream gives nullptr silently, an offset past the
// stream's size is reported as an anomaly, and a kind out of range is an internal error. The
// pointer leads into the block and nothing is copied.
const uint8_t *get_stream_data(const cli_metadata_tables &t, int kind, uint32_t offset, uint32_t *remaining)
{
  if ( kind < 0 || kind >= cli_stream_kind_count )
    interr(20031);
  int idx = t.stream_by_kind[kind];
  if ( idx == -1 )
    return nullptr;
  if ( idx < 0 || size_t(idx) >= t.streams.size )
    interr(20030);
  const cli_stream_t &s = t.streams.data[idx];
  // An offset equal to the size is accepted and gives 0 remaining bytes, so callers must look at
  // remaining before they read.
  if ( offset > s.size )
  {
    report_cli_anomaly(t, cli_anomaly_stream_overrun, uint32_t(kind), s.size, offset);
    return nullptr;
  }
  // The header's offset and size are unchecked until this point. The sum is taken in 64 bits so
  // that it cannot wrap.
  if ( uint64_t(s.offset) + s.size > t.blob_size )
    return nullptr;
  if ( remaining != nullptr )
    *remaining = s.size - offset;
  return t.blob + s.offset + offset;
}

// Never reads more than avail bytes and never throws; the caller judges by status. The bytes 81 02
// give (1 << 8) | 2 = 258 with length 2, and C0 00 40 00 give 0x4000 with length 4.
cli_compressed_t decode_compressed_u32(const uint8_t *p, size_t avail)
{
  cli_compressed_t n = {0, 0, 0, false, cli_compressed_empty};
  if ( p == nullptr || avail == 0 )
    return n;
  uint8_t b = p[0];
  n.length = b < 0x80 ? 1 : (b & 0xC0) == 0x80 ? 2 : 4;
  n.reserved = (b & 0xE0) == 0xE0;
  n.present = uint8_t(avail < n.length ? avail : n.length);
  n.status = n.present == n.length ? cli_compressed_ok : cli_compressed_truncated;
  // Bytes that are not available stay zero here, which gives a truncated form its defined value.
  uint8_t bytes[4] = {b, 0, 0, 0};
  for ( uint8_t i = 1; i < n.present; i++ )
    bytes[i] = p[i];
  if ( n.length == 1 )
    n.value = b;
  else if ( n.length == 2 )
    n.value = (uint32_t(b & 0x3F) << 8) | bytes[1];
  else
    n.value = (uint32_t(b & 0x1F) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  return n;
}

uint32_t read_heap_compressed(const cli_metadata_tables &t, uint32_t offset, uint32_t *value, int kind)
{
  uint32_t remaining = 0;
  const uint8_t *p = get_stream_data(t, kind, offset, &remaining);
  if ( p == nullptr )
  {
    *value = 0;
    return offset;
  }
  cli_compressed_t n = decode_compressed_u32(p, remaining);
  // An offset exactly at the end of the stream also throws, since no byte is left and the status
  // is empty. Only a null from get_stream_data takes the quiet path above.
  if ( n.status != cli_compressed_ok )
    throw_loader_failure("Stream offset overrun for stream %d (offset %u)", kind, offset);
  *value = n.value;
  return offset + n.length;
}

// Reads the length prefix, then checks that the blob fits in the rest of the heap. For the bytes
// 03 AA BB CC at offset 0, the pointer leads to AA, the length is 3 and end lies just after CC.
// Each output may be null.
bool get_blob(const cli_metadata_tables &t, uint32_t offset, const uint8_t **ptr, uint32_t *length, const uint8_t **end)
{
  uint32_t n = 0;
  uint32_t after = read_heap_compressed(t, offset, &n, cli_stream_blob);
  uint32_t remaining = 0;
  const uint8_t *p = get_stream_data(t, cli_stream_blob, after, &remaining);
  // An unreachable heap or offset returns true but writes none of the outputs, so callers must
  // initialise them first.
  if ( p == nullptr )
    return true;
  if ( remaining < n )
    return false;
  if ( ptr != nullptr )
    *ptr = p;
  if ( length != nullptr )
    *length = n;
  if ( end != nullptr )
    *end = p + n;
  return true;
}

const char *heap_string_view(const cli_metadata_tables &t, uint32_t offset, size_t *length)
{
  *length = 0;
  uint32_t remaining = 0;
  const uint8_t *p = get_stream_data(t, cli_stream_strings, offset, &remaining);
  if ( p == nullptr )
    return nullptr;
  // The search is bounded by the bytes left, so a string without a NUL ends at the stream's end.
  // The caller must use the length and not count on a terminator.
  const void *nul = memchr(p, 0, remaining);
  *length = nul != nullptr ? size_t(static_cast<const uint8_t *>(nul) - p) : remaining;
  return reinterpret_cast<const char *>(p);
}

size_t append_heap_string(const cli_metadata_tables &t, uint32_t offset, str_t &out)
{
  size_t n = 0;
  const char *p = heap_string_view(t, offset, &n);
  if ( p == nullptr )
    return 0;
  str_append(out, p, n);
  return n;
}

// The result lives in a buffer shared by all calls and is overwritten by the next one, so copy it
// to keep it or to hold two strings at once. An offset outside the stream leaves the buffer empty.
const char *get_heap_string(const cli_metadata_tables &t, uint32_t offset)
{
  heap_string_buffer.size = 0;
  append_heap_string(t, offset, heap_string_buffer);
  return str_cstr(heap_string_buffer);
}

int get_guid(const cli_metadata_tables &t, uint32_t index, const uint8_t **ptr, const uint8_t **end)
{
  uint32_t remaining = 0;
  // GUID indexes count from 1 in units of 16 bytes, so index 2 is offset 16. Index 0 wraps to
  // 0xFFFFFFF0, which lies past the end of any smaller stream and so gives 0, with an anomaly
  // reported if the stream exists.
  const uint8_t *p = get_stream_data(t, cli_stream_guid, (index - 1) * 16, &remaining);
  if ( p == nullptr )
    return 0;
  if ( remaining < 16 )
    throw_loader_failure("Stream offset overrun for stream %d (offset %u)", cli_stream_guid, index);
  if ( ptr != nullptr )
    *ptr = p;
  if ( end != nullptr )
    *end = p + 16;
  return 16;
}

// Appends UTF-16 units and keeps one zero unit at the end, which the returned count leaves out.
// Appending "ab" and then "c" to an empty array leaves a, b, c, 0. When the string cannot be
// reached or the call throws, out is unchanged.
size_t append_user_string(const cli_metadata_tables &t, uint32_t offset, array_t<uint16_t> &out)
{
  if ( get_stream_data(t, cli_stream_us, offset, nullptr) == nullptr )
    return 0;
  uint32_t n = 0;
  uint32_t after = read_heap_compressed(t, offset, &n, cli_stream_us);
  uint32_t remaining = 0;
  const uint8_t *p = get_stream_data(t, cli_stream_us, after, &remaining);
  if ( p == nullptr )
    return 0;
  if ( n > remaining )
    throw_loader_failure("Stream offset overrun for stream %d (offset %u)", cli_stream_us, after);
  // The prefix counts bytes, and an odd last byte is left out of the text: 7 bytes give 3 units.
  size_t units = n / 2;
  // Drop a terminating zero unit left by an earlier append, then add the text and a new one.
  if ( out.size > 0 && out.data[out.size - 1] == 0 )
    out.size--;
  array_reserve_to(out, out.size + units + 1);
  for ( size_t i = 0; i < units; i++ )
    out.data[out.size++] = load_le16(p + 2 * i);
  out.data[out.size++] = 0;
  return units;
}

// Splits a stored value into the table tag in its low bits and the row number above. With 2 tag
// bits, 0x0D is tag 1 and row 3; if tag 1 names table 1, the token is 0x01000003. A kind that is
// not coded or a tag beyond the list gives 0.
uint32_t decode_coded_index(const cli_metadata_tables &t, uint8_t kind, uint32_t value)
{
  if ( kind < cli_col_coded_first || kind > cli_col_coded_last )
    return 0;
  const cli_coded_index_desc_t &c = cli_coded_index_schema[int(kind) - int(cli_col_coded_first)];
  uint32_t tag = value & ((1u << c.tag_bits) - 1);
  if ( tag >= c.count )
  {
    report_cli_anomaly(t, cli_anomaly_coded_tag, tag);
    return 0;
  }
  return (uint32_t(c.tables[tag]) << 24) | (value >> c.tag_bits);
}

// The inverse of decode_coded_index: with 2 tag bits and table 1 at tag 1, 0x01000003 becomes (3
// << 2) | 1 = 0x0D. A kind that is not coded gives 0, but a table the kind cannot name throws.
uint32_t encode_coded_index(const cli_metadata_tables &, uint8_t kind, uint32_t token)
{
  if ( kind < cli_col_coded_first || kind > cli_col_coded_last )
    return 0;
  const cli_coded_index_desc_t &c = cli_coded_index_schema[int(kind) - int(cli_col_coded_first)];
  uint32_t table = token >> 24;
  for ( uint32_t tag = 0; tag < c.count; tag++ )
    if ( c.tables[tag] == table )
      return ((token & 0xFFFFFF) << c.tag_bits) | tag;
  throw_loader_failure("Impossible to get coded table for table 0x%x", table);
}

uint32_t encode_has_custom_attribute(const cli_metadata_tables &, uint32_t token)
{
  const cli_coded_index_desc_t &c = cli_coded_index_schema[int(cli_ci_has_custom_attribute) - int(cli_col_coded_first)];
  uint32_t table = token >> 24;
  for ( uint32_t tag = 0; tag < c.count; tag++ )
    if ( c.tables[tag] == table )
      return ((token & 0xFFFFFF) << 5) | tag;
  throw_loader_failure("Unexpected token %x.", token);
}

// Calls cb for each row in order. A nonzero result from cb stops the walk and is returned as it
// is; -1 also means that the table is absent or memory ran out, so a callback should pick another
// code if the caller must tell them apart.
int iterate_cli_table(const cli_metadata_tables &t, uint32_t table_id, cli_row_callback_t *cb, void *ud)
{
  if ( table_id > 44 )
    throw_loader_failure("Cannot iterate on table with index %u.", table_id);
  if ( t.stream_by_kind[cli_stream_tables] < 0 && first_table_stream(t) < 0 )
    return -1;
  const cli_table_t &tb = t.tables[table_id];
  if ( !tb.present )
    return -1;
  int ncols = cli_column_count(tb.desc);
  // One array serves all the rows, so a callback that wants to keep values must copy them.
  mem_owner_t<uint32_t[]> owner(static_cast<uint32_t *>(try_calloc(size_t(ncols), sizeof(uint32_t))));
  uint32_t *values = owner.get();
  if ( values == nullptr )
    return -1;
  for ( uint32_t r = 0; r < tb.rows; r++ )
  {
    // A row that fails to decode is skipped and the walk goes on; the anomaly count shows that it
    // happened.
    if ( !decode_row(t, tb, r, values) )
      continue;
    int rc = cb(tb, values, r, ud);
    if ( rc != 0 )
      return rc;
  }
  return 0;
}

// Fills pair with a half-open range of tokens. On several early returns pair is left untouched, so
// the caller must initialise it to an empty range.
void get_typedef_children(const cli_metadata_tables &t, uint32_t typedef_token, int what, cli_token_pair_t &pair)
{
  const cli_table_t &td = t.tables[cli_tbl_typedef];
  uint32_t row_number = cli_token_row(typedef_token);
  // Tokens count rows from 1 and decode_row counts from 0. Row number 0 is treated like row 1 for
  // fields and methods, while events and properties return at once for it.
  uint32_t index = row_number == 0 ? 0 : row_number - 1;
  switch ( what )
  {
    case cli_children_fields:
    case cli_children_methods: {
      int col = what == cli_children_fields ? 4 : 5;
      uint32_t child_table = what == cli_children_fields ? cli_tbl_field : cli_tbl_methoddef;
      uint32_t first = 0;
      if ( !decode_row(t, &first, td, index, col) )
        return;
      uint32_t end = 0;
      // A type stores only where its list starts; the list ends where the next type's begins. With
      // field lists 1 and 4 in the first two rows, the first type gets 0x04000001 to 0x04000004,
      // which is fields 1 to 3. The last type runs to the end of the child table.
      if ( index + 1 < td.rows )
      {
        if ( !decode_row(t, &end, td, index + 1, col) )
          return;
      }
      else
      {
        end = t.tables[child_table].rows + 1;
      }
      uint32_t rows = t.tables[child_table].rows;
      // A start that names no existing child row yields an explicit empty pair. This also covers a
      // last type without children, whose start is rows + 1.
      if ( first == 0 || first > rows )
      {
        pair.first = 0;
        pair.end = 0;
        return;
      }
      pair.first = first | (child_table << 24);
      pair.end = end | (child_table << 24);
    }
      return;
    case cli_children_events:
    case cli_children_properties: {
      uint32_t map_id = what == cli_children_events ? cli_tbl_eventmap : cli_tbl_propertymap;
      uint32_t child_table = what == cli_children_events ? cli_tbl_event : cli_tbl_property;
      const cli_table_t &map = t.tables[map_id];
      if ( row_number == 0 || !map.present )
        return;
      size_t n = 0;
      // Events and properties hang on a separate map table whose column 0 holds the type's row
      // number, so the map row has to be searched for first. A type with no map row has no such
      // children.
      const uint64_t *rows = cli_equal_rows(t, map_id, 0, row_number, &n);
      if ( n == 0 )
        return;
      // The low half of an entry is the row index. If several map rows name the type, the first
      // one is used.
      uint32_t r = uint32_t(rows[0]);
      uint32_t first = 0;
      if ( !decode_row(t, &first, map, r, 1) )
        return;
      // A list that holds no row number (its high byte would take the place of the token's
      // table) is corrupt input.
      auto check_list = [&](uint32_t row, uint32_t list) {
        if ( list > 0xFFFFFF )
          throw_loader_failure("%s row %u: the list 0x%X holds no row number.", map.desc->name, row + 1, list);
      };
      check_list(r, first);
      uint32_t end = 0;
      if ( r + 1 < map.rows )
      {
        if ( !decode_row(t, &end, map, r + 1, 1) )
          return;
        check_list(r + 1, end);
      }
      else
      {
        end = t.tables[child_table].rows + 1;
      }
      pair.first = first | (child_table << 24);
      pair.end = end | (child_table << 24);
    }
      return;
    default:
      throw_loader_failure("Invalid typedef component %d", what);
  }
}
