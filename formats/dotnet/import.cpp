// The metadata-import operations over one cli_metadata_tables.
#include <algorithm>
#include <cstring>
#include <memory>
#include "import.hpp"
#include "signature.hpp"
#include "support/support.hpp"

namespace {

// Answers questions about .NET metadata by reading table rows and following their indexes into
// other tables and heaps. A typical getter clears the outputs that were asked for, loads its row
// with load_row and fills those whose pointers are not null. Relations between tables are found by
// equal column values (cli_equal_rows) or by list ranges (cli_range_owner), directly or through a
// cli_row_query_t. An enumeration creates its enumerator on the call where *e is null, goes on
// from it in later calls, and leaves it to the caller to close. cli_method_params_t answers the
// parameter questions for one method while keeping its row range and the decoded part of the
// signature between calls.
void clear_name(const cli_name_out_t &n)
{
  if ( n.buffer != nullptr && n.capacity > 0 )
    n.buffer[0] = 0;
  if ( n.length != nullptr )
    *n.length = 0;
}

// Clears every output that was asked for (null: not asked).
template <class... T>
void clear(T *...p)
{
  ((p != nullptr ? void(*p = T()) : void()), ...);
}

// Reads a whole row; false when the table is absent (answer 1) is told apart by the caller.
bool read_row(const cli_metadata_tables &t, uint32_t table, uint32_t token, uint32_t *values)
{
  // Tokens count rows from 1 and decode_row counts from 0.
  uint32_t row = cli_token_row(token);
  return decode_row(t, t.tables[table], row - 1, values);
}

// The row of a token: nothing when its table is absent, invalid data when the row cannot be read.
cli_result_t load_row(const cli_metadata_tables &t, uint32_t table, uint32_t token, uint32_t *values)
{
  if ( !t.tables[table].present )
    return cli_nothing;
  return read_row(t, table, token, values) ? cli_ok : cli_invalid_data;
}

// A blob column as a pointer and size; false when the blob cannot be read.
bool blob_output(const cli_metadata_tables &t, uint32_t index, const uint8_t **ptr, uint32_t *size)
{
  // When neither output is wanted the blob is not looked at, so a bad index goes unnoticed and the
  // caller carries on.
  if ( ptr == nullptr && size == nullptr )
    return true;
  const uint8_t *p = nullptr;
  uint32_t n = 0;
  if ( !get_blob(t, index, &p, &n, nullptr) )
    return false;
  if ( ptr != nullptr )
    *ptr = p;
  if ( size != nullptr )
    *size = n;
  return true;
}

// A name of plain ASCII bytes (len of them, no NUL) into a name output: each byte is its own
// unit, as the UTF-8 decoding would give. False, writing nothing, for any other text.
bool set_ascii_name(const cli_name_out_t &out, const char *text, size_t len)
{
  // The text holds no NUL (it was measured up to one), so the high bits tell it all.
  uint8_t high = 0;
  for ( size_t i = 0; i < len; i++ )
    high |= uint8_t(text[i]);
  if ( (high & 0x80) != 0 )
    return false;
  // Without a buffer the length output tells the full length; with one it tells what was copied.
  // Neither counts the closing zero.
  uint32_t copied = 0;
  if ( out.buffer == nullptr )
  {
    copied = uint32_t(len);
  }
  else if ( out.capacity > 0 )
  {
    // One unit is kept for the zero: "System" into a capacity of 5 gives "Syst" and length 4.
    copied = uint32_t(len < out.capacity - 1 ? len : out.capacity - 1);
    for ( uint32_t i = 0; i < copied; i++ )
      out.buffer[i] = uint8_t(text[i]);
    out.buffer[copied] = 0;
  }
  if ( out.length != nullptr )
    *out.length = copied;
  return true;
}

// "namespace.name", or the name alone.
void set_type_name(const cli_metadata_tables &t, const cli_name_out_t &out, uint32_t name, uint32_t ns)
{
  // A joined name is cut to the 1023 characters that fit here, whatever the caller's capacity is.
  char buf[1024];
  buf[0] = '\0';
  size_t ns_len = 0, name_len = 0;
  const char *ns_text = heap_string_view(t, ns, &ns_len);
  const char *name_text = heap_string_view(t, name, &name_len);
  // The dot is counted even without a namespace. Lengths 500 and 522 make 1023 and fit with the
  // closing zero; one character more takes the slow path below.
  if ( ns_len + 1 + name_len < sizeof(buf) )
  {
    // The whole text fits: no cut to make.
    size_t n = 0;
    if ( ns_len != 0 )
    {
      memcpy(buf, ns_text, ns_len);
      buf[ns_len] = '.';
      n = ns_len + 1;
    }
    if ( name_len != 0 )
      memcpy(buf + n, name_text, name_len);
    n += name_len;
    buf[n] = '\0';
    // Text with high bytes is refused by set_ascii_name before anything is written, so the full
    // conversion can start afresh.
    if ( !set_ascii_name(out, buf, n) )
      set_name_output(out, buf);
    return;
  }
  // The slow path joins by cutting: the namespace and its dot are cut to the buffer first, then
  // cli_append adds as much of the name as there is still room for.
  str_t tmp;
  array_scope_t<char> tmp_owner(tmp);
  if ( ns_len != 0 )
  {
    str_append(tmp, ns_text, ns_len);
    format_bounded(buf, sizeof(buf), "%s.", str_cstr(tmp));
  }
  // Reuses the string's storage for the name; without this the name would be appended after the
  // namespace.
  tmp.size = 0;
  if ( name_text != nullptr )
    str_append(tmp, name_text, name_len);
  cli_append(buf, str_cstr(tmp), sizeof(buf));
  set_name_output(out, buf);
}

// Writes a string-heap name to a name output. Plain ASCII goes straight from the heap view to the
// caller; other text is first copied, because set_name_output needs a terminated string.
void set_heap_name(const cli_metadata_tables &t, const cli_name_out_t &out, uint32_t name)
{
  // Skips the heap lookup when nobody wants the result.
  if ( out.buffer == nullptr && out.length == nullptr )
    return;
  size_t len = 0;
  const char *text = heap_string_view(t, name, &len);
  // An empty text counts as ASCII and is written as an empty name, so the copy below is made for
  // nonempty text alone.
  if ( set_ascii_name(out, text, len) )
    return;
  str_t tmp;
  array_scope_t<char> tmp_owner(tmp);
  str_append(tmp, text, len);
  set_name_output(out, str_cstr(tmp));
}

// Takes the next batch from an enumerator. next writes its count unconditionally, so a local
// stands in for an output that was not asked for; the count is 0 when the answer is cli_nothing.
cli_result_t deliver(cli_token_enum *e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  uint32_t n = 0;
  cli_result_t rc = e->next(tokens, max, &n);
  if ( count != nullptr )
    *count = n;
  return rc;
}

// An enumerator over a whole table from row skip + 1.
cli_result_t enum_whole_table(const cli_metadata_tables &t, uint32_t table, uint32_t skip, cli_token_enum **e,
                              uint32_t *tokens, uint32_t max, uint32_t *count)
{
  if ( *e != nullptr )
    return deliver(*e, tokens, max, count);
  const cli_table_t &tb = t.tables[table];
  // An absent table is treated as one without rows, so the caller still gets an enumerator to
  // close.
  uint32_t rows = tb.present ? tb.rows : 0;
  // Guards the subtraction below: 0 rows less a skip of 1 would wrap to a huge count.
  if ( rows < skip )
  {
    // No tokens: an empty enumerator keeps the calling pattern.
    return make_range_enum(t, 0, 0, e, tokens, max, count);
  }
  // With 5 TypeDef rows and skip 1 this starts at token 0x02000002 and covers 4 rows.
  return make_range_enum(t, cli_make_token(table, skip + 1), rows - skip, e, tokens, max, count);
}

// An enumeration of listed rows of a table: nothing when the table is absent; on the first call
// fill lists the tokens and the list goes to the caller, who closes it; every call hands out the
// next batch.
template <class fill_t>
cli_result_t enum_list(const cli_metadata_tables &t, uint32_t table, cli_token_enum **e, uint32_t *tokens, uint32_t max,
                       uint32_t *count, fill_t fill)
{
  if ( !t.tables[table].present )
    return cli_nothing;
  if ( *e == nullptr )
  {
    // The list stays owned here until fill has finished. If fill throws, the list is freed and *e
    // is still null, so the caller has nothing to close.
    std::unique_ptr<cli_list_enum> le(new cli_list_enum);
    fill(*le);
    *e = le.release();
  }
  return deliver(*e, tokens, max, count);
}

// Adds the tokens of the rows a search answered (cli_equal_rows) to a list.
void push_row_tokens(cli_list_enum &le, uint32_t table, const uint64_t *rows, size_t n)
{
  // An entry holds the column value in its high 32 bits and the zero-based row in its low 32 bits.
  // The cast keeps the row, and 1 is added for the token.
  for ( size_t i = 0; i < n; i++ )
    array_push(le.tokens, cli_make_token(table, uint32_t(rows[i]) + 1));
}

// The member references whose parent is the token.
// The MemberRefParent tag of a parent token; -1 for a table the coded index cannot name.
int member_ref_parent_tag(uint32_t parent)
{
  // The schema array starts at the first coded-index column kind, so that kind's number is
  // subtracted to get the position.
  const cli_coded_index_desc_t &c = cli_coded_index_schema[int(cli_ci_member_ref_parent) - int(cli_col_coded_first)];
  int tag = -1;
  // A parent of 0 skips the search and stays at -1; otherwise it would match whichever entry names
  // table 0.
  for ( uint32_t i = 0; i < c.count && parent != 0; i++ )
    if ( c.tables[i] == cli_token_table(parent) )
      tag = int(i);
  return tag;
}

// Fills le with the references to a parent in one of two ways: through the column's index when the
// parent can be encoded, else by decoding the Class column of all rows and comparing tokens. A
// parent of 0 takes the second way and collects the rows whose Class decodes to 0.
void list_member_refs(const cli_metadata_tables &t, uint32_t parent, cli_list_enum &le)
{
  const cli_table_t &mr = t.tables[cli_tbl_memberref];
  const cli_coded_index_desc_t &c = cli_coded_index_schema[int(cli_ci_member_ref_parent) - int(cli_col_coded_first)];
  int tag = member_ref_parent_tag(parent);
  if ( tag >= 0 )
  {
    // The rows whose Class holds exactly the parent's coded value.
    size_t n = 0;
    // The tag takes the low 3 bits: row 5 with tag 1 is searched as (5 << 3) | 1 = 0x29.
    const uint64_t *rows = cli_equal_rows(t, cli_tbl_memberref, 0, (cli_token_row(parent) << 3) | uint32_t(tag), &n);
    push_row_tokens(le, cli_tbl_memberref, rows, n);
  }
  else
  {
    for ( uint32_t r = 0; r < mr.rows; r++ )
    {
      // A row that cannot be decoded is left out and the scan goes on.
      uint32_t v = 0;
      if ( !decode_row(t, &v, mr, r, 0) )
        continue;
      // A tag outside the list decodes to 0 (decode_coded_index would warn for each such row).
      uint32_t decoded = (v & 7) < c.count ? decode_coded_index(t, cli_ci_member_ref_parent, v) : 0;
      if ( decoded == parent )
        array_push(le.tokens, cli_make_token(cli_tbl_memberref, r + 1));
    }
  }
}

// Decodes the method signature's head: calling convention, generic count, parameter count.
} // namespace

