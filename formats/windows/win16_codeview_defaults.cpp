// Stand-ins for the CodeView decoder: they print nothing until the real decoder is linked,
// whose normal definitions replace these weak ones.
#include "../codeview/codeview_api.hpp"

__attribute__((weak)) void dump_codeview_safe(const void *, size_t, bool, bool) {}
__attribute__((weak)) void dump_codeview_trailer(const input_file_t &) {}
