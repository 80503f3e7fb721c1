// What a host does with one message file, for the hostile-input check: parse it with the
// runtime's parser, and when the plugin claims it, ask its evaluator every question once.
// Prints one line: "refused: <reason>" (exit status 1), "not claimed" or
// "answered: <bytes of answers> bytes, message type <type>, TRN of <length> bytes" (exit 0).
//
// Usage: parse_and_evaluate FILE

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "QuestionRound.h"
#include "RoutingMessageEvaluator.h"
#include "Trace.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/Utf.h"
#include "runtime/XmlPlatform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: parse_and_evaluate FILE\n";
    return 2;
  }
  Orvane::XmlPlatform platform;
  Orvane::FileOutputter::terminate();
  Orvane::PluginLibrary library(ORVANE_PLUGIN_PATH);
  Orvane::DocumentParser parser;
  Orvane::DocumentPtr document;
  try {
    document = parser.parseFile(argv[1]);
  } catch (const Orvane::ParseError& e) {
    std::cout << "refused: " << e.what() << '\n';
    return 1;
  }
  const std::string ns = Orvane::toUtf8(document->getDocumentElement()->getNamespaceURI());
  if (!library.plugin().hasNamespace(ns)) {
    std::cout << "not claimed\n";
    return 0;
  }
  std::unique_ptr<RoutingMessageEvaluator> evaluator(library.plugin().newInstance(document.get()));
  const std::string answers = testsupport::runQuestionRound(*evaluator, 0);
  std::cout << "answered: " << answers.size() << " bytes, message type "
            << evaluator->getMessageType() << ", TRN of " << evaluator->getField(5).size()
            << " bytes\n";
  return 0;
}
