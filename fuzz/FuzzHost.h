#ifndef ORVANE_FUZZ_FUZZHOST_H_
#define ORVANE_FUZZ_FUZZHOST_H_

#include <ostream>
#include <streambuf>

#include "RoutingMessageEvaluator.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/XmlPlatform.h"

namespace fuzzing {

// What a fuzzer needs of the host for its whole run: the XML platform, the plugin loaded
// through dlopen, one parser, and a log sink that formats every line and keeps none.
struct FuzzHost {
  FuzzHost();

  Orvane::XmlPlatform platform;
  Orvane::PluginLibrary library;
  Orvane::DocumentParser parser;

  class DiscardingBuffer : public std::streambuf {
   protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  };
  DiscardingBuffer discarded;
  std::ostream log{&discarded};
};

// The process's host, made on first use and never destroyed (libFuzzer exits from anywhere).
FuzzHost& fuzzHost();

}  // namespace fuzzing

#endif  // ORVANE_FUZZ_FUZZHOST_H_
