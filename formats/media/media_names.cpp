// The name tables shared by the media handlers.
#include "media_names.hpp"

namespace {

// Describes the directory element types by position: the row at index type - 1 belongs to that
// type, so the order must not change.
const ifd_type_t ifd_types[12] = {
    {"BYTE  ", "BYTE", 1},  {"ASCII ", "ASCII", 1}, {"SHORT ", "SHORT", 2}, {"LONG  ", "LONG", 4},
    {"RATION", "RTNL", 8},  {"SBYTE ", "?", 1},     {"UNDEF ", "UNDEF", 1}, {"SSHORT", "?", 2},
    {"SLONG ", "SLONG", 4}, {"SRATIO", "SRTNL", 8}, {"FLOAT ", "?", 4},     {"DOUBLE", "?", 8},
};

} // namespace

// The range test comes before indexing, so type 0 yields nullptr.
const ifd_type_t *find_ifd_type(uint16_t type) { return type >= 1 && type <= 12 ? &ifd_types[type - 1] : nullptr; }
