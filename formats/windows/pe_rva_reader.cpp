// Table reads by RVA over a flattened section map and a window of file bytes.
#include "pe_rva_reader.hpp"
#include <algorithm>
#include <cstring>
#include <set>
#include "support/support.hpp"

void pe_rva_index_t::build(const pe_image_t &img)
{
  spans.clear();
  struct event_t {
    uint64_t pos;
    int64_t entry;
    bool opens;
  };
  std::vector<event_t> events;
  const array_t<rva_map_entry_t> &map = img.section_map;
  events.reserve(map.size * 2);
  for ( size_t i = 0; i < map.size; i++ )
  {
    const rva_map_entry_t &e = map.data[i];
    if ( e.start < e.end )
    {
      events.push_back({e.start, int64_t(i), true});
      events.push_back({e.end, int64_t(i), false});
    }
  }
  std::sort(events.begin(), events.end(), [](const event_t &a, const event_t &b) { return a.pos < b.pos; });
  // Sweep the boundaries; between two of them the last entry still open wins.
  std::set<int64_t> open;
  size_t k = 0;
  while ( k < events.size() )
  {
    uint64_t pos = events[k].pos;
    for ( ; k < events.size() && events[k].pos == pos; k++ )
    {
      if ( events[k].opens )
        open.insert(events[k].entry);
      else
        open.erase(events[k].entry);
    }
    if ( k == events.size() )
      break;
    int64_t winner = open.empty() ? -1 : *open.rbegin();
    uint64_t next = events[k].pos;
    if ( !spans.empty() && spans.back().entry == winner && spans.back().end == pos )
      spans.back().end = next;
    else
      spans.push_back({pos, next, winner});
  }
}

const pe_rva_index_t::span_t *pe_rva_index_t::find(uint64_t rva) const
{
  auto it = std::upper_bound(spans.begin(), spans.end(), rva, [](uint64_t r, const span_t &s) { return r < s.start; });
  if ( it == spans.begin() )
    return nullptr;
  --it;
  return rva < it->end ? &*it : nullptr;
}

pe_rva_reader_t::pe_rva_reader_t(pe_loader_t &ld) : ld_(ld), headers_end_(ld.nt_offset + ld.nt_headers.size_of_headers)
{
  index_.build(ld);
}

uint64_t pe_rva_reader_t::input_size() const { return ld_.input->size; }

pe_rva_place_t pe_rva_reader_t::place(uint64_t rva) const
{
  pe_rva_place_t p = {false, 0, 0};
  const pe_rva_index_t::span_t *s = index_.find(rva);
  if ( s != nullptr && s->entry >= 0 )
  {
    const rva_map_entry_t &e = ld_.section_map.data[s->entry];
    uint64_t o = uint32_t(e.file_offset + (rva - e.start));
    if ( o != 0xFFFFFFFFu )
    {
      p.found = true;
      p.offset = o;
      // The offset is kept in 32 bits: the run ends where it would wrap.
      p.run = std::min<uint64_t>(s->end - rva, 0xFFFFFFFFu - o);
    }
  }
  if ( !p.found && rva < headers_end_ && rva != 0xFFFFFFFFu )
  {
    // The headers map to themselves up to the next RVA that an entry covers.
    p.found = true;
    p.offset = rva;
    uint64_t limit = headers_end_;
    if ( s != nullptr && s->entry >= 0 )
    {
      limit = rva + 1;
    }
    else
    {
      auto it = std::upper_bound(index_.spans.begin(), index_.spans.end(), rva,
                                 [](uint64_t r, const pe_rva_index_t::span_t &sp) { return r < sp.start; });
      for ( ; it != index_.spans.end(); ++it )
        if ( it->entry >= 0 )
        {
          limit = std::min(limit, it->start);
          break;
        }
    }
    p.run = limit - rva;
  }
  if ( p.found )
  {
    if ( p.offset < ld_.input->size )
    {
      p.run = std::min(p.run, ld_.input->size - p.offset);
    }
    else
    {
      p.found = false;
      p.run = 0;
    }
  }
  return p;
}

namespace {
size_t read_fully(linput_t *li, uint8_t *buf, size_t n)
{
  size_t got = 0;
  while ( got < n )
  {
    ssize_t r = linput_read(li, buf + got, n - got);
    if ( r <= 0 )
      break;
    got += size_t(r);
  }
  return got;
}
} // namespace

