# Installation: libraries, contract headers, mteval, a CMake package and a pkg-config file.
# Every rule names its component: "runtime" (what a host needs to run the plugin, mteval and its
# documentation) or "development" (what a host needs to build against the runtime); the Debian
# packages (OrvaneDebian.cmake) are made of these two.
include(CMakePackageConfigHelpers)

set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)
# The runtime package's name, which names its documentation folder too.
set(ORVANE_PACKAGE_NAME davarorizozovuz)
set(ORVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORVANE_PACKAGE_NAME})

# orvane_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed as Debian wants documentation, built
# with the project (-n: no name or time stamp, so that it is reproducible).
find_program(ORVANE_GZIP gzip REQUIRED)
function(orvane_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ORVANE_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  file(RELATIVE_PATH name ${PROJECT_BINARY_DIR} ${output})
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

install(TARGETS OrvaneHost OrvaneHostContract EXPORT OrvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The plugin finds the runtime it links beside itself, whichever host loads it.
orvane_run_path(DavarOriZozovuz "$ORIGIN")
install(TARGETS DavarOriZozovuz LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  NAMELINK_SKIP)
orvane_install_run_path(DavarOriZozovuz ${CMAKE_INSTALL_LIBDIR})
if(TARGET mteval)
  install(TARGETS mteval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # The evaluation and the store's commands, which mteval runs in its place
  # (tools/mteval/HelperProgram.h).
  install(TARGETS mteval_evaluate mteval_store RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}
    COMPONENT runtime)
  orvane_install_run_path(mteval_evaluate ${CMAKE_INSTALL_LIBEXECDIR})
  orvane_install_run_path(mteval_store ${CMAKE_INSTALL_LIBEXECDIR})
  # Stripped, as the Debian packages are, the binaries also lose the compiler's .comment
  # section, as Debian's own tools remove it.
  foreach(binary ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:OrvaneHost>
                 ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:DavarOriZozovuz>
                 ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:mteval>
                 ${CMAKE_INSTALL_LIBEXECDIR}/$<TARGET_FILE_NAME:mteval_evaluate>
                 ${CMAKE_INSTALL_LIBEXECDIR}/$<TARGET_FILE_NAME:mteval_store>)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT runtime)
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/tools/mteval/mteval.1 ${PROJECT_BINARY_DIR}/mteval.1 @ONLY)
  orvane_gzip(${PROJECT_BINARY_DIR}/mteval.1 ${PROJECT_BINARY_DIR}/mteval.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/mteval.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${ORVANE_DOC_DIR}/examples
    COMPONENT runtime)
endif()
# The headers, each named: the contract a plugin compiles against, then the runtime's API. The
# runtime's internals are installed nowhere.
set(ORVANE_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
install(FILES
  host/Collections.h
  host/Currency.h
  host/HostExport.h
  host/RoutingAggregationCode.h
  host/RoutingMessageEvaluator.h
  host/StringUtil.h
  host/Trace.h
  host/WSSerializable.h
  host/XPathHelper.h
  host/XmlTypes.h
  host/XmlUtil.h
  DESTINATION ${ORVANE_INCLUDE_DIR} COMPONENT development)
install(FILES
  host/WSRM/AcknowledgementRange.h
  host/WSRM/SequenceResponse.h
  DESTINATION ${ORVANE_INCLUDE_DIR}/WSRM COMPONENT development)
install(FILES
  runtime/include/runtime/CorrelationDefaults.h
  runtime/include/runtime/DocumentParser.h
  runtime/include/runtime/EvaluatorAnswers.h
  runtime/include/runtime/PluginLibrary.h
  runtime/include/runtime/Utf.h
  runtime/include/runtime/XmlPlatform.h
  DESTINATION ${ORVANE_INCLUDE_DIR}/runtime COMPONENT development)
install(FILES
  fin/include/fin/FinConverter.h
  fin/include/fin/FinError.h
  fin/include/fin/FinSplitter.h
  DESTINATION ${ORVANE_INCLUDE_DIR}/fin COMPONENT development)
install(EXPORT OrvaneTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_CMAKE_DIR}
  COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake ${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT development)

# The pkg-config file names its prefix relative to itself, so "cmake --install --prefix" works.
file(RELATIVE_PATH ORVANE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/orvane-host.pc.in
  ${PROJECT_BINARY_DIR}/orvane-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvane-host.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

include(OrvaneDebian)
