# Helpers that turn the folder layout into targets, so that adding a module or a test
# needs no edit of a build file.

# Platform files: a module's x_posix.cpp and x_win.cpp implement one header for POSIX systems
# and for Windows; x_gmp.cpp and x_boost.cpp are the two big-number backends (KVT_BIGNUM).
# kvt_platform_filter(VAR) drops from the list VAR the files this build does not use.
macro(kvt_platform_filter var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(KVT_BIGNUM STREQUAL "GMP")
    list(FILTER ${var} EXCLUDE REGEX "_boost\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_gmp\\.cpp$")
  endif()
endmacro()

# kvt_module(NAME DIR DEPS...): a static library of every .cpp in DIR except main.cpp and the
# start-up files (startup_*.cpp, linked into every program instead), less the platform files
# of other platforms. A folder without sources yet becomes an interface library, so
# dependents still link.
#
# Headers are included by folder ("vali/md5.h"), and a module sees only its own folder and
# the public headers of the modules it links, directly or through them. Each module has two
# views, folders that hold a folder named after the module's folder:
# - the public view, <build>/include/NAME/<leaf>/, one link per header at the top of DIR
#   (DIR/*.h). It is on the include path of every module and test that links NAME, so a
#   header of a module that is not linked (an arrow up the layers, into tools/ or into the
#   test kit) is not found, nor is a header in DIR/detail/ of any other module.
# - the private view, <build>/include-private/NAME/<leaf>, a link to the whole of DIR. Only
#   the module's own sources see it, and the tests that include its private headers
#   (kvt_private_headers): those are included as "<leaf>/detail/x.h".
# The public view's links follow the headers (CONFIGURE_DEPENDS): a header added, removed or
# moved into detail/ changes the view at the next build.
function(kvt_module name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/startup_[a-z]+\\.cpp$")
  kvt_platform_filter(srcs)
  get_filename_component(leaf ${dir} NAME)
  set(view ${CMAKE_BINARY_DIR}/include/${name})
  kvt_public_view(${view}/${leaf} ${CMAKE_SOURCE_DIR}/${dir})
  set(private_view ${CMAKE_BINARY_DIR}/include-private/${name})
  file(MAKE_DIRECTORY ${private_view})
  if(NOT EXISTS ${private_view}/${leaf})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${private_view}/${leaf} SYMBOLIC)
  endif()
  set_property(GLOBAL PROPERTY KVT_MODULE_OF_${leaf} ${name})
  set_property(GLOBAL PROPERTY KVT_PRIVATE_VIEW_${name} ${private_view})
  set_property(GLOBAL PROPERTY KVT_PUBLIC_HEADERS_${name} ${KVT_VIEW_HEADERS})
  set_property(GLOBAL PROPERTY KVT_LEAF_${name} ${leaf})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    # The private view first: the module's own headers come through it, not the public one.
    target_include_directories(${name} BEFORE PRIVATE ${private_view})
    target_include_directories(${name} PUBLIC ${view})
    target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE kvt_warnings)
    set(${name}_scope PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${view})
    target_link_libraries(${name} INTERFACE ${ARGN})
    set(${name}_scope INTERFACE PARENT_SCOPE)
  endif()
  set_property(GLOBAL APPEND PROPERTY KVT_MODULES ${name})
endfunction()

# kvt_public_view(VIEW DIR): makes the folder VIEW hold one symbolic link per DIR/*.h and
# nothing else, and sets KVT_VIEW_HEADERS in the caller to the headers' names. A build folder
# made before the views had two kinds holds a link to the whole of DIR at VIEW: it is
# replaced.
function(kvt_public_view view dir)
  if(IS_SYMLINK ${view})
    file(REMOVE ${view})
  endif()
  file(MAKE_DIRECTORY ${view})
  file(GLOB headers RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.h)
  file(GLOB present RELATIVE ${view} ${view}/*)
  foreach(h ${present})
    if(NOT h IN_LIST headers)
      file(REMOVE ${view}/${h})
    endif()
  endforeach()
  foreach(h ${headers})
    if(NOT EXISTS ${view}/${h})
      file(CREATE_LINK ${dir}/${h} ${view}/${h} SYMBOLIC)
    endif()
  endforeach()
  set(KVT_VIEW_HEADERS ${headers} PARENT_SCOPE)
endfunction()

# kvt_private_headers(TARGET FILE...): gives TARGET the private view of every module whose
# private headers ("<leaf>/detail/x.h") FILE... include. The unit tests of a module are where
# its inside is checked; everything else sees only the public views.
function(kvt_private_headers target)
  set(modules)
  foreach(f ${ARGN})
    file(STRINGS ${f} includes REGEX "^#include \"[a-z_]+/detail/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/detail/.*" "\\1" leaf "${line}")
      get_property(m GLOBAL PROPERTY KVT_MODULE_OF_${leaf})
      if(m)
        list(APPEND modules ${m})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  foreach(m ${modules})
    get_property(private_view GLOBAL PROPERTY KVT_PRIVATE_VIEW_${m})
    target_include_directories(${target} BEFORE PRIVATE ${private_view})
  endforeach()
endfunction()

# kvt_header_checks(): every public header of every module compiled on its own, in a .cpp of
# one line that includes it, with only what the module's users see. A header that misses an
# include, or includes a private header, fails the build. One object library per module.
# The headers of one platform or one big-number backend are checked where they are used.
set(KVT_POSIX_HEADERS screen/curses_inc.h serial/termios_line.h)
set(KVT_GMP_HEADERS vali/mpz.h)
function(kvt_header_checks)
  set(skipped)
  if(WIN32)
    list(APPEND skipped ${KVT_POSIX_HEADERS})
  endif()
  if(NOT KVT_BIGNUM STREQUAL "GMP")
    list(APPEND skipped ${KVT_GMP_HEADERS})
  endif()
  get_property(modules GLOBAL PROPERTY KVT_MODULES)
  foreach(m ${modules})
    get_property(all_headers GLOBAL PROPERTY KVT_PUBLIC_HEADERS_${m})
    get_property(leaf GLOBAL PROPERTY KVT_LEAF_${m})
    set(headers)
    foreach(h ${all_headers})
      if(NOT "${leaf}/${h}" IN_LIST skipped)
        list(APPEND headers ${h})
      endif()
    endforeach()
    set(gen_dir ${CMAKE_BINARY_DIR}/generated/header_check/${m})
    file(GLOB stale ${gen_dir}/*.cpp)
    set(checks)
    foreach(h ${headers})
      string(REGEX REPLACE "\\.h$" ".cpp" check ${h})
      file(CONFIGURE OUTPUT ${gen_dir}/${check} CONTENT "#include \"${leaf}/${h}\"\n")
      list(APPEND checks ${gen_dir}/${check})
    endforeach()
    foreach(s ${stale})
      if(NOT s IN_LIST checks)
        file(REMOVE ${s})
      endif()
    endforeach()
    if(checks)
      add_library(${m}_header_check OBJECT ${checks})
      target_link_libraries(${m}_header_check PRIVATE ${m} kvt_warnings)
    endif()
  endforeach()
endfunction()

# kvt_program(NAME DIR LIB): the program built from DIR/main.cpp, when it exists.
function(kvt_program name dir lib)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/${dir}/main.cpp ${KVT_STARTUP_SOURCES})
    target_link_options(${name} PRIVATE ${KVT_STARTUP_LINK_OPTIONS})
    target_link_libraries(${name} PRIVATE ${lib} kvt_warnings)
    set_property(GLOBAL APPEND PROPERTY KVT_PROGRAMS ${name})
  endif()
endfunction()
