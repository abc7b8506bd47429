// Minolta raw files: fixed fields of the first 1024 bytes.
#include <cmath>
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "media_names.hpp"
#include "support/record_print.hpp"

// Recognises a Minolta raw file by two marks in its first 1024 bytes and prints camera settings
// from fixed, big-endian offsets in that block. The probe and the dump each read the block for
// themselves and share no data. Codes are turned into text through the tables, and several fields
// are printed only when they differ from the expected value.
bool mrw_probe(const input_file_t &f);
void mrw_dump(const input_file_t &f);

extern const format_handler_t mrw_handler;
const format_handler_t mrw_handler = {
    "MRW", mrw_probe, brief_unsupported, mrw_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t header_size = 1024;

// Shutter steps of 5 from -20; the whole-second texts hold a double quote between the digits.
const char *const shutter_texts[] = {
    "4\"0",  "3\"0",  "2\"0",  "1\"5",  "1\"0",  "0\"7",  "0\"5",   "1/3",    "1/4",
    "1/6",   "1/8",   "1/10",  "1/15",  "1/20",  "1/30",  "1/45",   "1/60",   "1/90",
    "1/125", "1/180", "1/250", "1/350", "1/500", "1/750", "1/1000", "1/1500", "1/2000",
};
// Matched exactly: a code between two entries, such as 32, is printed as "?".
const value_name_t aperture_texts[] = {
    {30, "2.8"}, {35, "3.5"}, {40, "4.0"}, {45, "4.5"}, {50, "5.6"}, {55, "6.7"}, {60, "8.0"}, {65, "9.5"},
};
const value_name_t white_balance_names[] = {
    {337, "Cloudy"}, {356, "Daylight"}, {497, "AWB"}, {534, "Fluorescent"}, {655, "Tungsten"},
};

// Codes -20 to 110 map to indices 0 to 26, the whole table: code 35 gives (35 + 20) / 5 = 11,
// "1/10". A change to the table must change these limits too.
const char *shutter_text(int16_t code)
{
  if ( code < -20 || code > 110 || code % 5 != 0 )
    return "?";
  return shutter_texts[(code + 20) / 5];
}

const char *yes_no(uint8_t v) { return v != 0 ? "Yes" : "No"; }


} // namespace

bool mrw_probe(const input_file_t &f)
{
  uint8_t h[header_size];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  // The first mark begins with a NUL, so a string comparison would not do; the length 8 includes
  // the NUL after "DCF 1.0".
  return memcmp(h, "\0MRM", 4) == 0 && memcmp(h + 170, "DCF 1.0", 8) == 0;
}

void mrw_dump(const input_file_t &f)
{
  uint8_t h[header_size];
  read_exact(f, h, sizeof(h));
  print_stdout("Minolta Raw Format File (MRW)\n\n");
  uint16_t image_offset = load_be16(h + 6);
  print_stdout("image offset   : %04X\n", image_offset);
  if ( memcmp(h + 16, "27660001", 8) != 0 && memcmp(h + 16, "27730001", 8) != 0 )
    print_stdout("anum           : %-8s\n", printable_field(h + 16, 8).c_str());
  print_stdout("ccd size       : %dx%d\n", load_be16(h + 26), load_be16(h + 24));
  // The height is stored twice; the second copy is shown only if it disagrees.
  if ( load_be16(h + 24) != load_be16(h + 28) )
    print_stdout("\t\tccd size.y %d != %d\n", load_be16(h + 24), load_be16(h + 28));
  print_stdout("image size     : %dx%d\n", load_be16(h + 68), load_be16(h + 80));
  if ( load_be16(h + 68) != load_be16(h + 30) )
    print_stdout("\t\timage size.x %d != %d\n", load_be16(h + 68), load_be16(h + 30));
  if ( memcmp(h + 170, "DCF 1.0", 8) != 0 )
    print_stdout("dcf            : %s\n", printable_field(h + 170, 8).c_str());
  if ( memcmp(h + 178, "Minolta Co., Ltd.", 18) != 0 )
    print_stdout("minolta        : %s\n", printable_field(h + 178, 18).c_str());
  // Nine bytes include the terminating NUL, so a longer name such as "DiMAGE 7i" does not match
  // and is printed.
  if ( memcmp(h + 196, "DiMAGE 7", 9) != 0 && memcmp(h + 196, "DiMAGE 5", 9) != 0 )
    print_stdout("dimage         : %s\n", printable_field(h + 196, 9).c_str());
  print_stdout("firmware       : %s\n", printable_field(h + 212, 8).c_str());
  print_stdout("datetime       : %s\n", printable_field(h + 228, 20).c_str());
  print_stdout("ISO            : %d\n", load_be16(h + 270));
  // The cast makes codes below zero work: 0xFFEC becomes -20, the first table entry.
  print_stdout("shutter        : %s\n", shutter_text(int16_t(load_be16(h + 476))));
  const char *aperture = find_value_name(aperture_texts, h[485]);
  print_stdout("aperture       : %s\n", aperture != nullptr ? aperture : "?");
  // Divides by 1.6, rounds to a whole number and takes a tenth of it: 115 gives 71.875, then 72,
  // then 7.2.
  double zoom = std::floor(load_be16(h + 508) / 1.6 + 0.5) / 10;
  print_stdout("zoom           : %f\n", double(float(zoom)));
  uint32_t fsize = load_be32(h + 572);
  // An fsize of 0x100 and an image offset of 0x2C give a total of 0x134.
  uint32_t total = fsize + image_offset + 8;
  print_stdout("fsize          : %08X (%d) Total: %08X (%d)\n", fsize, fsize, total, total);
  print_stdout("macro          : %s\n", yes_no(h[651]));
  print_stdout("flash          : %s\n", yes_no(h[687]));
  // Stored counting from 0, shown counting from 1.
  print_stdout("picture #      : %d\n", load_be16(h + 714) + 1);
  uint16_t wb = load_be16(h + 726);
  print_stdout("white balance  : ");
  print_value_name(white_balance_names, wb, "0x%04X");
  print_stdout("\n");
  // The stored byte is offset by 3: 3 is shown as 0 and 0 as -3.
  print_stdout("color setting  : %d\n", int8_t(h[731]) - 3);
  print_stdout("contrast       : %d\n", int8_t(h[735]) - 3);
  print_stdout("autofocus      : %s\n", yes_no(h[760]));
}
