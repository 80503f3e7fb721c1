# Debian packages of the install rules' two components, made by "cpack -G DEB" in a build tree:
#   davarorizozovuz      the "runtime" component: plugin, host runtime, mteval, its manual page
#                        and the examples;
#   davarorizozovuz-dev  the "development" component: contract and runtime headers, the runtime's
#                        link name, the CMake package and orvane-host.pc.
# Both carry the copyright file and the changelog of packaging/. The libraries' dependencies are
# computed by dpkg-shlibdeps; the shared libraries are declared in a shlibs file, and the
# dynamic linker's cache is refreshed by a trigger alone: the ldconfig calls that CPack writes
# into postinst and postrm are taken out of the packages again (packaging/drop-ldconfig-scripts
# .cmake), so the runtime package has no maintainer script and leaves nothing behind once
# removed.
#
# The plugin and the runtime stay in one package, against Debian's rule of a package per SONAME
# (packaging/lintian-overrides says so to lintian): the plugin is built against exactly the
# runtime of its version and loads no other, the engine loads it by its one fixed name, and both
# SONAMEs change together, so separate packages could only be installed out of step.

# The changelog's latest entry names the version, which must be the project's, and the
# maintainer, who is the packages' maintainer.
set(ORVANE_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${ORVANE_CHANGELOG} changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^${ORVANE_PACKAGE_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "${ORVANE_CHANGELOG}: the first line names no version of "
                      "${ORVANE_PACKAGE_NAME}: ${changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${ORVANE_CHANGELOG}: the latest entry is ${CMAKE_MATCH_1}, the project "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- (.+ <[^>]+>)  ")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "${ORVANE_CHANGELOG}: the latest entry has no \" -- NAME <EMAIL>  DATE\"")
endif()

set(ORVANE_DEV_PACKAGE_NAME ${ORVANE_PACKAGE_NAME}-dev)
orvane_gzip(${ORVANE_CHANGELOG} ${PROJECT_BINARY_DIR}/changelog.gz)
set(components runtime development)
set(packages ${ORVANE_PACKAGE_NAME} ${ORVANE_DEV_PACKAGE_NAME})
foreach(component package IN ZIP_LISTS components packages)
  # A native package: its changelog is the Debian changelog, named changelog.gz.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "DavarOriZozovuz maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# CPack's default, so that each package's summary is its description's first line rather than
# the project's description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ORVANE_PACKAGE_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop-ldconfig-scripts.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${ORVANE_PACKAGE_NAME}
  COMPONENT runtime)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "SWIFT MT message evaluator plugin, its host runtime and mteval
The plugin libDavarOriZozovuz.so.0 tells a message-routing engine what a SWIFT
MT message rendered as XML is (its type; ACK, NACK, reply, delayed, override
feedback) and how an acknowledgement is matched with the original it
acknowledges.
.
The package also holds the host runtime libOrvaneHost.so.0, which implements
the host's side of the plugin contract, and mteval, a command-line host that
evaluates messages in XML or in the FIN block format and prints the plugin's
answers.
.
mteval also keeps a feedback store, in an SQLite file or a PostgreSQL
database: it registers the messages sent, applies the replies that arrive to
them (mteval replay), shows what each original's state is (mteval status) and
serves that as a read-only web page (mteval serve).")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ORVANE_DEV_PACKAGE_NAME})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The headers include Xerces-C's and Xalan-C's, and the CMake package finds both.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libxerces-c-dev (>= 3.2), libxalan-c-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "development files of the SWIFT MT evaluator plugin's host runtime
The host contract's headers, against which a plugin compiles, and the headers,
link name, CMake package (find_package(Orvane)) and pkg-config file
(orvane-host) of the host runtime libOrvaneHost.so.0, against which another
host builds.")

include(CPack)
