/* The libdwarf.so that the build puts beside zup: the system's libdwarf (which this library
   depends on, so that every entry point resolves through it) plus the few entry points that
   the installed release lacks, written over its public interface. */
#include <stddef.h>
#include <libdwarf/libdwarf.h>
#include <libdwarf/dwarf.h>

/* DW_AT_data_bit_offset as a constant. */
int dwarf_databitoffset(Dwarf_Die die, Dwarf_Unsigned *returned_offset, Dwarf_Error *error)
{
  Dwarf_Attribute attr = 0;
  int res = dwarf_attr(die, DW_AT_data_bit_offset, &attr, error);
  if ( res != DW_DLV_OK )
    return res;
  res = dwarf_formudata(attr, returned_offset, error);
  dwarf_dealloc_attribute(attr);
  return res;
}

/* A pointer to the value bytes of attribute attrnum of the DIE, inside the .debug_info (or
   .debug_types) data that the object handed to libdwarf. The DIE handle starts with the
   pointer to the DIE's own bytes; the value lies as far behind them as its section offset
   lies behind the DIE's. Callers check the pointer against the section data they loaded. */
int dwarf_get_value_ptr(Dwarf_Die die, Dwarf_Half attrnum, Dwarf_Small **value_ptr, Dwarf_Error *error)
{
  Dwarf_Attribute attr = 0;
  Dwarf_Off die_off = 0, value_off = 0;
  int res;
  if ( die == NULL || value_ptr == NULL )
    return DW_DLV_NO_ENTRY;
  res = dwarf_attr(die, attrnum, &attr, error);
  if ( res != DW_DLV_OK )
    return res;
  res = dwarf_attr_offset(die, attr, &value_off, error);
  dwarf_dealloc_attribute(attr);
  if ( res != DW_DLV_OK )
    return res;
  res = dwarf_dieoffset(die, &die_off, error);
  if ( res != DW_DLV_OK )
    return res;
  if ( value_off < die_off )
    return DW_DLV_NO_ENTRY;
  {
    Dwarf_Small *die_bytes = *(Dwarf_Small **)die;
    if ( die_bytes == NULL )
      return DW_DLV_NO_ENTRY;
    *value_ptr = die_bytes + (value_off - die_off);
  }
  return DW_DLV_OK;
}
