# Fails unless PLUGIN exports exactly one symbol of its own, getPluginInfo, and its SONAME is
# libDavarOriZozovuz.so.0.
execute_process(COMMAND nm -D --defined-only ${PLUGIN} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] " "" names "${symbols}")
string(STRIP "${names}" names)
if(NOT names STREQUAL "getPluginInfo")
  message(FATAL_ERROR "plugin exports more than getPluginInfo:\n${symbols}")
endif()
execute_process(COMMAND readelf -d ${PLUGIN} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[libDavarOriZozovuz\\.so\\.0\\]")
  message(FATAL_ERROR "SONAME is not libDavarOriZozovuz.so.0:\n${dynamic}")
endif()
