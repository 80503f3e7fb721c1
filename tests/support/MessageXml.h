#ifndef ORVANE_TESTS_SUPPORT_MESSAGEXML_H_
#define ORVANE_TESTS_SUPPORT_MESSAGEXML_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Builds a small SWIFT MT message in XML, in the shape the host documents (docs/message-format.md).
// Every part is optional so that tests can leave out exactly what they probe.
class MessageXml {
 public:
  MessageXml& type(std::string messageType);
  MessageXml& noType();
  // "I" writes an ApplicationHeaderInput, anything else an ApplicationHeaderOutput.
  MessageXml& io(std::string identifier);
  MessageXml& noIo();
  MessageXml& mir(std::string messageInputReference);  // on the output header
  MessageXml& sender(std::string logicalTerminal);     // BasicHeader LogicalTerminalAddress
  // Adds the AckNack block; a missing value leaves its element out.
  MessageXml& ackNack(std::optional<std::string> tag451, std::optional<std::string> tag405 = {},
                      std::optional<std::string> basicHeaderText = {});
  // Adds <smt:tagNAME tagValue="VALUE"/> to the message text.
  MessageXml& tag(std::string name, std::string value);

  std::string xml() const;

 private:
  std::optional<std::string> m_Type{"103"};
  std::optional<std::string> m_Io{"I"};
  std::string m_Mir;
  std::string m_Sender{"BANKBEBBAXXX"};
  bool m_HasAckNack = false;
  std::optional<std::string> m_Tag451, m_Tag405, m_AckNackHeader;
  std::vector<std::pair<std::string, std::string>> m_Tags;
};

}  // namespace testsupport

#endif  // ORVANE_TESTS_SUPPORT_MESSAGEXML_H_
