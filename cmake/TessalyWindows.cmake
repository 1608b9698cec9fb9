# What the Windows cross build (cmake/mingw-i686.cmake) takes from the build machine instead of a
# Windows installation: GoogleTest built from Debian's sources, and header-only libraries seen
# through a folder of symbolic links. The folder holds only those libraries, because -I/usr/include
# would let the Linux C library's headers in ahead of mingw-w64's.
#
# The find modules in cmake/windows/ answer find_package(Boost), find_package(RapidJSON) and
# find_package(FastFloat) from that folder, with the targets and variables that the Debian
# packages define on Linux, so the folders' CMakeLists.txt read the same on both systems.
include_guard(GLOBAL)

set(TESSALY_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${TESSALY_WINDOWS_HEADERS})
foreach(library IN ITEMS boost rapidjson fast_float)
  if(EXISTS /usr/include/${library} AND NOT EXISTS ${TESSALY_WINDOWS_HEADERS}/${library})
    file(CREATE_LINK /usr/include/${library} ${TESSALY_WINDOWS_HEADERS}/${library} SYMBOLIC)
  endif()
endforeach()
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)

# GoogleTest from the sources that Debian's googletest package installs, compiled with the cross
# compiler; only what the tests link is built.
function(tessaly_add_googletest)
  set(source /usr/src/googletest)
  if(NOT EXISTS ${source}/CMakeLists.txt)
    message(FATAL_ERROR "The Windows tests need GoogleTest's sources in ${source}: "
                        "run scripts/install-windows-deps.sh (Debian's googletest package).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # It names its targets GTest::gtest, GTest::gmock, GTest::gtest_main, as find_package(GTest) does.
  add_subdirectory(${source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endfunction()
