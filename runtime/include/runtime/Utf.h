#ifndef ORVANE_RUNTIME_UTF_H_
#define ORVANE_RUNTIME_UTF_H_

#include <cstddef>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "HostExport.h"

namespace Orvane {

// Converts UTF-16 text, as Xerces-C and Xalan-C hold it, to UTF-8. A lone surrogate becomes
// U+FFFD, so the result is always valid UTF-8.
ORVANE_HOST_API std::string toUtf8(const XMLCh* text, std::size_t length);
ORVANE_HOST_API std::string toUtf8(
    const XMLCh* text);  // null-terminated; null gives the empty string

// Converts UTF-8 text to UTF-16. Each malformed sequence becomes one U+FFFD, as decodeUtf8
// (Utf8Decode.h) delimits it.
ORVANE_HOST_API std::u16string toUtf16(const std::string& text);

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_UTF_H_
