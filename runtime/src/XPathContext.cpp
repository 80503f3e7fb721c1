#include "XPathContext.h"

#include <cassert>
#include <cctype>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/NodeRefList.hpp>
#include <xalanc/XalanDOM/XalanDOMException.hpp>

#include "LocationPath.h"
#include "XmlPlatformState.h"
#include "runtime/Utf.h"

namespace Orvane {

void requireDocument(const xalanc::XalanDocument* document) {
  if (document == nullptr) throw std::invalid_argument("XPath evaluated without a document");
}

namespace {

// Contexts must die before Xalan terminates, which happens before thread-local destructors of
// the main thread run; so the registry owns them and threads only hold a pointer.
struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<XPathContext>> contexts;
  // Written under the mutex; read without it on the way to a thread's own context.
  std::atomic<unsigned long> generation{0};
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: used by thread exits at any time
  return *instance;
}

struct ThreadSlot {
  XPathContext* context = nullptr;
  unsigned long generation = 0;

  ~ThreadSlot() { release(); }

  // Destroys this thread's context, unless the platform already destroyed every context.
  void release() {
    if (context == nullptr) return;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (generation == reg.generation.load()) {
      auto& all = reg.contexts;
      all.erase(std::remove_if(
                    all.begin(), all.end(),
                    [this](const std::unique_ptr<XPathContext>& c) { return c.get() == context; }),
                all.end());
    }
    context = nullptr;
  }
};

thread_local ThreadSlot slot;

// A host that builds expressions on the fly must not grow the cache without bound.
const std::size_t kMaxCachedExpressions = 512;

std::invalid_argument compileError(const std::string& xpath, const xalanc::XSLException& e) {
  return std::invalid_argument("XPath \"" + xpath + "\": " + toUtf8(e.getMessage().c_str()));
}

// Xalan formats numeric literals into a fixed buffer that a long one overflows, which aborts
// the process; no real expression needs more digits than a double holds.
const std::size_t kMaxNumberDigits = 64;

void refuseLongNumbers(const std::string& xpath) {
  char quote = 0;
  std::size_t digits = 0;
  bool inName = false;  // digits inside a name such as tag432 are no number
  for (char c : xpath) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool digit = std::isdigit(u) != 0;
    const bool nameStart = std::isalpha(u) != 0 || c == '_' || u >= 0x80;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      digits = 0;
    } else if (inName) {
      inName = nameStart || digit || c == '-' || c == '.';
    } else if (digit) {
      if (++digits > kMaxNumberDigits) {
        throw std::invalid_argument("XPath \"" + xpath.substr(0, 80) +
                                    "\": numeric literal longer than " +
                                    std::to_string(kMaxNumberDigits) + " digits");
      }
    } else {
      if (c != '.') digits = 0;
      inName = nameStart;
    }
  }
}

}  // namespace

std::size_t ExpressionHash::operator()(const std::string& text) const noexcept {
  const std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = text.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = (((hash << 5) | (hash >> 59)) ^ word) * kMultiplier;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + at, text.size() - at);
  hash = (((hash << 5) | (hash >> 59)) ^ tail) * kMultiplier;
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

XPathContext& XPathContext::forThisThread() {
  Registry& reg = registry();
  // One look-up of the thread's slot: each use of a thread_local name looks it up anew.
  ThreadSlot& mine = slot;
  if (mine.context != nullptr &&
      mine.generation == reg.generation.load(std::memory_order_acquire)) {
    return *mine.context;
  }
  assert(detail::xmlPlatformInitialised());
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.contexts.push_back(std::make_unique<XPathContext>());
  mine.context = reg.contexts.back().get();
  mine.generation = reg.generation.load();
  return *mine.context;
}

