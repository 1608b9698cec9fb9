# Configures and builds the windows-release preset (the stripped programs, their debug files, the
# zip and the installer), for the tests of what a Windows user gets. `make test-windows` has built
# it already, so that this finds nothing to do; a test run on its own builds it here.
#   cmake -DSOURCE_DIR=... -DJOBS=3 -P build_release.cmake
foreach(step IN ITEMS "--preset;windows-release" "--build;--preset;windows-release;-j${JOBS}")
  execute_process(COMMAND ${CMAKE_COMMAND} ${step} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " shown "${step}")
    message(FATAL_ERROR "cmake ${shown} failed (${result}); run it in ${SOURCE_DIR} to see why.")
  endif()
endforeach()