// A range query's first row (a token) from the owner map of the column: the first row of table
// whose range holds row of target, read whole as the query reads it; 0 when there is none. The
// row in known, read whole before, is not read again, and the row read is left there.
uint32_t range_owner(const cli_metadata_tables &t, uint32_t table, int column, uint32_t target, uint32_t row,
                     uint32_t *known)
{
  // The owner map is used just for a valid table and target and a row within the target. Other
  // cases go through the query, which has its own checks and its row-by-row search.
  if ( table > 44 || target >= cli_table_ids || row > t.tables[target].rows )
    return make_row_query(t, table, 1, column, row, target, 256).select_first(nullptr);
  const cli_table_t &tb = t.tables[table];
  uint32_t r = cli_range_owner(t, table, column, target, row);
  // The decoded values are thrown away: the read tests that the whole row can be read, as the
  // query would. When known names this row, that test has already passed.
  uint32_t values[cli_max_columns];
  if ( r == 0xFFFFFFFF || r >= tb.rows || ((known == nullptr || *known != r) && !decode_row(t, tb, r, values)) )
    return 0;
  if ( known != nullptr )
    *known = r;
  return cli_make_token(table, r + 1);
}

namespace {

// Reads the start of a method signature and answers the parameter count, leaving the reader at the
// return type. Bit 0x10 of the first byte marks a generic method, whose generic parameter count
// comes first and has to be stepped over; otherwise it would be taken for the parameter count.
uint32_t read_method_head(cli_signature_reader &r)
{
  uint32_t cc = 0;
  read_signature_bytes(r, &cc, 1);
  if ( (cc & 0x10) != 0 )
    read_signature_compressed(r);
  return read_signature_compressed(r);
}

} // namespace

// Appends src to the text in dst, where size is the whole capacity with the closing zero. With
// size 8, "Sys." and "Object" give "Sys.Obj": 4 characters are there and 8 - 1 - 4 = 3 more fit. A
// dst without a zero in its first size - 1 bytes counts as full and is just terminated. memmove
// allows the two texts to overlap.
char *cli_append(char *dst, const char *src, size_t size)
{
  if ( size == 0 )
    return dst;
  size_t len = strnlen(dst, size - 1);
  size_t n = strnlen(src, size - 1 - len);
  memmove(dst + len, src, n);
  dst[len + n] = '\0';
  return dst;
}

// Writes UTF-8 text as 16-bit units in one of three ways: plain ASCII byte by byte, valid UTF-8 by
// conversion, and other text with its high bytes spelled out in hexadecimal. The output is cut to
// the capacity and terminated.
void set_name_output(const cli_name_out_t &out, const char *utf8)
{
  if ( out.buffer == nullptr && out.length == nullptr )
    return;
  if ( set_ascii_name(out, utf8, strlen(utf8)) )
    return;
  array_t<uint16_t> units;
  array_scope_t<uint16_t> units_owner(units);
  bool ok = utf8_to_utf16(units, utf8, -1);
  uint32_t copied = 0;
  if ( ok )
  {
    // The converted array counts its closing zero, which is not part of the length.
    size_t n = units.size > 0 ? units.size - 1 : 0;
    if ( out.buffer == nullptr )
    {
      copied = uint32_t(n);
    }
    else if ( out.capacity > 0 )
    {
      // The cut counts 16-bit units, not characters, and leaves one unit for the zero.
      copied = uint32_t(n < out.capacity - 1 ? n : out.capacity - 1);
      memcpy(out.buffer, units.data, copied * sizeof(uint16_t));
      out.buffer[copied] = 0;
    }
  }
  else if ( out.buffer != nullptr && out.capacity > 0 )
  {
    // Text that is not UTF-8: plain bytes as they are, the others as their hexadecimal text.
    for ( const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p != 0; p++ )
    {
      char hex[8];
      if ( *p < 0x80 )
      {
        hex[0] = char(*p);
        hex[1] = '\0';
      }
      else
      {
        // A byte such as 0xE9 becomes the four characters "0xE9".
        format_bounded(hex, sizeof(hex), "0x%02X", *p);
      }
      // Stops one unit short of the capacity so that the zero always fits; the cut may fall inside
      // a hexadecimal text.
      for ( const char *h = hex; *h != 0 && copied + 1 < out.capacity; h++ )
        out.buffer[copied++] = uint16_t(uint8_t(*h));
      if ( copied + 1 >= out.capacity )
        break;
    }
    out.buffer[copied] = 0;
  }
  if ( out.length != nullptr )
    *out.length = copied;
}

// Hands out consecutive tokens from current up to, but not including, start + total. The count
// output must not be null here; deliver sees to that. A batch smaller than max is no sign of an
// error: the end is told by cli_nothing, which comes with a count of 0.
cli_result_t cli_range_enum::next(uint32_t *tokens, uint32_t max, uint32_t *count)
{
  uint32_t n = 0;
  // With a total of 0 the condition fails at once, so an empty enumerator never gives out its
  // start value.
  while ( n < max && current < start + total )
    tokens[n++] = current++;
  *count = n;
  return n > 0 ? cli_ok : cli_nothing;
}

// Copies out the next listed tokens and remembers the position in index, so that repeated calls
// walk the whole list. As in the range enumerator, an empty batch answers cli_nothing, which also
// happens when max is 0.
cli_result_t cli_list_enum::next(uint32_t *out, uint32_t max, uint32_t *count)
{
  uint32_t n = 0;
  while ( n < max && index < tokens.size )
    out[n++] = tokens.data[index++];
  *count = n;
  return n > 0 ? cli_ok : cli_nothing;
}

cli_result_t make_range_enum(const cli_metadata_tables &t, uint32_t first, uint32_t count, cli_token_enum **e,
                             uint32_t *tokens, uint32_t max, uint32_t *out_count)
{
  // Set first so that the failure return below leaves a defined count.
  if ( out_count != nullptr )
    *out_count = 0;
  if ( *e != nullptr )
    return deliver(*e, tokens, max, out_count);
  // An empty range is not checked, which lets callers pass 0 for first when there is nothing to
  // list.
  if ( count != 0 )
  {
    uint32_t table = cli_token_table(first);
    if ( first != 0 && table > 44 )
      interr(20070);
    uint32_t row = cli_token_row(first);
    // The last row is worked out in 64 bits: row 3 with count 4 ends at row 6, which must exist in
    // the table and fit a token's 24 row bits. A row of 0 would wrap here and is refused by the
    // next test.
    uint64_t last = uint64_t(row) - 1 + count;
    if ( row == 0 || last > 0xFFFFFF || last > t.tables[table].rows )
      return cli_failure;
  }
  *e = new cli_range_enum(first, count);
  // An empty range answers cli_nothing although *e has been set, so the caller must close the
  // enumerator in that case too. After cli_failure above *e is still null.
  return deliver(*e, tokens, max, out_count);
}

// Row queries ----------------------------------------------------------------------------------

