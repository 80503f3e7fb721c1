// Parses XML files with Xerces's own parser, set as the host's parser is (bench::PlainParser),
// with callgrind counters zeroed before each batch of parses and dumped after it, so that reading
// the files and releasing the documents are not counted. bench/pipeline sums the parts of its run
// under valgrind: the parse that the whole pipeline's cost is measured against.
//
// Usage: parse_count FILE...
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlainParser.h"
#include "runtime/XmlPlatform.h"

namespace {

// Documents held at once: enough that the counter requests cost nothing, few enough for memory.
const std::size_t kBatch = 500;

bool readFile(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  Orvane::XmlPlatform platform;
  bench::PlainParser parser;
  std::vector<std::string> messages(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  for (int i = 1; i < argc; ++i) {
    if (!readFile(argv[i], messages[static_cast<std::size_t>(i - 1)])) {
      std::fprintf(stderr, "parse_count: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  // The first parse pays for first use, which the pipeline pays once too; it is not counted.
  if (!messages.empty()) parser.parse(messages.front());

  std::vector<Orvane::DocumentPtr> documents;
  documents.reserve(kBatch);
  for (std::size_t start = 0; start < messages.size(); start += kBatch) {
    const std::size_t end = std::min(messages.size(), start + kBatch);
    CALLGRIND_ZERO_STATS;
    for (std::size_t i = start; i < end; ++i) {
      documents.push_back(parser.parse(messages[i]));
    }
    CALLGRIND_DUMP_STATS_AT("parse");
    documents.clear();
  }
  std::printf("parsed %zu\n", messages.size());
  return 0;
}
