// Placeholder record: the format is recognised once its reader lands.
#include "../../driver/handler.hpp"

ZUP_STUB_HANDLER(pe_handler, "PE");
