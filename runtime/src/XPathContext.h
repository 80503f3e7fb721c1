#ifndef ORVANE_RUNTIME_XPATHCONTEXT_H_
#define ORVANE_RUNTIME_XPATHCONTEXT_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>

#include "PathWalker.h"
#include "SwiftPrefixResolver.h"

namespace Orvane {

// An expression with its namespace bindings, prepared once per thread.
struct CompiledXPath {
  std::string text;
  std::string namespaces;  // the bindings as given
  std::unique_ptr<SwiftPrefixResolver> resolver;
  // Set iff the expression is a location path that the walk answers.
  std::optional<ResolvedPath> path;
  // Xalan's compiled form, owned by the thread's evaluator; made on first use.
  xalanc::XPath* xalanExpression = nullptr;
};

// Hashes an expression's text eight bytes at a time: a question's lookup costs a few dozen
// instructions instead of the standard hash's hundred and more. Not meant to resist chosen texts,
// which can only slow their own lookups.
struct ExpressionHash {
  std::size_t operator()(const std::string& text) const noexcept;
};

// Throws std::invalid_argument when there is no document to evaluate on.
void requireDocument(const xalanc::XalanDocument* document);

// What one thread needs to run XPath: an evaluator must never be shared by threads, and the
// expressions it compiled belong to it.
class XPathContext {
 public:
  // Returns the calling thread's context, made on first use.
  // REQUIRES: the XML platform is initialised.
  static XPathContext& forThisThread();
  // Destroys every thread's context; the platform calls it before terminating Xalan.
  static void releaseAll();
  // Destroys the calling thread's context; its next use makes a new one.
  static void discardForThisThread();
  // Returns what `work` returns for the calling thread's context. Xalan leaves an evaluator
  // unusable after an expression fails in it, so a failure throws the thread's context away.
  template <typename Work>
  static auto withThisThread(Work work) -> decltype(work(std::declval<XPathContext&>())) {
    XPathContext& context = forThisThread();
    try {
      return work(context);
    } catch (...) {
      discardForThisThread();
      throw;
    }
  }

  XPathContext() = default;
  XPathContext(const XPathContext&) = delete;
  XPathContext& operator=(const XPathContext&) = delete;

  // Returns `xpath` with `namespaces` prepared, from this thread's cache when seen before.
  // Throws std::invalid_argument for a bad binding, or for an expression outside the walked
  // paths that Xalan cannot compile.
  CompiledXPath& compile(const std::string& xpath, const std::string& namespaces);

  // Evaluates `expression` by Xalan's XPath engine and returns the first node it selects.
  // Throws std::invalid_argument when it does not compile, std::runtime_error on DOM errors.
  xalanc::XalanNode* selectWithXalan(CompiledXPath& expression, xalanc::XalanNode* context);
  // Returns the first node, in document order, of those that `expression` selects by Xalan's
  // engine, that `accept` accepts; null when none. Throws as selectWithXalan does.
  xalanc::XalanNode* selectFirstWithXalanWhere(
      CompiledXPath& expression, xalanc::XalanNode* context,
      const std::function<bool(const xalanc::XalanNode*)>& accept);

 private:
  void compileWithXalan(CompiledXPath& expression);
  // Runs `run` with `expression` compiled, Xalan's errors translated.
  template <typename Run>
  xalanc::XalanNode* withEngineErrors(CompiledXPath& expression, Run run);

  xalanc::XercesParserLiaison m_Liaison;
  xalanc::XercesDOMSupport m_DomSupport{m_Liaison};
  xalanc::XPathEvaluator m_Evaluator;
  // Keyed by expression, one entry per bindings; destroyed before the evaluator that owns the
  // XPaths.
  std::unordered_map<std::string, std::vector<std::unique_ptr<CompiledXPath>>, ExpressionHash>
      m_Cache;
  std::size_t m_Cached = 0;  // entries in m_Cache
  // Entries of m_Cache found before, by the address of the text they were asked with: a plugin
  // asks its few expressions again and again from strings that live as long as it does, which
  // are then found without hashing. A slot's entry counts only when its text and bindings are
  // those asked for, so an address used again for another text finds nothing wrong.
  struct RecentSlot {
    const char* text = nullptr;
    CompiledXPath* expression = nullptr;
  };
  static const std::size_t kRecentSlots = 32;
  RecentSlot m_Recent[kRecentSlots];
};

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_XPATHCONTEXT_H_
