// Checked reads on the per-file context.
#include "input_file.hpp"
#include "linput.hpp"
#include "messages.hpp"

void read_exact(const input_file_t &f, void *buf, size_t count)
{
  ssize_t n = linput_read(f.li, buf, count);
  if ( n < 0 || size_t(n) != count )
    fatal_error("%s: %s\n", f.name, get_error_text());
}

void read_whole_file(const input_file_t &f, bytevec_t &out)
{
  size_t size = uint32_t(f.size);
  if ( size == 0 )
  {
    array_free(out);
    out.size = 0;
    out.capacity = 0;
    return;
  }
  bytevec_resize(out, size);
  read_exact(f, out.data, size);
}

input_pos_saver_t::input_pos_saver_t(const input_file_t &f, int32_t offset)
  : file(f), saved(linput_tell(f.li))
{
  if ( offset >= 0 )
    linput_seek(f.li, int64_t(f.base) + offset, SEEK_SET);
}

input_pos_saver_t::~input_pos_saver_t()
{
  if ( saved >= 0 )
    linput_seek(file.li, saved, SEEK_SET);
}
