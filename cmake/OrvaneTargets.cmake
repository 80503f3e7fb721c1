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
  # Fuzzer builds guide libFuzzer by the coverage of our code, plugin and runtime included.
  if(ORVANE_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
