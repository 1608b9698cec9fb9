# Checks what tessaly_program() generated for one program, and optionally where it installs it.
#
#   cmake -DIDENTITY_DIR=<dir> -DID=<id> -DPRODUCT=<name> -DINTERNAL=<name> -DVERSION=<x.yy>
#         -DVERSION_NUMBERS=<a,b,c,d> -DRELEASE_DATE=<yyyy-mm-dd>
#         [-DBUILD_DIR=<dir> -DINSTALL_PREFIX=<dir> -DBINDIR=<rel> -DDATADIR=<rel>] -P check_identity.cmake

if(NOT IDENTITY_DIR OR IDENTITY_DIR MATCHES "NOTFOUND$")
  message(FATAL_ERROR "${ID} has no identity. Call tessaly_program(${ID} ...) beside its add_executable().")
endif()

set(failures "")

function(expect_text file fragment)
  file(READ ${file} text)
  string(FIND "${text}" "${fragment}" at)
  if(at EQUAL -1)
    string(STRIP "${fragment}" shown)
    set(failures "${failures}\n  ${file} lacks: ${shown}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_file file)
  if(NOT EXISTS ${file})
    set(failures "${failures}\n  missing: ${file}" PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "&" "&amp;" PRODUCT_XML "${PRODUCT}")

set(desktop ${IDENTITY_DIR}/${ID}.desktop)
foreach(line "Type=Application" "Name=${PRODUCT}" "Exec=${ID}" "Icon=${ID}" "X-Tessaly-Version=${VERSION}")
  expect_text(${desktop} "\n${line}\n")
endforeach()

set(metainfo ${IDENTITY_DIR}/${ID}.metainfo.xml)
foreach(element "<id>${ID}</id>" "<name>${PRODUCT_XML}</name>" "<binary>${ID}</binary>"
                "<launchable type=\"desktop-id\">${ID}.desktop</launchable>"
                "<release version=\"${VERSION}\" date=\"${RELEASE_DATE}\"/>")
  expect_text(${metainfo} "${element}")
endforeach()

set(header ${IDENTITY_DIR}/${ID}_identity.h)
foreach(constant "productName[] = \"${PRODUCT}\";" "internalName[] = \"${INTERNAL}\";" "version[] = \"${VERSION}\";"
                 "desktopFileName[] = \"${ID}\";")
  expect_text(${header} "${constant}")
endforeach()

set(resources ${IDENTITY_DIR}/${ID}.rc)
foreach(entry "FILEVERSION ${VERSION_NUMBERS}\n" "PRODUCTVERSION ${VERSION_NUMBERS}\n"
              "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
              "VALUE \"ProductName\", \"${PRODUCT}\"" "VALUE \"InternalName\", \"${INTERNAL}\""
              "VALUE \"OriginalFilename\", \"${ID}.exe\"" "ICON \"${ID}.ico\"")
  expect_text(${resources} "${entry}")
endforeach()

if(INSTALL_PREFIX)
  file(REMOVE_RECURSE ${INSTALL_PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${ID} --prefix ${INSTALL_PREFIX}
                  RESULT_VARIABLE installed OUTPUT_QUIET)
  if(NOT installed EQUAL 0)
    set(failures "${failures}\n  the install of component ${ID} failed")
  endif()
  expect_file(${INSTALL_PREFIX}/${BINDIR}/${ID})
  expect_file(${INSTALL_PREFIX}/${DATADIR}/applications/${ID}.desktop)
  expect_file(${INSTALL_PREFIX}/${DATADIR}/metainfo/${ID}.metainfo.xml)
  expect_file(${INSTALL_PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/${ID}.svg)
endif()

if(failures)
  message(FATAL_ERROR "The identity of ${ID} is wrong:${failures}")
endif()
