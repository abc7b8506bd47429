// EPOC images and SIS packages: the record, the probe and the dispatch between the formats.
#include "driver/handler.hpp"
#include <cstring>
#include "epoc_dump.hpp"
#include "driver/option_switches.hpp"

namespace {

// Registers the EPOC format with the driver and picks a dumper or extractor from the leading
// bytes. The probe looks at 156 bytes only; the dump loads the whole file and passes it through a
// size check to the dispatch.
bool epoc_probe(const input_file_t &f);
void epoc_dump(const input_file_t &f);

} // namespace

extern const format_handler_t epoc_handler;
const format_handler_t epoc_handler = {
    "EPOC", epoc_probe, brief_unsupported, epoc_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

bool epoc_probe(const input_file_t &f)
{
  uint8_t head[156];
  linput_seek(f.li, int64_t(f.base), SEEK_SET);
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the header is full or
  // input ends.
  while ( got < sizeof(head) )
  {
    ssize_t r = linput_read(f.li, head + got, sizeof(head) - got);
    if ( r <= 0 )
      break;
    got += size_t(r);
  }
  if ( got < sizeof(head) )
    return false;
  epoc_buffer_t buf;
  buf.assign(head, sizeof(head));
  return is_epoc_file(buf);
}

void epoc_dump(const input_file_t &f)
{
  epoc_buffer_t buf;
  epoc_reset_inflate_budget();
  epoc_load_file(f, buf);
  epoc_dump_memory(buf, true);
}

} // namespace

void epoc_dump_memory(epoc_buffer_t &buf, bool full)
{
  // The dispatch reads the first 20 bytes with no size test of its own.
  if ( buf.size() <= 155 )
    interr(588);
  epoc_dump_buffer(buf, full);
}

void epoc_dump_buffer(epoc_buffer_t &buf, bool full)
{
  const uint8_t *p = buf.data();
  uint32_t uid1 = load_le32(p);
  uint32_t check = load_le32(p + 12);
  // The order matters: the signature wins over any UID, and whatever matches nothing is treated as
  // an old SIS.
  if ( memcmp(p + 16, "EPOC", 4) == 0 )
    dump_e32_image(buf, full);
  else if ( uid1 == 0x10000079 || uid1 == 0x1000007A )
    dump_rom_image(buf);
  else if ( uid1 == 0x10201A7A && check == epoc_uid_checksum(p) )
  {
    if ( opt_extract != 0 )
      extract_sis9(buf);
    else
      dump_sis9(buf);
  }
  else if ( opt_extract != 0 )
    extract_old_sis(buf);
  else
    dump_old_sis(buf);
}

uint32_t epoc_clamp_count(const epoc_buffer_t &buf, uint64_t count, uint64_t elsize, const char *what)
{
  // With 100 bytes left and elements of 8, a count of 20 is cut to 12 with a warning. Size 0 skips
  // this limit, leaving only the 32-bit one.
  uint64_t most = elsize == 0 ? count : buf.left() / elsize;
  if ( count <= most && count <= UINT32_MAX )
    return uint32_t(count);
  if ( most > UINT32_MAX )
    most = UINT32_MAX;
  show_warning("AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s", what,
               (unsigned long long)count, (unsigned long long)most, "");
  return uint32_t(most);
}
