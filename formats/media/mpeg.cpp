// MPEG-1 system streams: packs, system headers, stream entries and packets, read bit by bit.
#include <cstring>
#include "driver/handler.hpp"
#include "media_names.hpp"

// Recognises an MPEG-1 system stream by its first start code and prints its structure as text,
// skipping packet payload. mpg_dump makes one bit reader and passes it down by reference: the
// stream printer loops over packs, and a pack prints its optional system header and its packets.
// The reader's position is the state they share, so a printer must consume exactly its own bytes
// for the next one to begin on a start code. Peeks choose the next step and reads consume.
bool mpg_probe(const input_file_t &f);
void mpg_dump(const input_file_t &f);

// A const object at namespace scope is local to its file by default; this declaration gives the
// table external linkage.
extern const format_handler_t mpg_handler;
const format_handler_t mpg_handler = {
    "MPG", mpg_probe, brief_unsupported, mpg_dump, nullptr, nullptr, nullptr, nullptr,
};

// A most-significant-bit-first reader that fills its buffer from the stream sequentially.
struct mpeg_bit_reader_t {
  const input_file_t &input;
  uint8_t buffer[1024];
  // Counts whole bytes from the input, so it is a multiple of 8; bit_pos must not pass it, because
  // the unsigned difference of the two is the number of unread bits.
  uint32_t valid_bits = 0;
  uint32_t bit_pos = 0;
  // Consumed bits since the reader was made, untouched by a refill. The printers show it as the
  // position, so a packet 0x10 bytes in is printed as 00000080.
  uint64_t bits_read = 0;
  explicit mpeg_bit_reader_t(const input_file_t &f) : input(f) {}
};

int mpeg_peek_bit(mpeg_bit_reader_t &r, uint32_t n);
uint32_t mpeg_read_bits(mpeg_bit_reader_t &r, int count);
uint64_t mpeg_read_timestamp(mpeg_bit_reader_t &r);
void next_start_code(mpeg_bit_reader_t &r);
const char *mpg_stream_name(uint8_t id, char *buf, size_t size);
void mpg_print_stream(mpeg_bit_reader_t &r);
void mpg_print_pack(mpeg_bit_reader_t &r);
void mpg_print_system_header(mpeg_bit_reader_t &r);
void mpg_print_packet(mpeg_bit_reader_t &r);

namespace {

// The fixed fields of a system header after its start code, in stream order: a field without
// a line is a marker bit that must be 1.
struct mpeg_bits_field_t {
  int bits;
  const char *line;
};

// The widths add up to 56 bits; with the reserved byte read after them that is 8 bytes, which
// leaves the reader byte-aligned for the stream entries.
const mpeg_bits_field_t system_header_fields[] = {
    {16, "\t header_length         : 0x%04X\n"}, {1, nullptr},
    {22, "\t rate_bound            : %d\n"},     {1, nullptr},
    {6, "\t audio_bound           : %d\n"},      {1, "\t fixed_flag            : %d\n"},
    {1, "\t CSPS_flag             : %d\n"},      {1, "\t system_audio_lock_flag: %d\n"},
    {1, "\t system_video_lock_flag: %d\n"},      {1, nullptr},
    {5, "\t video_bound           : %d\n"},
};

// Consumes nothing, but the run ends if fewer than count bits are left. The result holds at most
// 32 bits.
uint32_t peek_bits(mpeg_bit_reader_t &r, int count)
{
  uint32_t v = 0;
  for ( int i = 0; i < count; i++ )
    v = v << 1 | uint32_t(mpeg_peek_bit(r, uint32_t(i)));
  return v;
}

// Consumes whole bytes (the reader is aligned): straight from the buffer where it can.
void skip_bytes(mpeg_bit_reader_t &r, uint64_t n)
{
  while ( n > 0 )
  {
    if ( r.bit_pos >= r.valid_bits )
      mpeg_peek_bit(r, 0); // refills, or ends the run at the end of the data
    // Rounds down to whole bytes. This is why alignment matters: with 4 bits left it would be 0
    // and the loop would not advance.
    uint64_t avail = (r.valid_bits - r.bit_pos) / 8;
    uint64_t take = avail < n ? avail : n;
    r.bit_pos += uint32_t(take * 8);
    r.bits_read += take * 8;
    n -= take;
  }
}

// Moves the unread bytes to the front of the buffer and fills the rest from the input.
void refill(mpeg_bit_reader_t &r)
{
  // A partly read byte is kept as well: bit_pos 8181 gives first 1022, so two bytes of a full
  // buffer are kept and bit_pos becomes 5.
  uint32_t first = r.bit_pos / 8;
  uint32_t keep = r.valid_bits / 8 - first;
  // The two ranges may overlap, which memcpy does not allow.
  memmove(r.buffer, r.buffer + first, keep);
  r.bit_pos %= 8;
  ssize_t got = linput_read(r.input.li, r.buffer + keep, sizeof(r.buffer) - keep);
  if ( got < 0 )
    fatal_error("%s", make_error_text("mpeg stream read error"));
  // At the end of the input got is 0, and just the kept bytes remain valid.
  r.valid_bits = uint32_t(keep + size_t(got)) * 8;
}

// True when not one whole byte is left: the stream may end there after a complete pack
// (writers such as ffmpeg never write the end code).
bool at_end_of_data(mpeg_bit_reader_t &r)
{
  if ( r.valid_bits - r.bit_pos >= 8 )
    return false;
  refill(r);
  return r.valid_bits - r.bit_pos < 8;
}

// Reads a start code of bits bits (a multiple of 4) that must be want; what names it in the
// message that ends the run otherwise.
void expect_start_code(mpeg_bit_reader_t &r, int bits, uint32_t want, const char *what)
{
  uint32_t code = mpeg_read_bits(r, bits);
  if ( code != want )
    fatal_error("bad %s %0*X\n", what, bits / 4, code);
}

} // namespace

