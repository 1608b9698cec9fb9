# kestrum-host.exe /RegServer and others that fail, each with /s: status 1, the reason on standard
# error, no message box (one would wait for a click and hold the test to its timeout).
#   cmake -DWINE=... -DHOST=kestrum-host.exe -DWORK=<folder> -P registration_failure.cmake
#
# The registration fails where the host's folder cannot take its sample files: a folder in the
# place of "Employee data.sav" (which holds as root too, unlike a folder without write access).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY "${WORK}/Employee data.sav")
file(COPY ${HOST} DESTINATION ${WORK})
get_filename_component(host_name ${HOST} NAME)

# Each case: its name, the options, what standard error must say.
set(cases
  "registering where the samples cannot be written|/RegServer /s|/RegServer: cannot write the sample data files"
  "registering silently, the option first and dashed|-s -RegServer|/RegServer: cannot write the sample data files"
  "an unknown option|/Bogus /s|unknown option")
set(faults "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 options)
  list(GET fields 2 expected)
  separate_arguments(options UNIX_COMMAND "${options}")
  execute_process(COMMAND ${WINE} ${WORK}/${host_name} ${options} WORKING_DIRECTORY ${WORK} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result STREQUAL "1")
    string(APPEND faults "${name}: status ${result}, not 1\n")
  endif()
  string(FIND "${errors}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND faults "${name}: standard error does not say \"${expected}\":\n${errors}\n")
  endif()
endforeach()
if(EXISTS "${WORK}/bank.sav")
  string(APPEND faults "a failed registration still wrote bank.sav\n")
endif()
file(REMOVE_RECURSE ${WORK})
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
