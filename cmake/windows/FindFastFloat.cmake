# The Windows cross build's fast_float, from the folder of links that cmake/TessalyWindows.cmake
# makes. Defines FastFloat::fast_float as Debian's package does.
include(FindPackageHandleStandardArgs)
if(EXISTS ${TESSALY_WINDOWS_HEADERS}/fast_float/fast_float.h)
  set(FastFloat_INCLUDE_DIR ${TESSALY_WINDOWS_HEADERS})
endif()
find_package_handle_standard_args(FastFloat
  REQUIRED_VARS FastFloat_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "fast_float's headers are not in /usr/include/fast_float: install libfast-float-dev.")
if(FastFloat_FOUND AND NOT TARGET FastFloat::fast_float)
  add_library(FastFloat::fast_float INTERFACE IMPORTED GLOBAL)
  set_target_properties(FastFloat::fast_float PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${FastFloat_INCLUDE_DIR})
endif()