// Returns the bit n places after the read position without consuming it. A refill moves the bytes
// and bit_pos together, so n stays correct across it.
int mpeg_peek_bit(mpeg_bit_reader_t &r, uint32_t n)
{
  if ( n >= r.valid_bits - r.bit_pos )
  {
    refill(r);
    if ( n >= r.valid_bits - r.bit_pos )
      fatal_error("read attempt past mpeg stream\n");
  }
  uint32_t bit = r.bit_pos + n;
  // Bit 0 is the top bit of its byte: bit 10 lies in byte 1 and is shifted down by 5.
  return (r.buffer[bit / 8] >> (7 - bit % 8)) & 1;
}

uint32_t mpeg_read_bits(mpeg_bit_reader_t &r, int count)
{
  if ( count <= 0 )
    return 0;
  // Shortcut for a whole aligned byte already in the buffer. An empty buffer falls through to the
  // loop, whose peek refills it.
  if ( count == 8 && r.bits_read % 8 == 0 && r.bit_pos != r.valid_bits && r.bit_pos % 8 == 0 )
  {
    uint32_t v = r.buffer[r.bit_pos / 8];
    r.bit_pos += 8;
    r.bits_read += 8;
    return v;
  }
  uint32_t v = 0;
  for ( int i = 0; i < count; i++ )
  {
    v = v << 1 | uint32_t(mpeg_peek_bit(r, 0));
    r.bit_pos++;
    r.bits_read++;
  }
  return v;
}

// Reads 36 bits: parts of 3, 15 and 15 bits, each followed by a marker bit. The parts are 64 bits
// wide because the top one is shifted up to bit 32; parts 1, 2 and 3 give 0x40010003.
uint64_t mpeg_read_timestamp(mpeg_bit_reader_t &r)
{
  uint64_t a = mpeg_read_bits(r, 3);
  uint32_t m1 = mpeg_read_bits(r, 1);
  uint64_t b = mpeg_read_bits(r, 15);
  uint32_t m2 = mpeg_read_bits(r, 1);
  uint64_t c = mpeg_read_bits(r, 15);
  uint32_t m3 = mpeg_read_bits(r, 1);
  if ( m1 != 1 || m2 != 1 || m3 != 1 )
    fatal_error("illegal 33-bit number markers!\n");
  return a << 30 | b << 15 | c;
}

void next_start_code(mpeg_bit_reader_t &r)
{
  while ( r.bit_pos % 8 != 0 )
  {
    if ( mpeg_read_bits(r, 1) != 0 )
      show_warning("%x: next_start_code expects zeroes", unsigned(linput_tell(r.input.li) - int64_t(r.input.base)));
  }
  // The prefix 00 00 01 is not zero in its 24 bits, so a start code that is already in place is
  // left alone.
  if ( peek_bits(r, 24) != 0 )
    return;
  mpeg_read_bits(r, 8);
}

