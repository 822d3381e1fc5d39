# Helpers that turn the folder layout into targets, so that adding a module or a test
# needs no edit of a build file.

# kvt_module(NAME DIR DEPS...): a static library of every .cpp in DIR except main.cpp.
# A folder without sources yet becomes an interface library, so dependents still link.
function(kvt_module name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
    target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE kvt_warnings)
    set(${name}_scope PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
    target_link_libraries(${name} INTERFACE ${ARGN})
    set(${name}_scope INTERFACE PARENT_SCOPE)
  endif()
  set_property(GLOBAL APPEND PROPERTY KVT_MODULES ${name})
endfunction()

# kvt_program(NAME DIR LIB): the program built from DIR/main.cpp, when it exists.
function(kvt_program name dir lib)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
    target_link_libraries(${name} PRIVATE ${lib} kvt_warnings)
    set_property(GLOBAL APPEND PROPERTY KVT_PROGRAMS ${name})
  endif()
endfunction()
