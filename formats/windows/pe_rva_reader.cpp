// Table reads by RVA through the loader's translation and a window of file bytes.
#include "pe_rva_reader.hpp"
#include <algorithm>
#include <cstring>
#include "support/support.hpp"

// Serves reads by RVA from a preloaded stretch, then from a window of recently read bytes, and at
// last from the file. place asks the loader where an RVA lives, fill reloads the window from
// there, and the read methods copy out of it. A window reload replaces the bytes kept for earlier
// reads. The loader is held by reference and must outlive the reader.
pe_rva_reader_t::pe_rva_reader_t(pe_loader_t &ld) : ld_(ld) {}

uint64_t pe_rva_reader_t::input_size() const { return ld_.input->size; }

pe_rva_place_t pe_rva_reader_t::place(uint64_t rva) const
{
  pe_rva_place_t p = {false, 0, 0};
  p.found = ld_.locate_rva(rva, &p.offset, &p.run);
  return p;
}

void pe_rva_reader_t::fill(uint64_t rva, const pe_rva_place_t &p, size_t want)
{
  // A run of 100 with want 64 reads 100 bytes and a run of 10 reads 64, never more than the window
  // holds.
  size_t len = size_t(std::min<uint64_t>(window_size, std::max<uint64_t>(want, p.run)));
  win_rva_ = rva;
  // Both lengths drop to zero first, so the window counts as empty if the read does not return
  // normally.
  win_len_ = 0;
  win_valid_ = 0;
  win_len_ = pe_read_at(ld_.input->li, ld_.input->base + p.offset, window_, len);
  // Bytes beyond the run follow in the file but not in the RVA's mapping, so no later read may
  // start in them.
  win_valid_ = size_t(std::min<uint64_t>(p.run, win_len_));
}

size_t pe_rva_reader_t::read_untranslated(uint64_t rva, void *out, size_t n)
{
  // translate_rva prints its error line and leaves the stream at base + rva.
  ld_.translate_rva(rva);
  win_len_ = win_valid_ = 0;
  return pe_read_some(ld_.input->li, out, n);
}

void pe_rva_reader_t::preload(uint64_t rva)
{
  pe_rva_place_t p = place(rva);
  whole_.clear();
  if ( !p.found )
    return;
  // The run never reaches past the end of the input, so the buffer is no larger than the file.
  whole_.resize(size_t(p.run));
  // Cut to the bytes that arrived, because preloaded takes whole_.size() as its bound.
  whole_.resize(pe_read_at(ld_.input->li, ld_.input->base + p.offset, whole_.data(), whole_.size()));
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
  // A read must start in the valid part but may end beyond it, as a plain file read would. With
  // win_rva_ 0x1000, 16 valid and 64 read bytes, 8 bytes at 0x100C hit, while 0x1010 misses.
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
  // size must not exceed 8, the room in b and v.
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
    // Without a NUL in fewer than 1023 preloaded bytes the string may go on past the stretch, so
    // the window path takes over.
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
      // Called for its error line; the answer is already known to be a failure.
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