CompiledXPath& XPathContext::compile(const std::string& xpath, const std::string& namespaces) {
  RecentSlot& recent =
      m_Recent[(reinterpret_cast<std::uintptr_t>(xpath.data()) >> 4) % kRecentSlots];
  if (recent.text == xpath.data() && recent.expression != nullptr &&
      recent.expression->text == xpath && recent.expression->namespaces == namespaces) {
    return *recent.expression;
  }
  // Found by the expression's text alone, which builds no key; the bindings tell apart the
  // few entries of one text.
  std::vector<std::unique_ptr<CompiledXPath>>& entries = m_Cache[xpath];
  for (const auto& entry : entries) {
    if (entry->namespaces == namespaces) {
      recent = RecentSlot{xpath.data(), entry.get()};
      return *entry;
    }
  }

  auto expression = std::make_unique<CompiledXPath>();
  expression->text = xpath;
  expression->namespaces = namespaces;
  expression->resolver = std::make_unique<SwiftPrefixResolver>(namespaces);
  if (std::optional<LocationPath> path = parseLocationPath(xpath)) {
    expression->path = resolvePath(*path, *expression->resolver);
  }
  // Compiling now reports a bad expression at once and keeps it out of the cache.
  try {
    if (!expression->path) compileWithXalan(*expression);
  } catch (...) {
    if (entries.empty()) m_Cache.erase(xpath);
    throw;
  }
  if (m_Cached >= kMaxCachedExpressions) {
    for (auto& texts : m_Cache) {
      for (auto& entry : texts.second) {
        if (entry->xalanExpression != nullptr) m_Evaluator.destroyXPath(entry->xalanExpression);
      }
    }
    m_Cache.clear();
    m_Cached = 0;
    std::fill(std::begin(m_Recent), std::end(m_Recent), RecentSlot());
  }
  ++m_Cached;
  std::vector<std::unique_ptr<CompiledXPath>>& kept = m_Cache[xpath];
  kept.push_back(std::move(expression));
  return *kept.back();
}

void XPathContext::compileWithXalan(CompiledXPath& expression) {
  refuseLongNumbers(expression.text);
  const std::u16string text = toUtf16(expression.text);
  try {
    expression.xalanExpression = m_Evaluator.createXPath(text.c_str(), *expression.resolver);
  } catch (const xalanc::XSLException& e) {
    throw compileError(expression.text, e);
  }
}

xalanc::XalanNode* XPathContext::selectWithXalan(CompiledXPath& expression,
                                                 xalanc::XalanNode* context) {
  return withEngineErrors(expression, [&] {
    return m_Evaluator.selectSingleNode(m_DomSupport, context, *expression.xalanExpression,
                                        *expression.resolver);
  });
}

xalanc::XalanNode* XPathContext::selectFirstWithXalanWhere(
    CompiledXPath& expression, xalanc::XalanNode* context,
    const std::function<bool(const xalanc::XalanNode*)>& accept) {
  return withEngineErrors(expression, [&]() -> xalanc::XalanNode* {
    xalanc::NodeRefList selected(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
    m_Evaluator.selectNodeList(selected, m_DomSupport, context, *expression.xalanExpression,
                               *expression.resolver);
    for (xalanc::NodeRefList::size_type i = 0; i < selected.getLength(); ++i) {
      if (accept(selected.item(i))) return selected.item(i);
    }
    return nullptr;
  });
}

template <typename Run>
xalanc::XalanNode* XPathContext::withEngineErrors(CompiledXPath& expression, Run run) {
  if (expression.xalanExpression == nullptr) compileWithXalan(expression);
  try {
    return run();
  } catch (const xalanc::XSLException& e) {
    throw compileError(expression.text, e);
  } catch (const xalanc::XalanDOMException& e) {
    throw std::runtime_error("XPath \"" + expression.text + "\": DOM error " +
                             std::to_string(static_cast<int>(e.getExceptionCode())));
  }
}

void XPathContext::discardForThisThread() { slot.release(); }

void XPathContext::releaseAll() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.contexts.clear();
  reg.generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace Orvane
