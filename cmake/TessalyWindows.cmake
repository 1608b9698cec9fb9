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

# ---- The release: what a Windows user gets ----------------------------------------------------
#
# With TESSALY_WINDOWS_DISTRIBUTION (the windows-release preset), the target windows_distribution
# makes, in distribution/ of the build tree:
#   tessaly2.exe, pellany.exe, kestrum-host.exe   stripped: no symbols and no debug sections
#   <program>.exe.debug                           their debug information, which each program's
#                                                 .gnu_debuglink names, so a debugger finds it beside
#   "Employee data.sav", bank.sav, README.txt
# and beside distribution/ the zip (tessaly-windows.zip: the programs, the sample files and the
# readme, not the debug files) and the installer (tessaly-<version>.msi, made by wixl).
option(TESSALY_WINDOWS_DISTRIBUTION "Make the Windows zip and installer (target windows_distribution)" OFF)

# The registry entries that register the host, read from the sources that /RegServer writes them
# from, so that the installer and the host never disagree: each `inline constexpr char name[] = "...";`
# of the header becomes KESTRUM_<NAME> (camelCase to upper snake case), and the class's CLSID
# KESTRUM_CLASS_ID.
function(_tessaly_read_registry_names)
  set(pattern "^inline constexpr char ([A-Za-z]+)\\[\\] = \"([^\"]*)\"")
  # Each line's closing ";" splits it in the list, as a separator: the pieces that do not match are skipped.
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/host/registry_paths.h lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${pattern}")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "\\\\" "\\" value "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" name "${name}")
    string(TOUPPER "KESTRUM_${name}" name)
    set(${name} "${value}")
    set(${name} "${value}" PARENT_SCOPE)
  endforeach()
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/host/com/host_class.h class_line REGEX "hostClassIdText\\[\\] = L\"")
  string(REGEX MATCH "\\{[0-9A-Fa-f-]+\\}" class_id "${class_line}")
  if(NOT class_id OR NOT KESTRUM_DIRECTORY_KEY OR NOT KESTRUM_PROG_ID)
    message(FATAL_ERROR "The installer's registry entries could not be read from src/host/registry_paths.h and "
                        "src/host/com/host_class.h; keep their constants in the form `inline constexpr char "
                        "name[] = \"...\";`.")
  endif()
  set(KESTRUM_CLASS_ID "${class_id}" PARENT_SCOPE)
  # The type library's LIBID, KESTRUM_TYPE_LIBRARY_ID.
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/host/com/host_class.h library_line REGEX "typeLibraryIdText\\[\\] = L\"")
  string(REGEX MATCH "\\{[0-9A-Fa-f-]+\\}" library_id "${library_line}")
  if(NOT library_id)
    message(FATAL_ERROR "The type library's LIBID could not be read from src/host/com/host_class.h (typeLibraryIdText).")
  endif()
  set(KESTRUM_TYPE_LIBRARY_ID "${library_id}" PARENT_SCOPE)
endfunction()

function(tessaly_windows_distribution)
  find_program(TESSALY_OBJCOPY ${TESSALY_MINGW_TRIPLE}-objcopy REQUIRED)
  find_program(TESSALY_STRIP ${TESSALY_MINGW_TRIPLE}-strip REQUIRED)
  find_program(TESSALY_NATIVE_CXX NAMES c++ g++ clang++ REQUIRED)
  find_program(TESSALY_WIXL wixl)
  if(NOT TESSALY_WIXL)
    message(FATAL_ERROR "The Windows installer is made by wixl: run scripts/install-windows-deps.sh "
                        "(Debian's wixl and msitools).")
  endif()
  set(dist ${CMAKE_BINARY_DIR}/distribution)
  file(MAKE_DIRECTORY ${dist})

  set(shipped "")
  foreach(program IN ITEMS tessaly2 pellany kestrum-host)
    add_custom_command(OUTPUT ${dist}/${program}.exe ${dist}/${program}.exe.debug
      COMMAND ${TESSALY_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${program}.exe.debug
      COMMAND ${TESSALY_STRIP} --strip-all -o ${program}.exe $<TARGET_FILE:${program}>
      # The link holds the debug file's name and checksum; it is made in its folder, so the name has no path.
      COMMAND ${TESSALY_OBJCOPY} --add-gnu-debuglink=${program}.exe.debug ${program}.exe
      WORKING_DIRECTORY ${dist}
      DEPENDS ${program}
      COMMENT "Separating the debug information of ${program}.exe"
      VERBATIM)
    list(APPEND shipped ${program}.exe)
  endforeach()

  # A program of the build machine writes the sample files: only the generator, so that the cross
  # build needs neither Wine nor the Linux build. The generator's file also holds
  # writeSampleData(), whose file functions the section garbage collection leaves out.
  set(write_samples ${CMAKE_BINARY_DIR}/native/write_samples)
  set(engine ${PROJECT_SOURCE_DIR}/src/host/engine)
  add_custom_command(OUTPUT ${write_samples}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/native
    COMMAND ${TESSALY_NATIVE_CXX} -std=c++20 -O1 -ffunction-sections -fdata-sections -Wl,--gc-sections
            -I${PROJECT_SOURCE_DIR}/src ${TESSALY_PACKAGING_DIR}/windows/write_samples.cpp ${engine}/data/sample_data.cpp
            -o ${write_samples}
    DEPENDS ${TESSALY_PACKAGING_DIR}/windows/write_samples.cpp ${engine}/data/sample_data.cpp ${engine}/data/sample_data.h
    COMMENT "Building the sample file writer for the build machine"
    VERBATIM)
  add_custom_command(OUTPUT "${dist}/Employee data.sav" ${dist}/bank.sav
    COMMAND ${write_samples} ${dist}
    DEPENDS ${write_samples}
    COMMENT "Writing the sample data files"
    VERBATIM)
  list(APPEND shipped "Employee data.sav" bank.sav README.txt)
  configure_file(${TESSALY_PACKAGING_DIR}/windows/README.txt.in ${dist}/README.txt @ONLY NEWLINE_STYLE CRLF)

  set(zip ${CMAKE_BINARY_DIR}/tessaly-windows.zip)
  list(TRANSFORM shipped PREPEND ${dist}/ OUTPUT_VARIABLE shipped_paths)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${shipped}
    WORKING_DIRECTORY ${dist}
    DEPENDS ${shipped_paths}
    COMMENT "Packing tessaly-windows.zip"
    VERBATIM)

  _tessaly_read_registry_names()
  # The installer's version has three numbers: "1.00" is 1.0.0.
  math(EXPR minor "${PROJECT_VERSION_MINOR}")
  set(TESSALY_MSI_VERSION "${PROJECT_VERSION_MAJOR}.${minor}.0")
  set(wxs ${CMAKE_BINARY_DIR}/tessaly.wxs)
  configure_file(${TESSALY_PACKAGING_DIR}/windows/tessaly.wxs.in ${wxs} @ONLY)
  set(msi ${CMAKE_BINARY_DIR}/tessaly-${PROJECT_VERSION}.msi)
  add_custom_command(OUTPUT ${msi}
    COMMAND ${TESSALY_WIXL} --arch x86 -o ${msi} ${wxs}
    DEPENDS ${wxs} ${shipped_paths}
    COMMENT "Making the installer tessaly-${PROJECT_VERSION}.msi"
    VERBATIM)

  add_custom_target(windows_distribution ALL DEPENDS ${zip} ${msi})
endfunction()

if(TESSALY_WINDOWS_DISTRIBUTION)
  # After the programs' folders have made their targets.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tessaly_windows_distribution)
endif()
