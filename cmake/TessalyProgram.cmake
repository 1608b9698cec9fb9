# The identity of a program: its version block, its desktop entry, its AppStream metainfo and its
# icon, from one call beside the program's add_executable():
#
#   tessaly_program(<target> PRODUCT <name> INTERNAL <name> TITLE "<window title>"
#                   DESCRIPTION "<one sentence>" [CATEGORIES "<a;b;>"] [ICON <svg>] [INSTALL_ON_REQUEST])
#
# The program's main() includes the generated <target>_identity.h and passes its names to Qt. The
# version is the project's; the icon defaults to packaging/icons/<target>.svg. INSTALL_ON_REQUEST
# keeps the program out of a full installation: it is installed only with `--component <target>`.
# Each program is its own install component either way.

include(GNUInstallDirs)

set(TESSALY_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
# The day of release 1.00, as the metainfo's release entry states it.
set(TESSALY_RELEASE_DATE 2026-12-20)
set(TESSALY_DEFAULT_CATEGORIES "Science;Math;")

function(_tessaly_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Windows: the icon that the version block's script names, drawn from the SVG at build time
# (rsvg-convert, from librsvg2-bin; packaging/make_ico.py packs the sizes), and the manifest (common
# controls 6, DPI awareness) in a resource script of its own. Called from tessaly_program(), whose
# names the manifest's template uses.
function(_tessaly_windows_resources target out svg)
  find_program(TESSALY_RSVG_CONVERT rsvg-convert)
  if(NOT TESSALY_RSVG_CONVERT)
    message(FATAL_ERROR "The Windows programs' icons are drawn by rsvg-convert: run scripts/install-windows-deps.sh "
                        "(Debian's librsvg2-bin).")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(OUTPUT ${out}/${target}.ico
    COMMAND ${Python3_EXECUTABLE} ${TESSALY_PACKAGING_DIR}/make_ico.py ${TESSALY_RSVG_CONVERT} ${svg}
            ${out}/${target}.ico
    DEPENDS ${svg} ${TESSALY_PACKAGING_DIR}/make_ico.py
    COMMENT "Drawing the icon of ${target}" VERBATIM)
  string(REPLACE "," "." PROGRAM_VERSION_QUAD "${PROGRAM_VERSION_NUMBERS}")
  configure_file(${TESSALY_PACKAGING_DIR}/program.manifest.in ${out}/${target}.manifest @ONLY)
  # 1 is the manifest that the loader reads for an executable; 24 is the manifest resource type.
  file(CONFIGURE OUTPUT ${out}/${target}_manifest.rc CONTENT "1 24 \"${target}.manifest\"\n")
  set_source_files_properties(${out}/${target}.rc PROPERTIES OBJECT_DEPENDS ${out}/${target}.ico)
  set_source_files_properties(${out}/${target}_manifest.rc PROPERTIES OBJECT_DEPENDS ${out}/${target}.manifest)
  target_sources(${target} PRIVATE ${out}/${target}.ico ${out}/${target}_manifest.rc)
endfunction()

function(tessaly_program target)
  cmake_parse_arguments(ARG "INSTALL_ON_REQUEST" "PRODUCT;INTERNAL;TITLE;DESCRIPTION;CATEGORIES;ICON" "" ${ARGN})
  foreach(required PRODUCT INTERNAL TITLE DESCRIPTION)
    if(NOT ARG_${required})
      message(FATAL_ERROR "tessaly_program(${target}): ${required} is missing. Give it as ${required} \"...\".")
    endif()
  endforeach()
  if(NOT ARG_CATEGORIES)
    set(ARG_CATEGORIES "${TESSALY_DEFAULT_CATEGORIES}")
  endif()
  if(NOT ARG_ICON)
    set(ARG_ICON ${TESSALY_PACKAGING_DIR}/icons/${target}.svg)
  endif()
  if(NOT EXISTS ${ARG_ICON})
    message(FATAL_ERROR "tessaly_program(${target}): no icon at ${ARG_ICON}. Add it or name one with ICON.")
  endif()
  if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "tessaly_program(${target}): the project's version \"${PROJECT_VERSION}\" is not of the form "
                        "major.minor. Set it in project(... VERSION 1.00).")
  endif()

  # The names the templates use.
  set(PROGRAM_TARGET ${target})
  set(PROGRAM_ID ${target})
  set(PROGRAM_PRODUCT "${ARG_PRODUCT}")
  set(PROGRAM_INTERNAL "${ARG_INTERNAL}")
  set(PROGRAM_TITLE "${ARG_TITLE}")
  set(PROGRAM_DESCRIPTION "${ARG_DESCRIPTION}")
  set(PROGRAM_CATEGORIES "${ARG_CATEGORIES}")
  set(PROGRAM_VERSION "${PROJECT_VERSION}")
  set(PROGRAM_RELEASE_DATE "${TESSALY_RELEASE_DATE}")
  file(RELATIVE_PATH PROGRAM_ICON_SOURCE ${PROJECT_SOURCE_DIR} ${ARG_ICON})
  # The Windows version block holds four numbers: "1.00" is 1,0,0,0.
  math(EXPR version_major "${PROJECT_VERSION_MAJOR}")
  math(EXPR version_minor "${PROJECT_VERSION_MINOR}")
  set(PROGRAM_VERSION_NUMBERS "${version_major},${version_minor},0,0")
  foreach(field PRODUCT TITLE DESCRIPTION)
    _tessaly_xml_escape(PROGRAM_${field}_XML "${PROGRAM_${field}}")
  endforeach()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_identity)
  configure_file(${TESSALY_PACKAGING_DIR}/program_identity.h.in ${out}/${target}_identity.h @ONLY)
  configure_file(${TESSALY_PACKAGING_DIR}/program.desktop.in ${out}/${PROGRAM_ID}.desktop @ONLY)
  configure_file(${TESSALY_PACKAGING_DIR}/program.metainfo.xml.in ${out}/${PROGRAM_ID}.metainfo.xml @ONLY)
  # The resource script is made on every system, so that its version block is checked everywhere;
  # only the Windows build compiles it.
  configure_file(${TESSALY_PACKAGING_DIR}/program.rc.in ${out}/${target}.rc @ONLY)
  target_include_directories(${target} PRIVATE ${out})
  if(WIN32)
    target_sources(${target} PRIVATE ${out}/${target}.rc)
    _tessaly_windows_resources(${target} ${out} ${ARG_ICON})
  endif()
  # The Qt programs carry their icon as the resource ":/icons/<target>.svg", so that their windows show it from
  # the build tree and from any prefix alike; Qt's SVG plugins (Debian's libqt6svg6) draw it.
  if(NOT WIN32 AND COMMAND qt_add_resources)
    set_source_files_properties(${ARG_ICON} PROPERTIES QT_RESOURCE_ALIAS ${target}.svg)
    qt_add_resources(${target} ${target}_icon PREFIX /icons FILES ${ARG_ICON})
  endif()
  set_target_properties(${target} PROPERTIES
    TESSALY_IDENTITY_DIR ${out}
    TESSALY_DESKTOP_FILE ${out}/${PROGRAM_ID}.desktop
    TESSALY_METAINFO_FILE ${out}/${PROGRAM_ID}.metainfo.xml
    TESSALY_RESOURCE_SCRIPT ${out}/${target}.rc)

  if(ARG_INSTALL_ON_REQUEST)
    set(on_request EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${target} ${on_request})
  install(FILES ${out}/${PROGRAM_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT ${target} ${on_request})
  install(FILES ${out}/${PROGRAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT ${target} ${on_request})
  install(FILES ${ARG_ICON} RENAME ${PROGRAM_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT ${target} ${on_request})
endfunction()
