# What an installation carries beside the programs (the host's desktop entry, metainfo, icon and file
# type, the machine's registry defaults, the manual pages, the copyright and changelog), and the
# Debian package of it all through CPack's DEB generator:
#
#   cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/package --target package        (what `make package` does)
#
# The programs' own install rules are in cmake/TessalyProgram.cmake and src/host/CMakeLists.txt.

find_program(TESSALY_GZIP gzip REQUIRED)

set(TESSALY_PACKAGE_NAME tessaly)
set(TESSALY_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TESSALY_PACKAGE_NAME})
set(package_out ${CMAKE_BINARY_DIR}/package_files)

# Debian wants manual pages and changelogs compressed, byte for byte the same at each build (-n: no
# name or time stamp in the header).
function(_tessaly_gzip source target out_variable)
  add_custom_command(OUTPUT ${target}
    COMMAND ${TESSALY_GZIP} -9n -c ${source} > ${target}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  set(${out_variable} ${target} PARENT_SCOPE)
endfunction()

# ---- The host as a desktop program ----------------------------------------------------------

set(PROGRAM_TARGET kestrum-host)
set(PROGRAM_ID kestrum-host)
set(PROGRAM_PRODUCT "Kestrum")
set(PROGRAM_TITLE "Statistics Host")
set(PROGRAM_DESCRIPTION "A small statistics application: data files, correlations and output documents, driven by the Tessaly applets.")
set(PROGRAM_CATEGORIES "${TESSALY_DEFAULT_CATEGORIES}")
set(PROGRAM_MIME_TYPE "application/x-kestrum-output")
set(PROGRAM_VERSION "${PROJECT_VERSION}")
set(PROGRAM_RELEASE_DATE "${TESSALY_RELEASE_DATE}")
foreach(field PRODUCT TITLE DESCRIPTION)
  _tessaly_xml_escape(PROGRAM_${field}_XML "${PROGRAM_${field}}")
endforeach()
set(host_identity ${package_out}/kestrum-host)
configure_file(${TESSALY_PACKAGING_DIR}/kestrum-host.desktop.in ${host_identity}/kestrum-host.desktop @ONLY)
configure_file(${TESSALY_PACKAGING_DIR}/program.metainfo.xml.in ${host_identity}/kestrum-host.metainfo.xml @ONLY)
set(TESSALY_HOST_DESKTOP_FILE ${host_identity}/kestrum-host.desktop)
set(TESSALY_HOST_METAINFO_FILE ${host_identity}/kestrum-host.metainfo.xml)
install(FILES ${TESSALY_HOST_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TESSALY_HOST_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TESSALY_PACKAGING_DIR}/icons/kestrum-host.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TESSALY_PACKAGING_DIR}/kestrum-host.mime.xml RENAME kestrum-host.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# ---- The machine's registry defaults ----------------------------------------------------------

# The class registration and the host's values for every user who has not registered a host of
# their own, written by the host itself from the same values as its --register, for the sample
# folder it is installed with. The applets read them beneath each user's registry file from
# $XDG_CONFIG_DIRS, /etc/xdg by default, which is where a prefix of /usr puts them (GNUInstallDirs
# makes its sysconfdir /etc); under another prefix they are installed but only read with that
# prefix's etc/xdg in XDG_CONFIG_DIRS.
set(TESSALY_REGISTRY_DEFAULTS_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/kestrum-platform)
set(registry_defaults ${package_out}/registry-defaults/HKEY_CURRENT_USER.reg)
file(MAKE_DIRECTORY ${package_out}/registry-defaults)
add_custom_command(OUTPUT ${registry_defaults}
  COMMAND kestrum-host --write-registry-defaults ${registry_defaults}
          --sample-folder ${CMAKE_INSTALL_FULL_DATADIR}/kestrum
  DEPENDS kestrum-host
  COMMENT "Writing the machine's registry defaults"
  VERBATIM)
install(FILES ${registry_defaults} DESTINATION ${TESSALY_REGISTRY_DEFAULTS_DIR})
# A file under /etc is the administrator's to change, so dpkg keeps their changes across upgrades.
set(package_conffiles ${package_out}/debian/conffiles)
file(WRITE ${package_conffiles} "${TESSALY_REGISTRY_DEFAULTS_DIR}/HKEY_CURRENT_USER.reg\n")

# ---- Manual pages, copyright, changelog -----------------------------------------------------

set(compressed_files)
foreach(page tessaly2 pellany kestrum-host)
  _tessaly_gzip(${TESSALY_PACKAGING_DIR}/man/${page}.1 ${package_out}/man/${page}.1.gz page_gz)
  list(APPEND compressed_files ${page_gz})
  install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
_tessaly_gzip(${TESSALY_PACKAGING_DIR}/debian/changelog ${package_out}/changelog.Debian.gz changelog_gz)
list(APPEND compressed_files ${changelog_gz})
file(MAKE_DIRECTORY ${package_out}/man)
add_custom_target(tessaly_package_files ALL DEPENDS ${compressed_files} ${registry_defaults})
install(FILES ${changelog_gz} ${TESSALY_PACKAGING_DIR}/debian/copyright DESTINATION ${TESSALY_DOC_DIR})
install(FILES ${TESSALY_PACKAGING_DIR}/debian/lintian-overrides RENAME ${TESSALY_PACKAGE_NAME}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# ---- The Debian package ---------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESSALY_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessaly developers")
set(CPACK_PACKAGE_CONTACT "Tessaly developers <tessaly@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "applets that drive a statistics host, and the host")
# The installed paths are absolute in what the package carries (the .service file's Exec), so the
# package installs under the prefix that the build was configured for.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not say: Qt's X11 platform plugin and its SVG plugins (the window icons), the
# font whose metrics the windows' captions are laid out in, and a session bus to reach the host.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, fonts-liberation, dbus-user-session | dbus-session-bus")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_conffiles})
# The extended description, below the summary: CPack puts a blank before each line and writes an
# empty line as " .". Lines of at most 79 characters, as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION "tessaly2 runs correlations of seven variables in the host and hides the
diagonal and the upper triangle of each correlation matrix, or shows them
again. pellany opens a saved output document in the host and shows the index
of its last item.

kestrum-host is a small statistics application with data files, the
CORRELATIONS command and output documents; the session bus starts it when an
applet calls it. The machine's registry defaults register the installed host
for every user, so the applets work without kestrum-host --register.")
include(CPack)
