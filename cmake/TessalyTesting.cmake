# One test program, one CTest test. LABELS picks a part of the run (unit, service, gui, fuzz).
# Qt tests run on the offscreen platform, so no display is needed.
#
# In the Windows cross build the programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR, from
# cmake/mingw-i686.cmake), in a Wine prefix of the build tree that the first test of each run makes
# afresh, so no test sees a prefix that an earlier run or the user's own Wine left behind. Without
# Wine the programs are built and not registered as tests.
include_guard(GLOBAL)

if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(TESSALY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    # No runtime installers' prompts (the .NET and HTML engines), no debugging channels' noise.
    set(TESSALY_WINE_ENVIRONMENT "WINEPREFIX=${TESSALY_WINE_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
    get_filename_component(wine_dir ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
    find_program(TESSALY_WINESERVER wineserver HINTS ${wine_dir} REQUIRED)
    set(wine_prefix_script -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DWINESERVER=${TESSALY_WINESERVER}
                           -DPREFIX=${TESSALY_WINE_PREFIX} -P ${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)
    add_test(NAME wine_prefix_make COMMAND ${CMAKE_COMMAND} -DACTION=make ${wine_prefix_script})
    add_test(NAME wine_prefix_end COMMAND ${CMAKE_COMMAND} -DACTION=end ${wine_prefix_script})
    set_tests_properties(wine_prefix_make PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120
                         ENVIRONMENT "${TESSALY_WINE_ENVIRONMENT}")
    set_tests_properties(wine_prefix_end PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60
                         ENVIRONMENT "${TESSALY_WINE_ENVIRONMENT}")
  else()
    message(STATUS "Wine was not found: the Windows test programs are built but not run. "
                   "scripts/install-windows-deps.sh installs it.")
  endif()
endif()

function(tessaly_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(fixture "")
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
      return()
    endif()
    set(environment "${TESSALY_WINE_ENVIRONMENT}")
    set(fixture FIXTURES_REQUIRED wine_prefix)
  else()
    set(environment "QT_QPA_PLATFORM=offscreen")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "${environment};${ARG_ENVIRONMENT}"
    ${fixture}
    TIMEOUT 300)
endfunction()

# An applet's Linux program answers --help and --version on the terminal, with no display, instead
# of opening its window (which, without a display, would fail the test at once).
function(tessaly_add_terminal_answers_tests program)
  if(WIN32)
    return()
  endif()
  foreach(option help version)
    add_test(NAME ${program}_answers_${option} COMMAND ${program} --${option})
    set_tests_properties(${program}_answers_${option} PROPERTIES
      LABELS unit TIMEOUT 30 ENVIRONMENT "DISPLAY=;WAYLAND_DISPLAY=;QT_QPA_PLATFORM=")
  endforeach()
  set_tests_properties(${program}_answers_help PROPERTIES PASS_REGULAR_EXPRESSION "Usage: .*${program}")
  set_tests_properties(${program}_answers_version PROPERTIES PASS_REGULAR_EXPRESSION "^${program} 1\\.00")
endfunction()
