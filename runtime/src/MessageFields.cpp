#include "MessageFields.h"

#include <cassert>

#include "RoutingMessageEvaluator.h"
#include "StringUtil.h"
#include "XPathEngine.h"

namespace Orvane {
namespace {

// The field table's paths, held as the strings the queries take so that no read builds one.
const std::string kIOIdentifier = "//sg:ApplicationHeader//@IOIdentifier";
const std::string kInputReference = "//sg:ApplicationHeader//@MessageInputReference";
const std::string kLogicalTerminal = "//sg:BasicHeader/@LogicalTerminalAddress";
const std::string kTag32A = "//smt:MessageText/smt:tag32A/@tagValue";
const std::string kTag32B = "//smt:MessageText/smt:tag32B/@tagValue";
const std::string kTag33B = "//smt:MessageText/smt:tag33B/@tagValue";
const std::string kTag20 = "//smt:MessageText/smt:tag20/@tagValue";
const std::string kTag20C = "//smt:MessageText/smt:tag20C/@tagValue";
const std::string kTag21 = "//smt:MessageText/smt:tag21/@tagValue";
const std::string kNoNamespaces;

std::string valueOf(xalanc::XalanDocument* view, const std::string& xpath) {
  return evaluateToText(xpath, view, kNoNamespaces);
}

// Returns what follows the first `skip` characters (code points, not bytes) of `text`, or the
// empty string.
std::string after(const std::string& text, std::size_t skip) {
  return text.substr(StringUtil::CharacterPrefixLength(text, skip));
}

// Returns the first `count` characters of `text`, all of it when shorter.
std::string first(const std::string& text, std::size_t count) {
  return text.substr(0, StringUtil::CharacterPrefixLength(text, count));
}

std::string issuer(xalanc::XalanDocument* view) {
  if (valueOf(view, kIOIdentifier) == "O") {
    // A delivered message names its sender inside the input reference: date (6), then the LT.
    const std::string mir = valueOf(view, kInputReference);
    return first(after(mir, 6), 12);
  }
  return valueOf(view, kLogicalTerminal);
}

std::string amount(xalanc::XalanDocument* view) {
  // 32A is date (6), currency (3), amount; 32B and 33B are currency (3), amount.
  const std::string tag32A = valueOf(view, kTag32A);
  if (!tag32A.empty()) return after(tag32A, 9);
  const std::string tag32B = valueOf(view, kTag32B);
  if (!tag32B.empty()) return after(tag32B, 3);
  return after(valueOf(view, kTag33B), 3);
}

// Tag 20; securities messages, which have none, carry their reference in the SEME qualifier of
// tag 20C (":SEME//REF").
std::string transactionReference(xalanc::XalanDocument* view) {
  const std::string tag20 = valueOf(view, kTag20);
  if (!tag20.empty()) return tag20;
  static const std::string kSeme = ":SEME//";
  return after(evaluateToTextStartingWith(kTag20C, view, kSeme), kSeme.size());
}

}  // namespace

std::string readMessageField(xalanc::XalanDocument* view, int index) {
  assert(view != nullptr);
  switch (index) {
    case RoutingMessageEvaluator::FIELD_ISSUER:
      return issuer(view);
    case RoutingMessageEvaluator::FIELD_TRN:
      return transactionReference(view);
    case RoutingMessageEvaluator::FIELD_AMOUNT:
      return amount(view);
    case RoutingMessageEvaluator::FIELD_ORIGINAL_BATCH_ID:
      return valueOf(view, kTag21);
    default:
      return std::string();
  }
}

}  // namespace Orvane
