#pragma once
// The Win32 headers as the framework includes them: without their rarely used
// extras and without the min and max macros. Empty elsewhere.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
