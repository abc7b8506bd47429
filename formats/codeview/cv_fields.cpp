// The one printer of CodeView records given as data (cv_fields.hpp).
#include "cv_fields.hpp"
#include <iterator>
#include "support/support.hpp"

// Reads and prints CodeView records from tables instead of code of their own. print_cv_layout
// first has read_cv_fields run the layout's gets, which store values in numbered slots of a
// cv_fields_t, and then has print_cv_lines print lines that pick those slots by number. The order
// of the gets therefore fixes both the bytes read and the slot numbers the lines use. cv_version
// must already be set, as it decides where and how wide type indexes are.
void print_cv_register(uint32_t r, uint8_t machine)
{
  // A value of 256 or more holds two registers, the high part printed first: 0x1112 is shown as
  // the names of 0x11 and 0x12.
  if ( r < 256 )
    print_stdout("\tRegister   : %04X (%s)\n", r, cv_register_name(r, machine));
  else
    print_stdout("\tRegister   : %04X (%s:%s)\n", r, cv_register_name(r >> 8, machine),
                 cv_register_name(r & 0xFF, machine));
}

// Returns false only for an unknown leaf under known; a record that is too short throws bad_cv_t
// instead.
bool read_cv_fields(const cv_get_t (&gets)[cv_max_fields], cv_cursor &c, bool wide, cv_fields_t &f)
{
  uint32_t *v = f.v;
  cv_numeric_t *numbers = f.numbers;
  size_t n = 0;
  // The type index moves: version 11 blobs hold it at type_v11, older ones at type_old.
  size_t type_slot = 0;
  for ( cv_get_t get : gets )
  {
    switch ( get )
    {
      case cv_get_t::end:
        return true;
      case cv_get_t::u8:
        v[n] = c.read_u8();
        break;
      case cv_get_t::u16:
        v[n] = c.read_u16();
        break;
      case cv_get_t::u32:
        v[n] = c.read_u32();
        break;
      case cv_get_t::offset:
        v[n] = c.read_offset(wide);
        break;
      case cv_get_t::type:
        v[n] = c.read_type();
        break;
      case cv_get_t::type_v11:
        // The slot is reserved in both versions, so later slot numbers do not change. For
        // type_v11, u16, type_old, the type ends in slot 0 and the u16 in slot 1 whether the type
        // came first or last. type_v11 must precede type_old in the table.
        type_slot = n;
        if ( cv_version == 11 )
          v[n] = c.read_u32();
        break;
      case cv_get_t::type_old:
        if ( cv_version != 11 )
          v[type_slot] = c.read_u16();
        // Skips n++, since the value went into the slot reserved earlier.
        continue;
      case cv_get_t::numeric:
        // The result is ignored: after an unknown leaf, reading goes on right behind its two
        // bytes, whereas known stops the record.
        c.read_numeric_leaf(&numbers[n]);
        break;
      case cv_get_t::known:
        if ( !c.read_numeric_leaf(&numbers[n]) )
        {
          print_stdout("\tUnknown leaf type %04X\n", numbers[n].leaf);
          return false;
        }
        break;
      case cv_get_t::name:
        c.read_name(f.name, sizeof(f.name));
        break;
    }
    n++;
  }
  // Reached when the gets fill the whole array and leave no room for an end mark.
  return true;
}

namespace {

int hex_digits(cv_put_t put, bool wide)
{
  switch ( put )
  {
    case cv_put_t::hex2:
      return 2;
    case cv_put_t::hex4:
      return 4;
    case cv_put_t::hex8:
      return 8;
    default:
      // hex_offset follows the width read_cv_fields used for the field, so 0x12 prints as 00000012
      // when wide and 0012 otherwise.
      return wide ? 8 : 4;
  }
}

} // namespace

// Returns true when the lines run out and false after a rest line, which uses up the cursor; lines
// placed after rest are not printed.
bool print_cv_lines(const cv_line_t *lines, size_t count, const cv_fields_t &f, cv_cursor &c, bool wide)
{
  for ( size_t i = 0; i < count; i++ )
  {
    const cv_line_t &line = lines[i];
    uint32_t x = f.v[line.slot];
    switch ( line.put )
    {
      case cv_put_t::end:
        return true;
      case cv_put_t::hex2:
      case cv_put_t::hex4:
      case cv_put_t::hex8:
      case cv_put_t::hex_offset:
        print_stdout("%s%0*X\n", line.label, hex_digits(line.put, wide), x);
        break;
      case cv_put_t::dec:
        print_stdout("%s%d.\n", line.label, x);
        break;
      case cv_put_t::type_at:
        print_stdout("%s@%04X\n", line.label, x);
        break;
      case cv_put_t::type_name:
        print_stdout("%s%s\n", line.label, cv_primitive_type_name(x));
        break;
      case cv_put_t::name:
        // A null label selects the common "Name" line.
        if ( line.label == nullptr )
          print_cv_name(f.name);
        else
          print_stdout("%s%s\n", line.label, f.name);
        break;
      case cv_put_t::numeric:
        print_stdout("%s", line.label);
        dump_cv_numeric_leaf(f.numbers[line.slot]);
        break;
      case cv_put_t::property:
        print_cv_property(uint16_t(x));
        break;
      case cv_put_t::attributes:
        print_cv_attributes(uint16_t(x));
        break;
      case cv_put_t::call_conv:
        print_stdout("%s(%d) %s\n", line.label, x, cv_call_conv_name(uint8_t(x)));
        break;
      case cv_put_t::reg:
        print_cv_register(x, cv_machine);
        break;
      case cv_put_t::reg_byte:
        print_stdout("%s%02X (%s)\n", line.label, x, cv_register_name(x, cv_machine));
        break;
      case cv_put_t::rest: {
        size_t size;
        const uint8_t *rest = c.take_rest(&size);
        show_hex(rest, size, "%s", line.label);
        return false;
      }
    }
    // The names are taken from the same value the line has just printed.
    if ( line.flags != nullptr )
      print_flag_names(line.flags->names, line.flags->count, x);
  }
  return true;
}

// True means the caller may go on with what follows in the cursor; false means an unknown leaf, a
// rest line or a layout marked last. Fields are read before lines are printed, so a record cut
// short throws before any of its lines appear.
bool print_cv_layout(const cv_layout_t &layout, cv_cursor &c, bool wide)
{
  cv_fields_t f;
  return read_cv_fields(layout.gets, c, wide, f) && print_cv_lines(layout.lines, std::size(layout.lines), f, c, wide) &&
         !layout.last;
}