cli_row_query_t make_row_query(const cli_metadata_tables &t, uint32_t table, int condition, int column, uint32_t value,
                               uint32_t target, int selection, int selected_column)
{
  // Condition 0 asks for rows whose column equals value; condition 1 for rows whose list range,
  // starting at column's number, holds row value of target. Selection 256 answers the token alone,
  // 257 also copies the whole row, and 258 copies just selected_column.
  cli_row_query_t q;
  // The query keeps a pointer to the tables and must not outlive them.
  q.tables = &t;
  q.table = table;
  q.condition = condition;
  q.column = column;
  q.value = value;
  q.target = target;
  q.next_row = 0;
  // Avoids indexing past the table array; next_match raises the internal error for such a table.
  q.end_row = table <= 44 ? t.tables[table].rows : 0;
  q.selection = selection;
  q.selected_column = selected_column;
  return q;
}

bool cli_row_query_t::match_row(uint32_t row)
{
  const cli_table_t &tb = tables->tables[table];
  uint32_t v = 0;
  switch ( condition )
  {
    case 0:
      return decode_row(*tables, &v, tb, row, column) && v == value;
    // A row's range runs from its own list number up to the next row's. With lists 1, 4, 4, 9 the
    // value 4 belongs to the third row: the second starts at 4 too, but its limit is also 4, so
    // its range is empty.
    case 1: {
      if ( target >= cli_table_ids )
        interr(20021);
      if ( !decode_row(*tables, &v, tb, row, column) || v > value )
        return false;
      uint64_t limit;
      if ( row + 1 < tb.rows )
      {
        uint32_t nv = 0;
        // Without the next row's number the range has no known end, so the row is taken as no
        // match.
        if ( !decode_row(*tables, &nv, tb, row + 1, column) )
          return false;
        limit = nv;
      }
      else
      {
        // The last row's range reaches to the end of the target table: with 10 target rows the
        // limit is 11, and row 10 still matches.
        limit = uint64_t(tables->tables[target].rows) + 1;
      }
      return value < limit;
    }
    default:
      throw_loader_failure("Bad condition: %d", condition);
  }
}

// Finds the next matching row from next_row on and steps next_row past it, so repeated calls give
// the matches one by one. Both outputs may be null; the row is decoded either way, because a row
// that cannot be read whole is no match.
bool cli_row_query_t::next_match(uint32_t *token, uint32_t *values)
{
  if ( table > 44 )
    interr(20070);
  const cli_table_t &tb = tables->tables[table];
  uint32_t local[cli_max_columns];
  uint32_t *vals = values != nullptr ? values : local;
  if ( condition == 0 )
  {
    // The rows holding the value, in row order, from the index of the column.
    size_t n = 0;
    const uint64_t *rows = cli_equal_rows(*tables, table, column, value, &n);
    // Entries are ordered by value and then row, so the search key is built the same way: value 5
    // from row 3 on starts at 0x500000003.
    const uint64_t *at = std::lower_bound(rows, rows + n, (uint64_t(value) << 32) | next_row);
    for ( ; at < rows + n; at++ )
    {
      uint32_t r = uint32_t(*at);
      if ( r >= end_row )
        break;
      // Advanced before the row is decoded, so an unreadable row is passed over and not met again.
      next_row = r + 1;
      if ( decode_row(*tables, tb, r, vals) )
      {
        if ( token != nullptr )
          *token = cli_make_token(table, r + 1);
        return true;
      }
    }
    // Marks the query as used up, so further calls end here as well.
    next_row = end_row;
    return false;
  }
  // The map is asked just for a value that is a possible row of the target; other values are
  // searched for row by row below.
  if ( condition == 1 && target < cli_table_ids && value <= tables->tables[target].rows )
  {
    // The first row holding the value, from the owner map of the column.
    uint32_t r = cli_range_owner(*tables, table, column, target, value);
    if ( r == 0xFFFFFFFF || r >= end_row )
    {
      next_row = end_row;
      return false;
    }
    // If the mapped row was already handed out, the search continues below with the rows after it,
    // where another range may hold the value.
    if ( r >= next_row )
    {
      next_row = r + 1;
      if ( !decode_row(*tables, tb, r, vals) )
        return false;
      if ( token != nullptr )
        *token = cli_make_token(table, r + 1);
      return true;
    }
  }
  while ( next_row < end_row )
  {
    uint32_t r = next_row++;
    // match_row reads just the columns it compares; the second decode fetches the whole row for
    // the caller.
    if ( match_row(r) && decode_row(*tables, tb, r, vals) )
    {
      if ( token != nullptr )
        *token = cli_make_token(table, r + 1);
      return true;
    }
  }
  return false;
}

// Shapes a found row into what the query was set up to answer. The return value is the token in
// all three modes, so 0 can stand for "no match" in the functions below; out may be null.
uint32_t cli_row_query_t::select(uint32_t token, const uint32_t *values, uint32_t *out)
{
  switch ( selection )
  {
    case 256:
      return token;
    case 257:
      // Copies as many values as the table has columns, so out must have room for all of them;
      // callers here pass arrays of cli_max_columns.
      if ( out != nullptr )
        memcpy(out, values, sizeof(uint32_t) * size_t(cli_column_count(tables->tables[table].desc)));
      return token;
    case 258:
      if ( out != nullptr )
        *out = values[selected_column];
      return token;
    default:
      throw_loader_failure("Cannot select %d", selection);
  }
}

// For relations that allow one row at most. It answers 0 when there is none and looks once more
// after a hit, so that a duplicate ends in an exception instead of a silent choice.
uint32_t cli_row_query_t::select_single(uint32_t *out)
{
  uint32_t token = 0, values[cli_max_columns];
  if ( !next_match(&token, values) )
    return 0;
  uint32_t result = select(token, values, out);
  // The second search has its own variables so that the first match is left intact.
  uint32_t other = 0, more[cli_max_columns];
  if ( next_match(&other, more) )
    throw_loader_failure("More than 1 result");
  return result;
}

// Like select_single, but takes the first match and does not look for duplicates.
uint32_t cli_row_query_t::select_first(uint32_t *out)
{
  uint32_t token = 0, values[cli_max_columns];
  if ( !next_match(&token, values) )
    return 0;
  return select(token, values, out);
}

// Constants --------------------------------------------------------------------------------------

uint32_t find_constant(const cli_metadata_tables &t, uint32_t owner_bits, uint32_t owner_row, const uint8_t **value,
                       uint32_t *type)
{
  uint32_t tag;
  // The table byte of the owner picks the 2-bit tag of the Constant table's Parent column: field
  // 0, parameter 1, property 2.
  switch ( owner_bits )
  {
    case 0x04000000:
      tag = 0;
      break;
    case 0x08000000:
      tag = 1;
      break;
    case 0x17000000:
      tag = 2;
      break;
    default:
      throw_loader_failure("Invalid token: %u.", owner_bits);
  }
  const cli_table_t &ct = t.tables[cli_tbl_constant];
  if ( !ct.present )
    return 0;
  // Parameter row 7 is searched as (7 << 2) | 1 = 29.
  uint32_t parent = (owner_row << 2) | tag;
  cli_row_query_t q = make_row_query(t, cli_tbl_constant, 0, 2, parent, 0, 257);
  uint32_t token = 0, values[cli_max_columns];
  // Without a constant, type keeps what the caller put there; get_constant_value relies on this
  // for the declared type.
  if ( !q.next_match(&token, values) )
    return 0;
  *type = values[0];
  // The type has been set by now, so a value that cannot be read still leaves the constant's own
  // type, with length 0.
  const uint8_t *p = nullptr;
  uint32_t n = 0;
  if ( !get_blob(t, values[3], &p, &n, nullptr) )
    return 0;
  *value = p;
  return n;
}

// Gives a constant's type, value and length, of which any may be null. The type starts as the
// declared one and is replaced by the type stored with the constant, if there is one.
void get_constant_value(const cli_metadata_tables &t, int declared, uint32_t owner_token, uint32_t owner_bits,
                        uint32_t *type, const uint8_t **value, uint32_t *length)
{
  uint32_t ty = uint32_t(declared);
  const uint8_t *v = nullptr;
  uint32_t n = find_constant(t, owner_bits, cli_token_row(owner_token), &v, &ty);
  if ( type != nullptr )
    *type = ty;
  if ( value != nullptr )
    *value = v;
  // The length is given for strings alone, in 16-bit units: a blob of 10 bytes answers 5. For
  // other types it is 0, as the type itself fixes the size.
  if ( length != nullptr )
    *length = ty == elem_string ? n / 2 : 0;
}

namespace {

// The default value of a field, parameter or property, typed by the type at position wanted of
// its signature: read_head passes the signature's head and answers the last position it holds.
// A signature that cannot be read is reported and leaves the value unset.
template <class head_reader_t>
void read_default_value(const cli_metadata_tables &t, const uint8_t *p, const uint8_t *end, head_reader_t read_head,
                        uint32_t wanted, uint32_t owner_token, uint32_t owner_bits, uint32_t *def_type,
                        const uint8_t **def_value, uint32_t *def_length)
{
  try
  {
    cli_signature_reader r{&t, p, end};
    uint32_t last = read_head(r);
    // Types have no index in a signature, so the earlier ones are parsed to reach the wanted one.
    // For a method, position 0 is the return type and 1 the first parameter, which agrees with the
    // Param table's sequence numbers. If wanted lies past last, the outputs are left as they were.
    for ( uint32_t pos = 0; pos <= wanted && pos <= last; pos++ )
    {
      cli_type_holder_t tree;
      if ( !parse_type(r, tree.node) )
        break;
      if ( pos == wanted )
        get_constant_value(t, tree.node.underlying, owner_token, owner_bits, def_type, def_value, def_length);
    }
  }
  catch ( const signature_read_exception_t &ex )
  {
    // The exception is turned into a report here, so that one bad signature does not end the
    // caller's whole query.
    report_cli_anomaly(t, cli_anomaly_signature, 0, 0, 0, ex.text());
  }
}

// The head of a field signature: its calling convention alone.
uint32_t read_field_head(cli_signature_reader &r)
{
  uint32_t cc = 0;
  read_signature_bytes(r, &cc, 1);
  // The field's type is the single type that follows, so 0 is the last position.
  return 0;
}

// The head of a property signature: the calling convention and the parameter count.
uint32_t read_property_head(cli_signature_reader &r)
{
  uint32_t cc = 0;
  read_signature_bytes(r, &cc, 1);
  // The count is read to step over it. Answering 0 limits the reader to the property's own type;
  // the types of index parameters after it are not parsed.
  read_signature_compressed(r);
  return 0;
}

} // namespace

