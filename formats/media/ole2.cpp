// OLE2 compound files: the header, the allocation-table sectors it names and the directory tree.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "media_names.hpp"
#include "support/printable.hpp"
#include "support/text.hpp"

bool ole2_probe(const input_file_t &f);
void ole2_dump(const input_file_t &f);

extern const format_handler_t ole2_handler;
const format_handler_t ole2_handler = {
    "OLE2", ole2_probe, brief_unsupported, ole2_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

const uint8_t ole2_signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t header_size = 512;
constexpr uint32_t header_bat_slots = 109;
constexpr uint32_t no_entry = 0xFFFFFFFF;
constexpr size_t path_capacity = 1024;


} // namespace

// One directory entry of the tree and the entries of the storage it heads (indices into the
// context's node array, so that the array may grow).
struct ole_dir_node_t {
  uint32_t entry;
  std::vector<size_t> children;
};

struct ole2_context_t {
  const uint8_t *data;
  uint64_t size;
  uint64_t block_size;
  std::vector<ole_dir_node_t> nodes;
  std::vector<size_t> root;
  std::set<uint32_t> visited;
  // The directory chain as walked so far: chain[k] is the block k links after the first one.
  // A chain that comes back to a block it holds already repeats from there on.
  std::vector<uint32_t> chain;
  std::map<uint32_t, size_t> chain_index;
  bool cyclic = false;
  size_t cycle_start = 0, cycle_length = 0;
  // The allocation-table sectors known so far: the header's 109, then those of the extension
  // sectors read as the walk needs them (each holds block size / 4 - 1 sector numbers and the
  // number of the next extension sector last).
  std::vector<uint32_t> bat_sectors;
  uint32_t next_extension = no_entry;
  uint32_t extensions_left = 0;
  std::set<uint32_t> extensions_read;
};

const uint8_t *ole2_locate_entry(ole2_context_t &c, uint32_t entry);
void ole2_add_dir_entry(ole2_context_t &c, std::vector<size_t> *list, uint32_t entry);
void ole2_print_dir_tree(ole2_context_t &c, const std::vector<size_t> &list, std::string &path);

namespace {

// The data of block n (taken as signed), after the checks every block address passes: an
// address before the data, or a block that does not lie wholly inside it. Block 0 follows the
// header's block: 512 bytes, or a whole block of 4096 bytes (the rest of it unused).
const uint8_t *block_at(const ole2_context_t &c, uint32_t n)
{
  uint64_t first = c.block_size > header_size ? c.block_size : header_size;
  __int128 at = __int128(first) + __int128(int32_t(n)) * __int128(c.block_size);
  if ( at < 0 )
    fatal_error("get_block error!");
  if ( at + __int128(c.block_size) > __int128(c.size) )
    fatal_error("the input file is truncated or damaged\n");
  return c.data + uint64_t(at);
}

// The allocation-table sector of the given index: past the header's slots it comes from the
// chain of extension sectors, as many as the header counts, each read once.
uint32_t bat_sector(ole2_context_t &c, uint64_t index)
{
  while ( index >= c.bat_sectors.size() )
  {
    // 0xFFFFFFFA and above are the chain's end and the other special numbers, no sector
    if ( c.extensions_left == 0 || c.next_extension >= 0xFFFFFFFA )
      fatal_error("too big block number!");
    if ( !c.extensions_read.insert(c.next_extension).second )
      fatal_error("circular extension BAT chain!");
    const uint8_t *x = block_at(c, c.next_extension);
    uint64_t slots = c.block_size / 4 - 1;
    for ( uint64_t i = 0; i < slots; i++ )
      c.bat_sectors.push_back(load_le32(x + 4 * i));
    c.next_extension = load_le32(x + 4 * slots);
    c.extensions_left--;
  }
  return c.bat_sectors[index];
}

uint32_t next_block(ole2_context_t &c, uint32_t b)
{
  uint64_t per_sector = c.block_size / 4;
  uint32_t sector = bat_sector(c, b / per_sector);
  if ( sector == no_entry )
    fatal_error("invalid bat number!");
  const uint8_t *bat = block_at(c, sector);
  return load_le32(bat + 4 * (b % per_sector));
}

uint32_t chain_block(ole2_context_t &c, uint64_t steps)
{
  while ( !c.cyclic && steps >= c.chain.size() )
  {
    uint32_t next = next_block(c, c.chain.back());
    auto it = c.chain_index.find(next);
    if ( it != c.chain_index.end() )
    {
      c.cyclic = true;
      c.cycle_start = it->second;
      c.cycle_length = c.chain.size() - it->second;
      break;
    }
    c.chain_index[next] = c.chain.size();
    c.chain.push_back(next);
  }
  if ( steps < c.chain.size() )
    return c.chain[steps];
  return c.chain[c.cycle_start + (steps - c.cycle_start) % c.cycle_length];
}

// The entry's name as UTF-8: the UTF-16 units the name-length field counts (in bytes, with the
// terminating NUL), at most the field's 32, up to the first NUL; a lone surrogate becomes U+FFFD.
std::string entry_name(const uint8_t *e)
{
  uint16_t units[32];
  size_t n = 0, limit = load_le16(e + 64) / 2;
  if ( limit > 32 )
    limit = 32;
  while ( n < limit && (units[n] = load_le16(e + 2 * n)) != 0 )
    n++;
  for ( size_t i = 0; i < n; i++ )
  {
    bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    if ( high && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF )
      i++;
    else if ( high || low )
      units[i] = 0xFFFD;
  }
  str_t text;
  array_scope_t<char> own(text);
  utf16_to_utf8(text, units, ssize_t(n));
  return std::string(str_cstr(text));
}

} // namespace

