# Fails when a source file under src/, tools/, tests/ or bench/ includes a header by a relative
# path (#include "../x.h"): headers are reached through the module views, so that the build
# sees every arrow between modules. cmake -DSRC=<source folder> -P include_check.cmake
set(found "")
foreach(top src tools tests bench)
  file(GLOB_RECURSE files ${SRC}/${top}/*.h ${SRC}/${top}/*.hpp ${SRC}/${top}/*.c ${SRC}/${top}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    foreach(line ${lines})
      file(RELATIVE_PATH rel ${SRC} ${f})
      string(APPEND found "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Relative includes (reach the header by its module folder instead):\n${found}")
endif()