// cli_metadata_import ----------------------------------------------------------------------------

cli_result_t cli_metadata_import::CountEnum(cli_token_enum *e, uint32_t *count)
{
  // A null enumerator is a caller's mistake here, while ResetEnum and CloseEnum accept one.
  if ( e == nullptr )
    interr(20071);
  if ( count != nullptr )
    *count = e->count();
  return cli_ok;
}

cli_result_t cli_metadata_import::ResetEnum(cli_token_enum *e, uint32_t position)
{
  if ( e != nullptr )
    e->reset(position);
  return cli_ok;
}

// Frees the enumerator that an Enum call left in *e. The caller's pointer is not reset, so it must
// be set to null before it can start another enumeration.
void cli_metadata_import::CloseEnum(cli_token_enum *e) { delete e; }

bool cli_metadata_import::IsValidToken(uint32_t token)
{
  if ( token == 0 )
    return false;
  uint32_t table = cli_token_table(token);
  // Tokens beyond the metadata tables, such as user strings at 0x70000000, have no row to check
  // and are accepted.
  if ( table > 44 )
    return true;
  const cli_table_t &tb = tables->tables[table];
  uint32_t row = cli_token_row(token);
  return tb.present && row != 0 && row <= tb.rows;
}

cli_result_t cli_metadata_import::EnumCustomAttributes(cli_token_enum **e, uint32_t parent, uint32_t type_filter,
                                                       uint32_t *tokens, uint32_t max, uint32_t *count)
{
  const cli_metadata_tables &t = *tables;
  const cli_table_t &ca = t.tables[cli_tbl_customattribute];
  if ( !ca.present )
  {
    clear(count);
    return cli_nothing;
  }
  // Filtering by attribute type is not supported. The test comes before the enumerator is used, so
  // it holds for later calls as well.
  if ( type_filter != 0 )
    throw_loader_failure("Cannot handle non-zero tkType.");
  uint32_t value = encode_has_custom_attribute(t, parent);
  if ( *e != nullptr )
    return deliver(*e, tokens, max, count);
  // The first row of the parent, then the run of rows that follow it (the table is sorted by
  // parent, so that is every attribute of the parent).
  size_t n = 0;
  const uint64_t *rows = cli_equal_rows(t, cli_tbl_customattribute, 0, value, &n);
  if ( n == 0 )
  {
    clear(count);
    return cli_nothing;
  }
  uint32_t first = uint32_t(rows[0]);
  uint32_t v = 0;
  uint32_t run = 0;
  for ( uint32_t r = first; r < ca.rows; r++ )
  {
    // A row that cannot be decoded does not end the run and is counted in it. If rows 4, 5 and 6
    // (from 0) hold the value and row 7 another, the run is 3 and starts at the token of row 5.
    if ( decode_row(t, &v, ca, r, 0) && v != value )
      break;
    run++;
  }
  return make_range_enum(t, cli_make_token(cli_tbl_customattribute, first + 1), run, e, tokens, max, count);
}

namespace {

// Lists the events, fields, methods or properties that belong to a type. They are neighbours in
// their table, so a range enumerator is enough and no list has to be built.
cli_result_t enum_children(const cli_metadata_tables &t, uint32_t type, int what, cli_token_enum **e, uint32_t *tokens,
                           uint32_t max, uint32_t *count)
{
  if ( *e != nullptr )
    return deliver(*e, tokens, max, count);
  // pair.end is one past the last child. Starting from zeros, a type without such children gives
  // an empty range, which make_range_enum accepts unchecked.
  cli_token_pair_t pair{0, 0};
  get_typedef_children(t, type, what, pair);
  return make_range_enum(t, pair.first, pair.end - pair.first, e, tokens, max, count);
}

} // namespace

