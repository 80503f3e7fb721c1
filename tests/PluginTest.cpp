#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Evaluation.h"
#include "MessageXml.h"
#include "RoutingMessageEvaluator.h"

namespace {

TEST(PluginTest, LoadsThroughDlopenAndNamesItself) {
  void* handle = dlopen(ORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<GetPluginInfoFunction>(dlsym(handle, "getPluginInfo"));
  ASSERT_NE(entry, nullptr) << dlerror();
  Plugin* first = entry();
  Plugin* second = entry();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->getName(), "ZadedAre");
  EXPECT_EQ(first->getVersion(), "0.1");
  EXPECT_EQ(second->getName(), "ZadedAre");
  EXPECT_EQ(second->getVersion(), "0.1");
  // Plugin objects are never deleted by contract; these two stay with the process, reachable
  // as the host keeps its own, so that the leak check sees what a host does.
  static std::vector<Plugin*> kept;
  kept.push_back(first);
  kept.push_back(second);
  dlclose(handle);
}

TEST(PluginTest, ClaimsExactlyTheSwiftNamespace) {
  const struct {
    const char* ns;
    bool claimed;
  } cases[] = {
      {"urn:xmlns:SWIFTMTs", true},   {"urn:xmlns:swiftmts", false},
      {"urn:xmlns:SWIFTMTs ", false}, {"urn:xmlns:SWIFTMTs:2", false},
      {"urn:xmlns:SWIFT", false},     {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testsupport::plugin().hasNamespace(c.ns), c.claimed) << '"' << c.ns << '"';
  }
}

TEST(PluginTest, NewInstanceCreatesAnIndependentEvaluatorPerDocument) {
  auto first = testsupport::evaluate(testsupport::MessageXml().type("012").xml());
  auto second = testsupport::evaluate(testsupport::MessageXml().type("019").xml());
  EXPECT_EQ(first->getMessageType(), "012");
  EXPECT_EQ(second->getMessageType(), "019");
}

TEST(PluginTest, NewInstanceDoesNotCheckTheNamespace) {
  // The host asks hasNamespace first; newInstance itself evaluates whatever it is given.
  auto evaluation = testsupport::evaluate("<other xmlns='urn:other'/>");
  EXPECT_EQ(evaluation->getMessageType(), "");
}

TEST(PluginTest, NewInstancePassesTheConstructorsExceptionOn) {
  // The base refuses a null document; the exception reaches the caller and nothing is returned
  // (the sanitizer build checks that nothing leaks).
  EXPECT_THROW(
      {
        std::unique_ptr<RoutingMessageEvaluator> evaluator(
            testsupport::plugin().newInstance(nullptr));
      },
      std::invalid_argument);
}

}  // namespace
