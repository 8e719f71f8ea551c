#pragma once
// The exported entry point of the shared library `app`, called by the runner.
#if defined(CF_APP_LIBRARY)
#  define CF_APP_EXPORT __attribute__((visibility("default")))
#else
#  define CF_APP_EXPORT
#endif
#ifdef _WIN32
#  undef CF_APP_EXPORT
#  define CF_APP_EXPORT __declspec(dllexport)
#endif

extern "C" CF_APP_EXPORT int clipforge_main(int argc, char** argv);
