#include "Evaluate.h"

#include <exception>
#include <memory>
#include <new>
#include <utility>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "CrashReport.h"
#include "runtime/EvaluatorAnswers.h"
#include "runtime/PluginLibrary.h"
#include "runtime/Utf.h"

namespace mteval {
namespace {

MessageResult errorResult(const std::string& file, const std::string& error) {
  MessageResult result;
  result.file = file;
  result.error = error;
  return result;
}

}  // namespace

MessageResult evaluateDocument(Plugin& plugin, const std::string& name, const DOMDocument& document,
                               const RoutingAggregationCode& feedback) {
  MessageResult result;
  result.file = name;
  result.ns = Orvane::toUtf8(document.getDocumentElement()->getNamespaceURI());
  try {
    result.claimed = plugin.hasNamespace(result.ns);
    if (!result.claimed) return result;
    const std::unique_ptr<RoutingMessageEvaluator> evaluator =
        Orvane::newEvaluator(plugin, &document);
    static_cast<Orvane::EvaluatorAnswers&>(result) =
        Orvane::askEveryQuestion(*evaluator, feedback, result.ns);
  } catch (const Orvane::PluginError&) {
    throw;  // the plugin is broken, not this message
  } catch (const std::bad_alloc&) {
    return errorResult(name, failureText(name, std::current_exception()));
  } catch (const std::exception& e) {
    return errorResult(name, name + ": evaluation failed: " + e.what());
  }
  return result;
}

MessageResult evaluateMessage(const InputMessage& message, Orvane::DocumentParser& parser,
                              Plugin& plugin, const RoutingAggregationCode& feedback) {
  const EvaluatingMessage evaluating(message.name);
  try {
    const Orvane::DocumentPtr document = parseMessage(message, parser);
    return evaluateDocument(plugin, message.name, *document, feedback);
  } catch (const Orvane::PluginError&) {
    throw;  // the plugin is broken, not this message
  } catch (...) {
    return errorResult(message.name, failureText(message.name, std::current_exception()));
  }
}

}  // namespace mteval
