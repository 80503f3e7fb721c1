#ifndef ORVANE_HOST_RUNTIME_XPATHCONTEXT_H_
#define ORVANE_HOST_RUNTIME_XPATHCONTEXT_H_

#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>

namespace Orvane {

// What one thread needs to run Xalan XPath: an evaluator must never be shared by threads.
struct XPathContext {
  xalanc::XercesParserLiaison liaison;
  xalanc::XercesDOMSupport domSupport{liaison};
  xalanc::XPathEvaluator evaluator;

  // Returns the calling thread's context, made on first use.
  // REQUIRES: the XML platform is initialised.
  static XPathContext& forThisThread();
  // Destroys every thread's context; the platform calls it before terminating Xalan.
  static void releaseAll();
};

}  // namespace Orvane

#endif  // ORVANE_HOST_RUNTIME_XPATHCONTEXT_H_
