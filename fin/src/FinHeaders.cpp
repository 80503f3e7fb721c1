#include "FinHeaders.h"

#include <iterator>
#include <vector>

#include "FinSyntax.h"
#include "fin/FinError.h"

namespace Orvane {
namespace {

enum class Kind { kCapital, kDigits, kCapitalsOrDigits, kAddress, kReference, kPriority };

// A field of a header in the network's layout.
struct Field {
  const char* name;
  std::size_t from;
  std::size_t count;
  Kind kind;
  bool optional;  // the header may end before it
};

const Field kBasicHeader[] = {
    {"ApplicationId", 0, 1, Kind::kCapital, false},
    {"ServiceId", 1, 2, Kind::kDigits, false},
    {"LogicalTerminalAddress", 3, 12, Kind::kAddress, false},
    {"SessionNumber", 15, 4, Kind::kDigits, false},
    {"SequenceNumber", 19, 6, Kind::kDigits, false},
};

// Blocks 2 begin with the direction, then the message type, which ApplicationHeader carries.
constexpr std::size_t kMessageTypeField = 1;
constexpr std::size_t kFieldsAfterType = 2;

const Field kInputHeader[] = {
    {"IOIdentifier", 0, 1, Kind::kCapital, false},
    {"MessageType", 1, 3, Kind::kCapitalsOrDigits, false},
    {"ReceiverAddress", 4, 12, Kind::kAddress, false},
    {"MessagePriority", 16, 1, Kind::kPriority, true},
    {"DeliveryMonitoring", 17, 1, Kind::kDigits, true},
    {"ObsolescencePeriod", 18, 3, Kind::kDigits, true},
};

const Field kOutputHeader[] = {
    {"IOIdentifier", 0, 1, Kind::kCapital, false},
    {"MessageType", 1, 3, Kind::kCapitalsOrDigits, false},
    {"InputTime", 4, 4, Kind::kDigits, false},
    {"MessageInputReference", 8, 28, Kind::kReference, false},
    {"OutputDate", 36, 6, Kind::kDigits, false},
    {"OutputTime", 42, 4, Kind::kDigits, false},
    {"MessagePriority", 46, 1, Kind::kPriority, true},
};

using detail::isAsciiDigit;
using detail::isAsciiUpper;

bool isPriority(char c) { return c == 'S' || c == 'N' || c == 'U'; }

// Letters, digits and blanks: what a header holds, in any layout.
bool isPlain(char c) {
  return isAsciiDigit(c) || isAsciiUpper(c) || detail::isAsciiLower(c) || c == ' ';
}

template <typename Predicate>
bool allOf(const std::string& text, std::size_t from, std::size_t count, Predicate accepts) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (!accepts(text[i])) return false;
  }
  return true;
}

bool isZeroFilled(const std::string& text, std::size_t from, std::size_t count) {
  return allOf(text, from, count, [](char c) { return c == '0'; });
}

bool isOfKind(const std::string& text, std::size_t from, std::size_t count, Kind kind) {
  switch (kind) {
    case Kind::kCapital:
      return allOf(text, from, count, isAsciiUpper);
    case Kind::kDigits:
      return allOf(text, from, count, isAsciiDigit);
    case Kind::kCapitalsOrDigits:
      return allOf(text, from, count, [](char c) { return isAsciiUpper(c) || isAsciiDigit(c); });
    case Kind::kAddress:
      // Zeros are what an export fills an unknown address with; no terminal is named so.
      return isOfKind(text, from, count, Kind::kCapitalsOrDigits) &&
             !isZeroFilled(text, from, count);
    case Kind::kReference:
      // The input date, the sender's address, its session and sequence numbers.
      return isOfKind(text, from, 6, Kind::kDigits) &&
             isOfKind(text, from + 6, 12, Kind::kAddress) &&
             isOfKind(text, from + 18, 10, Kind::kDigits);
    case Kind::kPriority:
      return allOf(text, from, count, isPriority);
  }
  return false;
}

// The largest layout's number of fields.
constexpr std::size_t kMaxFields = 7;

// Where a header's fields stand, in layout order: each one's first character, or kNotPlaced.
constexpr std::size_t kNotPlaced = static_cast<std::size_t>(-1);
struct Placed {
  bool networkLayout = false;
  std::size_t at[kMaxFields];
};

