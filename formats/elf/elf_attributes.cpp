// Build attributes: vendor subsections of tagged attributes.
#include "elf_attributes.hpp"
#include "elf_name_table.hpp"
#include "elf_reader.hpp"
#include "support/format.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace {

// Prints the build attributes of an ELF file as text. dump_attributes clips the section to the
// file, loads its bytes and passes them to print_attributes_data, which walks the vendor
// subsections by their length fields and hands the attributes to print_build_attribute. There is
// no shared state: a cursor passed by address moves through the bytes, and each step starts where
// the last one left it. An attribute carries no length of its own, so its tag alone decides how
// its value is read.
constexpr value_name_t aeabi_tags[] = {
    {0, "Tag_NULL"},
    {1, "Tag_File"},
    {2, "Tag_Section"},
    {3, "Tag_Symbol"},
    {4, "Tag_CPU_raw_name"},
    {5, "Tag_CPU_name"},
    {6, "Tag_CPU_arch"},
    {7, "Tag_CPU_arch_profile"},
    {8, "Tag_ARM_ISA_use"},
    {9, "Tag_THUMB_ISA_use"},
    {10, "Tag_FP_arch"},
    {11, "Tag_WMMX_arch"},
    {12, "Tag_NEON_arch"},
    {13, "Tag_PCS_config"},
    {14, "Tag_ABI_PCS_R9_use"},
    {15, "Tag_ABI_PCS_RW_data"},
    {16, "Tag_ABI_PCS_RO_data"},
    {17, "Tag_ABI_PCS_GOT_use"},
    {18, "Tag_ABI_PCS_wchar_t"},
    {19, "Tag_ABI_FP_rounding"},
    {20, "Tag_ABI_FP_denormal"},
    {21, "Tag_ABI_FP_exceptions"},
    {22, "Tag_ABI_FP_user_exceptions"},
    {23, "Tag_ABI_FP_number_model"},
    {24, "Tag_ABI_align_needed"},
    {25, "Tag_ABI_align_preserved"},
    {26, "Tag_ABI_enum_size"},
    {27, "Tag_ABI_HardFP_use"},
    {28, "Tag_ABI_VFP_args"},
    {29, "Tag_ABI_WMMX_args"},
    {30, "Tag_ABI_optimization_goals"},
    {31, "Tag_ABI_FP_optimization_goals"},
    {32, "Tag_compatibility"},
    {34, "Tag_CPU_unaligned_access"},
    {36, "Tag_FP_HP_extension"},
    {38, "Tag_ABI_FP_16bit_format"},
    {42, "Tag_MPextension_use"},
    {44, "Tag_DIV_use"},
    {64, "Tag_nodefaults"},
    {65, "Tag_also_compatible_with"},
    {66, "Tag_T2EE_use"},
    {67, "Tag_conformance"},
    {68, "Tag_Virtualization_use"},
};
// The table must stay in ascending tag order: a new entry goes in by its number, not at the end,
// or the build stops here.
static_assert(table_sorted_by_value(aeabi_tags));

const char wrong_uleb[] = "Wrong ULEB128 encoding\n";

void show_wrong_uleb(const uint8_t *cursor, const uint8_t *end)
{
  // At most nine bytes are shown, fewer when the data ends sooner.
  size_t n = size_t(end - cursor);
  show_hex(cursor, n < 9 ? n : 9, wrong_uleb);
}

// Tells text values from ULEB128 numbers. For aeabi, tags up to 32 follow no pattern and only 4
// and 5 are text; above that, and for other vendors at any tag, odd means text. So aeabi 67 is
// text and 68 a number, while gnu 5 is text and gnu 4 a number.
bool has_text_value(uint64_t tag, bool aeabi)
{
  if ( aeabi && tag <= 32 )
    return tag == 4 || tag == 5;
  return (tag & 1) != 0;
}

// End of a record of length len that starts with its own 4-byte length field at cursor-4.
const uint8_t *record_end(const uint8_t *cursor, const uint8_t *limit, uint32_t len)
{
  // The length counts its own four bytes, which the cursor has already passed: a length of 20
  // leaves 16 bytes. Callers turn away lengths below 4, for which this subtraction would wrap.
  uint64_t body = uint64_t(len) - 4;
  // Comparing sizes before adding keeps the pointer from ever being formed beyond limit.
  if ( body > uint64_t(limit - cursor) )
    return limit;
  return cursor + body;
}

} // namespace

