// The DWARF record: the dump behind -dD and -dDD, and the message printers of the printer.
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/macho/macho_file.hpp"
#include "dwarf_context.hpp"
#include "dwarf_debug_file.hpp"
#include "dwarf_group_view.hpp"
#include "dwarf_lib.hpp"
#include "dwarf_messages.hpp"
#include "dwarf_object.hpp"
#include "dwarf_print.hpp"
#include "dwarf_section_check.hpp"

namespace {
std::string prefixed(const char *fmt, va_list va)
{
  str_t s = {};
  str_vsprintf(s, fmt, va);
  std::string out = "DWARF: ";
  out += str_cstr(s);
  array_free(s);
  return out;
}
} // namespace

void dwarf_message(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  std::string t = prefixed(fmt, va);
  va_end(va);
  show_msg("%s", t.c_str());
}

void dwarf_warning(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  std::string t = prefixed(fmt, va);
  va_end(va);
  show_warning("%s", t.c_str());
}

void dwarf_fatal(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  std::string t = prefixed(fmt, va);
  va_end(va);
  fatal_error("%s", t.c_str());
}

uint32_t form_kind(Dwarf_Half form)
{
  switch ( form )
  {
    case DW_FORM_addr:
      return 1;
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    case DW_FORM_block1:
      return 2;
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_data1:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_implicit_const:
      return 3;
    case DW_FORM_flag:
    case DW_FORM_flag_present:
      return 4;
    case DW_FORM_string:
    case DW_FORM_strp:
      return 5;
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_ref_sig8:
      return 6;
    case DW_FORM_indirect:
      return 7;
    case DW_FORM_sec_offset:
      return 8;
    case DW_FORM_exprloc:
      return 9;
    default:
      return 0;
  }
}

uint32_t classify_attribute_form(dwarf_context_t *, Dwarf_Half form)
{
  uint32_t kind = form_kind(form);
  if ( kind == 0 )
    dwarf_message("Unknown attribute form: %d\n", int(form));
  return kind;
}

