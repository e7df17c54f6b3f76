// <windows.h> as this project takes it: without the min and max macros,
// which would break std::min and std::max, and without the rarely used
// parts of the API. Include it only under _WIN32.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
