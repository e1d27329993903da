// Calling conventions at the module's two boundaries, declared once.
//
// The host calls REALPluginMain, the resolver, its services and the class
// handlers with the C convention. GPIB-32.DLL's functions are __stdcall on
// 32-bit Windows; elsewhere both are the platform's default convention.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define ORVANE_HOST_CALL __cdecl
#define ORVANE_DRIVER_CALL __stdcall
#else
#define ORVANE_HOST_CALL
#define ORVANE_DRIVER_CALL
#endif

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

// Data shared between files of one library and never exported: position-
// independent code then reaches it directly, without the global offset table.
#if defined(_WIN32)
#define ORVANE_INTERNAL
#else
#define ORVANE_INTERNAL __attribute__((visibility("hidden")))
#endif
