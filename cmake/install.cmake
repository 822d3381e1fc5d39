# Installation and the Debian package.
#
# Two install components:
#   programs  DATA-KVT, CONV-KVT, VALI-KVT, their manual pages, the bash completion, the
#             README, docs/ and the copyright file: what a pilot or an official needs.
#   tools     kvt-recorder, kvt-keys, kvt-flightgen and their manual pages, for recorder
#             makers and software authors.
# `cmake --install build --component programs` installs the programs alone;
# -DKVT_INSTALL_TOOLS=OFF leaves the tools out of `cmake --install` and the package.
# VALI-KVT carries its key data inside the program, so no data files are installed.
include(GNUInstallDirs)

option(KVT_INSTALL_TOOLS "Install and package kvt-recorder, kvt-keys and kvt-flightgen" ON)
set(KVT_PACKAGE_NAME kvt-tools)
set(kvt_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KVT_PACKAGE_NAME})
set(kvt_user_programs DATA-KVT CONV-KVT VALI-KVT)
set(kvt_tool_programs kvt-recorder kvt-keys kvt-flightgen)

# Manual pages: docs/man/<program>.1.scd, rendered by scdoc at build time into
# build/man/<program>.1 (for `man -l`) and <program>.1.gz (installed). "@VERSION@" in a
# source becomes the project version.
find_program(KVT_SCDOC scdoc)
find_program(KVT_GZIP gzip)
set(KVT_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(kvt_man_pages)
if(KVT_SCDOC AND KVT_GZIP)
  foreach(page ${kvt_user_programs} ${kvt_tool_programs})
    set(src ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.scd)
    add_custom_command(
      OUTPUT ${KVT_MAN_DIR}/${page}.1 ${KVT_MAN_DIR}/${page}.1.gz
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${KVT_SCDOC} -DGZIP=${KVT_GZIP} -DIN=${src}
              -DOUT=${KVT_MAN_DIR}/${page}.1 -DVERSION=${PROJECT_VERSION}
              -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${src} ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Manual page ${page}(1)")
    list(APPEND kvt_man_pages ${KVT_MAN_DIR}/${page}.1)
  endforeach()
  add_custom_target(kvt_man ALL DEPENDS ${kvt_man_pages})
else()
  message(WARNING "scdoc or gzip not found: the manual pages are not built or installed "
                  "(`make deps` installs scdoc)")
endif()

# The completion script serves the three programs; bash-completion loads a completion by
# the command's name, so it is installed once per program. The folder comes from
# bash-completion's pkg-config file, taken relative to its prefix so that it follows
# CMAKE_INSTALL_PREFIX (a temporary prefix, the package's /usr).
find_package(PkgConfig QUIET)
set(KVT_BASH_COMPLETION_DIR "" CACHE STRING
    "Folder for bash completions, relative to the prefix (default: from bash-completion.pc)")
set(kvt_completion_dir ${KVT_BASH_COMPLETION_DIR})
if(NOT kvt_completion_dir AND PKG_CONFIG_FOUND)
  pkg_get_variable(kvt_bc_dir bash-completion completionsdir)
  pkg_get_variable(kvt_bc_prefix bash-completion prefix)
  if(kvt_bc_dir AND kvt_bc_prefix)
    string(LENGTH "${kvt_bc_prefix}/" kvt_bc_prefix_length)
    string(SUBSTRING "${kvt_bc_dir}/" 0 ${kvt_bc_prefix_length} kvt_bc_head)
    if(kvt_bc_head STREQUAL "${kvt_bc_prefix}/")
      string(SUBSTRING "${kvt_bc_dir}" ${kvt_bc_prefix_length} -1 kvt_completion_dir)
    endif()
  endif()
endif()
if(NOT kvt_completion_dir)
  set(kvt_completion_dir ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endif()

function(kvt_install_programs component)
  foreach(program ${ARGN})
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
              COMPONENT ${component})
    endif()
    if(kvt_man_pages)
      install(FILES ${KVT_MAN_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              COMPONENT ${component})
    endif()
  endforeach()
endfunction()

kvt_install_programs(programs ${kvt_user_programs})
foreach(program ${kvt_user_programs})
  install(FILES ${CMAKE_SOURCE_DIR}/scripts/kvt-completion.bash
          DESTINATION ${kvt_completion_dir} RENAME ${program} COMPONENT programs)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${kvt_docdir} COMPONENT programs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${kvt_docdir}/docs
        COMPONENT programs FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE)
if(KVT_INSTALL_TOOLS)
  kvt_install_programs(tools ${kvt_tool_programs})
  install(FILES ${CMAKE_SOURCE_DIR}/tools/recorder/README.md
          DESTINATION ${kvt_docdir} RENAME kvt-recorder.md COMPONENT tools)
endif()

# The Debian package: `make package` (cpack -G DEB in build/) writes
# build/kvt-tools_<version>_<arch>.deb with everything installed above under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KVT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KVT toolset developers")
set(CPACK_PACKAGE_CONTACT "KVT toolset developers <kvt-tools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "download, convert and validate flights of KVT GPS flight recorders")
set(CPACK_PACKAGE_DESCRIPTION
    "DATA-KVT downloads flights from a KVT, PMW or WUZ flight recorder over a serial port\n\
and converts them to IGC files; CONV-KVT converts binary flight files to IGC files;\n\
VALI-KVT checks the signature of IGC and binary flight files for pilots, competition\n\
officials and validation servers. Also kvt-recorder (a recorder emulator on a\n\
pseudo-terminal), kvt-keys and kvt-flightgen for recorder makers and developers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
if(NOT KVT_INSTALL_TOOLS)
  set(CPACK_COMPONENTS_ALL programs)
endif()
include(CPack)
