// OMF comment records of a "borland.coment" section.
#include "elf_extension.hpp"
#include <string>
#include "support/messages.hpp"
#include "support/text.hpp"
#include "support/fixed_text.hpp"

namespace {

// Walks the OMF records in an ELF section and prints the comment records as text.
// dump_extension_records finds the section and reads it, print_extension_records steps from record
// to record, and print_comment picks the format by class, passing import and export definitions to
// their own printers. Each record is checked to fit the remaining bytes before its contents are
// touched, and the printers check the inner lengths. The first false result ends the walk.
const char *const pragma_kinds[] = {"link", "resource", "implements"};


std::string counted(const uint8_t *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), n); }

// One export definition of a bytes available at q; false when it is corrupt.
bool print_export_body(const uint8_t *q, size_t a)
{
  if ( a <= 4 )
    return false;
  uint8_t flags = q[0];
  size_t x = q[1];
  std::string exported;
  if ( x != 0 )
  {
    // Keeps the internal-name length byte within the data: with a = 8, x may be 5 at most, which
    // puts that byte at index 7, the last one.
    if ( x >= a - 2 || q[2] <= 0x20 )
      return false;
    exported = counted(q + 2, x);
    print_stdout("%s = ", printable(exported.c_str()).c_str());
  }
  size_t pos = 2 + x; // the internal-name length
  size_t i = q[pos++];
  // An export needs at least one of its two names.
  if ( x == 0 && i == 0 )
    return false;
  if ( i != 0 )
  {
    if ( i > a - pos || q[pos] <= 0x20 )
      return false;
    print_stdout("%s", printable_field(q + pos, i).c_str());
    pos += i;
  }
  else
  {
    // Without an internal name the exported one stands on both sides of the equals sign.
    print_stdout("%s", printable(exported.c_str()).c_str());
  }
  // Bit 0x80 says that a two-byte ordinal follows the names.
  if ( (flags & 0x80) != 0 )
  {
    if ( a - pos < 2 )
      return false;
    print_stdout("\t @ %u", unsigned(load_le16(q + pos)));
  }
  print_stdout("\n");
  return true;
}

// An import definition of avail bytes at q (after the subtype); false when corrupt.
bool print_import(const uint8_t *q, size_t avail, size_t d)
{
  if ( avail <= 4 )
    return false;
  uint8_t by_ordinal = q[0];
  size_t n = q[1];
  // d is avail + 1 here, so n is at most avail - 3 and the module-name length at index 2 + n can
  // be read.
  if ( n == 0 || q[2] <= 0x20 || n >= d - 3 )
    return false;
  std::string internal = counted(q + 2, n);
  size_t pos = 2 + n;
  size_t remains = avail - pos;
  size_t m = q[pos];
  // remains counts the length byte too, so with 5 bytes remaining a module name may have 4 at
  // most.
  if ( m == 0 || m >= remains )
    return false;
  const uint8_t *module = q + pos + 1;
  pos += 1 + m;
  remains = avail - pos;
  uint16_t ordinal = 0;
  size_t e = 0;
  const uint8_t *entry = nullptr;
  if ( by_ordinal != 0 )
  {
    if ( remains < 2 )
      return false;
    ordinal = load_le16(q + pos);
    if ( ordinal == 0 )
      return false;
  }
  else
  {
    if ( remains < 1 )
      return false;
    e = q[pos];
    entry = q + pos + 1;
    if ( e > remains - 1 || (e != 0 && entry[0] <= 0x20) )
      return false;
  }
  // Printing starts only after the whole definition has passed, so a corrupt import leaves no
  // partial line, unlike an export.
  print_stdout("ImpDef: '%s' = ", printable(internal.c_str()).c_str());
  print_stdout("'%s'.", printable_field(module, m).c_str());
  if ( by_ordinal != 0 )
    print_stdout("#%u\n", unsigned(ordinal));
  else if ( e != 0 )
    print_stdout("%s\n", printable_field(entry, e).c_str());
  else
    print_stdout("%s\n", printable(internal.c_str()).c_str());
  return true;
}