const char *attribute_tag_name(uint64_t tag, const std::string &vendor)
{
  // The other vendors share only tag 32 with the aeabi table; their remaining tags have no names
  // here.
  if ( vendor != "aeabi" )
    return tag == 32 ? "Tag_compatibility" : "Unknown tag";
  return find_value_name(aeabi_tags, tag, "Unknown tag");
}

std::string attribute_text(const uint8_t **cursor, const uint8_t *bound)
{
  const uint8_t *p = *cursor;
  const uint8_t *q = p;
  // Without a NUL the text is everything up to bound, and at bound it is empty, so callers need no
  // check of their own.
  while ( q < bound && *q != 0 )
    q++;
  std::string text(reinterpret_cast<const char *>(p), size_t(q - p));
  *cursor = q < bound ? q + 1 : bound;
  return text;
}

void print_build_attribute(const uint8_t **cursor, const uint8_t *end, const std::string &vendor)
{
  bool aeabi = vendor == "aeabi";
  const uint8_t *p = *cursor;
  while ( p < end )
  {
    uint64_t tag;
    if ( !read_leb128(&tag, 64, false, &p, end) )
    {
      show_wrong_uleb(p, end);
      break;
    }
    const char *name = attribute_tag_name(tag, vendor);
    if ( tag == 32 )
    {
      uint64_t flag;
      if ( !read_leb128(&flag, 64, false, &p, end) )
      {
        show_wrong_uleb(p, end);
        continue;
      }
      std::string text;
      if ( flag != 0 )
        text = attribute_text(&p, end);
      print_stdout("  %s (=%d): flag: %lld, vendor: \"%s\"\n", "Tag_compatibility", 32, (long long)flag,
                   printable(text).c_str());
    }
    else if ( tag == 65 && aeabi )
    {
      // The value is itself a tag and its value packed into one text, so a second cursor decodes
      // it within that text. Bytes 06 0A 00 give inner tag 6 and print "Tag_CPU_arch (=6) 10".
      std::string value = attribute_text(&p, end);
      const uint8_t *v = reinterpret_cast<const uint8_t *>(value.data());
      const uint8_t *v_end = v + value.size();
      // Stays -1 when no inner tag can be read; the name is then "Unknown tag" and the number
      // branch below is taken.
      int64_t inner = -1;
      uint64_t t;
      if ( read_leb128(&t, 64, false, &v, v_end) )
        inner = int64_t(t);
      print_stdout("  %s (=%d): %s (=%lld) ", attribute_tag_name(65, vendor), 65,
                   attribute_tag_name(uint64_t(inner), vendor), (long long)inner);
      if ( inner == 4 || inner == 5 || (inner >= 0 && has_text_value(uint64_t(inner), aeabi)) )
      {
        std::string text = attribute_text(&v, v_end);
        print_stdout("%s\n", printable(text).c_str());
      }
      else
      {
        int64_t number = -1;
        uint64_t n;
        if ( read_leb128(&n, 64, false, &v, v_end) )
          number = int64_t(n);
        print_stdout("%lld\n", (long long)number);
      }
    }
    else if ( has_text_value(tag, aeabi) )
    {
      std::string text = attribute_text(&p, end);
      print_stdout("  %s (=%lld): \"%s\"\n", name, (long long)tag, printable(text).c_str());
    }
    else
    {
      uint64_t value;
      if ( !read_leb128(&value, 64, false, &p, end) )
      {
        show_wrong_uleb(p, end);
        continue;
      }
      // The architecture profile is a letter stored as a number: 65 prints as 'A'. Values outside
      // the visible ASCII range, such as 0, print as numbers.
      if ( aeabi && tag == 7 && value >= 33 && value <= 126 )
        print_stdout("  %s (=%lld): '%c'\n", name, (long long)tag, int(value));
      else
        print_stdout("  %s (=%lld): %lld\n", name, (long long)tag, (long long)value);
    }
  }
  *cursor = p;
}

