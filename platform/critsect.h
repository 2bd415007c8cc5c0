// Critical sections for the platform layer and the libraries: the public declarations are the
// library's own (vrnk/wintypes.h).
#pragma once

#include "vrnk/wintypes.h"
