// The N64 handler: Nintendo 64 cartridge images, in the cartridge's byte order or with every
// 16-bit word byte-swapped.
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/support.hpp"

// Recognises a cartridge image by its first two bytes and prints the fields found in its first 64
// bytes. The probe and the dump each read 4096 bytes from the current stream position, so the
// stream has to stand at the start of the image for both. The dump first puts a swapped image into
// cartridge order; after that every multi-byte field is read as big-endian from the one buffer.
bool n64_probe(const input_file_t &f);
void n64_dump(const input_file_t &f);

extern const format_handler_t n64_handler;
const format_handler_t n64_handler = {
    "N64", n64_probe, brief_unsupported, n64_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t n64_image_head = 4096;

const value_name_t n64_compression[] = {
    {0x12, "No"},
    {0x13, "Yes"},
};

const value_name_t n64_releases[] = {
    {5188, "Darkrift, Fire demo"},
    {5190, "Waverace64"},
    {5192, "Bomber64, Duke64, TetPal"},
};

const value_name_t n64_countries[] = {
    {'D', "Germany"}, {'E', "USA"}, {'J', "Japan"}, {'P', "Europe"}, {'U', "Australia"},
};

const value_name_t n64_makers[] = {
    {'N', "Nintendo"},
};

} // namespace

bool n64_probe(const input_file_t &f)
{
  // A file shorter than 4096 bytes is rejected even when its first two bytes match.
  uint8_t buf[n64_image_head];
  if ( linput_read(f.li, buf, sizeof(buf)) != ssize_t(sizeof(buf)) )
    return false;
  return (buf[0] == 0x80 && buf[1] == 0x37) || (buf[0] == 0x37 && buf[1] == 0x80);
}

void n64_dump(const input_file_t &f)
{
  uint8_t h[n64_image_head];
  read_exact(f, h, sizeof(h));
  // A swapped image has the two bytes of every 16-bit word exchanged.
  if ( h[0] == 0x37 )
    for ( size_t i = 0; i + 1 < sizeof(h); i += 2 )
    {
      // For example 37 80 40 12 becomes 80 37 12 40, which puts the compression code 0x12 at h[2]
      // and 0x40 at h[3].
      uint8_t t = h[i];
      h[i] = h[i + 1];
      h[i + 1] = t;
    }
  print_stdout("Nintendo ROM image card\n\n");
  print_stdout("Compressed     : 0x%02X - %s\n", h[2], find_value_name(n64_compression, h[2], "Unknown"));
  // The usual value stays out of the listing, so this line appears only for odd images; the clock
  // rate is handled likewise.
  if ( h[3] != 0x40 )
    print_stdout("Unknown field  : 0x%02X (UNUSUAL VALUE)\n", h[3]);
  uint32_t clock = load_be32(h + 4);
  if ( clock != 15 )
    print_stdout("Clockrate      : 0x%08X (UNUSUAL VALUE)\n", clock);
  print_stdout("Program Counter: 0x%08X\n", load_be32(h + 8));
  uint32_t release = load_be32(h + 12);
  print_stdout("Release ID     : 0x%08X - %s\n", release, find_value_name(n64_releases, release, "Unknown"));
  print_stdout("CRC1           : 0x%08X\n", load_be32(h + 16));
  print_stdout("CRC2           : 0x%08X\n", load_be32(h + 20));
  uint32_t unk1 = load_be32(h + 24);
  uint32_t unk2 = load_be32(h + 28);
  if ( unk1 != 0 )
    print_stdout("unknown1       : 0x%08X\n", unk1);
  if ( unk2 != 0 )
    print_stdout("unknown2       : 0x%08X\n", unk2);
  print_stdout("Image name     : \"%-20s\"\n", printable_field(h + 32, 20).c_str());
  const uint8_t *u3 = h + 52;
  // The OR is zero only when all seven bytes, offsets 52 to 58, are zero.
  if ( (u3[0] | u3[1] | u3[2] | u3[3] | u3[4] | u3[5] | u3[6]) != 0 )
    print_stdout("unknown3       : %02X %02X %02X %02X %02X %02X %02X\n", u3[0], u3[1], u3[2], u3[3], u3[4], u3[5],
                 u3[6]);
  print_stdout("Manufacturer   : 0x%02X - %s\n", h[59], find_value_name(n64_makers, h[59], "Unknown"));
  print_stdout("Cartridge ID   : 0x%04X\n", load_be16(h + 60));
  // Only the single byte h[62] is used, despite the four digits: 'E' prints as 0x0045 - USA.
  print_stdout("Country        : 0x%04X - %s\n", h[62], find_value_name(n64_countries, h[62], "Unknown"));
  if ( h[63] != 0 )
    print_stdout("unknown4       : 0x%02X\n", h[63]);
}