cli_result_t cli_metadata_import::EnumEvents(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max,
                                             uint32_t *count)
{
  return enum_children(*tables, type, cli_children_events, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumFields(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max,
                                             uint32_t *count)
{
  return enum_children(*tables, type, cli_children_fields, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumMethods(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max,
                                              uint32_t *count)
{
  clear(count);
  return enum_children(*tables, type, cli_children_methods, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumProperties(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max,
                                                 uint32_t *count)
{
  clear(count);
  return enum_children(*tables, type, cli_children_properties, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumInterfaceImpls(cli_token_enum **e, uint32_t type, uint32_t *tokens, uint32_t max,
                                                     uint32_t *count)
{
  const cli_metadata_tables &t = *tables;
  return enum_list(t, cli_tbl_interfaceimpl, e, tokens, max, count, [&](cli_list_enum &le) {
    size_t n = 0;
    // The Class column holds a plain TypeDef row number, so the token's table byte is removed
    // before the search.
    const uint64_t *rows = cli_equal_rows(t, cli_tbl_interfaceimpl, 0, cli_token_row(type), &n);
    push_row_tokens(le, cli_tbl_interfaceimpl, rows, n);
  });
}

// A cheap test made before an enumeration: false means that there are no references, true that
// there may be some. It reads the column's index alone and creates no enumerator.
bool cli_metadata_import::MayHaveMemberRefs(uint32_t parent)
{
  const cli_metadata_tables &t = *tables;
  if ( !t.tables[cli_tbl_memberref].present )
    return false;
  int tag = member_ref_parent_tag(parent);
  // Such a parent has no coded value to look up. Finding out would take the full scan of
  // list_member_refs, so the answer is "perhaps".
  if ( tag < 0 )
    return true;
  size_t n = 0;
  cli_equal_rows(t, cli_tbl_memberref, 0, (cli_token_row(parent) << 3) | uint32_t(tag), &n);
  return n != 0;
}

cli_result_t cli_metadata_import::EnumMemberRefs(cli_token_enum **e, uint32_t parent, uint32_t *tokens, uint32_t max,
                                                 uint32_t *count)
{
  const cli_metadata_tables &t = *tables;
  return enum_list(t, cli_tbl_memberref, e, tokens, max, count,
                   [&](cli_list_enum &le) { list_member_refs(t, parent, le); });
}

cli_result_t cli_metadata_import::EnumModuleRefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  return enum_whole_table(*tables, cli_tbl_moduleref, 0, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumTypeDefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  // Skips row 1, the pseudo-type that holds a module's global fields and methods.
  return enum_whole_table(*tables, cli_tbl_typedef, 1, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumTypeRefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  return enum_whole_table(*tables, cli_tbl_typeref, 0, e, tokens, max, count);
}

cli_result_t cli_metadata_import::EnumTypeSpecs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  return enum_whole_table(*tables, cli_tbl_typespec, 0, e, tokens, max, count);
}

// Lists the strings of the user-string heap, which has no table: the heap is walked from one
// length prefix to the next, and a token carries the string's heap offset instead of a row number.
cli_result_t cli_metadata_import::EnumUserStrings(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  if ( *e != nullptr )
    return deliver(*e, tokens, max, count);
  const cli_metadata_tables &t = *tables;
  // The list is handed to the caller before it is filled, so if the walk throws, the caller can
  // still close it.
  cli_list_enum *le = new cli_list_enum;
  *e = le;
  const cli_stream_t *us = nullptr;
  for ( size_t i = 0; i < t.streams.size; i++ )
    if ( t.streams.data[i].kind == cli_stream_us )
    {
      us = &t.streams.data[i];
      break;
    }
  if ( us != nullptr && us->size >= 2 )
  {
    // Offset 0 holds the heap's empty first entry, so the strings start at 1.
    uint64_t off = 1;
    while ( off < us->size )
    {
      uint32_t len = 0;
      uint32_t after = read_heap_compressed(t, uint32_t(off), &len, cli_stream_us);
      // A length of 0 is taken as the padding at the heap's end.
      if ( len == 0 )
        break;
      array_push(le->tokens, 0x70000000u | uint32_t(off));
      // With a one-byte prefix at offset 1 and length 11, after is 2 and the next string starts at
      // 13. The 64-bit sum cannot wrap on a huge length, so the loop ends.
      off = uint64_t(after) + len;
    }
  }
  return deliver(le, tokens, max, count);
}

// Lists a method's parameters, taking their number from the signature and the first row from the
// method's ParamList. GetParamForMethodIndex works from the rows themselves, which can differ from
// the signature's count.
cli_result_t cli_metadata_import::EnumParams(cli_token_enum **e, uint32_t method, uint32_t *tokens, uint32_t max,
                                             uint32_t *count)
{
  const cli_metadata_tables &t = *tables;
  if ( !t.tables[cli_tbl_param].present || !t.tables[cli_tbl_methoddef].present )
    return cli_nothing;
  if ( *e != nullptr )
    return deliver(*e, tokens, max, count);
  const cli_table_t &md = t.tables[cli_tbl_methoddef];
  uint32_t sig = 0;
  const uint8_t *p = nullptr, *end = nullptr;
  // Column 4 of a MethodDef row is the signature and column 5 the start of its parameter list.
  if ( !decode_row(t, &sig, md, cli_token_row(method) - 1, 4) || !get_blob(t, sig, &p, nullptr, &end) )
    return cli_failure;
  uint32_t n = 0;
  try
  {
    cli_signature_reader r{&t, p, end};
    n = read_method_head(r);
    // The return type is parsed just to test the signature: a refused one fails the call.
    cli_type_holder_t ret;
    if ( !parse_type(r, ret.node) )
      return cli_failure;
  }
  catch ( const signature_read_exception_t &ex )
  {
    // If the head was read before the exception, n keeps its count and the listing goes on;
    // otherwise n is still 0 and the enumeration is empty.
    report_cli_anomaly(t, cli_anomaly_signature, 0, 0, 0, ex.text());
  }
  uint32_t list = 0;
  if ( !decode_row(t, &list, md, cli_token_row(method) - 1, 5) )
    n = 0;
  // A list that holds no row number (its high byte would take the place of the token's table)
  // is corrupt input.
  if ( list > 0xFFFFFF )
    throw_loader_failure("MethodDef row %u: the list 0x%X holds no row number.", cli_token_row(method), list);
  // All n rows must exist in the Param table. A list near the table's end with too few rows after
  // it makes make_range_enum answer cli_failure.
  return make_range_enum(t, list | 0x08000000, n, e, tokens, max, count);
}

cli_result_t cli_metadata_import::GetClassLayout(uint32_t type, uint32_t *packing, cli_field_offset_t *offsets,
                                                 uint32_t capacity, uint32_t *count, uint32_t *class_size)
{
  clear(packing, count, class_size);
  const cli_metadata_tables &t = *tables;
  if ( !t.tables[cli_tbl_classlayout].present )
    return cli_nothing;
  // Column 2 holds the type's row number. A second layout row for the same type ends in an
  // exception from select_single.
  cli_row_query_t q = make_row_query(t, cli_tbl_classlayout, 0, 2, cli_token_row(type), 0, 257);
  uint32_t values[cli_max_columns] = {};
  if ( q.select_single(values) == 0 )
    return cli_nothing;
  if ( packing != nullptr )
    *packing = values[0];
  if ( class_size != nullptr )
    *class_size = values[1];
  cli_token_pair_t pair{0, 0};
  get_typedef_children(t, type, cli_children_fields, pair);
  uint32_t n = 0;
  const cli_table_t &fl = t.tables[cli_tbl_fieldlayout];
  // The first capacity fields of the type; only those with a FieldLayout row get a record, so
  // that a field without an offset of its own shows none (rather than whatever an earlier
  // class left in the caller's array).
  uint32_t seen = 0;
  // capacity limits the fields looked at, not the records written. With capacity 4 and 6 fields,
  // of which the first and third have a layout row, 2 records are written and count is 2.
  for ( uint32_t f = pair.first; f < pair.end && seen < capacity && offsets != nullptr; f++, seen++ )
  {
    size_t k = 0;
    const uint64_t *rows = cli_equal_rows(t, cli_tbl_fieldlayout, 1, cli_token_row(f), &k);
    if ( !fl.present || k == 0 )
      continue;
    offsets[n].field = f;
    // The record counts only once its offset has been read; otherwise the next field reuses the
    // slot.
    if ( decode_row(t, &offsets[n].offset, fl, uint32_t(rows[0]), 0) )
      n++;
  }
  if ( count != nullptr )
    *count = n;
  return cli_ok;
}

cli_result_t cli_metadata_import::GetCustomAttributeProps(uint32_t ca, uint32_t *parent, uint32_t *ctor,
                                                          const uint8_t **blob, uint32_t *size)
{
  clear(parent, ctor, blob, size);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_customattribute, ca, v); r != cli_ok )
    return r;
  if ( parent != nullptr )
    *parent = decode_coded_index(t, cli_ci_has_custom_attribute, v[0]);
  if ( ctor != nullptr )
    *ctor = decode_coded_index(t, cli_ci_custom_attribute_type, v[1]);
  // The parent and constructor are already set when the blob fails, so cli_failure here does not
  // mean empty outputs.
  if ( !blob_output(t, v[2], blob, size) )
    return cli_failure;
  return cli_ok;
}

namespace {

// The map row (EventMap or PropertyMap) whose list range holds the member.
uint32_t find_map_parent(const cli_metadata_tables &t, uint32_t map, uint32_t target, uint32_t token,
                         const char *failure)
{
  // Map rows hold the owning type in column 0 and the start of its member list in column 1, so the
  // search is a range query on column 1 that answers column 0.
  cli_row_query_t q = make_row_query(t, map, 1, 1, cli_token_row(token), target, 258, 0);
  uint32_t parent = 0;
  // A member in no range has no owning type; this is taken as corrupt input and raised as an
  // exception.
  if ( q.select_first(&parent) == 0 )
    throw_loader_failure(failure, token);
  // Adds the TypeDef table byte to the plain row number.
  return parent | 0x02000000;
}

// The semantics rows of an event or property; the codes of the first and second method asked.
void collect_semantics(const cli_metadata_tables &t, uint32_t token, uint32_t code_a, uint32_t *a, uint32_t code_b,
                       uint32_t *b, uint32_t code_c, uint32_t *c, uint32_t *other, uint32_t capacity,
                       uint32_t *other_count)
{
  const cli_table_t &ms = t.tables[cli_tbl_methodsemantics];
  if ( !ms.present )
    return;
  uint32_t assoc = encode_coded_index(t, cli_ci_has_semantics, token);
  uint32_t n = 0;
  // Column 2 links the accessor to its event or property, column 0 holds its role and column 1 the
  // method's row. There may be several rows, so the loop takes them all.
  cli_row_query_t q = make_row_query(t, cli_tbl_methodsemantics, 0, 2, assoc, 0, 257);
  uint32_t v[cli_max_columns];
  while ( q.next_match(nullptr, v) )
  {
    uint32_t m = v[1] | 0x06000000;
    // If two rows carry the same role, the later one stays in the output.
    if ( v[0] == code_a && a != nullptr )
      *a = m;
    else if ( v[0] == code_b && b != nullptr )
      *b = m;
    else if ( code_c != 0 && v[0] == code_c && c != nullptr )
      *c = m;
    else if ( v[0] != code_a && v[0] != code_b && (code_c == 0 || v[0] != code_c) && other != nullptr && n < capacity )
      other[n++] = m;
  }
  if ( other_count != nullptr )
    *other_count = n;
}

} // namespace

cli_result_t cli_metadata_import::GetEventProps(uint32_t ev, uint32_t *cls, cli_name_out_t name, uint32_t *flags,
                                                uint32_t *type, uint32_t *add, uint32_t *remove, uint32_t *fire,
                                                uint32_t *other, uint32_t capacity, uint32_t *other_count)
{
  clear_name(name);
  clear(cls, flags, type, add, remove, fire, other_count);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_event, ev, v); r != cli_ok )
    return r;
  uint32_t parent =
      find_map_parent(t, cli_tbl_eventmap, cli_tbl_event, ev, "Couldn't find event map event token 0x%x.");
  if ( cls != nullptr )
    *cls = parent;
  set_heap_name(t, name, v[1]);
  if ( flags != nullptr )
    *flags = v[0];
  if ( type != nullptr )
    *type = decode_coded_index(t, cli_ci_type_def_or_ref, v[2]);
  // The role codes are 8 for add, 16 for remove and 32 for fire. If none of these four outputs is
  // wanted the table is not searched and other_count stays 0.
  if ( add != nullptr || remove != nullptr || fire != nullptr || other != nullptr )
    collect_semantics(t, ev, 8, add, 16, remove, 32, fire, other, capacity, other_count);
  return cli_ok;
}

cli_result_t cli_metadata_import::GetFieldProps(uint32_t field, uint32_t *cls, cli_name_out_t name, uint32_t *flags,
                                                const uint8_t **sig, uint32_t *sig_size, uint32_t *def_type,
                                                const uint8_t **def_value, uint32_t *def_length)
{
  return GetMemberProps(field, cls, name, flags, sig, sig_size, nullptr, nullptr, def_type, def_value, def_length);
}

cli_result_t cli_metadata_import::GetInterfaceImplProps(uint32_t ii, uint32_t *cls, uint32_t *iface)
{
  clear(cls, iface);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_interfaceimpl, ii, v); r != cli_ok )
    return r;
  if ( cls != nullptr )
    *cls = v[0] | 0x02000000;
  if ( iface != nullptr )
    *iface = decode_coded_index(t, cli_ci_type_def_or_ref, v[1]);
  return cli_ok;
}

// Serves GetFieldProps and GetMethodProps, which pass null for the outputs their kind of member
// lacks. It loads the row, finds the owning type by list range, and picks the columns by the
// member's table.
cli_result_t cli_metadata_import::GetMemberProps(uint32_t member, uint32_t *cls, cli_name_out_t name, uint32_t *flags,
                                                 const uint8_t **sig, uint32_t *sig_size, uint32_t *rva,
                                                 uint32_t *impl_flags, uint32_t *def_type, const uint8_t **def_value,
                                                 uint32_t *def_length)
{
  uint32_t table = cli_token_table(member);
  if ( table != cli_tbl_field && table != cli_tbl_methoddef )
    interr(20022);
  clear_name(name);
  clear(cls, flags, sig, sig_size, rva, impl_flags, def_type, def_value, def_length);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, table, member, v); r != cli_ok )
    return r;
  bool is_field = table == cli_tbl_field;
  // Columns 4 and 5 of TypeDef start the field and method lists. typedef_read remembers the last
  // type row read, so that members of one type asked in turn do not read it again.
  uint32_t owner = range_owner(t, cli_tbl_typedef, is_field ? 4 : 5, table, cli_token_row(member), &typedef_read);
  if ( owner == 0 )
    throw_loader_failure("Couldn't find typedef for member token 0x%x.", member);
  if ( cls != nullptr )
    *cls = owner;
  // A Field row holds flags, name and signature; a MethodDef row has the code address and
  // implementation flags before them, with the flags ahead of the name.
  int name_col = is_field ? 1 : 3;
  int flags_col = is_field ? 0 : 2;
  int sig_col = is_field ? 2 : 4;
  set_heap_name(t, name, v[name_col]);
  if ( flags != nullptr )
    *flags = v[flags_col];
  if ( !blob_output(t, v[sig_col], sig, sig_size) )
    return cli_failure;
  // Columns 0 and 1 have this meaning in a MethodDef row alone; GetFieldProps passes null for both
  // outputs.
  if ( rva != nullptr )
    *rva = v[0];
  if ( impl_flags != nullptr )
    *impl_flags = v[1];
  // Defaults belong to fields, hence the field bits passed below; GetMethodProps passes null for
  // these three outputs and does not get here.
  if ( def_type != nullptr || def_value != nullptr || def_length != nullptr )
  {
    const uint8_t *p = nullptr, *end = nullptr;
    if ( !get_blob(t, v[sig_col], &p, nullptr, &end) )
      return cli_failure;
    read_default_value(t, p, end, read_field_head, 0, member, 0x04000000, def_type, def_value, def_length);
  }
  return cli_ok;
}

