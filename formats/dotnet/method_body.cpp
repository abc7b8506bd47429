// The IL method-header printer of PE images: code size, stack depth, init-locals flag and the
// exception-handling clauses of a method, read through the PE image view.
#include <cstdio>
#include "cli_services.hpp"
#include "formats/windows/pe_image.hpp"
#include "support/support.hpp"

namespace {

// Reads what is there of count bytes at the stream's position; the number read.
size_t read_some(const input_file_t &f, void *buf, size_t count)
{
  ssize_t n = linput_read(f.li, buf, count);
  return n < 0 ? 0 : size_t(n);
}

// A body that lies outside the file is one method's problem: it is reported and the listing
// goes on with the next method.
void report_unreadable_body(uint32_t rva) { print_stdout("Cannot read the method body at RVA 0x%08X!!!\n", rva); }

// The two header lines of a method body, written as ready text (one is printed for nearly every
// method).
void print_code_size(uint32_t code_size, int max_stack)
{
  line_t line;
  line += "    // code size 0x";
  append_hex(line, code_size, 8, true);
  line += "\n    .maxstack ";
  append_signed(line, max_stack);
  line += '\n';
  print_line(line);
}

// The clauses of one extra data section that starts at file offset s (from the input's base);
// false when the file ends inside them.
bool print_eh_clauses(const input_file_t &f, uint64_t s, bool fat, uint32_t data_size)
{
  linput_seek(f.li, int64_t(f.base + s + 4), SEEK_SET);
  uint32_t n = data_size / (fat ? 24 : 12);
  for ( uint32_t i = 0; i < n; i++ )
  {
    uint8_t c[24];
    uint32_t flags, try_off, try_len, handler_off, handler_len, last;
    if ( fat )
    {
      if ( read_some(f, c, 24) != 24 )
        return false;
      flags = load_le32(c);
      try_off = load_le32(c + 4);
      try_len = load_le32(c + 8);
      handler_off = load_le32(c + 12);
      handler_len = load_le32(c + 16);
      last = load_le32(c + 20);
      print_stdout("    Try %0*X..%0*X ", 8, try_off, 8, try_len);
      print_stdout("Handler %0*X..%0*X ", 8, handler_off, 8, handler_len);
    }
    else
    {
      if ( read_some(f, c, 12) != 12 )
        return false;
      flags = load_le16(c);
      try_off = load_le16(c + 2);
      try_len = c[4];
      handler_off = load_le16(c + 5);
      handler_len = c[7];
      last = load_le32(c + 8);
      print_stdout("    Try %0*X..%0*X ", 4, try_off, 2, try_len);
      print_stdout("Handler %0*X..%0*X ", 4, handler_off, 2, handler_len);
    }
    if ( (flags & 0x2) != 0 )
      print_stdout("finally ");
    if ( (flags & 0x4) != 0 )
      print_stdout("fault ");
    if ( (flags & 0x1) != 0 )
      print_stdout("filter %08X\n", last);
    else
      print_stdout("class token %08X\n", last);
  }
  return true;
}

} // namespace

uint32_t print_method_body(pe_loader_t &loader, uint32_t, uint32_t rva)
{
  if ( rva == 0 )
    return 0;
  bool mapped = loader.translate_rva(rva);
  const input_file_t &f = *loader.input;
  if ( !mapped && rva >= f.size )
  {
    report_unreadable_body(rva);
    return 0;
  }
  uint8_t h[12];
  // A tiny header is one byte: one near the end of the file is read as far as the file goes.
  size_t got = read_some(f, h, sizeof(h));
  if ( got == 0 )
  {
    report_unreadable_body(rva);
    return 0;
  }
  uint8_t b = h[0];
  switch ( b & 7 )
  {
    case 2:
    case 6:
      print_code_size(b >> 2, 8);
      return 0;
    case 3:
      if ( got < sizeof(h) )
      {
        report_unreadable_body(rva);
        return 0;
      }
      break;
    default:
      show_feedback("Illegal method header bits %02X", b);
      print_stdout("Illegal method header bits %02X!!!\n", b);
      return 0;
  }
  uint16_t flags = load_le16(h);
  uint16_t max_stack = load_le16(h + 2);
  uint32_t code_size = load_le32(h + 4);
  uint32_t local_sig = load_le32(h + 8);
  print_code_size(code_size, max_stack);
  if ( (flags & 0x10) != 0 )
    print_stdout_text("  // init locals\n", 17);
  if ( (flags & 0x8) == 0 )
    return local_sig;

  // The body's file offset through the section map; an RVA that no section covers is taken as
  // a file offset, as the header reads do.
  uint64_t body = rva;
  if ( const rva_map_entry_t *e = loader.find_entry(rva) )
    body = rva - e->start + e->file_offset;
  uint64_t p = body + uint64_t(flags >> 12) * 4 + code_size;
  for ( ;; )
  {
    uint64_t s = (p + 3) & ~uint64_t(3);
    linput_seek(f.li, int64_t(f.base + s), SEEK_SET);
    uint8_t sect[4];
    if ( read_some(f, sect, 4) != 4 )
    {
      report_unreadable_body(rva);
      break;
    }
    uint8_t kind = sect[0];
    print_stdout("  // EH %s\n", (kind & 0x1) != 0 ? "data" : "");
    bool fat = (kind & 0x40) != 0;
    uint32_t data_size = fat ? load_le32(sect) >> 8 : sect[1];
    if ( !print_eh_clauses(f, s, fat, data_size) )
    {
      report_unreadable_body(rva);
      break;
    }
    // A section shorter than its own header would be read again and again.
    if ( (kind & 0x80) == 0 || data_size < 4 )
      break;
    p = s + data_size;
  }
  return local_sig;
}
