# Renders one manual page: cmake -DSCDOC=... -DGZIP=... -DIN=page.1.scd -DOUT=page.1
# -DVERSION=x.y.z -P man_page.cmake. Writes OUT (troff) and OUT.gz; "@VERSION@" in the
# source becomes VERSION. A scdoc error fails the build with scdoc's message.
cmake_minimum_required(VERSION 3.20)
file(READ ${IN} text)
string(CONFIGURE "${text}" text @ONLY)
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUT}.scd "${text}")
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUT}.scd OUTPUT_FILE ${OUT}.tmp
                ERROR_VARIABLE err RESULT_VARIABLE rc)
file(REMOVE ${OUT}.scd)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${IN}: ${err}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
# -n keeps the name and time stamp out of the archive, so a rebuild gives the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUT}")
endif()