// Returns either a text of the static table or buf, so callers must use the returned pointer, and
// only while buf lives.
const char *mpg_stream_name(uint8_t id, char *buf, size_t size)
{
  static const value_name_t fixed_names[] = {
      {0xB8, "all_audio"},        {0xB9, "all_video"},        {0xBC, "reserved_stream"},
      {0xBD, "private_stream_1"}, {0xBE, "padding_stream_1"}, {0xBF, "private_stream_2"},
  };
  if ( const char *name = find_value_name(fixed_names, id) )
    return name;
  // The low bits of the id are the stream number: 0xC3 gives audio_stream_3 and 0xE1 gives
  // video_stream_1.
  if ( id >= 0xC0 && id <= 0xDF )
    format_bounded(buf, size, "audio_stream_%d", id & 0x1F);
  else if ( id >= 0xE0 && id <= 0xEF )
    format_bounded(buf, size, "video_stream_%d", id & 0x0F);
  else if ( id >= 0xF0 )
    format_bounded(buf, size, "reserved_data_stream_%d", id & 0x0F);
  else
    format_bounded(buf, size, "unknown_stream_0x%02X", id);
  return buf;
}

bool mpg_probe(const input_file_t &f)
{
  uint8_t b[4];
  return linput_read(f.li, b, 4) == 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA;
}

void mpg_dump(const input_file_t &f)
{
  mpeg_bit_reader_t r(f);
  print_stdout("MPEG file\n\n");
  mpg_print_stream(r);
}

void mpg_print_stream(mpeg_bit_reader_t &r)
{
  do
  {
    mpg_print_pack(r);
    // Must come before next_start_code, whose 24-bit peek would end the run when the data stops
    // after a complete pack.
    if ( at_end_of_data(r) )
      return;
    next_start_code(r);
    if ( at_end_of_data(r) )
      return;
  } while ( peek_bits(r, 32) == 0x000001BA );
  // Whatever does not start another pack is taken as the end code. A wrong one gives just a
  // warning, as the packs are printed by then.
  uint32_t end = mpeg_read_bits(r, 32);
  if ( end != 0x000001B9 )
    show_warning("bad stream end code 0x%08X", end);
}

void mpg_print_pack(mpeg_bit_reader_t &r)
{
  print_stdout("%08llX PACK", (unsigned long long)r.bits_read);
  expect_start_code(r, 32, 0x1BA, "pack_start_code");
  // An MPEG-2 pack has the bits 01 first in this place, so it is refused here.
  uint32_t fixed = mpeg_read_bits(r, 4);
  if ( fixed != 2 )
    fatal_error("expected 0x02, got 0x%02X\n", fixed);
  uint64_t scr = mpeg_read_timestamp(r);
  uint32_t m1 = mpeg_read_bits(r, 1);
  uint32_t mux_rate = mpeg_read_bits(r, 22);
  if ( mux_rate == 0 )
    fatal_error("bad mux_rate\n");
  uint32_t m2 = mpeg_read_bits(r, 1);
  if ( m1 != 1 || m2 != 1 )
    fatal_error("bad markers\n");
  print_stdout(" system_clock_reference=0x%09llX", (unsigned long long)scr);
  print_stdout(" mux_rate=%d\n", mux_rate);
  if ( peek_bits(r, 32) == 0x000001BB )
    mpg_print_system_header(r);
  while ( !at_end_of_data(r) )
  {
    uint32_t next = peek_bits(r, 32);
    // 0x000001E0 is a packet; the codes 0x1B9 to 0x1BB are below 0xBC and leave the loop, for
    // mpg_print_stream to handle.
    if ( (next >> 8) != 1 || (next & 0xFF) < 0xBC )
      break;
    mpg_print_packet(r);
  }
}

