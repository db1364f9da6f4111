# Install rules, and a package of them: a Debian package (cpack -G DEB), or for Windows a zip
# (cpack -G ZIP) of the programs, README-Windows.txt, the README, licence, changes, the manual
# pages as text, an example keyboard configuration and the page. What Windows users read is CRLF
# text named .txt, and the zip has no folder of its own: unzipped to C:\kxtools, the programs
# are in C:\kxtools.
include(GNUInstallDirs)
# The page as one file (web/build.sh DIR writes DIR/kxtools.html), packaged when given.
set(KX_PAGE_FILE "" CACHE FILEPATH "kxtools.html, the page in one file, to package")
if(WIN32)
  set(kx_crlf_texts)
  function(kx_crlf_text source output)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${output}
              -P ${CMAKE_SOURCE_DIR}/packaging/crlf.cmake
      DEPENDS ${source} ${CMAKE_SOURCE_DIR}/packaging/crlf.cmake
      VERBATIM)
    set(kx_crlf_texts ${kx_crlf_texts} ${output} PARENT_SCOPE)
  endfunction()
  set(kx_zip_dir ${CMAKE_BINARY_DIR}/packaging/zip)
  kx_crlf_text(${CMAKE_SOURCE_DIR}/packaging/README-Windows.txt ${kx_zip_dir}/README-Windows.txt)
  kx_crlf_text(${CMAKE_SOURCE_DIR}/samples/kxkeys.cfg ${kx_zip_dir}/example/kxkeys.cfg)
  kx_crlf_text(${CMAKE_SOURCE_DIR}/README.md ${kx_zip_dir}/README.txt)
  kx_crlf_text(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${kx_zip_dir}/CHANGELOG.txt)
  kx_crlf_text(${CMAKE_SOURCE_DIR}/LICENSE ${kx_zip_dir}/LICENSE.txt)
  set(kx_manual_texts)
  foreach(page ${kx_page_texts})
    get_filename_component(name ${page} NAME)
    kx_crlf_text(${page} ${kx_zip_dir}/manual/${name})
    list(APPEND kx_manual_texts ${kx_zip_dir}/manual/${name})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${kx_crlf_texts})
  add_dependencies(windows_texts manual_pages)

  install(TARGETS kxappend kxconvert kxlist RUNTIME DESTINATION .)
  install(FILES ${kx_zip_dir}/README-Windows.txt ${kx_zip_dir}/README.txt
                ${kx_zip_dir}/CHANGELOG.txt ${kx_zip_dir}/LICENSE.txt DESTINATION .)
  install(FILES ${kx_zip_dir}/example/kxkeys.cfg DESTINATION example)
  install(FILES ${kx_manual_texts} DESTINATION manual)
  if(KX_PAGE_FILE)
    install(FILES ${KX_PAGE_FILE} DESTINATION .)
  else()
    message(STATUS "The Windows zip will not hold kxtools.html: build the page first "
                   "(web/build.sh build-site) and give -DKX_PAGE_FILE=build-site/kxtools.html")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME kxtools)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME kxtools-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()
set(KX_PACKAGE_CONTACT "kxtools maintainers <maintainers@kxtools.org>" CACHE STRING
    "Maintainer of the Debian package, name and address")
install(TARGETS kxappend kxconvert kxlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(archive ${kx_page_archives})
  get_filename_component(page ${archive} NAME_WLE)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(KX_PAGE_FILE)
  install(FILES ${KX_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put BBC Micro games into a Kestrix game image")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Three command-line tools for the Kestrix emulator, which runs as a Game Boy
Advance ROM image. kxappend copies the emulator ROM and appends disc images
(.ssd) and trimmed save states (.uef, .uefstate) with their key codes and
settings; kxconvert turns a binary key database into keyboard configuration
lines; kxlist lists, checks and extracts the games of an image.")
set(CPACK_PACKAGE_CONTACT "${KX_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