namespace {

// The processor family of the slice to read: that of the first architecture of the input.
int wanted_family_of(const debug_file_request_t &req)
{
  bool is64 = false;
  if ( req.arch.cputype == 0 )
    return 0;
  return cputype_to_proc_family(uint32_t(req.arch.cputype), uint32_t(req.arch.cpusubtype), &is64);
}

// One unit; a failure inside it ends that unit with a warning naming it, and the listing goes
// on with the next unit.
void print_unit(die_t &cu, dwarf_printer_t &printer, bool is_info)
{
  uint32_t depth = printer.depth;
  try
  {
    print_cu(cu, printer, is_info);
  }
  catch ( const die_t::failure_t &e )
  {
    printer.depth = depth;
    uint64_t offset = cu.cu_info_ref ? cu.cu_info_ref->cu_offset : 0;
    dwarf_warning("%s: unit at offset 0x%llx: %s; the rest of the unit is not shown.\n",
                  is_info ? ".debug_info" : ".debug_types", (unsigned long long)offset, e.message.c_str());
    note_input_failure();
  }
}

void dwarf_dump(const input_file_t &f)
{
  if ( !dw_op_operand_table_sorted() )
    interr(1195);
  if ( get_dwarf_lib() == nullptr )
  {
    dwarf_warning("No libdwarf found");
    return;
  }
  const char *name = f.name;
  int type = detect_dwarf_file_type(name);
  if ( type == dwarf_type_none )
  {
    // Neither ELF, PE nor Mach-O (an archive among them: its members are files of their own,
    // which -dD reads one at a time): the DWARF asked for cannot be read.
    dwarf_message("%s: unsupported input file type\n", printable(name).c_str());
    note_input_failure();
    return;
  }
  auto req = std::make_unique<debug_file_request_t>();
  req->path = name;
  req->file_type = type;
  std::string roots;
  bool unreadable_sections = false;
  if ( type == dwarf_type_macho )
  {
    bool ok = false;
    if ( linput_t *li = linput_open(name, 0) )
    {
      {
        macho_file_t m(li);
        std::vector<macho_arch_info_t> list;
        if ( m.macho_open() && collect_macho_arch_list(list, m) && !list.empty() )
        {
          req->arch = list.front();
          ok = true;
        }
      }
      linput_close(li);
    }
    if ( !ok )
      dwarf_message("Failed to determine the file architecture\n");
  }
  else if ( type == dwarf_type_elf )
  {
    roots = "/usr/lib/debug";
    if ( !read_debug_identity(req->identity, name, type) )
    {
      dwarf_message("Failed to determine the file architecture\n");
      unreadable_sections = elf_section_table_cut(name);
    }
  }
  else
  {
    dwarf_message("Failed to determine the file architecture\n");
  }
  dwarf_object_t object;
  object.reset_dwarf_object();
  if ( prepare_debug_file_request(*req) )
  {
    std::string chosen;
    if ( choose_debug_file(chosen, *req, roots) >= 0 )
      object.source = new dwarf_file_source_t(chosen.c_str());
  }
  if ( object.source == nullptr )
  {
    dwarf_message("%s: no DWARF file found\n", printable(name).c_str());
    // A file cut short or damaged inside its section table: what DWARF it has is not shown.
    if ( unreadable_sections )
    {
      dwarf_message("%s: its section table cannot be read\n", printable(name).c_str());
      note_input_failure();
    }
    return;
  }
  switch ( type )
  {
    case dwarf_type_elf:
      object.methods = elf_access_methods;
      break;
    case dwarf_type_macho:
      object.methods = macho_access_methods;
      break;
    case dwarf_type_pe:
    case dwarf_type_pe_alt:
      object.methods = pe_access_methods;
      break;
    default:
      interr(30214);
  }
  int family = wanted_family_of(*req);
  int failures = input_failure_count();
  if ( !object.methods.read_sections(&object, &family) )
  {
    // (unless the reader said why it does not show the file's DWARF)
    if ( input_failure_count() == failures )
      dwarf_message("%s: does not contain DWARF debug information\n", printable(object.source->path()).c_str());
    return;
  }
  object.find_debug_section_indexes();
  withhold_damaged_unit_sections(&object);
  give_last_unit_room(&object);
  Dwarf_Debug dbg = nullptr;
  dwarf_error_t err;
  std::unique_ptr<dwarf_group_view_t> view;
  std::vector<dwarf_context_t::extra_handle_t> extra;
  if ( dwl().dwarf_object_init(object.prepare_interface(), dwarf_error_handler, nullptr, &dbg, &err) != DW_DLV_OK )
  {
    err.release_unowned();
    dbg = open_unit_section_views(&object, view, extra);
    if ( dbg == nullptr )
    {
      dwarf_message("%s: failed to initialize DWARF reading\n", printable(name).c_str());
      note_input_failure();
      return;
    }
  }
  {
    dwarf_context_t context(&object, dbg);
    context.group_view = std::move(view);
    context.extra_handles = std::move(extra);
    try
    {
      prepare_context(&context, true);
      dwarf_printer_t printer;
      printer.object = &object;
      printer.context = &context;
      collect_unit_line_tables(printer, &context);
      for ( auto &c : context.children )
        if ( c->companion_kind == context_kind_group )
          collect_unit_line_tables(printer, c.get());
      // The units of every section group of the file, in the order of their sections; each is
      // read through the debug handle of its group.
      printer.print_indented("\n\n");
      printer.print_indented("*** Compilation Units: .debug_info ***\n");
      for ( die_t *cu : context.info_units )
      {
        printer.context = cu->context();
        print_unit(*cu, printer, true);
      }
      printer.print_indented("\n\n");
      printer.print_indented("*** Compilation Units: .debug_types ***\n");
      for ( die_t *cu : context.types_units )
      {
        printer.context = cu->context();
        print_unit(*cu, printer, false);
      }
    }
    catch ( const die_t::failure_t &e )
    {
      dwarf_warning("Fatal error (%s); DWARF dump cannot proceed.\n", e.message.c_str());
      note_input_failure();
    }
    catch ( const dwarf_context_t::failure_t &e )
    {
      // The file's DWARF cannot be indexed (overlapping DIEs, a companion that cannot be
      // loaded): the run ends with the reason.
      dwarf_fatal("%s", e.message.c_str());
    }
  }
  object.check_file_bytes();
}


} // namespace

extern const format_handler_t dwarf_handler;
const format_handler_t dwarf_handler = {"DWARF", dummy_probe, brief_unsupported, dwarf_dump,
                                        nullptr, nullptr,     nullptr,           nullptr};