bool ole2_probe(const input_file_t &f)
{
  uint8_t h[header_size];
  return linput_read(f.li, h, sizeof(h)) == ssize_t(sizeof(h)) && memcmp(h, ole2_signature, 8) == 0;
}

void ole2_dump(const input_file_t &f)
{
  bytevec_t buf;
  array_scope_t<uint8_t> own(buf);
  read_whole_file(f, buf);
  print_stdout("Microsoft Office (OLE2) File\n\n");
  if ( buf.size < header_size )
    fatal_error("the input file is truncated or damaged\n");
  const uint8_t *h = buf.data;
  uint16_t log2_big = load_le16(h + 30), log2_small = load_le16(h + 32);
  uint64_t block_size = uint64_t(1) << (log2_big % 64);
  if ( block_size < 128 )
    fatal_error("bad block size!");
  print_stdout("version              : %hd.%hd\n", int16_t(load_le16(h + 26)), int16_t(load_le16(h + 24)));
  print_stdout("log2_big_block_size  : %d (block size %d)\n", log2_big, int(1u << (log2_big % 32)));
  print_stdout("log2_small_block_size: %d (block size %d)\n", log2_small, int(1u << (log2_small % 32)));
  uint32_t bat_count = load_le32(h + 44);
  print_stdout("bat_count            : %d\n", bat_count);
  print_stdout("properties_start     : %d\n", load_le32(h + 48));
  print_stdout("sbat_start           : %d\n", load_le32(h + 60));
  print_stdout("sbat_count           : %d\n", load_le32(h + 64));
  print_stdout("xbat_start           : %d\n", load_le32(h + 68));
  print_stdout("xbat_count           : %d\n", load_le32(h + 72));
  print_stdout("bat_array            :");
  uint32_t shown = bat_count < header_bat_slots ? bat_count : header_bat_slots;
  for ( uint32_t i = 0; i < shown; i++ )
    print_stdout("%c%8d", i % 8 == 0 ? '\n' : ' ', load_le32(h + 76 + 4 * i));
  print_stdout("\n");
  print_stdout("#  TYPE C  BAT    Size   PRV NXT CLD NAME\n-- ---- - ----- -------- --- --- --- ----\n");

  ole2_context_t c;
  c.data = buf.data;
  c.size = buf.size;
  c.block_size = block_size;
  for ( uint32_t i = 0; i < header_bat_slots; i++ )
    c.bat_sectors.push_back(load_le32(h + 76 + 4 * i));
  c.next_extension = load_le32(h + 68);
  c.extensions_left = load_le32(h + 72);
  c.chain.push_back(load_le32(h + 48));
  c.chain_index[c.chain[0]] = 0;
  ole2_add_dir_entry(c, &c.root, 0);
  std::string path;
  ole2_print_dir_tree(c, c.root, path);
}

