// The NLM handler: NetWare loadable modules: the fixed header, auto-loaded libraries, the
// self-relocation list, imported, exported and public names.
#include <cstring>
#include "driver/handler.hpp"
#include "support/printable.hpp"
#include "support/support.hpp"
#include "driver/option_switches.hpp"

// Matches a 24-byte signature, prints the 130-byte fixed header and then walks the lists whose
// offsets and counts that header holds. nlm_field fetches each offset and count, nlm_seek moves to
// the list, and nlm_read_name takes length-prefixed names one after another, so the entries of a
// list must be consumed strictly in stream order. A compressed module ends after the header
// fields, before any list is read.
bool nlm_probe(const input_file_t &f);
void nlm_dump(const input_file_t &f);
platform_mask_t nlm_is_decompilable(const input_file_t &f, platform_mask_t wanted);

extern const format_handler_t nlm_handler;
const format_handler_t nlm_handler = {
    "NLM", nlm_probe, brief_unsupported, nlm_dump, nlm_is_decompilable, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t nlm_header_size = 130;
const char nlm_signature[24] = {'N', 'e', 't', 'W', 'a', 'r', 'e', ' ', 'L', 'o', 'a', 'd',
                                'a', 'b', 'l', 'e', ' ', 'M', 'o', 'd', 'u', 'l', 'e', 0x1A};

// The u32 fields from offset 42 on, in header order, with the names they print under.
const char *const nlm_field_lines[] = {
    "codeoff       = %08X\n", "codelen       = %08X\n", "dataoff       = %08X\n", "datalen       = %08X\n",
    "bsslen        = %08X\n", "custoff       = %08X\n", "custlen       = %08X\n", "autoliboff    = %08X\n",
    "autolibnum    = %08X\n", "fixupoff      = %08X\n", "fixupnum      = %08X\n", "impoff        = %08X\n",
    "impnum        = %08X\n", "expoff        = %08X\n", "expnum        = %08X\n", "puboff        = %08X\n",
    "pubnum        = %08X\n", "startIP       = %08X\n", "endIP         = %08X\n", "auxIP         = %08X\n",
    "modType       = %08X\n", "flags         = %08X\n",
};
// Indexes for nlm_field, in the same order as nlm_field_lines, so both must change together. The
// count is 22 although only 17 fields are named: the last five are printed by the loop in nlm_dump
// and not used by name.
enum nlm_field_t {
  nlm_codeoff,
  nlm_codelen,
  nlm_dataoff,
  nlm_datalen,
  nlm_bsslen,
  nlm_custoff,
  nlm_custlen,
  nlm_autoliboff,
  nlm_autolibnum,
  nlm_fixupoff,
  nlm_fixupnum,
  nlm_impoff,
  nlm_impnum,
  nlm_expoff,
  nlm_expnum,
  nlm_puboff,
  nlm_pubnum,
  nlm_field_count = 22,
};

// Field i starts at byte 42 + 4 * i: nlm_autoliboff, index 7, is at 70, and index 21 ends at byte
// 130, exactly the header size.
uint32_t nlm_field(const uint8_t *h, int i) { return load_le32(h + 42 + 4 * i); }


void nlm_seek(const input_file_t &f, uint32_t off)
{
  // A list placed beyond the end of the file comes up short at its first read.
  seek_in_object(f, off);
}

} // namespace

// The name at the current position: a length byte and that many characters; nullptr for a
// length of 0. buf holds at least 256 bytes.
const char *nlm_read_name(const input_file_t &f, char *buf)
{
  // A single length byte limits a name to 255 characters, which with the terminator just fits the
  // 256 bytes required of buf.
  uint8_t len;
  read_exact(f, &len, 1);
  if ( len == 0 )
    return nullptr;
  // The result points into buf, so the next call with the same buffer overwrites it.
  read_exact(f, buf, len);
  buf[len] = '\0';
  return buf;
}

bool nlm_probe(const input_file_t &f)
{
  uint8_t h[nlm_header_size];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  // The signature array has no terminating NUL and is therefore compared by its size.
  return memcmp(h, nlm_signature, sizeof(nlm_signature)) == 0;
}

// The answer does not depend on the file's content: just the x86 part of wanted is kept.
platform_mask_t nlm_is_decompilable(const input_file_t &, platform_mask_t wanted) { return wanted & platform_x86; }

