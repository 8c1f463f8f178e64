// What the shared library exports. The library is built with its symbols hidden; a class or
// function a host or a plug-in may reach is declared with KORVANE_API, which makes it part of
// the library's binary interface. Everything else stays inside libkorvane.
#pragma once

#if defined(_WIN32)
#  if defined(KORVANE_BUILDING_LIBRARY)
#    define KORVANE_API __declspec(dllexport)
#  else
#    define KORVANE_API __declspec(dllimport)
#  endif
#else
#  define KORVANE_API __attribute__((visibility("default")))
#endif
