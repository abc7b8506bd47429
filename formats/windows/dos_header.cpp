// DOS-header readers shared by the MZ, NE, LX, PE and TE handlers.
#include "dos_header.hpp"
#include <cstring>
#include <cstdio>
#include "support/linput.hpp"

// Reads the DOS header from the current position and, through the offset stored in it, the start
// of the newer header behind a DOS stub.
int read_dos_header(const input_file_t &f, void *buf28)
{
  ssize_t got = linput_read(f.li, buf28, sizeof(dos_header_t));
  if ( got != ssize_t(sizeof(dos_header_t)) )
    return 0;
  // The buffer is filled for result 1 as well, so lx_probe can look in it for a signature without
  // a stub.
  return is_dos_magic(static_cast<const uint8_t *>(buf28)) ? 2 : 1;
}

bool read_new_header_offset(const input_file_t &f, uint32_t *out)
{
  if ( linput_seek(f.li, int64_t(f.base) + dos_new_header_offset_pos, SEEK_SET) < 0 )
    return false;
  uint8_t b[4];
  if ( linput_read(f.li, b, 4) != 4 )
    return false;
  std::memcpy(out, b, 4);
  return true;
}

bool read_new_header_start(const input_file_t &f, void *buf, size_t size)
{
  uint32_t lfanew;
  if ( !read_new_header_offset(f, &lfanew) )
    return false;
  if ( linput_seek(f.li, int64_t(f.base) + lfanew, SEEK_SET) < 0 )
    return false;
  return linput_read(f.li, buf, size) == ssize_t(size);
}
