#include <gtest/gtest.h>

#include "runtime/XmlPlatform.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ORVANE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define ORVANE_LEAK_CHECK 1
#endif
#endif

namespace {

// Xerces and Xalan live for the whole run; tests create documents and evaluators inside it.
class XmlPlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { m_Platform = std::make_unique<Orvane::XmlPlatform>(); }
  void TearDown() override { m_Platform.reset(); }

 private:
  std::unique_ptr<Orvane::XmlPlatform> m_Platform;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XmlPlatformEnvironment);
  const int result = RUN_ALL_TESTS();
#ifdef ORVANE_LEAK_CHECK
  // Checks for leaks now, while the plugin is still loaded so that the report can name its
  // code; a leak ends the process with LeakSanitizer's failing exit code.
  __lsan_do_leak_check();
#endif
  return result;
}
