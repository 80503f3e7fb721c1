#ifndef ORVANE_HOST_WSSERIALIZABLE_H_
#define ORVANE_HOST_WSSERIALIZABLE_H_

#include <string>

#include "HostExport.h"

// Base of the host's WS-* message parts: each knows its XML element name and namespace and can
// write itself as XML.
class ORVANE_HOST_API WSSerializable {
 public:
  WSSerializable(std::string prefix, std::string localName, std::string namespaceUri);
  WSSerializable(const WSSerializable&) = default;
  WSSerializable& operator=(const WSSerializable&) = default;
  virtual ~WSSerializable();

  // Returns this part as an XML element; `declareNamespace` adds the xmlns attribute for the
  // prefix, as the outermost element of a fragment needs.
  virtual std::string toXml(bool declareNamespace) const = 0;

  const std::string& prefix() const { return m_Prefix; }
  const std::string& localName() const { return m_LocalName; }
  const std::string& namespaceUri() const { return m_NamespaceUri; }

 protected:
  // Returns "prefix:localName".
  std::string qualifiedName() const;

 private:
  std::string m_Prefix;
  std::string m_LocalName;
  std::string m_NamespaceUri;
};

#endif  // ORVANE_HOST_WSSERIALIZABLE_H_
