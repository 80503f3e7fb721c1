# Fails unless LIBRARY exports exactly the symbols that the file EXPECTED lists (demangled, one a
# line, sorted) and carries the SONAME SONAME. A symbol added to or dropped from the API shows
# here, named, so that a change of the API is a choice made on purpose.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "(^|\n)[0-9a-f]+ [A-Za-z] " "\\1" names "${symbols}")
string(REPLACE "\n" ";" names "${names}")
list(REMOVE_ITEM names "")
list(REMOVE_DUPLICATES names)
list(SORT names)

file(STRINGS ${EXPECTED} expected)
list(SORT expected)

set(added ${names})
list(REMOVE_ITEM added ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${names})
if(added OR missing)
  string(REPLACE ";" "\n  " added "${added}")
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "${LIBRARY} does not export what ${EXPECTED} lists.\n"
          "Exported, not listed:\n  ${added}\nListed, not exported:\n  ${missing}")
endif()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
string(REPLACE "." "\\." soname_pattern "${SONAME}")
if(NOT dynamic MATCHES "Library soname: \\[${soname_pattern}\\]")
  message(FATAL_ERROR "SONAME of ${LIBRARY} is not ${SONAME}:\n${dynamic}")
endif()