template <std::size_t N>
Placed place(const std::string& header, const Field (&fields)[N]) {
  static_assert(N <= kMaxFields, "a layout's fields fit Placed");
  Placed placed;
  bool endsWhereItMay = false;
  bool everyFieldOfItsKind = true;
  for (std::size_t i = 0; i < N; ++i) {
    const Field& field = fields[i];
    const std::size_t end = field.from + field.count;
    const bool whole = end <= header.size();
    const bool ofKind = whole && isOfKind(header, field.from, field.count, field.kind);
    if (whole && !ofKind) everyFieldOfItsKind = false;
    if (end == header.size() && (i + 1 == N || fields[i + 1].optional)) endsWhereItMay = true;
    placed.at[i] = ofKind ? field.from : kNotPlaced;
  }
  placed.networkLayout = endsWhereItMay && everyFieldOfItsKind;
  if (!placed.networkLayout) {
    // Out of the network's layout, a field of zeros is a filler, not a value: a MIR or a time
    // of zeros would otherwise be taken for a real one.
    for (std::size_t i = 0; i < N; ++i) {
      if (placed.at[i] != kNotPlaced && isZeroFilled(header, placed.at[i], fields[i].count)) {
        placed.at[i] = kNotPlaced;
      }
    }
  }
  return placed;
}

std::string valueOf(const std::string& header, const Placed& placed, const Field& field,
                    std::size_t index) {
  const std::size_t at = placed.at[index];
  return at == kNotPlaced ? std::string() : header.substr(at, field.count);
}

// Appends the attributes of the fields from `first`: a value where placed, an empty one for a
// field that the layout always has, none for an optional field not placed.
template <std::size_t N>
void appendAttributes(const std::string& header, const Placed& placed, const Field (&fields)[N],
                      std::size_t first, std::vector<FinAttribute>& attributes) {
  for (std::size_t i = first; i < N; ++i) {
    if (placed.at[i] != kNotPlaced || !fields[i].optional) {
      attributes.emplace_back(fields[i].name, valueOf(header, placed, fields[i], i));
    }
  }
}

// Throws at the first character of `header` that no header holds.
void requirePlain(const std::string& header, std::size_t offset, const char* block) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (!isPlain(header[i])) {
      throw FinError(offset + i,
                     "unexpected " +
                         detail::describeFinByte(static_cast<unsigned char>(header[i])) + " in " +
                         block + ": a header holds letters, digits and blanks");
    }
  }
}

}  // namespace

void readBasicHeader(const std::string& header, std::size_t offset, FinMessage& message) {
  requirePlain(header, offset, "block 1 (basic header)");
  const Placed placed = place(header, kBasicHeader);
  message.applicationId = valueOf(header, placed, kBasicHeader[0], 0);
  message.serviceId = valueOf(header, placed, kBasicHeader[1], 1);
  message.basicHeader.clear();
  message.basicHeader.reserve(std::size(kBasicHeader) + 1);
  appendAttributes(header, placed, kBasicHeader, 0, message.basicHeader);
  if (!placed.networkLayout) message.basicHeader.emplace_back("BasicHeaderText", header);
  message.basicHeaderText = header;
}

void readApplicationHeader(const std::string& header, std::size_t offset, FinMessage& message) {
  requirePlain(header, offset, "block 2 (application header)");
  if (header.empty() || (header[0] != 'I' && header[0] != 'O')) {
    throw FinError(offset,
                   "block 2 (application header) must begin with 'I' (input) or 'O' (output)");
  }
  message.hasApplicationHeader = true;
  message.isOutput = header[0] == 'O';
  message.applicationHeader.clear();
  message.applicationHeader.reserve(kMaxFields);
  message.applicationHeader.emplace_back("IOIdentifier", header.substr(0, 1));
  Placed placed;
  if (message.isOutput) {
    placed = place(header, kOutputHeader);
    // The priority closes an output header: in one that an export cut short, it is the last
    // character still.
    constexpr std::size_t kPriority = std::size(kOutputHeader) - 1;
    const std::size_t last = header.size() - 1;
    if (!placed.networkLayout && placed.at[kPriority] == kNotPlaced &&
        last >= kOutputHeader[kFieldsAfterType].from && isPriority(header[last])) {
      placed.at[kPriority] = last;
    }
    appendAttributes(header, placed, kOutputHeader, kFieldsAfterType, message.applicationHeader);
  } else {
    placed = place(header, kInputHeader);
    appendAttributes(header, placed, kInputHeader, kFieldsAfterType, message.applicationHeader);
  }
  message.messageType = valueOf(header, placed, kInputHeader[kMessageTypeField], kMessageTypeField);
  if (!placed.networkLayout)
    message.applicationHeader.emplace_back("ApplicationHeaderText", header);
}

}  // namespace Orvane
