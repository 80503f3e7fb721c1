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
