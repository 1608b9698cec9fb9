# The core (runtime, the platform's interfaces, common, the applets' window classes, the engine and
# the tests' support) builds on the standard library alone, so that it also builds for Windows.
# A Qt dependency that creeps in through a link would compile on Linux and break only the cross
# build; this check catches it at configure time on Linux too:
#
#   tessaly_check_core_links(TARGETS <target>...)
#
# It follows each target's LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES through targets, ALIASes
# and $<LINK_ONLY:...>, and fails naming the target and the chain that reaches a Qt6:: target or
# a Qt library file. Call it at the end of the top-level CMakeLists.txt, when every target exists.

# Whether one link item is Qt: an imported Qt target, or a Qt library given by path or -l flag.
function(_tessaly_is_qt out item)
  if(item MATCHES "(^|[^A-Za-z0-9_])Qt[0-9]*::"
     OR item MATCHES "(^|[/\\\\])(lib)?Qt[0-9][A-Za-z0-9]*(\\.|$)"
     OR item MATCHES "^-l(Qt[0-9][A-Za-z0-9]*)$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The link items of one target: what it links itself and what it passes on to its users.
function(_tessaly_link_items out target)
  set(items "")
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND items ${own})
    endif()
  endif()
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  if(passed)
    list(APPEND items ${passed})
  endif()
  if(imported)
    # An imported library may name a Qt file as its location rather than link a Qt target.
    foreach(property IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_DEBUG IMPORTED_LOCATION_RELEASE)
      get_target_property(location ${target} ${property})
      if(location)
        list(APPEND items ${location})
      endif()
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(tessaly_check_core_links)
  cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
  set(failures "")
  foreach(core IN LISTS ARG_TARGETS)
    if(NOT TARGET ${core})
      message(FATAL_ERROR "tessaly_check_core_links: there is no target ${core}. "
                          "Name the core's targets as they are now in the list of the check.")
    endif()
    # Breadth first, so the chain reported is a shortest one; each queue entry is "item|chain".
    set(queue "${core}|${core}")
    set(seen ${core})
    set(found "")
    while(queue AND NOT found)
      list(POP_FRONT queue entry)
      string(FIND "${entry}" "|" bar)
      string(SUBSTRING "${entry}" 0 ${bar} item)
      math(EXPR after "${bar} + 1")
      string(SUBSTRING "${entry}" ${after} -1 chain)
      # An ALIAS answers for the target it names.
      _tessaly_link_items(items ${item})
      foreach(link IN LISTS items)
        # The directory markers that target_link_libraries() writes from another folder.
        if(link MATCHES "^::@")
          continue()
        endif()
        if(link MATCHES "^\\$<LINK_ONLY:(.*)>$")
          set(link "${CMAKE_MATCH_1}")
        endif()
        _tessaly_is_qt(is_qt "${link}")
        if(is_qt)
          set(found "${chain} -> ${link}")
          break()
        endif()
        if(TARGET ${link} AND NOT link IN_LIST seen)
          list(APPEND seen ${link})
          list(APPEND queue "${link}|${chain} -> ${link}")
        endif()
      endforeach()
    endwhile()
    if(found)
      string(APPEND failures "\n  ${found}")
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "The core links Qt, and it must build on the standard library alone:${failures}\n"
                        "Link Qt only in a backend (src/platform/qt, ...) or a program, and keep the "
                        "core's headers free of Qt types. (TESSALY_CHECK_CORE_LINKS=OFF skips this check.)")
  endif()
endfunction()
