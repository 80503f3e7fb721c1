#ifndef ORVANE_HOST_HOSTEXPORT_H_
#define ORVANE_HOST_HOSTEXPORT_H_

// The contract is C++17 (or later): said here, since orvane-host.pc can name no standard without
// lowering a later one that a host compiles with.
#if __cplusplus < 201703L
#error "the Orvane headers need C++17 or later"
#endif

// Marks the host's classes and functions as visible across shared objects, so that a plugin
// built with hidden visibility still links against the host runtime and shares its RTTI.
#define ORVANE_HOST_API __attribute__((visibility("default")))

// Marks the one entry point that a plugin exports to the host's loader.
#define ORVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

#endif  // ORVANE_HOST_HOSTEXPORT_H_