void print_attributes_data(const uint8_t *data, size_t size, bool big_endian)
{
  // Must come before data[0] is read, as there is no version byte in an empty section.
  if ( size == 0 )
    return;
  // Another version only draws a warning; the rest is still read as format 'A'.
  if ( data[0] != 'A' )
    print_stdout("Warning! Format version is '%s' (expected 'A')\n",
                 printable(reinterpret_cast<const char *>(data), 1).c_str());
  const uint8_t *end = data + size;
  const uint8_t *p = data + 1;
  while ( p < end )
  {
    uint32_t len = get_u32_file_order(&p, end, big_endian);
    // A length below 4 cannot even cover its own field, so the next subsection cannot be found and
    // the walk ends.
    if ( len < 4 )
      break;
    // Each path that continues the loop sets p to sub_end, so the next subsection is found by
    // length, however much of this one was understood.
    const uint8_t *sub_end = record_end(p, end, len);
    std::string vendor = attribute_text(&p, sub_end);
    print_stdout("Attribute section: %s (%d bytes)\n", printable(vendor).c_str(), int(len));

    if ( vendor != "aeabi" && vendor != "gnu" && vendor != "ARM" )
    {
      show_hex(p, size_t(sub_end - p), "Unknown vendor. Section data:\n");
      p = sub_end;
      continue;
    }
    uint64_t tag;
    if ( !read_leb128(&tag, 64, false, &p, sub_end) )
    {
      show_wrong_uleb(p, end);
      break;
    }
    uint32_t sub_len = get_u32_file_order(&p, end, big_endian);
    if ( sub_len < 4 )
      break;
    const uint8_t *attr_end = record_end(p, end, sub_len);
    // A break inside the switch leaves only the index loop or the switch, so this flag carries the
    // request to end the outer walk.
    bool stop = false;
    switch ( tag )
    {
      case 1:
        print_stdout("File attributes (%d bytes)\n", int(sub_len));
        break;
      case 2:
      case 3:
        print_stdout(tag == 2 ? "Section attributes (%d bytes)\n" : "Symbol attributes (%d bytes)\n", int(sub_len));
        print_stdout(tag == 2 ? "  Section indexes:\n" : "  Symbol indexes:\n");
        // The indexes are ULEB128 numbers ended by a zero. They must be consumed here, since the
        // first attribute follows that zero.
        for ( ;; )
        {
          uint64_t index;
          if ( !read_leb128(&index, 64, false, &p, attr_end) )
          {
            show_wrong_uleb(p, end);
            stop = true;
            break;
          }
          if ( index == 0 )
          {
            print_stdout("\n");
            break;
          }
          print_stdout(" %lld", (long long)index);
        }
        break;
      default:
        show_hex(p, size_t(attr_end - p), "Unknown top-level aeabi tag (%lld). Subsection data:\n", (long long)tag);
        // The continue below acts on the outer while, skipping the step after the switch, so p has
        // to be moved first.
        p = sub_end;
        continue;
    }
    if ( stop )
      break;
    print_build_attribute(&p, attr_end, vendor);
    // only the first sub-subsection of a vendor subsection is shown
    p = sub_end;
  }
}

// ---------------------------------------------------------------------------------------------
// The OBJECT ATTRIBUTES block of the ELF dump

#include <vector>
#include "elf_dump_parts.hpp"
#include "elf_parts_io.hpp"
#include "support/printable.hpp"

void dump_attributes(elf_reader_t &r, uint32_t offset, uint32_t size)
{
  if ( offset == 0 || size == 0 )
    return;
  print_stdout("\nOBJECT ATTRIBUTES\n\nSection size %ld\n", long(size));
  int64_t file_size = r.end - int64_t(r.base);
  uint64_t wanted = size;
  // The sum is taken in 64 bits, so a large offset and size cannot wrap. With 1000 bytes of file,
  // offset 900 and size 200, 100 bytes are wanted; offset 1000 leaves nothing to show.
  if ( int64_t(offset) + int64_t(size) > file_size )
  {
    if ( int64_t(offset) >= file_size )
    {
      print_stdout("Warning: attribute section is past file end (%u)\n", offset);
      return;
    }
    wanted = uint64_t(file_size - int64_t(offset));
    print_stdout("Warning: attribute section runs past file end; truncating to %zu bytes.\n", size_t(wanted));
  }
  if ( !object_offset_in_file(r, offset) )
  {
    show_warning("Truncated file.");
    return;
  }
  std::vector<uint8_t> data;
  // Compared with the clipped size, so a section cut by the file end is still printed, while a
  // short read prints no attributes.
  if ( read_object_bytes(r, offset, wanted, data) != wanted )
  {
    show_warning("File error when trying to read attributes section");
    return;
  }
  print_attributes_data(data.data(), data.size(), r.ei_data() == 2);
}
