# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): takes out of each package
# the postinst and postrm that CPack writes for every library under /usr/lib, whose only work is
# an ldconfig call. The runtime package's trigger (packaging/triggers) refreshes the linker's
# cache instead, as Debian asks; a postrm would also keep a removed package in state "rc".
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(scripts ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  foreach(script IN LISTS scripts)
    if(EXISTS ${script})
      file(STRINGS ${script} lines REGEX "[^ \t]")
      list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi)$")
      if(lines)
        message(FATAL_ERROR "${script} does more than call ldconfig: ${lines}")
      endif()
      file(REMOVE ${script})
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
