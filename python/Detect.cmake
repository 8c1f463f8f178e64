# Finds Python 3 (the interpreter and its development files) and pybind11 for the Python package
# and the "Python" task type. The interpreter is Debian's /usr/bin/python3 when it is there, so a
# python3 of another installation earlier on PATH does not decide which headers are used.
# Sets KORVANE_PYTHON_DEFAULT.
set(KORVANE_PYTHON_DEFAULT OFF)
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter the package is built for")
endif()
find_package(Python3 COMPONENTS Interpreter Development QUIET)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
  if(pybind11_FOUND)
    set(KORVANE_PYTHON_DEFAULT ON)
  endif()
endif()
