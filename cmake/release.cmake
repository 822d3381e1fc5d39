# Writes the zip-ready release folder of the Windows build (cmake -P):
#   -DOUT=<folder> -DBIN=<folder with the .exe> -DSRC=<source folder>
# The programs as built, and the README and the note for validation-server operators as
# text with CR LF line ends.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(prog VALI-KVT CONV-KVT DATA-KVT)
  file(COPY ${BIN}/${prog}.exe DESTINATION ${OUT})
endforeach()
foreach(pair "README.md;README.txt" "docs/validation-server.txt;VALIDATION.txt")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${SRC}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT}/${to} "${text}")
endforeach()
