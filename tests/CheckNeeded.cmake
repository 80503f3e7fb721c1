# Fails unless every library that PROGRAM needs (its dynamic section's NEEDED entries) matches
# the regular expression ALLOWED: mteval loads the C library alone, so that neither of the
# programs it runs in its place pays another's libraries, and a library that slips in shows here.
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} needs no library at all:\n${dynamic}")
endif()
foreach(entry ${needed})
  string(REGEX REPLACE "Shared library: \\[(.*)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^(${ALLOWED})$")
    message(FATAL_ERROR "${PROGRAM} needs ${library}, which it may not load:\n${dynamic}")
  endif()
endforeach()
