#pragma once
// The one include of the Win32 headers for this library.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <mmsystem.h>
#include <rpc.h>