void pe_rva_reader_t::fill(uint64_t rva, const pe_rva_place_t &p, size_t want)
{
  size_t len = size_t(std::min<uint64_t>(window_size, std::max<uint64_t>(want, p.run)));
  win_rva_ = rva;
  win_len_ = 0;
  win_valid_ = 0;
  int64_t pos = int64_t(ld_.input->base + p.offset);
  if ( linput_seek(ld_.input->li, pos, SEEK_SET) != pos )
    return;
  win_len_ = read_fully(ld_.input->li, window_, len);
  win_valid_ = size_t(std::min<uint64_t>(p.run, win_len_));
}

size_t pe_rva_reader_t::read_untranslated(uint64_t rva, void *out, size_t n)
{
  // translate_rva prints its error line and leaves the stream at base + rva.
  ld_.translate_rva(rva);
  win_len_ = win_valid_ = 0;
  return read_fully(ld_.input->li, static_cast<uint8_t *>(out), n);
}

void pe_rva_reader_t::preload(uint64_t rva)
{
  pe_rva_place_t p = place(rva);
  whole_.clear();
  if ( !p.found )
    return;
  // The run never reaches past the end of the input, so the buffer is no larger than the file.
  whole_.resize(size_t(p.run));
  int64_t pos = int64_t(ld_.input->base + p.offset);
  size_t got = 0;
  if ( linput_seek(ld_.input->li, pos, SEEK_SET) == pos )
    got = read_fully(ld_.input->li, whole_.data(), whole_.size());
  whole_.resize(got);
  whole_rva_ = rva;
}

const uint8_t *pe_rva_reader_t::preloaded(uint64_t rva, size_t *avail) const
{
  if ( rva < whole_rva_ || rva - whole_rva_ >= whole_.size() )
    return nullptr;
  *avail = whole_.size() - size_t(rva - whole_rva_);
  return whole_.data() + (rva - whole_rva_);
}

size_t pe_rva_reader_t::read(uint64_t rva, void *out, size_t n, bool *mapped)
{
  if ( n > window_size )
    n = window_size;
  if ( mapped != nullptr )
    *mapped = true;
  size_t avail;
  if ( const uint8_t *p = preloaded(rva, &avail); p != nullptr && avail >= n )
  {
    std::memcpy(out, p, n);
    return n;
  }
  if ( rva >= win_rva_ && rva - win_rva_ < win_valid_ && rva - win_rva_ + n <= win_len_ )
  {
    std::memcpy(out, window_ + (rva - win_rva_), n);
    return n;
  }
  pe_rva_place_t p = place(rva);
  if ( !p.found )
  {
    if ( mapped != nullptr )
      *mapped = false;
    return read_untranslated(rva, out, n);
  }
  fill(rva, p, n);
  size_t got = std::min(n, win_len_);
  std::memcpy(out, window_, got);
  return got;
}

bool pe_rva_reader_t::read_value(uint64_t rva, size_t size, uint64_t *value)
{
  uint8_t b[8] = {};
  bool mapped = false;
  size_t got = read(rva, b, size, &mapped);
  uint64_t v = 0;
  std::memcpy(&v, b, size);
  *value = v;
  return mapped && got == size;
}

bool pe_rva_reader_t::read_string(uint64_t rva, char (&out)[1024])
{
  const size_t max = sizeof(out) - 1;
  out[0] = '\0';
  size_t avail;
  if ( const uint8_t *pre = preloaded(rva, &avail) )
  {
    const void *nul = std::memchr(pre, 0, std::min(avail, max));
    if ( nul != nullptr || avail >= max )
    {
      size_t n = nul != nullptr ? size_t(static_cast<const uint8_t *>(nul) - pre) : max;
      std::memcpy(out, pre, n);
      out[n] = '\0';
      return true;
    }
  }
  if ( !(rva >= win_rva_ && rva - win_rva_ < win_valid_) )
  {
    pe_rva_place_t p = place(rva);
    if ( !p.found )
    {
      ld_.translate_rva(rva);
      win_len_ = win_valid_ = 0;
      return false;
    }
    fill(rva, p, max);
  }
  else
  {
    size_t pos = size_t(rva - win_rva_);
    size_t avail = win_len_ - pos;
    if ( avail < max && std::memchr(window_ + pos, 0, avail) == nullptr )
    {
      // The window ends inside the string: read it again from its own start.
      pe_rva_place_t p = place(rva);
      fill(rva, p, max);
    }
  }
  if ( !(rva >= win_rva_ && rva - win_rva_ < win_len_) )
    return false;
  size_t pos = size_t(rva - win_rva_);
  size_t n = std::min(max, win_len_ - pos);
  if ( n == 0 )
    return false;
  std::memcpy(out, window_ + pos, n);
  out[n] = '\0';
  return true;
}