cli_result_t cli_metadata_import::GetMemberRefProps(uint32_t mr, uint32_t *parent, cli_name_out_t name,
                                                    const uint8_t **sig, uint32_t *sig_size)
{
  clear_name(name);
  clear(parent, sig, sig_size);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_memberref, mr, v); r != cli_ok )
    return r;
  if ( parent != nullptr )
    *parent = decode_coded_index(t, cli_ci_member_ref_parent, v[0]);
  set_heap_name(t, name, v[1]);
  if ( !blob_output(t, v[2], sig, sig_size) )
    return cli_failure;
  return cli_ok;
}

cli_result_t cli_metadata_import::GetMethodProps(uint32_t method, uint32_t *cls, cli_name_out_t name, uint32_t *flags,
                                                 const uint8_t **sig, uint32_t *sig_size, uint32_t *rva,
                                                 uint32_t *impl_flags)
{
  return GetMemberProps(method, cls, name, flags, sig, sig_size, rva, impl_flags, nullptr, nullptr, nullptr);
}

cli_result_t cli_metadata_import::GetModuleFromScope(uint32_t *token)
{
  // A scope has a single module, so its token is fixed: table 0, row 1.
  if ( token != nullptr )
    *token = 0x00000001;
  return cli_ok;
}

cli_result_t cli_metadata_import::GetModuleRefProps(uint32_t mr, cli_name_out_t name)
{
  if ( name.buffer == nullptr && name.length == nullptr )
    return cli_ok;
  clear_name(name);
  const cli_metadata_tables &t = *tables;
  if ( !t.tables[cli_tbl_moduleref].present )
    return cli_nothing;
  uint32_t v[cli_max_columns];
  // Here an unreadable row answers cli_ok with the empty name set above, where load_row would give
  // cli_invalid_data.
  if ( !read_row(t, cli_tbl_moduleref, mr, v) )
    return cli_ok;
  set_heap_name(t, name, v[0]);
  return cli_ok;
}

cli_result_t cli_metadata_import::GetParamForMethodIndex(uint32_t method, uint32_t sequence, uint32_t *param)
{
  if ( param == nullptr )
    return cli_ok;
  *param = 0;
  const cli_metadata_tables &t = *tables;
  const cli_table_t &md = t.tables[cli_tbl_methoddef];
  if ( !md.present )
    return cli_nothing;
  uint32_t row = cli_token_row(method);
  uint32_t list = 0;
  // Tokens count rows from 1, so row - 1 is this method and, in the test further down, row is the
  // next one.
  if ( !decode_row(t, &list, md, row - 1, 5) )
    return cli_invalid_data;
  const cli_table_t &pt = t.tables[cli_tbl_param];
  if ( !pt.present )
    return cli_nothing;
  // The method's rows run from its ParamList to the next method's (the last method's to the
  // table's end). A method need not have a row for every parameter, and a row of sequence 0
  // describes the return value, so the row is the first of the range that carries the sequence.
  uint64_t end = uint64_t(pt.rows) + 1;
  uint32_t next = 0;
  if ( row < md.rows && decode_row(t, &next, md, row, 5) && next < end )
    end = next;
  // A list of 0 or one that starts at or after the end leaves the method without rows, and the
  // subtraction below needs list to be at least 1.
  if ( list == 0 || list >= end )
    return cli_nothing;
  // Rows are searched from 0 and the end is left out: lists 4 and 7 search rows 3 to 5. A hit is
  // answered as a plain row number without the Param table byte.
  uint32_t hit = cli_first_equal_row(t, cli_tbl_param, 1, sequence, list - 1, uint32_t(end - 1));
  if ( hit == 0xFFFFFFFF )
    return cli_nothing;
  *param = hit + 1;
  return cli_ok;
}

namespace {

// The first MethodDef whose ParamList range holds the row of a Param token; a row that belongs
// to no method is corrupt data that ends the listing.
uint32_t param_owner(const cli_metadata_tables &t, uint32_t param, uint32_t *known)
{
  uint32_t owner = range_owner(t, cli_tbl_methoddef, 5, cli_tbl_param, cli_token_row(param), known);
  if ( owner == 0 )
    throw_loader_failure("Couldn't find method for param token 0x%x.", param);
  return owner;
}

} // namespace

cli_result_t cli_metadata_import::GetParamProps(uint32_t param, uint32_t *method, uint32_t *sequence,
                                                cli_name_out_t name, uint32_t *flags, uint32_t *def_type,
                                                const uint8_t **def_value, uint32_t *def_length)
{
  clear_name(name);
  clear(method, sequence, flags, def_type, def_value, def_length);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_param, param, v); r != cli_ok )
    return r;
  // The method row is also needed for the default value's signature.
  uint32_t owner = param_owner(t, param, nullptr);
  if ( method != nullptr )
    *method = owner;
  if ( sequence != nullptr )
    *sequence = v[1];
  set_heap_name(t, name, v[2]);
  if ( flags != nullptr )
    *flags = v[0];
  if ( def_type != nullptr || def_value != nullptr || def_length != nullptr )
  {
    uint32_t sig = 0;
    const uint8_t *p = nullptr, *end = nullptr;
    // The default's type is in the signature of the owning method, not in the Param row.
    if ( !decode_row(t, &sig, t.tables[cli_tbl_methoddef], cli_token_row(owner) - 1, 4) ||
         !get_blob(t, sig, &p, nullptr, &end) )
      return cli_failure;
    // The sequence number serves as the position in the signature, with 0 for the return type.
    read_default_value(t, p, end, read_method_head, v[1], param, 0x08000000, def_type, def_value, def_length);
  }
  return cli_ok;
}

// cli_method_params_t ----------------------------------------------------------------------------

cli_method_params_t::cli_method_params_t(const cli_metadata_tables &t, uint32_t method) : tables(&t)
{
  // The range GetParamForMethodIndex reads for every sequence.
  const cli_table_t &md = t.tables[cli_tbl_methoddef];
  if ( !md.present )
  {
    // A failed setup is kept and answered by each find call, as a constructor cannot return it.
    range_result = cli_nothing;
    return;
  }
  uint32_t row = cli_token_row(method);
  uint32_t list = 0;
  if ( !decode_row(t, &list, md, row - 1, 5) )
  {
    range_result = cli_invalid_data;
    return;
  }
  const cli_table_t &pt = t.tables[cli_tbl_param];
  if ( !pt.present )
  {
    range_result = cli_nothing;
    return;
  }
  uint64_t end = uint64_t(pt.rows) + 1;
  uint32_t next = 0;
  if ( row < md.rows && decode_row(t, &next, md, row, 5) && next < end )
    end = next;
  if ( list == 0 || list >= end )
  {
    range_result = cli_nothing;
    return;
  }
  // Stored as zero-based rows with an exclusive end: lists 4 and 7 give first_row 3 and end_row 6.
  first_row = list - 1;
  end_row = uint32_t(end - 1);
}

// Answers what GetParamForMethodIndex would for this method, without reading the method rows again
// for each sequence number. The result is a row number too, and 0 when nothing is found.
cli_result_t cli_method_params_t::find(uint32_t sequence, uint32_t *param)
{
  if ( param == nullptr )
    return cli_ok;
  *param = 0;
  if ( range_result != cli_ok )
    return range_result;
  uint32_t hit = cli_first_equal_row(*tables, cli_tbl_param, 1, sequence, first_row, end_row);
  if ( hit == 0xFFFFFFFF )
    return cli_nothing;
  *param = hit + 1;
  return cli_ok;
}

