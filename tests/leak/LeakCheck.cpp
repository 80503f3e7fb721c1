// Does what a host does over its life, for the leak check: initialises the XML platform, loads
// the plugin with dlopen, creates evaluators over every message given, asks them every question
// under every host setting, deletes them, unloads the plugin and terminates the platform. Run
// under valgrind memcheck or LeakSanitizer, whatever is still allocated at exit is a leak.
//
// Documents that the parser refuses and questions that throw are part of the run too.
//
// Usage: leak_check FILE_OR_DIRECTORY... (directories: every regular file in them). Exits
// non-zero when an input does not parse or nothing was evaluated.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "QuestionRound.h"
#include "RoutingMessageEvaluator.h"
#include "Trace.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/TestSwitches.h"
#include "runtime/Utf.h"
#include "runtime/XmlPlatform.h"

namespace {

std::vector<std::string> inputFiles(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (!std::filesystem::is_directory(path)) {
      files.push_back(path.string());
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  }
  return files;
}

// Documents the parser refuses, each by another of its error paths.
const char* const kRefusedDocuments[] = {
    "",
    "<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs'><sg:BasicHeader",
    "<a>\xff\xfe</a>",
    "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><a>&x;</a>",
    "<u:a/>",
};

std::string deeplyNested() {
  std::string xml;
  for (std::size_t depth = 0; depth <= Orvane::DocumentParser::kMaxElementDepth; ++depth) {
    xml += "<a>";
  }
  return xml;
}

// Asks an expression that does not compile, so that the XPath error path is checked as well.
void askAWrongQuestion(RoutingMessageEvaluator& evaluator) {
  try {
    evaluator.getCustomXPath("//unbound:tag20", false);
  } catch (const std::invalid_argument&) {
    return;
  }
  std::cerr << "leak_check: an unbound prefix was accepted\n";
  std::exit(1);
}

// Every round's setting for a message, with the view made by the evaluator and by the base.
int evaluateEveryWay(Plugin& plugin, const DOMDocument* document) {
  int evaluators = 0;
  for (bool suppliesView : {false, true}) {
    const Orvane::ScopedBaseSuppliesView view(suppliesView);
    for (unsigned round = 0; round < testsupport::kQuestionRounds; ++round) {
      std::unique_ptr<RoutingMessageEvaluator> evaluator(plugin.newInstance(document));
      testsupport::runQuestionRound(*evaluator, round);
      ++evaluators;
    }
    std::unique_ptr<RoutingMessageEvaluator> evaluator(plugin.newInstance(document));
    askAWrongQuestion(*evaluator);
  }
  return evaluators;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> files = inputFiles(argc, argv);
  int evaluators = 0;
  int refused = 0;
  {
    Orvane::XmlPlatform platform;
    std::ostringstream log;
    Orvane::FileOutputter::setStream(log);
    {
      Orvane::PluginLibrary library(ORVANE_PLUGIN_PATH);
      Orvane::DocumentParser parser;
      std::vector<std::string> refusedDocuments(std::begin(kRefusedDocuments),
                                                std::end(kRefusedDocuments));
      refusedDocuments.push_back(deeplyNested());
      for (const std::string& bytes : refusedDocuments) {
        try {
          parser.parse(bytes, "refused");
          std::cerr << "leak_check: parsed what must be refused: " << bytes << '\n';
          return 1;
        } catch (const Orvane::ParseError&) {
        }
      }
      for (const std::string& file : files) {
        Orvane::DocumentPtr document;
        try {
          document = parser.parseFile(file);
        } catch (const Orvane::ParseError& e) {
          std::cerr << "leak_check: " << e.what() << '\n';
          ++refused;
          continue;
        }
        const std::string ns = Orvane::toUtf8(document->getDocumentElement()->getNamespaceURI());
        if (library.plugin().hasNamespace(ns)) {
          evaluators += evaluateEveryWay(library.plugin(), document.get());
        }
      }
    }
    Orvane::FileOutputter::setStream(std::cerr);
  }
  std::cout << "leak_check: " << files.size() << " documents, " << evaluators << " evaluators\n";
  return refused == 0 && evaluators > 0 ? 0 : 1;
}
