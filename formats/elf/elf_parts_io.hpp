// Reading helpers shared by the later ELF dump blocks.
#pragma once
#include <cstdint>
#include <vector>
#include "elf_reader.hpp"

// Reads up to size bytes at the object's offset, never past the end of the stream; answers
// how many bytes were read. The stream position is restored.
inline size_t read_object_bytes(elf_reader_t &r, uint64_t offset, uint64_t size, std::vector<uint8_t> &out)
{
  out.clear();
  int64_t file_size = linput_size(r.li);
  if ( file_size < 0 || r.base > uint64_t(file_size) )
    return 0;
  uint64_t room = uint64_t(file_size) - r.base;
  if ( offset >= room )
    return 0;
  uint64_t n = size < room - offset ? size : room - offset;
  int64_t saved = linput_tell(r.li);
  size_t got = 0;
  if ( linput_seek(r.li, int64_t(r.base + offset), SEEK_SET) >= 0 )
  {
    out.resize(size_t(n));
    ssize_t rd = n != 0 ? linput_read(r.li, out.data(), size_t(n)) : 0;
    got = rd > 0 ? size_t(rd) : 0;
    out.resize(got);
  }
  linput_seek(r.li, saved, SEEK_SET);
  return got;
}

// True when offset lies inside the object (a seek there succeeds).
inline bool object_offset_in_file(const elf_reader_t &r, uint64_t offset)
{
  int64_t file_size = linput_size(r.li);
  return file_size >= 0 && r.base <= uint64_t(file_size) && offset <= uint64_t(file_size) - r.base;
}
