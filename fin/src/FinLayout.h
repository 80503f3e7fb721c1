#ifndef ORVANE_FIN_FINLAYOUT_H_
#define ORVANE_FIN_FINLAYOUT_H_

#include <optional>
#include <string>
#include <vector>

#include "FinMessage.h"
#include "XPathHelper.h"

namespace Orvane {

// The shape of the document of one FIN entry (docs/message-format.md), once for every form it
// takes: text and DOM. `Out` receives the elements in document order, each with its depth (the
// root at 0):
//   open(element, attributes, depth) and close(element, depth) around an element's content;
//   empty(element, attributes, depth) for an element without content;
//   valued(element, attribute, value, depth) for an empty element of one attribute.
// Names are qualified ("sg:BasicHeader"), attributes are FinAttribute pairs.
template <typename Out>
void layOutTagBlock(Out& out, const char* element, const char* prefix,
                    const std::optional<std::vector<FinTag>>& block, int depth) {
  if (!block) return;
  if (block->empty()) {
    out.empty(element, {}, depth);
    return;
  }
  out.open(element, {}, depth);
  const std::string tagPrefix = std::string(prefix) + ":tag";
  for (const FinTag& tag : *block)
    out.valued(tagPrefix + tag.name, "tagValue", tag.value, depth + 1);
  out.close(element, depth);
}

template <typename Out>
void layOutFinEntry(Out& out, const FinEntry& entry) {
  out.open("sg:SwiftMessage", {{"xmlns:sg", kSwiftNamespace}, {"xmlns:smt", kSwiftNamespace}}, 0);
  if (entry.ackNack) {
    const FinMessage& ack = *entry.ackNack;
    out.open("sg:AckNack", {}, 1);
    out.valued("sg:AckNackBasicHeader", "AckNackBasicHeaderText", ack.basicHeaderText, 2);
    layOutTagBlock(out, "sg:AckNackUserHeader", "sg", ack.userHeader, 2);
    layOutTagBlock(out, "sg:AckNackMessageText", "sg", ack.text, 2);
    layOutTagBlock(out, "sg:AckNackTrailer", "sg", ack.trailer, 2);
    layOutTagBlock(out, "sg:AckNackSystemTrailer", "sg", ack.systemTrailer, 2);
    out.close("sg:AckNack", 1);
  }
  if (entry.message) {
    const FinMessage& message = *entry.message;
    out.empty("sg:BasicHeader", message.basicHeader, 1);
    out.open("sg:ApplicationHeader", {{"MessageType", message.messageType}}, 1);
    out.empty(message.isOutput ? "sg:ApplicationHeaderOutput" : "sg:ApplicationHeaderInput",
              message.applicationHeader, 2);
    out.close("sg:ApplicationHeader", 1);
    layOutTagBlock(out, "sg:UserHeader", "sg", message.userHeader, 1);
    layOutTagBlock(out, "smt:MessageText", "smt", message.text, 1);
    layOutTagBlock(out, "sg:Trailer", "sg", message.trailer, 1);
    layOutTagBlock(out, "sg:SystemTrailer", "sg", message.systemTrailer, 1);
  }
  out.close("sg:SwiftMessage", 0);
}

}  // namespace Orvane

#endif  // ORVANE_FIN_FINLAYOUT_H_
