#ifndef ORVANE_RUNTIME_SRC_XMLPLATFORMSTATE_H_
#define ORVANE_RUNTIME_SRC_XMLPLATFORMSTATE_H_

namespace Orvane::detail {

// Returns true iff an Orvane::XmlPlatform exists now: for asserting the contracts that need one.
bool xmlPlatformInitialised();

}  // namespace Orvane::detail

#endif  // ORVANE_RUNTIME_SRC_XMLPLATFORMSTATE_H_
