// Feeds arbitrary bytes through what the host does with a message from outside: parse, ask the
// plugin whether it claims the root's namespace, create its evaluator, ask every question,
// delete it. A parse error is the expected answer to most inputs; anything else thrown is a
// finding.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "FuzzHost.h"
#include "QuestionRound.h"
#include "runtime/TestSwitches.h"
#include "runtime/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzHost& host = fuzzing::fuzzHost();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Orvane::DocumentPtr document;
  try {
    document = host.parser.parse(bytes, "fuzz input");
  } catch (const Orvane::ParseError&) {
    return 0;
  }
  const std::string ns = Orvane::toUtf8(document->getDocumentElement()->getNamespaceURI());
  Plugin& plugin = host.library.plugin();
  if (!plugin.hasNamespace(ns)) return 0;
  // Both ways of getting the XPath view (the base's or the evaluator's own) and every host
  // setting are reached, each input choosing its own from its bytes.
  const std::size_t choice = std::hash<std::string>()(bytes);
  Orvane::setBaseSuppliesView(choice % 2 == 1);
  std::unique_ptr<RoutingMessageEvaluator> evaluator(plugin.newInstance(document.get()));
  testsupport::runQuestionRound(*evaluator, static_cast<unsigned>(choice / 2));
  return 0;
}