void nlm_dump(const input_file_t &f)
{
  uint8_t h[nlm_header_size];
  nlm_seek(f, 0);
  read_exact(f, h, sizeof(h));
  char name[256];
  // Has to come straight after the header read, because the description is taken from the stream
  // position that read leaves, offset 130.
  const char *desc = nlm_read_name(f, name);
  print_stdout("description    = '%s'\n", printable(desc != nullptr ? desc : "").c_str());
  uint32_t version = load_le32(h + 24);
  print_stdout("version        = %08X\n", version);
  bool compressed = (version & 0x80) != 0;
  if ( compressed )
    print_stdout("\tCOMPRESSED FILE\n");
  char modname[14];
  // The field covers offsets 29 to 41, up to the first u32 field, and may fill all 13 bytes, hence
  // the added terminator. The stored length h[28] is printed but does not limit the copy.
  memcpy(modname, h + 29, 13);
  modname[13] = '\0';
  print_stdout("fnamelen      = %d\n", int(int8_t(h[28])));
  print_stdout("module name   = '%s'\n", printable(modname).c_str());
  for ( int i = 0; i < nlm_field_count; i++ )
    print_stdout(nlm_field_lines[i], nlm_field(h, i));
  if ( compressed )
  {
    print_stdout("ZUP can't display compressed nlm files\n");
    return;
  }

  print_stdout("\n\nauto libraries:");
  // Read as signed, a count of 0x80000000 or more becomes negative and the loop does not run.
  int32_t n = int32_t(nlm_field(h, nlm_autolibnum));
  nlm_seek(f, nlm_field(h, nlm_autoliboff));
  for ( int32_t i = 0; i < n; i++ )
  {
    // An empty name ends the list even when the count promises more entries.
    const char *lib = nlm_read_name(f, name);
    if ( lib == nullptr )
      break;
    print_stdout(" '%s'", printable(lib).c_str());
  }
  print_stdout("\n");

  // Each list seeks to its own offset, so leaving out the fixups does not disturb the lists after
  // them.
  if ( !opt_no_fixups )
  {
    int32_t nfix = int32_t(nlm_field(h, nlm_fixupnum));
    if ( nfix > 0x1FFFFFFF )
    {
      print_stdout("Bad fixups count: %d\n", nfix);
    }
    else
    {
      print_stdout("\n\nself fixups:\n");
      nlm_seek(f, nlm_field(h, nlm_fixupoff));
      // Read in blocks; what the file does not hold ends the run with the read message.
      uint8_t block[1024];
      int32_t done = 0;
      while ( done < nfix )
      {
        // At most 256 entries of 4 bytes fill the block: 600 fixups are read as 256, 256 and 88.
        int32_t k = nfix - done;
        if ( k > 256 )
          k = 256;
        read_exact(f, block, size_t(k) * 4);
        for ( int32_t j = 0; j < k; j++, done++ )
        {
          print_stdout(" %08X", load_le32(block + 4 * j));
          // done runs on across blocks, so rows stay eight values wide; entries 7, 15 and 23 each
          // end a row.
          if ( done % 8 == 7 )
            print_stdout("\n");
        }
      }
      print_stdout("\n");
    }
  }

  print_stdout("\n\nimported names:\n");
  n = int32_t(nlm_field(h, nlm_impnum));
  nlm_seek(f, nlm_field(h, nlm_impoff));
  for ( int32_t i = 0; i < n; i++ )
  {
    const char *imp = nlm_read_name(f, name);
    if ( imp == nullptr )
      break;
    // The count and its nref values follow the name directly. All of them must be consumed, or the
    // next name would be read from the wrong place.
    int32_t nref = int32_t(read_u32(f, false));
    print_stdout("%-32s(%2d):", printable(imp).c_str(), nref);
    for ( int32_t r = 0; r < nref; r++ )
    {
      // Starts a new row before the fifth, ninth and later values. With tabs of eight, the indent
      // is 37 columns, the width of a padded name plus a two-digit count and its punctuation.
      if ( r != 0 && r % 4 == 0 )
        print_stdout("\n\t\t\t\t     ");
      print_stdout(" %08X", read_u32(f, false));
    }
    print_stdout("\n");
  }

  print_stdout("\n\nexported names:\n");
  n = int32_t(nlm_field(h, nlm_expnum));
  nlm_seek(f, nlm_field(h, nlm_expoff));
  for ( int32_t i = 0; i < n; i++ )
  {
    const char *exp = nlm_read_name(f, name);
    if ( exp == nullptr )
      break;
    print_stdout("\t%-32s: %08X\n", printable(exp).c_str(), read_u32(f, false));
  }

  print_stdout("\n\npublic names:\n");
  n = int32_t(nlm_field(h, nlm_pubnum));
  nlm_seek(f, nlm_field(h, nlm_puboff));
  for ( int32_t i = 0; i < n; i++ )
  {
    // Here the type and value come before the name, so they are read even for the entry whose
    // empty name ends the list.
    uint8_t type;
    read_exact(f, &type, 1);
    uint32_t value = read_u32(f, false);
    const char *pub = nlm_read_name(f, name);
    if ( pub == nullptr )
      break;
    print_stdout("\t%-32s: %02X %08X\n", printable(pub).c_str(), type, value);
  }
}
