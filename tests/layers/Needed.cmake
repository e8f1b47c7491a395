# cmake -DREADELF=... -DFILE=<program> -P Needed.cmake
# Fails when the program needs SDL or GTK at run time (a NEEDED entry of its
# dynamic section names libSDL2 or libgtk, libgdk).
execute_process(COMMAND ${READELF} -d ${FILE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf cannot read ${FILE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
foreach(entry ${needed})
  if(entry MATCHES "libSDL2|libgtk|libgdk")
    message(FATAL_ERROR "${FILE} needs ${entry}")
  endif()
endforeach()
list(LENGTH needed count)
if(count EQUAL 0)
  message(FATAL_ERROR "${FILE} has no NEEDED entries: not a dynamically linked program")
endif()
message(STATUS "${FILE}: ${count} libraries needed, none of them SDL or GTK")