cli_result_t cli_method_params_t::props(uint32_t param, cli_name_out_t name, uint32_t *flags, uint32_t *def_type,
                                        const uint8_t **def_value, uint32_t *def_length)
{
  clear_name(name);
  clear(flags, def_type, def_value, def_length);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_param, param, v); r != cli_ok )
    return r;
  // owner_row remembers the method row already read, so parameters of one method do not repeat
  // that read.
  uint32_t owner = param_owner(t, param, &owner_row);
  set_heap_name(t, name, v[2]);
  if ( flags != nullptr )
    *flags = v[0];
  // The signature is left alone when no part of the default is wanted.
  if ( def_type == nullptr && def_value == nullptr && def_length == nullptr )
    return cli_ok;
  read_head(owner);
  if ( !sig_readable )
    return cli_failure;
  // Flag 0x1000 says that the parameter has a default; without it the Constant table is not
  // searched.
  read_default(v[1], param, (v[0] & 0x1000) != 0, def_type, def_value, def_length);
  return cli_ok;
}

// Prepares the signature of the owning method for read_default: it reads the head, notes where the
// types start and resets the decoding state. Nothing is done when the same owner is asked for
// again, so types already decoded are kept.
void cli_method_params_t::read_head(uint32_t owner)
{
  if ( owner == sig_owner )
    return;
  // The owner is taken only once its head was read, so that anything thrown on the way leaves
  // the signature to be read afresh.
  const cli_metadata_tables &t = *tables;
  // Cleared before the state is overwritten; the new owner is stored at the very end.
  sig_owner = 0;
  const uint8_t *p = nullptr, *end = nullptr;
  uint32_t sig = 0;
  sig_readable = decode_row(t, &sig, t.tables[cli_tbl_methoddef], cli_token_row(owner) - 1, 4) &&
                 get_blob(t, sig, &p, nullptr, &end);
  head_failed = false;
  last = 0;
  cli_signature_reader r{&t, p, end};
  try
  {
    if ( sig_readable )
      last = read_method_head(r);
  }
  catch ( const signature_read_exception_t &ex )
  {
    head_failed = true;
    // The text is kept because the exception is gone by the time read_default reports it, which it
    // does for each parameter asked.
    copy_string(error, ex.text(), sizeof(error));
  }
  // first_type stays at the return type for a restart, while sig_cursor moves on with each decoded
  // type.
  first_type = r.cursor;
  sig_cursor = r.cursor;
  sig_end = end;
  decoded = 0;
  stop = decode_open;
  sig_owner = owner;
}

// Decodes the one type at sig_cursor. Afterwards decoded is the number of types read so far and
// last_type belongs to position decoded - 1. Failures are recorded in stop and not reported here,
// so that read_default can repeat them for later parameters.
void cli_method_params_t::decode_next()
{
  cli_signature_reader r{tables, sig_cursor, sig_end};
  try
  {
    cli_type_holder_t tree;
    bool ok = parse_type(r, tree.node);
    sig_cursor = r.cursor;
    if ( ok )
    {
      decoded++;
      last_type = tree.node.underlying;
    }
    else
    {
      // A type that parse_type turns down stops decoding without a report, unlike the exception
      // below, whose text is kept.
      stop = decode_refused;
    }
  }
  catch ( const signature_read_exception_t &ex )
  {
    stop = decode_failed;
    copy_string(error, ex.text(), sizeof(error));
  }
  catch ( ... )
  {
    // Anything else ends the listing; should it go on, the signature is decoded afresh.
    sig_owner = 0;
    throw;
  }
}

void cli_method_params_t::read_default(uint32_t wanted, uint32_t param, bool has_default, uint32_t *def_type,
                                       const uint8_t **def_value, uint32_t *def_length)
{
  // Positions 0 up to the wanted one (never beyond the head's last) are decoded, as each answer
  // would decode them alone: a signature that ends on the way is reported at every answer.
  const cli_metadata_tables &t = *tables;
  if ( head_failed )
  {
    report_cli_anomaly(t, cli_anomaly_signature, 0, 0, 0, error);
    return;
  }
  // A wanted position beyond the last one still decodes up to the last, so that a broken signature
  // is reported in that case too.
  uint32_t limit = wanted < last ? wanted : last;
  // Decoding runs forward only. If positions 0 to 3 are done and 1 is wanted, last_type belongs to
  // position 3, so it starts again at the first type; asked in rising order, each parameter
  // decodes just the new types. The sum is made in 64 bits because limit + 1 could wrap.
  if ( decoded > limit + uint64_t(1) )
  {
    sig_cursor = first_type;
    decoded = 0;
    stop = decode_open;
  }
  // When the loop ends normally, decoded is limit + 1 and last_type is the type at limit.
  while ( decoded <= limit )
  {
    if ( stop == decode_open )
      decode_next();
    if ( stop == decode_failed )
      report_cli_anomaly(t, cli_anomaly_signature, 0, 0, 0, error);
    // Covers both a refused type and a failed one; the outputs stay as the caller cleared them.
    if ( stop != decode_open )
      return;
  }
  // The sequence number names no type in the signature, so there is nothing to answer.
  if ( wanted > last )
    return;
  if ( has_default )
  {
    get_constant_value(t, last_type, param, 0x08000000, def_type, def_value, def_length);
    return;
  }
  // Without a default the declared type is still given, with a null value and length 0.
  clear(def_value, def_length);
  if ( def_type != nullptr )
    *def_type = uint32_t(last_type);
}

cli_result_t cli_metadata_import::GetPinvokeMap(uint32_t member, uint32_t *mapping_flags, cli_name_out_t import_name,
                                                uint32_t *module_ref)
{
  uint32_t table = cli_token_table(member);
  if ( table != cli_tbl_field && table != cli_tbl_methoddef )
    interr(20023);
  clear_name(import_name);
  clear(mapping_flags, module_ref);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, table, member, v); r != cli_ok )
    return r;
  bool is_field = table == cli_tbl_field;
  // The member's own name is the answer unless an import entry below gives another.
  set_heap_name(t, import_name, v[is_field ? 1 : 3]);
  uint32_t flags = v[is_field ? 0 : 2];
  // Flag 0x2000 marks a member implemented through platform invoke, for fields and methods alike.
  // Without it the call still answers cli_ok, with flags and module left at 0.
  if ( (flags & 0x2000) != 0 )
  {
    if ( !t.tables[cli_tbl_implmap].present )
      return cli_nothing;
    uint32_t fwd = encode_coded_index(t, cli_ci_member_forwarded, member);
    // Column 1 of ImplMap holds the member as a coded index; columns 0, 2 and 3 give the flags,
    // the import name and the ModuleRef row.
    cli_row_query_t q = make_row_query(t, cli_tbl_implmap, 0, 1, fwd, 0, 257);
    uint32_t m[cli_max_columns] = {};
    // A flagged member without an import entry answers cli_nothing, but its own name has been
    // written by then.
    if ( q.select_first(m) == 0 )
      return cli_nothing;
    set_heap_name(t, import_name, m[2]);
    if ( module_ref != nullptr )
      *module_ref = m[3] | 0x1A000000;
    if ( mapping_flags != nullptr )
      *mapping_flags = m[0];
  }
  return cli_ok;
}

cli_result_t cli_metadata_import::GetPropertyProps(uint32_t prop, uint32_t *cls, cli_name_out_t name, uint32_t *flags,
                                                   const uint8_t **sig, uint32_t *sig_size, uint32_t *def_type,
                                                   const uint8_t **def_value, uint32_t *def_length, uint32_t *setter,
                                                   uint32_t *getter, uint32_t *other, uint32_t capacity,
                                                   uint32_t *other_count)
{
  clear_name(name);
  clear(cls, flags, sig, sig_size, def_type, def_value, def_length, setter, getter, other_count);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_property, prop, v); r != cli_ok )
    return r;
  uint32_t parent = find_map_parent(t, cli_tbl_propertymap, cli_tbl_property, prop,
                                    "Couldn't find property map for property token 0x%x.");
  if ( cls != nullptr )
    *cls = parent;
  set_heap_name(t, name, v[1]);
  if ( flags != nullptr )
    *flags = v[0];
  const uint8_t *p = nullptr, *end = nullptr;
  uint32_t n = 0;
  // The signature is read even if not asked for, because the default value needs the property's
  // type.
  if ( !get_blob(t, v[2], &p, &n, &end) )
    return cli_failure;
  if ( sig != nullptr )
    *sig = p;
  if ( sig_size != nullptr )
    *sig_size = n;
  // Runs with null outputs too, so a malformed signature is reported whether or not the default
  // was wanted.
  read_default_value(t, p, end, read_property_head, 0, prop, 0x17000000, def_type, def_value, def_length);
  // Role 1 is the setter and 2 the getter. The third code is 0, which collect_semantics takes as
  // no third role.
  if ( setter != nullptr || getter != nullptr || other != nullptr )
    collect_semantics(t, prop, 1, setter, 2, getter, 0, nullptr, other, capacity, other_count);
  return cli_ok;
}

