# The host's bus contract: C++ adaptors (for the host) and proxies (for the applets' client),
# generated at build time from the introspection XML in src/host/service by sdbus-c++'s generator.
#
#   tessaly_bus_generate(<target> ADAPTORS|PROXIES)
#
# adds a custom command per XML file and puts the generated headers, named
# <generated>/kestrum_bus/<xml name>_adaptor.h or _proxy.h, on the target's include path.

find_program(SDBUSCPP_XML2CPP sdbus-c++-xml2cpp REQUIRED)
set(TESSALY_BUS_XML_DIR ${PROJECT_SOURCE_DIR}/src/host/service)
set(TESSALY_BUS_INTERFACES application data_document output_document output_items output_item pivot_table data_cells)

function(tessaly_bus_generate target kind)
  if(kind STREQUAL "ADAPTORS")
    set(suffix adaptor)
    set(flag --adaptor)
  elseif(kind STREQUAL "PROXIES")
    set(suffix proxy)
    set(flag --proxy)
  else()
    message(FATAL_ERROR "tessaly_bus_generate(${target} ${kind}): say ADAPTORS or PROXIES.")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(headers)
  foreach(interface IN LISTS TESSALY_BUS_INTERFACES)
    set(xml ${TESSALY_BUS_XML_DIR}/${interface}.xml)
    set(header ${out}/kestrum_bus/${interface}_${suffix}.h)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/kestrum_bus
      COMMAND ${SDBUSCPP_XML2CPP} ${xml} ${flag}=${header}
      DEPENDS ${xml}
      COMMENT "Generating the ${suffix} of ${interface}.xml"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PUBLIC ${out})
endfunction()
