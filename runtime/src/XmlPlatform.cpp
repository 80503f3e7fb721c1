#include "runtime/XmlPlatform.h"

#include <mutex>

#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "XPathContext.h"
#include "XmlPlatformState.h"

namespace Orvane {
namespace {

std::mutex& platformMutex() {
  static std::mutex mutex;
  return mutex;
}
int instances = 0;  // guarded by platformMutex()

}  // namespace

bool detail::xmlPlatformInitialised() {
  std::lock_guard<std::mutex> lock(platformMutex());
  return instances > 0;
}

XmlPlatform::XmlPlatform() {
  std::lock_guard<std::mutex> lock(platformMutex());
  if (instances == 0) {
    xercesc::XMLPlatformUtils::Initialize();
    xalanc::XPathEvaluator::initialize();
  }
  ++instances;
}

XmlPlatform::~XmlPlatform() {
  std::lock_guard<std::mutex> lock(platformMutex());
  if (--instances == 0) {
    XPathContext::releaseAll();
    xalanc::XPathEvaluator::terminate();
    xercesc::XMLPlatformUtils::Terminate();
  }
}

}  // namespace Orvane
