// Everything a handler needs of the support library.
#pragma once
#include "memory.hpp"
#include "messages.hpp"
#include "format.hpp"
#include "linput.hpp"
#include "files.hpp"
#include "text.hpp"
#include "line_text.hpp"
#include "range_set.hpp"
#include "zlib_stream.hpp"
#include "input_file.hpp"
#include "name_table.hpp"
#include "byte_cursor.hpp"
