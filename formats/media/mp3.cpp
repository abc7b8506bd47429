// MP3 files that begin with an ID3 version 2 tag: named, nothing more.
#include "driver/handler.hpp"

bool mp3_probe(const input_file_t &f);
void mp3_dump(const input_file_t &f);

extern const format_handler_t mp3_handler;
const format_handler_t mp3_handler = {
    "MP3", mp3_probe, brief_unsupported, mp3_dump, nullptr, nullptr, nullptr, nullptr,
};

bool mp3_probe(const input_file_t &f)
{
  uint8_t b[5];
  return linput_read(f.li, b, 5) == 5 && b[0] == 'I' && b[1] == 'D' && b[2] == '3' && (b[3] == 3 || b[3] == 4) &&
         b[4] == 0;
}

void mp3_dump(const input_file_t &) { print_stdout("MP3 file\n\n"); }
