# The Windows cross build's Boost: its headers only (Boost.Math and the like), from the folder of
# links that cmake/TessalyWindows.cmake makes. Defines Boost::headers and Boost_VERSION as
# Debian's Boost package does.
include(FindPackageHandleStandardArgs)
set(Boost_INCLUDE_DIR ${TESSALY_WINDOWS_HEADERS})
if(EXISTS ${Boost_INCLUDE_DIR}/boost/version.hpp)
  file(STRINGS ${Boost_INCLUDE_DIR}/boost/version.hpp version_line REGEX "^#define BOOST_VERSION [0-9]+")
  string(REGEX REPLACE "^#define BOOST_VERSION ([0-9]+).*" "\\1" version_number "${version_line}")
  math(EXPR major "${version_number} / 100000")
  math(EXPR minor "${version_number} / 100 % 1000")
  math(EXPR patch "${version_number} % 100")
  set(Boost_VERSION "${major}.${minor}.${patch}")
  set(Boost_VERSION_STRING "${Boost_VERSION}")
else()
  unset(Boost_INCLUDE_DIR)
endif()
find_package_handle_standard_args(Boost
  REQUIRED_VARS Boost_INCLUDE_DIR
  VERSION_VAR Boost_VERSION
  REASON_FAILURE_MESSAGE "Boost's headers are not in /usr/include/boost: run scripts/install-windows-deps.sh.")
if(Boost_FOUND AND NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
  # Boost's configuration for mingw-w64 declares thread_local unusable, and Boost.Math takes that
  # for a C++03 compiler and says so in every file that includes it; the code is C++20.
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${Boost_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS BOOST_MATH_DISABLE_DEPRECATED_03_WARNING)
  add_library(Boost::boost ALIAS Boost::headers)
endif()
set(Boost_INCLUDE_DIRS ${Boost_INCLUDE_DIR})
