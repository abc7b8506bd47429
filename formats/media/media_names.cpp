// The name tables shared by the media handlers.
#include "media_names.hpp"
