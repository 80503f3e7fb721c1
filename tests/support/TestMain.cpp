#include <gtest/gtest.h>

#include "runtime/XmlPlatform.h"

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
  return RUN_ALL_TESTS();
}
