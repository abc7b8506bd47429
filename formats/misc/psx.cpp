// Placeholder record: the format is recognised once its reader lands.
#include "../../driver/handler.hpp"

ZUP_STUB_HANDLER(psx_exe_handler, "PSX");
ZUP_STUB_HANDLER(psx_bios_handler, "PSX BIOS");
ZUP_STUB_HANDLER(psx_lib_handler, "PSX LIB");
ZUP_STUB_HANDLER(psx_obj_handler, "PSX OBJ");
