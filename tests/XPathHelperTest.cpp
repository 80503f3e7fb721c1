#include "XPathHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Evaluation.h"

namespace {

using Orvane::XPathHelper;

class XPathHelperTest : public ::testing::Test {
 protected:
  void load(const std::string& xml) {
    m_View.reset();
    m_Document = testsupport::parse(xml);
    m_View = std::make_unique<xalanc::XercesDocumentWrapper>(
        *xercesc::XMLPlatformUtils::fgMemoryManager, m_Document.get(), true, true, true);
  }
  std::string text(const std::string& xpath, const std::string& namespaces = "") {
    return XPathHelper::SerializeToString(XPathHelper::Evaluate(xpath, m_View.get(), namespaces));
  }

  Orvane::DocumentPtr m_Document;
  std::unique_ptr<xalanc::XercesDocumentWrapper> m_View;
};

TEST_F(XPathHelperTest, BindsBothSwiftPrefixesAndTakesTheFirstMatch) {
  load("<x:m xmlns:x='urn:xmlns:SWIFTMTs'><x:a v='1'/><x:b><x:a v='2'/></x:b></x:m>");
  EXPECT_EQ(text("//sg:a/@v"), "1");
  EXPECT_EQ(text("//smt:b//@v"), "2");
  EXPECT_EQ(text("/sg:m/sg:a/@v"), "1");
  EXPECT_EQ(text("//sg:c/@v"), "");
  EXPECT_EQ(XPathHelper::Evaluate("//sg:c/@v", m_View.get(), ""), nullptr);
}

TEST_F(XPathHelperTest, ExtraBindingsAndOtherNamespaces) {
  load("<m xmlns='urn:other'><a v='x'/></m>");
  EXPECT_EQ(text("//sg:a/@v"), "");
  EXPECT_EQ(text("//o:a/@v", "o=urn:other"), "x");
  EXPECT_THROW(text("//o:a/@v", "o"), std::invalid_argument);
  // A binding without its prefix or its '=' is named as the fault.
  for (const std::string binding : {"o", "=urn:other"}) {
    try {
      text("//o:a/@v", "p=urn:p " + binding);
      ADD_FAILURE() << binding;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(
          std::string(e.what()).find("namespace binding \"" + binding + "\" is not prefix=uri"),
          std::string::npos)
          << e.what();
    }
  }
  EXPECT_THROW(text("//o:a/@v"), std::invalid_argument);
  EXPECT_THROW(text("//sg:a[", ""), std::invalid_argument);
}

TEST_F(XPathHelperTest, SerialisesValuesExactlyAndElementsAsMarkup) {
  load("<sg:m xmlns:sg='urn:xmlns:SWIFTMTs'><sg:a v=' caf\xc3\xa9 &#x1F600; '>t</sg:a></sg:m>");
  EXPECT_EQ(text("//sg:a/@v"), " caf\xc3\xa9 \xf0\x9f\x98\x80 ");
  EXPECT_EQ(text("//sg:a/text()"), "t");
  // A subtree is written as it stands, without the declarations of its ancestors.
  EXPECT_EQ(text("//sg:a"), "<sg:a v=\" caf\xc3\xa9 \xf0\x9f\x98\x80 \">t</sg:a>");
  EXPECT_EQ(XPathHelper::SerializeToString(nullptr), "");
}

TEST_F(XPathHelperTest, XalanFaultsStayInsideTheHelper) {
  load("<sg:m xmlns:sg='urn:xmlns:SWIFTMTs'><sg:a v='1' w='x&#10;y'/></sg:m>");
  // A failed expression must not spoil the next ones on this thread, walked or not.
  for (const char* bad : {"2/a", "//sg:a[", "count(//sg:a)/x"}) {
    EXPECT_THROW(text(bad), std::invalid_argument) << bad;
    EXPECT_EQ(text("//sg:a/@v"), "1") << bad;
    EXPECT_EQ(text("//sg:a[1]/@v"), "1") << bad;
  }
  // Numbers too long for Xalan's formatting are refused; digits inside names are no number.
  EXPECT_THROW(text("//sg:a[" + std::string(160, '1') + "]/@v"), std::invalid_argument);
  EXPECT_EQ(text("//sg:a[@v='" + std::string(160, '1') + "']/@v"), "");
  EXPECT_EQ(text("//sg:tag" + std::string(160, '1') + "/@v"), "");
  EXPECT_EQ(text("//sg:a/@w"), "x\ny");
  // Xalan's formatter cannot write a line break in an attribute; the host gets a standard
  // exception, not Xalan's own.
  EXPECT_THROW(text("//sg:a"), std::runtime_error);
}

}  // namespace