// One COMENT record: class byte and its d data bytes; false when corrupt.
bool print_comment(uint8_t cls, const uint8_t *data, size_t d)
{
  switch ( cls )
  {
    case 0x00:
      if ( d > 0 )
      {
        size_t n = data[0];
        if ( n > d - 1 )
          return false;
        if ( n != 0 && data[1] != 0 )
          print_stdout("Translator: '%s'\n", printable_field(data + 1, n).c_str());
      }
      return true;
    case 0x9F:
      if ( d > 0 )
      {
        size_t n = data[0];
        if ( n > d - 1 )
          return false;
        print_stdout("DefaultLib: %s\n", printable_field(data + 1, n).c_str());
      }
      return true;
    case 0xA4:
      if ( d > 0 && data[0] != 0 )
        print_stdout("ExeString: <%s>\n", printable_field(data, d).c_str());
      return true;
    case 0xFB: {
      if ( d <= 1 )
        return false;
      // Values 8, 9 and 10 select link, resource and implements; others are skipped without being
      // called corrupt.
      int kind = int(data[0]) - 8;
      if ( kind < 0 || kind > 2 )
        return true;
      const uint8_t *p = data + 1;
      const uint8_t *end = data + d;
      while ( p < end )
      {
        const uint8_t *nul = p;
        while ( nul < end && *nul != 0 )
          nul++;
        // Each string needs its own terminating zero within the record and must not be empty or
        // start with a blank or control character.
        if ( nul >= end || *p <= 0x20 )
          return false;
        print_stdout("#pragma %s \"%s\"\n", pragma_kinds[kind], printable_field(p, size_t(nul - p)).c_str());

        p = nul + 1;
      }
      return true;
    }
    case 0xA0: {
      if ( d <= 1 )
        return false;
      switch ( data[0] )
      {
        case 1:
          return print_import(data + 1, d - 1, d);
        case 2:
          print_stdout("ExpDef: ");
          return print_export_body(data + 1, d - 1);
        case 6:
          // Demands the four-byte value plus at least one byte; print_export_body checks the rest.
          if ( d - 1 <= 4 )
            return false;
          print_stdout("ExpDef(+%X): ", load_le32(data + 1));
          return print_export_body(data + 5, d - 5);
        default:
          return true;
      }
    }
    default:
      return true;
  }
}

} // namespace

void print_extension_records(const uint8_t *data, size_t size, bool read_ok)
{
  // A record is a type byte, a 16-bit length and that many bytes. The tests on read_ok and size
  // come first, because the length may be loaded only when enough bytes exist.
  if ( !read_ok || size <= 4 || load_le16(data + 1) <= 2 || size < size_t(load_le16(data + 1)) + 3 )
  {
    print_stdout("<corrupt>\n");
    return;
  }
  const uint8_t *p = data;
  size_t remaining = size;
  for ( ;; )
  {
    uint8_t type = p[0];
    // The length counts comment type, class, data and checksum, hence len - 3 data bytes. With len
    // 8 the record takes 11 bytes and has 5 of data; the check for len above 2 keeps the
    // subtraction from wrapping.
    size_t len = load_le16(p + 1);
    if ( type == 0x88 )
    {
      // comment type, class, class data, checksum
      if ( !print_comment(p[4], p + 5, len - 3) )
      {
        print_stdout("<corrupt>\n");
        return;
      }
    }
    else if ( type != 0x8C )
    {
      print_stdout("Unexpected OMF-record %X!\n", unsigned(type));
    }
    p += len + 3;
    remaining -= len + 3;
    if ( remaining == 0 )
      return;
    // The same conditions as for the first record; without them the next pass could read beyond
    // the section.
    if ( remaining <= 4 || load_le16(p + 1) <= 2 || remaining < size_t(load_le16(p + 1)) + 3 )
    {
      print_stdout("<corrupt>\n");
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The extension block of the ELF dump

#include <vector>
#include "elf_dump_parts.hpp"
#include "elf_parts_io.hpp"

void dump_extension_records(elf_reader_t &r, const input_file_t &)
{
  if ( !r.sections.sections_loaded )
    return;
  const elf_section_t *s = find_section(r.sections, 0x70000000, "borland.coment");
  // Only 32-bit files for machine 3 (Intel 386) get this block.
  if ( s == nullptr || r.e_machine != 3 || r.ei_class() == 2 )
    return;
  print_stdout("\nBorland Kylix extension dump\n");
  std::vector<uint8_t> data;
  size_t got = read_object_bytes(r, s->sh_offset, s->sh_size, data);
  // After a short read nothing is decoded, not even the records that did arrive.
  print_extension_records(data.data(), got, got == s->sh_size);
}
