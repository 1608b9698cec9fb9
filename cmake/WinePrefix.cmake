# Makes or ends the Wine prefix of a test run (cmake/TessalyTesting.cmake):
#   cmake -DACTION=make|end -DWINE=... -DWINESERVER=... -DPREFIX=... -P WinePrefix.cmake
# The environment (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES) comes from the test's properties.
#
# One server serves the whole run, with Wine's own background processes (services, devices)
# started here under it. Otherwise the first program of each test starts them, they inherit the
# test's output, and CTest waits for them to close it: some seconds per test after the server's
# idle timeout. Their output goes to a log, so that no pipe of CTest's stays open behind them.
# The server stays this long after its last program: long enough to bridge one test to the next,
# short enough that a run cut off before its end leaves no server behind for long.
set(PERSIST_SECONDS 60)

if(ACTION STREQUAL "make")
  # A server left running on the old prefix would serve the new one from stale state.
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE ${PREFIX})
  # The server runs in the prefix's folder, so the folder comes first; wineboot fills it.
  file(MAKE_DIRECTORY ${PREFIX})
  set(log ${PREFIX}.log)
  execute_process(COMMAND ${WINESERVER} -p${PERSIST_SECONDS}
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE ${log} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "wineserver could not start for the Wine prefix ${PREFIX} (${result}):\n${output}")
  endif()
  execute_process(COMMAND ${WINE} wineboot -i INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "wineboot -i could not make the Wine prefix ${PREFIX} (${result}):\n${output}\n"
                        "Try it by hand with WINEPREFIX=${PREFIX} WINEDEBUG=+all to see why.")
  endif()
  # wineboot -i leaves two service managers behind (the one it started, and one that the updated
  # configuration starts), and COM's rpcss then never starts: every CoCreateInstance of a local
  # server hangs. A fresh server and a plain boot of the made prefix leave one.
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -p${PERSIST_SECONDS}
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE ${log} RESULT_VARIABLE result)
  execute_process(COMMAND ${WINE} wineboot INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "wineboot could not start the Wine prefix ${PREFIX} (${result}):\n${output}")
  endif()
elseif(ACTION STREQUAL "end")
  # Rather than the minute that the server would stay after the last test.
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
else()
  message(FATAL_ERROR "WinePrefix.cmake: ACTION is make or end, not \"${ACTION}\".")
endif()
