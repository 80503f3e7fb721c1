#include "runtime/PluginLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Evaluation.h"
#include "MessageXml.h"

namespace {

using Orvane::PluginError;
using Orvane::PluginLibrary;

// Returns the message of what `load` throws as `Error`, or fails the test.
template <typename Error, typename Load>
std::string errorOf(Load load) {
  try {
    load();
  } catch (const Error& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return std::string();
}

TEST(PluginLibraryTest, AnEntryPointThatBreaksTheContractIsAnErrorNamingThePlugin) {
  const struct {
    const char* path;
    std::string error;
  } cases[] = {
      {BROKEN_PLUGIN_kInfoNull,
       std::string("plugin ") + BROKEN_PLUGIN_kInfoNull + ": getPluginInfo returned null"},
      {BROKEN_PLUGIN_kInfoThrows,
       std::string("plugin ") + BROKEN_PLUGIN_kInfoThrows +
           ": getPluginInfo threw an exception that is not a std::exception"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf<PluginError>([&] { PluginLibrary library(c.path); }), c.error);
  }
  // A standard exception is the plugin's own failure, which the host names with its reason.
  const std::string failed = errorOf<std::runtime_error>(
      [] { PluginLibrary library(BROKEN_PLUGIN_kInfoThrowsStandardError); });
  EXPECT_EQ(failed, std::string("plugin ") + BROKEN_PLUGIN_kInfoThrowsStandardError +
                        ": getPluginInfo failed: its configuration file cannot be read");
}

TEST(PluginLibraryTest, AnEvaluatorThatCannotBeMadeIsAnErrorNamingThePlugin) {
  const testsupport::Evaluation good = testsupport::evaluate(testsupport::MessageXml().xml());
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {BROKEN_PLUGIN_kNewInstanceNull, "plugin Broken: newInstance returned null"},
      {BROKEN_PLUGIN_kNewInstanceThrows,
       "plugin Broken: newInstance threw an exception that is not a std::exception"},
  };
  for (const auto& c : cases) {
    const PluginLibrary library(c.path);
    EXPECT_EQ(
        errorOf<PluginError>([&] { Orvane::newEvaluator(library.plugin(), good.document.get()); }),
        c.error);
  }
}

TEST(PluginLibraryTest, NewEvaluatorGivesTheEvaluatorOrPassesTheStandardException) {
  const testsupport::Evaluation good = testsupport::evaluate(testsupport::MessageXml().xml());
  EXPECT_EQ(Orvane::newEvaluator(testsupport::plugin(), good.document.get())->getMessageType(),
            good->getMessageType());
  // The base refuses a null document: a document the plugin cannot evaluate, no broken plugin.
  EXPECT_THROW(Orvane::newEvaluator(testsupport::plugin(), nullptr), std::invalid_argument);
}

TEST(PluginLibraryTest, ALibraryThatCannotBeLoadedIsNamed) {
  const std::string error =
      errorOf<std::runtime_error>([] { PluginLibrary library("/nonexistent/libplugin.so"); });
  EXPECT_EQ(error.rfind("cannot load plugin /nonexistent/libplugin.so: ", 0), 0u) << error;
  // A library that loads but has no entry point: the runtime's own.
  Dl_info runtime{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&Orvane::newEvaluator), &runtime), 0);
  const std::string path = runtime.dli_fname;
  const std::string noEntry = errorOf<std::runtime_error>([&] { PluginLibrary library(path); });
  EXPECT_EQ(noEntry.rfind("plugin " + path + " has no getPluginInfo", 0), 0u) << noEntry;
}

}  // namespace