void mpg_print_system_header(mpeg_bit_reader_t &r)
{
  print_stdout("%08llX SYSTEM HEADER\n", (unsigned long long)r.bits_read);
  expect_start_code(r, 32, 0x1BB, "system_header_start_code");
  // The fields are read whole before any is printed; the markers are checked after.
  uint32_t values[std::size(system_header_fields)];
  for ( size_t i = 0; i < std::size(system_header_fields); i++ )
    values[i] = mpeg_read_bits(r, system_header_fields[i].bits);
  uint32_t reserved = mpeg_read_bits(r, 8);
  bool markers_set = true;
  for ( size_t i = 0; i < std::size(system_header_fields); i++ )
  {
    if ( system_header_fields[i].line != nullptr )
      print_stdout(system_header_fields[i].line, values[i]);
    else if ( values[i] != 1 )
      markers_set = false;
  }
  // Checked after printing, so the field values are visible before the run ends.
  if ( !markers_set )
    fatal_error("bad markers\n");
  if ( reserved != 0xFF )
    fatal_error("bad reserved byte 0x%02X\n", reserved);
  // An entry starts with a stream id whose top bit is set, while a start code begins with a zero
  // byte, so one bit tells them apart. The printed header length plays no part in finding the end.
  while ( mpeg_peek_bit(r, 0) == 1 )
  {
    print_stdout("%08llX STREAM ", (unsigned long long)r.bits_read);
    uint8_t id = uint8_t(mpeg_read_bits(r, 8));
    uint32_t b11 = mpeg_read_bits(r, 2);
    uint32_t scale = mpeg_read_bits(r, 1);
    uint32_t bound = mpeg_read_bits(r, 13);
    char buf[48];
    print_stdout("bound_scale: %d buf_size_bound: %d name: %s\n", scale, bound, mpg_stream_name(id, buf, sizeof(buf)));
    if ( b11 != 3 )
      fatal_error("bad b11 %d\n", b11);
  }
}

void mpg_print_packet(mpeg_bit_reader_t &r)
{
  print_stdout("%08llX PACKET", (unsigned long long)r.bits_read);
  expect_start_code(r, 24, 1, "packet_start_code_prefix");
  uint8_t id = uint8_t(mpeg_read_bits(r, 8));
  uint32_t length = mpeg_read_bits(r, 16);
  char buf[48];
  print_stdout(" Length: 0x%04X name: %s", length, mpg_stream_name(id, buf, sizeof(buf)));
  // The length field counts the bytes after itself, so the header fields below are measured from
  // here.
  uint64_t after_length = r.bits_read;
  // private_stream_2 packets carry no header fields: the whole length is payload.
  if ( id != 0xBF )
  {
    while ( peek_bits(r, 8) == 0xFF )
      mpeg_read_bits(r, 8);
    if ( peek_bits(r, 2) == 1 )
    {
      if ( mpeg_read_bits(r, 2) != 1 )
        fatal_error("packet format error\n");
      uint32_t scale = mpeg_read_bits(r, 1);
      uint32_t size = mpeg_read_bits(r, 13);
      print_stdout(" buf_scale=%d buf_size=%d", scale, size);
    }
    // 2 announces a presentation time alone, 3 a presentation and a decoding time; with neither, a
    // single 0x0F byte must close the header.
    uint32_t four = peek_bits(r, 4);
    if ( four == 2 )
    {
      mpeg_read_bits(r, 4);
      uint64_t pts = mpeg_read_timestamp(r);
      print_stdout("\n\t present_time: 0x%llX", (unsigned long long)pts);
    }
    else if ( four == 3 )
    {
      mpeg_read_bits(r, 4);
      uint64_t pts = mpeg_read_timestamp(r);
      if ( mpeg_read_bits(r, 4) != 1 )
        fatal_error("packet format error\n");
      uint64_t dts = mpeg_read_timestamp(r);
      print_stdout("\n\t present_time: 0x%llX decoding_time: 0x%llX", (unsigned long long)pts, (unsigned long long)dts);
    }
    else if ( mpeg_read_bits(r, 8) != 0x0F )
    {
      fatal_error("packet format error\n");
    }
  }
  // A presentation time alone takes 4 + 36 bits, so consumed is 5, and a length of 20 leaves 15
  // bytes to skip.
  uint64_t consumed = (r.bits_read - after_length) / 8;
  // Header fields longer than the packet: the skip would run to the end of the data.
  if ( consumed > length )
    fatal_error("read attempt past mpeg stream\n");
  skip_bytes(r, length - consumed);
  print_stdout("\n");
}
