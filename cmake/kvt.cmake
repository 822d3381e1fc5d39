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
# those of the modules it links, directly or through them: each module puts a folder on the
# include path that holds one link, named after its folder, to that folder, and the include
# folders of the modules it links come with them. So a header of a module that is not linked
# (an arrow up the layers, into tools/ or into the test kit) is not found and the build fails.
function(kvt_module name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/startup_[a-z]+\\.cpp$")
  kvt_platform_filter(srcs)
  get_filename_component(leaf ${dir} NAME)
  set(view ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${view})
  if(NOT EXISTS ${view}/${leaf})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${view}/${leaf} SYMBOLIC)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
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

# kvt_program(NAME DIR LIB): the program built from DIR/main.cpp, when it exists.
function(kvt_program name dir lib)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/${dir}/main.cpp ${KVT_STARTUP_SOURCES})
    target_link_options(${name} PRIVATE ${KVT_STARTUP_LINK_OPTIONS})
    target_link_libraries(${name} PRIVATE ${lib} kvt_warnings)
    set_property(GLOBAL APPEND PROPERTY KVT_PROGRAMS ${name})
  endif()
endfunction()
