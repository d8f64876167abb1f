#pragma once
// <windows.h> as this folder takes it: without its rarely used parts, and
// without the min and max macros that would break std::min and std::max.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // mingw-w64's C++ library may have said it already
#define NOMINMAX
#endif
#include <windows.h>
