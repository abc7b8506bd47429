// Pushes arbitrary bytes through the registry walk and the dump of whichever handler accepts
// them, then through its brief form and its queries. Output goes to /dev/null; fatal errors
// and exits arrive here as exceptions. The first byte of a long enough input is the option
// flags (-r, -l, ...), so the optional listings are reached too.
#include <cstdint>
#include <cstdio>
#include <new>
#include "driver/handler.hpp"

namespace {

// What the driver would catch (or the process exit would end) stops only this step.
template <class F>
void run_guarded(F step)
{
  try
  {
    step();
  }
  catch ( const exit_request_t & )
  {
  }
  catch ( const loader_failure_t & )
  {
  }
  catch ( const std::bad_alloc & )
  {
  }
  catch ( ... )
  {
  }
}

// Below this size the whole input is the file, so the shortest inputs still reach every probe.
constexpr size_t min_size_with_flags = 2;

// Every option bit a handler may look at in input_file_t::flags.
constexpr uint8_t all_input_flags = input_flag_ibm_omf | input_flag_exports_only | input_flag_resources
                                  | input_flag_cli_declarations | input_flag_table_dump
                                  | input_flag_line_numbers | input_flag_verbose;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  set_exit_throws(true);
  if ( freopen("/dev/null", "w", stdout) == nullptr )
    return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  uint8_t flags = 0;
  if ( size >= min_size_with_flags )
  {
    flags = data[0] & all_input_flags;
    data++;
    size--;
  }
  linput_t *li = linput_from_memory(data, size);
  if ( li == nullptr )
    return 0;
  input_file_t f;
  f.li = li;
  f.name = "fuzz-input";
  f.size = size;
  f.flags = flags;
  const format_handler_t *h = nullptr;
  run_guarded([&] { h = probe_registry(f); });
  if ( h != nullptr )
  {
    run_guarded([&] { linput_seek(li, 0, SEEK_SET); h->dump(f); });
    if ( h->brief != nullptr && h->brief != brief_unsupported )
      run_guarded([&] { linput_seek(li, 0, SEEK_SET); h->brief(f); });
    if ( h->is_decompilable != nullptr )
      run_guarded([&] { linput_seek(li, 0, SEEK_SET); h->is_decompilable(f, platform_all); });
    if ( h->needs_64bit != nullptr )
      run_guarded([&] { linput_seek(li, 0, SEEK_SET); h->needs_64bit(f); });
  }
  fflush(stdout);
  // a fatal path may leave streams open that the process exit would have closed
  linput_close_all();
  return 0;
}
