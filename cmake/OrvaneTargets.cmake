# Target names: a library of ours is Orvane<Part> in CamelCase, as its exported name Orvane::<Part>;
# a plugin bears its own name (DavarOriZozovuz, the tests' BrokenPlugin_<fault>); a program is
# named as the file it builds, in lower case with underscores (mteval, plugin_test).

# Settings every target of this project shares, applied per target (no global flags).
function(orvane_target_defaults target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # A sanitizer build is the checked build: it asserts the contracts (REQUIRES) that the
  # optimised builds leave unchecked.
  if(ORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${ORVANE_SANITIZE}
                           -fno-sanitize-recover=all -fno-omit-frame-pointer -UNDEBUG)
    target_link_options(${target} PRIVATE -fsanitize=${ORVANE_SANITIZE})
  endif()
  # Hardened as Debian builds its packages (in the optimised builds the sanitizers leave alone):
  # the checked forms of the C library's functions, and every symbol bound when loaded.
  if(NOT ORVANE_SANITIZE AND NOT ORVANE_BUILD_FUZZERS)
    target_compile_definitions(${target} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,now)
  endif()
  # Fuzzer builds guide libFuzzer by the coverage of our code, plugin and runtime included.
  if(ORVANE_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# orvane_run_path(TARGET RUN_PATH): TARGET, a program or library that is installed, finds the
# project's libraries by RUN_PATH there ("$ORIGIN/../lib/..."), and in the build tree in the
# runtime's folder (the one shared library of ours that they need). Left to itself, CMake pads
# the build tree's run path with empty entries so that the installation can edit it in place, and
# the dynamic loader reads an empty entry as the current folder: a build-tree program would load
# a library that someone planted there. Here the build tree's run path is the runtime's folder,
# named again as often as the edit needs room (the loader searches a folder once), and
# orvane_install_run_path makes the edit.
function(orvane_run_path target run_path)
  get_target_property(runtime_folder OrvaneHost BINARY_DIR)
  set(build_path ${runtime_folder})
  string(LENGTH "${run_path}" wanted)
  string(LENGTH "${build_path}" length)
  while(length LESS wanted)
    string(APPEND build_path ":${runtime_folder}")
    string(LENGTH "${build_path}" length)
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                        INSTALL_RPATH "${build_path}" ORVANE_INSTALLED_RUN_PATH "${run_path}")
endfunction()

# orvane_install_run_path(TARGET FOLDER): at installation, after TARGET is installed into FOLDER
# (under the prefix), its run path becomes the one that orvane_run_path gave it.
function(orvane_install_run_path target folder)
  get_target_property(build_path ${target} INSTALL_RPATH)
  get_target_property(run_path ${target} ORVANE_INSTALLED_RUN_PATH)
  install(CODE "file(RPATH_CHANGE
  FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>\"
  OLD_RPATH \"${build_path}\" NEW_RPATH \"${run_path}\")" COMPONENT runtime)
endfunction()
