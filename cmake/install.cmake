# Installation and the Debian packages.
#
# Two install components, one Debian package each:
#   programs  kvt-tools: DATA-KVT, CONV-KVT, VALI-KVT, kvt-score, their manual pages, the bash
#             completion, the README and docs/: what a pilot or an official needs. Nothing
#             in it signs a flight.
#   tools     kvt-tools-testkit: kvt-recorder, kvt-keys, kvt-flightgen and their manual
#             pages, for recorder makers and software authors. They sign with the published
#             test keys, so they stay out of the package an official installs.
# Each package carries the copyright file and the changelog in its own doc folder.
# `cmake --install build --component programs` installs the programs alone;
# -DKVT_INSTALL_TOOLS=OFF leaves the tools out of `cmake --install` and the packages.
# VALI-KVT carries its key data inside the program, so no data files are installed.
include(GNUInstallDirs)

option(KVT_INSTALL_TOOLS "Install and package kvt-recorder, kvt-keys and kvt-flightgen" ON)
set(KVT_PACKAGE_NAME kvt-tools)
set(KVT_TESTKIT_PACKAGE_NAME kvt-tools-testkit)
set(kvt_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KVT_PACKAGE_NAME})
set(kvt_testkit_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KVT_TESTKIT_PACKAGE_NAME})
set(kvt_user_programs DATA-KVT CONV-KVT VALI-KVT kvt-score)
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

# The completion script serves the four programs; bash-completion loads a completion by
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

# The changelog, compressed as Debian keeps it (gzip -9n, so a rebuild gives the same bytes).
# Its newest entry must be the project's version: the packages carry both.
set(kvt_changelog_src ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvt_changelog_src})
file(STRINGS ${kvt_changelog_src} kvt_changelog_top LIMIT_COUNT 1)
if(NOT kvt_changelog_top MATCHES "^${KVT_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with \"${kvt_changelog_top}\": add an "
                      "entry for version ${PROJECT_VERSION} on top")
endif()
set(kvt_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
if(KVT_GZIP)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
  execute_process(COMMAND ${KVT_GZIP} -9 -n -c ${kvt_changelog_src} OUTPUT_FILE ${kvt_changelog}
                  RESULT_VARIABLE kvt_gzip_rc)
  if(NOT kvt_gzip_rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${kvt_changelog_src}")
  endif()
endif()

# The copyright file and the changelog, into the doc folder of a package.
function(kvt_install_package_docs component docdir)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${docdir}
          COMPONENT ${component})
  if(KVT_GZIP)
    install(FILES ${kvt_changelog} DESTINATION ${docdir} COMPONENT ${component})
  endif()
endfunction()

kvt_install_programs(programs ${kvt_user_programs})
foreach(program ${kvt_user_programs})
  install(FILES ${CMAKE_SOURCE_DIR}/scripts/kvt-completion.bash
          DESTINATION ${kvt_completion_dir} RENAME ${program} COMPONENT programs)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${kvt_docdir} COMPONENT programs)
# docs/architecture.md is for developers of the tools and stays out of the package.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${kvt_docdir}/docs
        COMPONENT programs FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE
        PATTERN architecture.md EXCLUDE)
kvt_install_package_docs(programs ${kvt_docdir})
if(KVT_INSTALL_TOOLS)
  kvt_install_programs(tools ${kvt_tool_programs})
  install(FILES ${CMAKE_SOURCE_DIR}/tools/recorder/README.md
          DESTINATION ${kvt_testkit_docdir} RENAME kvt-recorder.md COMPONENT tools)
  kvt_install_package_docs(tools ${kvt_testkit_docdir})
endif()

# The Debian packages: `make package` (cpack -G DEB in build/) writes
# build/kvt-tools_<version>_<arch>.deb and build/kvt-tools-testkit_<version>_<arch>.deb
# with everything installed above under /usr, one package per component. The descriptions
# are kept wrapped in cmake/debian/<package>.description: the synopsis on the first line,
# "." between paragraphs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KVT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KVT toolset developers")
set(CPACK_PACKAGE_CONTACT "KVT toolset developers <kvt-tools@example.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${KVT_PACKAGE_NAME})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${KVT_PACKAGE_NAME})
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KVT_TESTKIT_PACKAGE_NAME})
file(READ ${CMAKE_SOURCE_DIR}/cmake/debian/${KVT_PACKAGE_NAME}.description
     CPACK_DEBIAN_PROGRAMS_DESCRIPTION)
file(READ ${CMAKE_SOURCE_DIR}/cmake/debian/${KVT_TESTKIT_PACKAGE_NAME}.description
     CPACK_DEBIAN_TOOLS_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/cmake/debian/${KVT_PACKAGE_NAME}.description
             ${CMAKE_SOURCE_DIR}/cmake/debian/${KVT_TESTKIT_PACKAGE_NAME}.description)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS bash-completion)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS ${KVT_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(KVT_INSTALL_TOOLS)
  set(CPACK_COMPONENTS_ALL programs tools)
else()
  set(CPACK_COMPONENTS_ALL programs)
endif()
include(CPack)