const uint8_t *ole2_locate_entry(ole2_context_t &c, uint32_t entry)
{
  uint64_t per_block = c.block_size / 128;
  uint32_t b = chain_block(c, entry / per_block);
  return block_at(c, b) + (entry % per_block) * 128;
}

// Builds the sibling tree of one storage in pre-order, right subtree before left. The walk
// keeps its own stack: a directory whose entries form one long chain nests no deeper.
void ole2_add_dir_entry(ole2_context_t &c, std::vector<size_t> *list, uint32_t entry)
{
  struct task_t {
    size_t parent; // node index whose children receive the entry, or npos for the given list
    uint32_t entry;
  };
  constexpr size_t npos = size_t(-1);
  std::vector<task_t> stack{{npos, entry}};
  while ( !stack.empty() )
  {
    task_t t = stack.back();
    stack.pop_back();
    if ( !c.visited.insert(t.entry).second )
      fatal_error("circular dependency found in the properties!");
    size_t index = c.nodes.size();
    c.nodes.push_back({t.entry, {}});
    std::vector<size_t> &into = t.parent == npos ? *list : c.nodes[t.parent].children;
    into.push_back(index);
    const uint8_t *e = ole2_locate_entry(c, t.entry);
    uint32_t left = load_le32(e + 68), right = load_le32(e + 72), child = load_le32(e + 76);
    if ( left != no_entry )
      stack.push_back({t.parent, left});
    if ( right != no_entry )
      stack.push_back({t.parent, right});
    if ( child != no_entry )
      stack.push_back({index, child});
  }
}

// Prints one storage's rows, then the group of every storage in it; the nesting is walked with
// a stack of its own.
void ole2_print_dir_tree(ole2_context_t &c, const std::vector<size_t> &list, std::string &path)
{
  struct frame_t {
    const std::vector<size_t> *list;
    size_t next;        // the next node whose group is due
    size_t path_length; // the path before this group's name was appended
  };
  auto print_rows = [&](const std::vector<size_t> &nodes) {
    if ( !path.empty() )
      print_stdout("%s:\n", printable(path).c_str());
    for ( size_t i : nodes )
    {
      uint32_t n = c.nodes[i].entry;
      const uint8_t *e = ole2_locate_entry(c, n);
      uint8_t type = e[66];
      static const value_name_t type_names[] = {{1, "DIR"}, {2, "FILE"}, {5, "ROOT"}};
      char type_text[8];
      if ( const char *name = find_value_name(type_names, type) )
        copy_string(type_text, name, sizeof(type_text));
      else
        format_bounded(type_text, sizeof(type_text), "?%02X", type);
      print_stdout("%2d %4s %c %5d %8d %3d %3d %3d %s\n", int(n), type_text, e[67] != 0 ? 'B' : 'R',
                   int32_t(load_le32(e + 116)), int32_t(load_le32(e + 120)), int32_t(load_le32(e + 68)),
                   int32_t(load_le32(e + 72)), int32_t(load_le32(e + 76)), printable(entry_name(e)).c_str());
    }
  };
  print_rows(list);
  std::vector<frame_t> stack{{&list, 0, path.size()}};
  while ( !stack.empty() )
  {
    frame_t &top = stack.back();
    if ( top.next >= top.list->size() )
    {
      path.resize(top.path_length);
      stack.pop_back();
      continue;
    }
    size_t i = (*top.list)[top.next++];
    const uint8_t *e = ole2_locate_entry(c, c.nodes[i].entry);
    if ( load_le32(e + 76) == no_entry )
      continue;
    size_t before = path.size();
    path += '\\';
    path += entry_name(e);
    if ( path.size() > path_capacity - 1 )
    {
      // cut at a character's start, not inside its UTF-8 bytes
      size_t cut = path_capacity - 1;
      while ( cut > before && (uint8_t(path[cut]) & 0xC0) == 0x80 )
        cut--;
      path.resize(cut);
    }
    print_rows(c.nodes[i].children);
    stack.push_back({&c.nodes[i].children, 0, before});
  }
}
