# The Windows cross build's RapidJSON, from the folder of links that cmake/TessalyWindows.cmake
# makes. Sets RAPIDJSON_INCLUDE_DIRS as Debian's package does (it defines no target).
include(FindPackageHandleStandardArgs)
if(EXISTS ${TESSALY_WINDOWS_HEADERS}/rapidjson/rapidjson.h)
  set(RAPIDJSON_INCLUDE_DIRS ${TESSALY_WINDOWS_HEADERS})
  set(RapidJSON_INCLUDE_DIRS ${TESSALY_WINDOWS_HEADERS})
endif()
find_package_handle_standard_args(RapidJSON
  REQUIRED_VARS RAPIDJSON_INCLUDE_DIRS
  REASON_FAILURE_MESSAGE "RapidJSON's headers are not in /usr/include/rapidjson: install rapidjson-dev.")
