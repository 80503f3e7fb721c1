// Parses and evaluates generated messages, and at 1 KB also the examples, with callgrind counters
// zeroed before the parses and dumped after them and after the evaluations: one profile part per
// kind, size, heap layout and phase. The parse is Xerces's own with the host parser's settings
// (bench::PlainParser); the plugin's log goes to a real file, as a host's does. bench/ratio runs
// it under valgrind and reads the parts; run natively it does the same work and prints the digest.
//
// Usage: instruction_count [--view=host|evaluator] [--layouts=N] [SIZE_LABEL...]
//   --view     who builds the XPath view (Orvane::setBaseSuppliesView); default: as the host
//              runtime is set
//   --layouts  how many heap layouts each message is measured in (default 3): before each, the
//              heap is shifted by a few allocations of its own, so that costs that hang on where
//              the allocator puts things show in the worst of them
//   (default: every size)
#include <unistd.h>
#include <valgrind/callgrind.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MessageCorpus.h"
#include "PlainParser.h"
#include "Trace.h"
#include "Workload.h"
#include "XPathHelper.h"
#include "runtime/PluginLibrary.h"
#include "runtime/TestSwitches.h"
#include "runtime/Utf.h"
#include "runtime/XmlPlatform.h"

namespace {

// Enough documents per part that small messages are not measured one at a time.
const std::size_t kBytesPerPart = 300000;

// Allocations that move where the next ones land: layout 0 adds none, each further one a few
// more, of sizes that differ from layout to layout. Kept until the measurement ends.
std::vector<std::unique_ptr<char[]>> shiftHeap(unsigned layout) {
  std::vector<std::unique_ptr<char[]>> blocks;
  for (unsigned i = 0; i < layout * 3; ++i) {
    blocks.push_back(std::make_unique<char[]>(16 + 24 * ((layout + i) % 5)));
  }
  return blocks;
}

// Measures `message.xml`, after one evaluation of `message.warmUp` (the same kind, small), so
// that no part pays for first use.
struct Measured {
  std::string name;
  std::string xml;
  std::string warmUp;
};

std::size_t measure(Plugin& plugin, bench::PlainParser& parser, const Measured& message,
                    const char* sizeLabel, unsigned layout) {
  const std::size_t count = std::max<std::size_t>(1, kBytesPerPart / message.xml.size());
  const std::string label = message.name + " " + sizeLabel + " " + std::to_string(layout) + " " +
                            std::to_string(count) + " " + std::to_string(message.xml.size());
  std::size_t digest = bench::evaluateMessage(plugin, parser.parse(message.warmUp).get());

  const auto shift = shiftHeap(layout);
  std::vector<Orvane::DocumentPtr> documents;
  documents.reserve(count);
  CALLGRIND_ZERO_STATS;
  for (std::size_t i = 0; i < count; ++i) documents.push_back(parser.parse(message.xml));
  // The request reads the text after the statement's temporaries are gone: name them.
  const std::string parsePart = "parse " + label;
  const std::string evaluatePart = "evaluate " + label;
  CALLGRIND_DUMP_STATS_AT(parsePart.c_str());
  for (const auto& document : documents) digest += bench::evaluateMessage(plugin, document.get());
  CALLGRIND_DUMP_STATS_AT(evaluatePart.c_str());
  return digest;
}

bool inSwiftNamespace(bench::PlainParser& parser, const std::string& message) {
  const Orvane::DocumentPtr document = parser.parse(message);
  const xercesc::DOMElement* root = document->getDocumentElement();
  return root != nullptr && Orvane::toUtf8(root->getNamespaceURI()) == Orvane::kSwiftNamespace;
}

// A log file of the process's own in the temporary directory, removed when the run ends.
class LogFile {
 public:
  LogFile() {
    const char* directory = std::getenv("TMPDIR");
    m_Path = std::string(directory != nullptr ? directory : "/tmp") + "/instruction_count.XXXXXX";
    const int descriptor = ::mkstemp(&m_Path[0]);
    if (descriptor < 0) throw std::runtime_error("cannot make a log file in " + m_Path);
    ::close(descriptor);
    m_Stream.open(m_Path, std::ios::binary | std::ios::trunc);
    if (!m_Stream) throw std::runtime_error("cannot open the log file " + m_Path);
  }
  ~LogFile() { std::remove(m_Path.c_str()); }
  std::ostream& stream() { return m_Stream; }

 private:
  std::string m_Path;
  std::ofstream m_Stream;
};

}  // namespace

int main(int argc, char** argv) {
  Orvane::XmlPlatform platform;
  const char* pluginPath = std::getenv("ORVANE_PLUGIN");
  Orvane::PluginLibrary library(pluginPath != nullptr ? pluginPath : ORVANE_PLUGIN_PATH);
  LogFile log;
  Orvane::FileOutputter::setStream(log.stream());
  bench::PlainParser parser;

  unsigned layouts = 3;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--view=host" || arg == "--view=evaluator") {
      Orvane::setBaseSuppliesView(arg == "--view=host");
    } else if (arg.compare(0, 10, "--layouts=") == 0) {
      layouts = static_cast<unsigned>(std::max(1, std::atoi(arg.c_str() + 10)));
    } else {
      wanted.push_back(arg);
    }
  }
  std::size_t digest = 0;
  for (const auto& size : bench::allSizes()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), size.label) == wanted.end()) {
      continue;
    }
    std::vector<Measured> messages;
    for (bench::MessageKind kind : bench::allKinds()) {
      for (bench::FillerPlace place : bench::allFillerPlaces()) {
        messages.push_back(
            {std::string(bench::kindName(kind)) + "." + bench::fillerPlaceName(place),
             bench::generateMessage(kind, size.bytes, place),
             bench::generateMessage(kind, 1000, place)});
      }
    }
    // The examples at their real size, about 1 KB; only those the plugin evaluates.
    if (std::string(size.label) == "1KB") {
      for (bench::NamedMessage& example : bench::exampleMessages(ORVANE_EXAMPLES_DIR)) {
        if (inSwiftNamespace(parser, example.xml)) {
          messages.push_back({example.name, example.xml, example.xml});
        }
      }
    }
    for (const Measured& message : messages) {
      for (unsigned layout = 0; layout < layouts; ++layout) {
        digest += measure(library.plugin(), parser, message, size.label, layout);
      }
    }
  }
  if (!log.stream().flush()) {
    std::fprintf(stderr, "instruction_count: cannot write the log file\n");
    return 1;
  }
  std::printf("digest %zu\n", digest);
  return 0;
}
