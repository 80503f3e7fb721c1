#ifndef ORVANE_HOST_WSRM_ACKNOWLEDGEMENTRANGE_H_
#define ORVANE_HOST_WSRM_ACKNOWLEDGEMENTRANGE_H_

#include <cstdint>
#include <string>

#include "../HostExport.h"
#include "../WSSerializable.h"

namespace wsrm {

// The namespace of WS-ReliableMessaging 1.2.
inline constexpr const char* kNamespace = "http://docs.oasis-open.org/ws-rx/wsrm/200702";

// One range of acknowledged message numbers, written <wsrm:AcknowledgementRange Lower=".."
// Upper=".."/>. The first constructor argument is the lower bound, the second the upper.
class ORVANE_HOST_API AcknowledgementRange : public WSSerializable {
 public:
  AcknowledgementRange(unsigned long lower, unsigned long upper);
  // Copies member by member: the base's texts, then both bounds.
  AcknowledgementRange(const AcknowledgementRange&) = default;
  AcknowledgementRange& operator=(const AcknowledgementRange&) = default;
  ~AcknowledgementRange() override;

  std::string toXml(bool declareNamespace) const override;

  std::uint64_t lower() const { return m_Lower; }
  std::uint64_t upper() const { return m_Upper; }

 private:
  std::uint64_t m_Lower;
  std::uint64_t m_Upper;
};

}  // namespace wsrm

#endif  // ORVANE_HOST_WSRM_ACKNOWLEDGEMENTRANGE_H_