cli_result_t cli_metadata_import::GetRVA(uint32_t field, uint32_t *rva, uint32_t *flags)
{
  const cli_metadata_tables &t = *tables;
  if ( rva != nullptr )
  {
    if ( !t.tables[cli_tbl_fieldrva].present )
      return cli_nothing;
    // Column 1 of FieldRVA is the field's row number and column 0 the address that is answered.
    cli_row_query_t q = make_row_query(t, cli_tbl_fieldrva, 0, 1, cli_token_row(field), 0, 258, 0);
    uint32_t value = 0;
    // A field without an entry raises an exception instead of cli_nothing, so the address should
    // be asked only for fields known to have one.
    if ( q.select_single(&value) == 0 )
      throw_loader_failure("Couldn't find field rva for field token 0x%x.", field);
    *rva = value;
  }
  if ( flags != nullptr )
  {
    if ( !t.tables[cli_tbl_field].present )
      return cli_nothing;
    // The flags can be asked for alone, with a null rva; then the FieldRVA table is not needed.
    if ( !decode_row(t, flags, t.tables[cli_tbl_field], cli_token_row(field) - 1, 0) )
      return cli_invalid_data;
  }
  return cli_ok;
}

cli_result_t cli_metadata_import::GetScopeProps(cli_name_out_t name, uint8_t *mvid)
{
  clear_name(name);
  // mvid must have room for 16 bytes. It is zeroed first and stays so when the module row or its
  // GUID cannot be read.
  if ( mvid != nullptr )
    memset(mvid, 0, 16);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_module, 0x00000001, v); r != cli_ok )
    return r;
  set_heap_name(t, name, v[1]);
  if ( mvid != nullptr )
  {
    const uint8_t *g = nullptr;
    if ( get_guid(t, v[2], &g, nullptr) == 16 )
      memcpy(mvid, g, 16);
  }
  return cli_ok;
}

namespace {

// StandAloneSig and TypeSpec rows both keep their signature blob in column 0, so one reader serves
// both tables.
cli_result_t sig_blob(const cli_metadata_tables &t, uint32_t table, uint32_t token, const uint8_t **sig, uint32_t *size)
{
  clear(sig, size);
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, table, token, v); r != cli_ok )
    return r;
  if ( !blob_output(t, v[0], sig, size) )
    return cli_failure;
  return cli_ok;
}

} // namespace

cli_result_t cli_metadata_import::GetSigFromToken(uint32_t sig_token, const uint8_t **sig, uint32_t *size)
{
  return sig_blob(*tables, cli_tbl_standalonesig, sig_token, sig, size);
}

cli_result_t cli_metadata_import::GetTypeSpecFromToken(uint32_t typespec, const uint8_t **sig, uint32_t *size)
{
  return sig_blob(*tables, cli_tbl_typespec, typespec, sig, size);
}

cli_result_t cli_metadata_import::GetTypeDefProps(uint32_t type, cli_name_out_t name, uint32_t *flags, uint32_t *base)
{
  clear_name(name);
  clear(flags, base);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_typedef, type, v); r != cli_ok )
    return r;
  // Column 1 is the name and column 2 the namespace, here and in TypeRef, where column 0 is the
  // scope instead of the flags.
  set_type_name(t, name, v[1], v[2]);
  if ( flags != nullptr )
    *flags = v[0];
  if ( base != nullptr )
    *base = decode_coded_index(t, cli_ci_type_def_or_ref, v[3]);
  return cli_ok;
}

cli_result_t cli_metadata_import::GetTypeRefProps(uint32_t type, uint32_t *scope, cli_name_out_t name)
{
  clear_name(name);
  clear(scope);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_typeref, type, v); r != cli_ok )
    return r;
  if ( scope != nullptr )
    *scope = decode_coded_index(t, cli_ci_resolution_scope, v[0]);
  set_type_name(t, name, v[1], v[2]);
  return cli_ok;
}

// Copies a user string into the caller's buffer, cut to capacity and terminated. Unlike the name
// outputs, length tells the full length even when the text was cut, so a caller can ask again with
// a larger buffer.
cli_result_t cli_metadata_import::GetUserString(uint32_t token, uint16_t *buffer, uint32_t capacity, uint32_t *length)
{
  array_t<uint16_t> tmp;
  array_scope_t<uint16_t> tmp_owner(tmp);
  // For this kind of token the row bits are the offset in the user-string heap.
  size_t n = append_user_string(*tables, cli_token_row(token), tmp);
  if ( length != nullptr )
    *length = uint32_t(n);
  if ( buffer != nullptr && capacity > 0 )
  {
    // A string of 10 units with capacity 4 gives 3 units and the zero.
    size_t copied = n < capacity - 1 ? n : capacity - 1;
    if ( copied != 0 )
      memcpy(buffer, tmp.data, copied * sizeof(uint16_t));
    buffer[copied] = 0;
  }
  // The zero needs a unit of its own, so a length equal to the capacity already counts as cut.
  return n >= capacity ? cli_truncated : cli_ok;
}

// cli_assembly_import ---------------------------------------------------------------------------

namespace {

// Where an Assembly or AssemblyRef row keeps what the two share: the version's four numbers
// (from version on), the flags, the public key and the name.
struct identity_columns_t {
  // Column numbers, not values: version is the first of four neighbouring columns.
  int version, flags, key, name;
};

// The identity of an assembly from its row; false when the key cannot be read.
bool set_identity(const cli_metadata_tables &t, const uint32_t *v, identity_columns_t c, uint32_t *flags,
                  const uint8_t **key, uint32_t *key_size, const cli_name_out_t &name, cli_assembly_metadata_t *md)
{
  if ( flags != nullptr )
    *flags = v[c.flags];
  // A bad key ends the work after the flags, before the name and version are written.
  if ( !blob_output(t, v[c.key], key, key_size) )
    return false;
  set_heap_name(t, name, v[c.name]);
  if ( md != nullptr )
  {
    md->major_version = uint16_t(v[c.version]);
    md->minor_version = uint16_t(v[c.version + 1]);
    md->build_number = uint16_t(v[c.version + 2]);
    md->revision_number = uint16_t(v[c.version + 3]);
  }
  return true;
}

} // namespace

void cli_assembly_import::CloseEnum(cli_token_enum *e) { delete e; }

cli_result_t cli_assembly_import::EnumAssemblyRefs(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  return enum_whole_table(*tables, cli_tbl_assemblyref, 0, e, tokens, max, count);
}

cli_result_t cli_assembly_import::EnumFiles(cli_token_enum **e, uint32_t *tokens, uint32_t max, uint32_t *count)
{
  return enum_whole_table(*tables, cli_tbl_file, 0, e, tokens, max, count);
}

cli_result_t cli_assembly_import::GetAssemblyFromScope(uint32_t *token)
{
  // A scope has one Assembly row at most, so the token is fixed. It is given even when the table
  // is absent; GetAssemblyProps then answers cli_nothing.
  if ( token != nullptr )
    *token = 0x20000001;
  return cli_ok;
}

cli_result_t cli_assembly_import::GetAssemblyProps(uint32_t token, const uint8_t **key, uint32_t *key_size,
                                                   uint32_t *hash_alg, cli_name_out_t name, cli_assembly_metadata_t *md,
                                                   uint32_t *flags)
{
  clear_name(name);
  clear(key, key_size, hash_alg, md, flags);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_assembly, token, v); r != cli_ok )
    return r;
  // An Assembly row starts with the hash algorithm, which moves the version to columns 1 to 4.
  if ( !set_identity(t, v, identity_columns_t{1, 5, 6, 7}, flags, key, key_size, name, md) )
    return cli_failure;
  if ( hash_alg != nullptr )
    *hash_alg = v[0];
  return cli_ok;
}

cli_result_t cli_assembly_import::GetAssemblyRefProps(uint32_t token, const uint8_t **key, uint32_t *key_size,
                                                      cli_name_out_t name, cli_assembly_metadata_t *md,
                                                      const uint8_t **hash, uint32_t *hash_size, uint32_t *flags)
{
  clear_name(name);
  clear(key, key_size, md, hash, hash_size, flags);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_assemblyref, token, v); r != cli_ok )
    return r;
  // An AssemblyRef row starts with the version, so the shared columns stand one place earlier than
  // in Assembly.
  if ( !set_identity(t, v, identity_columns_t{0, 4, 5, 6}, flags, key, key_size, name, md) )
    return cli_failure;
  // An index of 0 or 0xFFFF is taken as no hash value; both hash outputs then keep their cleared
  // state and the call succeeds.
  if ( v[8] != 0 && v[8] != 0xFFFF )
  {
    if ( !blob_output(t, v[8], hash, hash_size) )
      return cli_failure;
  }
  return cli_ok;
}

cli_result_t cli_assembly_import::GetFileProps(uint32_t token, cli_name_out_t name, const uint8_t **hash,
                                               uint32_t *hash_size, uint32_t *flags)
{
  clear_name(name);
  clear(hash, hash_size, flags);
  const cli_metadata_tables &t = *tables;
  uint32_t v[cli_max_columns];
  if ( cli_result_t r = load_row(t, cli_tbl_file, token, v); r != cli_ok )
    return r;
  // A File row holds the flags, the name and the hash blob in this order. The name is written
  // before the hash is read, so it stays set if the hash fails.
  set_heap_name(t, name, v[1]);
  if ( !blob_output(t, v[2], hash, hash_size) )
    return cli_failure;
  if ( flags != nullptr )
    *flags = v[0];
  return cli_ok;
}
