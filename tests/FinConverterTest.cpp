#include "fin/FinConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "Evaluation.h"
#include "LogCapture.h"
#include "runtime/Utf.h"

namespace {

using namespace std::string_literals;
using Orvane::convertFinToXml;
using Orvane::FinError;

// Blocks 1 and 2 of an ordinary input message; tests add what they probe.
const std::string kHeaders = "{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}";
const std::string kAck = "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}}";

std::string userMessage(const std::string& fields) { return kHeaders + "{4:\r\n" + fields + "-}"; }

std::string onlyXml(const std::string& fin) {
  const auto documents = convertFinToXml(fin);
  EXPECT_EQ(documents.size(), 1u) << fin;
  return documents.empty() ? std::string() : documents.front().xml;
}

// The value the XPath selects in the one document converted from `fin`, read exactly.
std::string valueAt(const std::string& fin, const std::string& xpath) {
  testsupport::LogCapture quiet;
  auto evaluation = testsupport::evaluate(onlyXml(fin));
  return evaluation->getCustomXPath(xpath, false);
}

TEST(FinConverterTest, WritesAUserMessageInTheDocumentShape) {
  const std::string fin = kHeaders +
                          "{3:{108:MUR0001}}{4:\r\n:20:REF1\r\n:32A:261220EUR1234,56\r\n"
                          ":50K:ACME & CO\r\n\"LINE <2>\"\r\n-}{5:{CHK:ABCDEF012345}}";
  EXPECT_EQ(onlyXml(fin),
            "<sg:SwiftMessage xmlns:sg=\"urn:xmlns:SWIFTMTs\" xmlns:smt=\"urn:xmlns:SWIFTMTs\">\n"
            "  <sg:BasicHeader ApplicationId=\"F\" ServiceId=\"01\" "
            "LogicalTerminalAddress=\"BANKBEBBAXXX\" SessionNumber=\"2222\" "
            "SequenceNumber=\"123456\"/>\n"
            "  <sg:ApplicationHeader MessageType=\"103\">\n"
            "    <sg:ApplicationHeaderInput IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\" "
            "MessagePriority=\"N\"/>\n"
            "  </sg:ApplicationHeader>\n"
            "  <sg:UserHeader>\n"
            "    <sg:tag108 tagValue=\"MUR0001\"/>\n"
            "  </sg:UserHeader>\n"
            "  <smt:MessageText>\n"
            "    <smt:tag20 tagValue=\"REF1\"/>\n"
            "    <smt:tag32A tagValue=\"261220EUR1234,56\"/>\n"
            "    <smt:tag50K tagValue=\"ACME &amp; CO&#13;&#10;&quot;LINE &lt;2&gt;&quot;\"/>\n"
            "  </smt:MessageText>\n"
            "  <sg:Trailer>\n"
            "    <sg:tagCHK tagValue=\"ABCDEF012345\"/>\n"
            "  </sg:Trailer>\n"
            "</sg:SwiftMessage>\n");
}

TEST(FinConverterTest, PutsTheAckNackBeforeTheMessageItAcknowledges) {
  const std::string fin =
      "{1:A21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:1}{405:E66013}{108:MUR0001}}"
      "{1:F01BANKBEBBAXXX2222123456}{2:O1031201261220BANKBEBBAXXX22221234562612201202}"
      "{4:\n:20:REF1\n-}";
  EXPECT_EQ(onlyXml(fin),
            "<sg:SwiftMessage xmlns:sg=\"urn:xmlns:SWIFTMTs\" xmlns:smt=\"urn:xmlns:SWIFTMTs\">\n"
            "  <sg:AckNack>\n"
            "    <sg:AckNackBasicHeader AckNackBasicHeaderText=\"A21BANKBEBBAXXX2222123456\"/>\n"
            "    <sg:AckNackMessageText>\n"
            "      <sg:tag177 tagValue=\"2612201200\"/>\n"
            "      <sg:tag451 tagValue=\"1\"/>\n"
            "      <sg:tag405 tagValue=\"E66013\"/>\n"
            "      <sg:tag108 tagValue=\"MUR0001\"/>\n"
            "    </sg:AckNackMessageText>\n"
            "  </sg:AckNack>\n"
            "  <sg:BasicHeader ApplicationId=\"F\" ServiceId=\"01\" "
            "LogicalTerminalAddress=\"BANKBEBBAXXX\" SessionNumber=\"2222\" "
            "SequenceNumber=\"123456\"/>\n"
            "  <sg:ApplicationHeader MessageType=\"103\">\n"
            "    <sg:ApplicationHeaderOutput IOIdentifier=\"O\" InputTime=\"1201\" "
            "MessageInputReference=\"261220BANKBEBBAXXX2222123456\" OutputDate=\"261220\" "
            "OutputTime=\"1202\"/>\n"
            "  </sg:ApplicationHeader>\n"
            "  <smt:MessageText>\n"
            "    <smt:tag20 tagValue=\"REF1\"/>\n"
            "  </smt:MessageText>\n"
            "</sg:SwiftMessage>\n");
}

// A network ACK/NACK that stands alone (at the end of a file, before a separator, before
// another one) is a document of its own: the AckNack element and no message headers.
TEST(FinConverterTest, AnAckNackAloneIsADocumentWithoutMessageHeaders) {
  const std::string nack =
      "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:1}{405:T13}{108:MUR7}}";
  EXPECT_EQ(onlyXml(nack),
            "<sg:SwiftMessage xmlns:sg=\"urn:xmlns:SWIFTMTs\" xmlns:smt=\"urn:xmlns:SWIFTMTs\">\n"
            "  <sg:AckNack>\n"
            "    <sg:AckNackBasicHeader AckNackBasicHeaderText=\"F21BANKBEBBAXXX2222123456\"/>\n"
            "    <sg:AckNackMessageText>\n"
            "      <sg:tag177 tagValue=\"2612201200\"/>\n"
            "      <sg:tag451 tagValue=\"1\"/>\n"
            "      <sg:tag405 tagValue=\"T13\"/>\n"
            "      <sg:tag108 tagValue=\"MUR7\"/>\n"
            "    </sg:AckNackMessageText>\n"
            "  </sg:AckNack>\n"
            "</sg:SwiftMessage>\n");
  const struct {
    std::string fin;
    std::vector<std::string> kinds;  // per document: "ACK", "NACK", or the message's tag 20
  } cases[] = {
      {kAck, {"ACK"}},
      {nack, {"NACK"}},
      {userMessage(":20:A\r\n") + kAck, {"A", "ACK"}},
      {kAck + "\r\n$\r\n" + userMessage(":20:A\r\n"), {"ACK", "A"}},
      {kAck + nack + userMessage(":20:A\r\n"), {"ACK", "A"}},
      {nack + "\r\n" + kAck + "\r\n$\r\n" + nack, {"NACK", "ACK", "NACK"}},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture quiet;
    const auto documents = convertFinToXml(c.fin);
    ASSERT_EQ(documents.size(), c.kinds.size()) << c.fin;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      auto evaluation = testsupport::evaluate(documents[i].xml);
      const std::string& kind = c.kinds[i];
      if (kind == "ACK" || kind == "NACK") {
        EXPECT_EQ(evaluation->getMessageType(), "") << documents[i].xml;
        EXPECT_EQ(evaluation->isAck(), kind == "ACK") << documents[i].xml;
        EXPECT_EQ(evaluation->isNack(), kind == "NACK") << documents[i].xml;
        EXPECT_TRUE(evaluation->isReply()) << documents[i].xml;
      } else {
        EXPECT_EQ(evaluation->getField(5), kind) << documents[i].xml;
      }
    }
  }
}

// Files as banks and their systems write them: each variant gives its messages, not an error.
TEST(FinConverterTest, AcceptsTheVariantsOfRealFiles) {
  const std::string a = userMessage(":20:A\r\n");
  const std::string b = userMessage(":20:B\r\n");
  const struct {
    const char* variant;
    std::string fin;
    std::vector<std::size_t> offsets;
  } cases[] = {
      {"byte order mark", "\xef\xbb\xbf" + a + b, {3, 3 + a.size()}},
      {"SOH and ETX around each message", "\x01" + a + "\x03\x01" + b + "\x03", {1, a.size() + 3}},
      {"Ctrl-Z at the end", a + "\r\n" + b + "\r\n\x1a", {0, a.size() + 2}},
      {"leading $", "$\r\n" + a + "\r\n$\r\n" + b, {3, a.size() + 8}},
      {"blank lines", "\r\n\r\n" + a + "\r\n\r\n\r\n" + b + "\r\n\r\n", {4, a.size() + 10}},
      {"tags on lines of their own",
       kHeaders +
           "\r\n{3:\r\n  {108:MUR1}\r\n  {119:STP}\r\n}\r\n{4:\r\n:20:A\r\n-}\r\n"
           "{5:\r\n {CHK:1}\r\n {TNG:}\r\n}\r\n{S:\r\n\t{COP:P}\r\n}\r\n" +
           b,
       {0, 0}},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture quiet;
    const auto documents = convertFinToXml(c.fin);
    ASSERT_EQ(documents.size(), 2u) << c.variant;
    EXPECT_EQ(testsupport::evaluate(documents[0].xml)->getField(5), "A") << c.variant;
    EXPECT_EQ(testsupport::evaluate(documents[1].xml)->getField(5), "B") << c.variant;
    if (c.offsets[1] != 0) {
      EXPECT_EQ(documents[0].offset, c.offsets[0]) << c.variant;
      EXPECT_EQ(documents[1].offset, c.offsets[1]) << c.variant;
    }
  }
  // The pretty-printed blocks keep every tag, and a system message's text block too.
  const std::string pretty =
      kHeaders + "\r\n{3:\r\n  {108:MUR1}\r\n  {119:STP}\r\n}{5:\r\n {CHK:1}\r\n {TNG:}\r\n}";
  EXPECT_EQ(valueAt(pretty, "//sg:UserHeader/sg:tag119/@tagValue"), "STP");
  EXPECT_EQ(valueAt(pretty, "//sg:Trailer/sg:tagCHK/@tagValue"), "1");
  EXPECT_EQ(valueAt("{1:F01BANKBEBBAXXX2222123457}"
                    "{2:O0121202261220SWFTXXXXXXXX00010012342612201202S}"
                    "{4:\r\n{175:1200}\r\n{106:261220BANKBEBBAXXX2222123456}\r\n}",
                    "//smt:MessageText/smt:tag106/@tagValue"),
            "261220BANKBEBBAXXX2222123456");
}

TEST(FinConverterTest, KeepsEveryValueExactly) {
  const struct {
    std::string fin;
    const char* xpath;
    std::string value;
  } cases[] = {
      // Text block values run over whole lines; line breaks stay as they stand.
      {userMessage(":50K:/BE71\r\nACME NV\r\nBRUXELLES\r\n:71A:SHA\r\n"), "//smt:tag50K/@tagValue",
       "/BE71\r\nACME NV\r\nBRUXELLES"},
      {kHeaders + "{4:\n:70:A\nB\n-}", "//smt:tag70/@tagValue", "A\nB"},
      {userMessage(":70:A\r\nB\nC\r\n"), "//smt:tag70/@tagValue", "A\r\nB\nC"},
      {userMessage(":79:A\r\n\r\nB\r\n"), "//smt:tag79/@tagValue", "A\r\n\r\nB"},
      {userMessage(":70:A\rB\r\n"), "//smt:tag70/@tagValue", "A\rB"},
      {userMessage(":70:  A  \r\n  B \r\n"), "//smt:tag70/@tagValue", "  A  \r\n  B "},
      {userMessage(":70:A\tB\r\n"), "//smt:tag70/@tagValue", "A\tB"},
      {userMessage(":70:A&B<C>D\"E'F&amp;\r\n"), "//smt:tag70/@tagValue", "A&B<C>D\"E'F&amp;"},
      {userMessage(":70:CAF\xc3\x89 \xe2\x82\xac \xf0\x9f\x98\x80\r\n"), "//smt:tag70/@tagValue",
       "CAF\xc3\x89 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // The replacement character itself is text like any other.
      {userMessage(":70:\xef\xbf\xbd\r\n"), "//smt:tag70/@tagValue", "\xef\xbf\xbd"},
      {userMessage(":21:\r\n:70:X\r\n"), "//smt:tag21", "<smt:tag21 tagValue=\"\"/>"},
      // A line that starts with '-' but is not "-}" continues the value.
      {userMessage(":70:A\r\n-B\r\n"), "//smt:tag70/@tagValue", "A\r\n-B"},
      // The value begins right after the tag, even when it begins with ':'.
      {userMessage(":16R:GENL\r\n:20C::SEME//REF\r\n:16S:GENL\r\n"), "//smt:tag20C/@tagValue",
       ":SEME//REF"},
      {userMessage(":16R:GENL\r\n:16S:GENL\r\n:16R:LINK\r\n"), "(//smt:tag16R)[2]/@tagValue",
       "LINK"},
      {userMessage(":32A:261220EUR1234,56\r\n"), "//smt:tag32A/@tagValue", "261220EUR1234,56"},
      {userMessage(":20:X\r\n"), "//smt:MessageText/*[last()]", "<smt:tag20 tagValue=\"X\"/>"},
      // The other blocks.
      {kHeaders + "{3:{103:TGT}{108:MUR}{119:STP}}{4:\r\n-}", "//sg:UserHeader/sg:tag119/@tagValue",
       "STP"},
      {kHeaders + "{4:\r\n-}{5:{MAC:1A2B}{CHK:3C4D}{PDE:}}", "//sg:Trailer/sg:tagCHK/@tagValue",
       "3C4D"},
      {kHeaders + "{4:\r\n-}{5:{PDE:}}", "//sg:Trailer/sg:tagPDE", "<sg:tagPDE tagValue=\"\"/>"},
      // A tag's name: letters of either case and digits, the ends of each range included.
      {kHeaders + "{4:\r\n-}{5:{az09AZ:V}}", "//sg:Trailer/sg:tagaz09AZ/@tagValue", "V"},
      {kHeaders + "{4:\r\n-}{S:{SAC:}{COP:P}}", "//sg:SystemTrailer/sg:tagCOP/@tagValue", "P"},
      {kHeaders + "{4:\r\n-}", "//smt:MessageText", "<smt:MessageText/>"},
      {kHeaders, "//smt:MessageText", ""},  // no block 4, no MessageText
      // Block 4 in its tag form, as system and service messages use it.
      {"{1:F01BANKBEBBAXXX2222123457}{2:O0121202261220SWFTXXXXXXXX00010012342612201202S}"
       "{4:{175:1200}{106:261220BANKBEBBAXXX2222123456}{108:MUR}{102:BANKDEFFXXXX}{103:TGT}"
       "{114:}}",
       "//smt:MessageText/smt:tag106/@tagValue", "261220BANKBEBBAXXX2222123456"},
      {"{1:F01BANKBEBBAXXX2222123457}{2:O0191530261220SWFTXXXXXXXX00010012352612201530S}"
       "{4:{175:1347}{106:261220BANKBEBBAXXX2222123462}{108:MUR}{102:BANKDEFFXXXX}"
       "{107:2612201530}{432:07}{619:A B\r\nC}}",
       "//smt:tag619/@tagValue", "A B\r\nC"},
      // The ACK/NACK: its header text whole, its tags as they stand.
      {kAck + kHeaders, "//sg:AckNack/sg:AckNackBasicHeader/@AckNackBasicHeaderText",
       "F21BANKBEBBAXXX2222123456"},
      {"{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:1}{405:E66013}}" + kHeaders,
       "//sg:AckNack/sg:AckNackMessageText/sg:tag405/@tagValue", "E66013"},
      {"{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}{108:MUR7}}" + kHeaders,
       "//sg:AckNackMessageText/sg:tag108/@tagValue", "MUR7"},
      {"{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}}{5:{CHK:0A}}" + kHeaders,
       "//sg:AckNack/sg:AckNackTrailer/sg:tagCHK/@tagValue", "0A"},
      {"{1:F21BANKBEBBAXXX2222123456}{3:{108:MUR8}}{4:{177:2612201200}{451:0}}{S:{COP:P}}" +
           kHeaders,
       "//sg:AckNack/sg:AckNackUserHeader/sg:tag108/@tagValue", "MUR8"},
      {"{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}}{S:{COP:P}}" + kHeaders,
       "//sg:AckNack/sg:AckNackSystemTrailer/sg:tagCOP/@tagValue", "P"},
      {kAck + kHeaders + "{3:{108:MUR9}}", "/*/sg:UserHeader/sg:tag108/@tagValue", "MUR9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueAt(c.fin, c.xpath), c.value) << c.fin << "\n" << c.xpath;
  }
}

TEST(FinConverterTest, SplitsTheHeadersIntoTheirFields) {
  const struct {
    std::string fin;
    const char* line;  // the header's line in the document
  } cases[] = {
      {kHeaders,
       "<sg:BasicHeader ApplicationId=\"F\" ServiceId=\"01\" "
       "LogicalTerminalAddress=\"BANKBEBBAXXX\""
       " SessionNumber=\"2222\" SequenceNumber=\"123456\"/>"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXX}",
       "<sg:ApplicationHeaderInput IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\"/>"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXS1}",
       "<sg:ApplicationHeaderInput IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\" "
       "MessagePriority=\"S\" DeliveryMonitoring=\"1\"/>"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXU3003}",
       "<sg:ApplicationHeaderInput IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\" "
       "MessagePriority=\"U\" DeliveryMonitoring=\"3\" ObsolescencePeriod=\"003\"/>"},
      {"{1:F01BANKDEFFAXXX3333654321}{2:O1031201261220BANKBEBBAXXX22221234562612201202N}",
       "<sg:ApplicationHeaderOutput IOIdentifier=\"O\" InputTime=\"1201\" "
       "MessageInputReference=\"261220BANKBEBBAXXX2222123456\" OutputDate=\"261220\" "
       "OutputTime=\"1202\" MessagePriority=\"N\"/>"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:IRPNBANKDEFFXXXX}",
       "<sg:ApplicationHeader MessageType=\"RPN\">"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(onlyXml(c.fin).find(std::string(" ") + c.line + "\n"), std::string::npos)
        << onlyXml(c.fin) << "\nlacks: " << c.line;
  }
}

// Headers in other layouts than the network's, as bank exports write them, are read leniently
// when they hold only letters, digits and blanks: each field whole and of its kind in its place
// gives its attribute, the others are empty (or left out, when optional), zeros are fillers,
// and the header's text is kept whole. The message is evaluated.
TEST(FinConverterTest, ReadsHeadersAsBanksExportThem) {
  const std::string basic = "F01BANKBEBBAXXX2222123456";
  const std::string basicFields =
      "ApplicationId=\"F\" ServiceId=\"01\" LogicalTerminalAddress=\"BANKBEBBAXXX\" "
      "SessionNumber=\"2222\" SequenceNumber=\"123456\"";
  const std::string input = "I940BANKDEFFXXXXN";
  const std::string inputFields =
      "IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\" MessagePriority=\"N\"";
  const std::string cutOutput =
      "IOIdentifier=\"O\" InputTime=\"\" MessageInputReference=\"\" "
      "OutputDate=\"\" OutputTime=\"\" MessagePriority=\"N\" ";
  const std::string mir = "261220BANKBEBBAXXX2222123456";
  const struct {
    std::string block1;
    std::string block2;
    std::string basicHeader;  // attributes of sg:BasicHeader
    const char* messageType;
    std::string applicationHeader;  // attributes of sg:ApplicationHeaderInput or ...Output
    const char* issuer;             // getField(FIELD_ISSUER)
  } cases[] = {
      // The shapes of real statement exports.
      {"F01INGBNL2AXXXX00001", input,
       "ApplicationId=\"F\" ServiceId=\"01\" LogicalTerminalAddress=\"INGBNL2AXXXX\" "
       "SessionNumber=\"\" SequenceNumber=\"\" BasicHeaderText=\"F01INGBNL2AXXXX00001\"",
       "940", inputFields, "INGBNL2AXXXX"},
      {basic, "O940ASNBNL21XXXXN", basicFields, "940",
       cutOutput + "ApplicationHeaderText=\"O940ASNBNL21XXXXN\"", ""},
      {basic, "O940" + std::string(38, '0') + "N", basicFields, "940",
       cutOutput + "ApplicationHeaderText=\"O940" + std::string(38, '0') + "N\"", ""},
      {basic, "I910NMB00433X   N", basicFields, "910",
       "IOIdentifier=\"I\" ReceiverAddress=\"\" MessagePriority=\"N\" "
       "ApplicationHeaderText=\"I910NMB00433X   N\"",
       "BANKBEBBAXXX"},
      // Zeros in the network's length are no MIR either.
      {basic, "O940" + std::string(42, '0') + "N", basicFields, "940",
       cutOutput + "ApplicationHeaderText=\"O940" + std::string(42, '0') + "N\"", ""},
      {"F01" + std::string(22, '0'), input,
       "ApplicationId=\"F\" ServiceId=\"01\" LogicalTerminalAddress=\"\" SessionNumber=\"\" "
       "SequenceNumber=\"\" BasicHeaderText=\"F01" +
           std::string(22, '0') + "\"",
       "940", inputFields, ""},
      // Cut short, or a field not of its kind: the others keep their places.
      {basic, "O1031201" + mir, basicFields, "103",
       "IOIdentifier=\"O\" InputTime=\"1201\" MessageInputReference=\"" + mir +
           "\" OutputDate=\"\" OutputTime=\"\" ApplicationHeaderText=\"O1031201" + mir + "\"",
       "BANKBEBBAXXX"},
      {basic, "O1031201" + mir + "261220120", basicFields, "103",
       "IOIdentifier=\"O\" InputTime=\"1201\" MessageInputReference=\"" + mir +
           "\" OutputDate=\"261220\" OutputTime=\"\" ApplicationHeaderText=\"O1031201" + mir +
           "261220120\"",
       "BANKBEBBAXXX"},
      {basic, "O1031201261220BANKBEBBAXXX22221234X62612201202N", basicFields, "103",
       "IOIdentifier=\"O\" InputTime=\"1201\" MessageInputReference=\"\" OutputDate=\"261220\" "
       "OutputTime=\"1202\" MessagePriority=\"N\" "
       "ApplicationHeaderText=\"O1031201261220BANKBEBBAXXX22221234X62612201202N\"",
       ""},
      {basic, "O1031201261220BANKBEBBAXXX222212345X2612201202N", basicFields, "103",
       "IOIdentifier=\"O\" InputTime=\"1201\" MessageInputReference=\"\" OutputDate=\"261220\" "
       "OutputTime=\"1202\" MessagePriority=\"N\" "
       "ApplicationHeaderText=\"O1031201261220BANKBEBBAXXX222212345X2612201202N\"",
       ""},
      // The priority closes an output header, also one of nothing but the type before it.
      {basic, "O940N", basicFields, "940", cutOutput + "ApplicationHeaderText=\"O940N\"", ""},
      {basic, "I103BANKDEFFXXXXNN", basicFields, "103",
       "IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\" MessagePriority=\"N\" "
       "ApplicationHeaderText=\"I103BANKDEFFXXXXNN\"",
       "BANKBEBBAXXX"},
      {basic, "I103BANKDEFFXXXXN30", basicFields, "103",
       "IOIdentifier=\"I\" ReceiverAddress=\"BANKDEFFXXXX\" MessagePriority=\"N\" "
       "DeliveryMonitoring=\"3\" ApplicationHeaderText=\"I103BANKDEFFXXXXN30\"",
       "BANKBEBBAXXX"},
      {basic, "I", basicFields, "",
       "IOIdentifier=\"I\" ReceiverAddress=\"\" ApplicationHeaderText=\"I\"", "BANKBEBBAXXX"},
      {"FX1BANKBEBBAXXX2222123456", input,
       "ApplicationId=\"F\" ServiceId=\"\" LogicalTerminalAddress=\"BANKBEBBAXXX\" "
       "SessionNumber=\"2222\" SequenceNumber=\"123456\" "
       "BasicHeaderText=\"FX1BANKBEBBAXXX2222123456\"",
       "940", inputFields, "BANKBEBBAXXX"},
      {"101bankBEBBAXXX22A2123456", input,
       "ApplicationId=\"\" ServiceId=\"01\" LogicalTerminalAddress=\"\" SessionNumber=\"\" "
       "SequenceNumber=\"123456\" BasicHeaderText=\"101bankBEBBAXXX22A2123456\"",
       "940", inputFields, ""},
      // Nothing is lost: what follows the fields stays in the text.
      {basic + "   ", input, basicFields + " BasicHeaderText=\"" + basic + "   \"", "940",
       inputFields, "BANKBEBBAXXX"},
  };
  for (const auto& c : cases) {
    const std::string fin = "{1:" + c.block1 + "}{2:" + c.block2 + "}{4:\r\n:20:REF\r\n-}";
    const std::string xml = onlyXml(fin);
    const std::string direction = c.block2[0] == 'O' ? "Output" : "Input";
    for (const std::string& line :
         {"  <sg:BasicHeader " + c.basicHeader + "/>\n",
          "  <sg:ApplicationHeader MessageType=\"" + std::string(c.messageType) + "\">\n",
          "    <sg:ApplicationHeader" + direction + " " + c.applicationHeader + "/>\n"}) {
      EXPECT_NE(xml.find(line), std::string::npos) << xml << "lacks: " << line;
    }
    testsupport::LogCapture quiet;
    auto evaluation = testsupport::evaluate(xml);
    EXPECT_EQ(evaluation->getMessageType(), c.messageType) << fin;
    EXPECT_EQ(evaluation->getField(RoutingMessageEvaluator::FIELD_ISSUER), c.issuer) << fin;
    EXPECT_EQ(evaluation->getBusinessAggregationCode().getCorrelId(), "REF") << fin;
  }

  // An ACK/NACK's block 1 is read so too, and keeps its whole text where it always does.
  const std::string ack = "{1:F21BANKBEBBAXXX00001}{4:{177:2612201200}{451:0}}";
  const std::string acknowledged =
      onlyXml(ack + "{1:" + basic + "}{2:" + input + "}{4:\r\n:20:A\r\n-}");
  EXPECT_NE(
      acknowledged.find("<sg:AckNackBasicHeader AckNackBasicHeaderText=\"F21BANKBEBBAXXX00001\"/>"),
      std::string::npos)
      << acknowledged;
  {
    testsupport::LogCapture quiet;
    auto evaluation = testsupport::evaluate(acknowledged);
    EXPECT_TRUE(evaluation->isAck());
  }

  // Beside them, what no header holds; and the first fault of the structure, wherever a bad
  // byte stands after it.
  const struct {
    std::string fin;
    std::size_t offset;
    std::string reason;
  } refused[] = {
      {"{1:F01BANK-BEBBAXXX2222}{2:" + input + "}", 10,
       "unexpected '-' in block 1 (basic header): a header holds letters, digits and blanks"},
      {"{1:" + basic + "}{2:I940BANKDEFF\nXXXXN}", 44,
       "unexpected byte 0x0A in block 2 (application header)"},
      {"{1:" + basic + "}{2:I940BANKDEFF\r\nXXXXN}", 44, "unexpected byte 0x0D in block 2"},
      {"{1:" + basic + "}{2:I940BANKDEFF\tXXXXN}", 44, "unexpected byte 0x09 in block 2"},
      {"{1:" + basic + "}{2:I940BANKDEFF\x07XXXXN}", 44, "unexpected byte 0x07 in block 2"},
      {"{1:" + basic + "}{2:I940BANKDEFF\xc3\xa9XXXN}", 44, "unexpected byte 0xC3 in block 2"},
      {"{1:" + basic + "}{2:i940BANKDEFFXXXXN}", 32,
       "block 2 (application header) must begin with 'I' (input) or 'O' (output)"},
      {"\x01{1:F01BANKBEBBAXXX0000000000}{2:I940BANKDEFFXXXXN{3:{108:x}}{4:\n:20:A\n-}\x03", 30,
       "unbalanced braces: block 2 is not closed before the '{' at offset 50"},
      {"{1:" + basic + "}{2:" + input + "}{4:\r\n:20:\xff\r\n", 50,
       "text block (block 4) without its \"-}\" end"},
      {"{1:" + basic + "}{2:" + input + "}{3:{108:\x01}}{4:\r\n:20:X\r\n", 58,
       "control character byte 0x01 cannot be carried in XML"},
  };
  for (const auto& c : refused) {
    try {
      convertFinToXml(c.fin);
      ADD_FAILURE() << "converted: " << c.fin;
    } catch (const FinError& e) {
      EXPECT_EQ(e.offset(), c.offset) << c.fin << "\n" << e.what();
      EXPECT_EQ(e.reason().compare(0, c.reason.size(), c.reason), 0) << c.fin << "\n" << e.what();
    }
  }
}

TEST(FinConverterTest, GivesOneDocumentPerMessage) {
  const std::string first = userMessage(":20:ONE\r\n");
  const std::string second =
      "{1:F01BANKBEBBAXXX2222123457}{2:I202BANKDEFFXXXXN}{4:\r\n:20:TWO\r\n-}";
  const std::string third =
      kAck + "{1:F01BANKBEBBAXXX2222123458}{2:I103BANKDEFFXXXXN}{4:\n:20:THREE\n-}";
  const std::vector<std::string> all = {"ONE", "TWO", "THREE"};
  const struct {
    std::string fin;
    std::vector<std::size_t> offsets;
    std::vector<std::string> references;  // tag 20 of each document; "THREE" is acknowledged
  } cases[] = {
      {first + second + third, {0, first.size(), first.size() + second.size()}, all},
      {first + "\r\n$\r\n" + second + "\r\n$\r\n" + third + "\r\n",
       {0, first.size() + 5, first.size() + second.size() + 10},
       all},
      {"\r\n  " + first + "\n\n" + second + "$" + third + "\n$\n",
       {4, first.size() + 6, first.size() + second.size() + 7},
       all},
      // Blanks and line breaks may stand between the blocks of one message.
      {kAck + "\r\n" + kHeaders + "\r\n{4:\r\n:20:THREE\r\n-}\r\n$", {0}, {"THREE"}},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture quiet;
    const auto documents = convertFinToXml(c.fin);
    ASSERT_EQ(documents.size(), c.offsets.size()) << c.fin;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      EXPECT_EQ(documents[i].offset, c.offsets[i]) << c.fin;
      auto evaluation = testsupport::evaluate(documents[i].xml);
      EXPECT_EQ(evaluation->getField(5), c.references[i]) << documents[i].xml;
      EXPECT_EQ(evaluation->isAck(), c.references[i] == "THREE") << documents[i].xml;
    }
  }
}

TEST(FinConverterTest, EveryDocumentParsesAsASwiftMessage) {
  Orvane::DocumentParser parser;
  const auto documents = convertFinToXml(userMessage(":20:A\r\n") + "$" + kAck + kHeaders);
  ASSERT_EQ(documents.size(), 2u);
  for (const auto& converted : documents) {
    const auto document = parser.parse(converted.xml, "f");
    const xercesc::DOMElement* root = document->getDocumentElement();
    EXPECT_EQ(Orvane::toUtf8(root->getNamespaceURI()), "urn:xmlns:SWIFTMTs");
    EXPECT_EQ(Orvane::toUtf8(root->getLocalName()), "SwiftMessage");
  }
  EXPECT_THROW(convertFinToXml(kHeaders + "{4:"), FinError);
}

TEST(FinConverterTest, DetectsFinByItsFirstCharacters) {
  const struct {
    const char* text;
    bool fin;
  } cases[] = {
      {"{1:F01", true},
      {" \r\n\t{1:", true},
      {"{1:", true},
      {"<sg:SwiftMessage/>", false},
      {"{2:I103", false},
      {"x{1:", false},
      {"{1", false},
      {"", false},
      {"  \n ", false},
      {"$\n{1:", true},
      {"\xef\xbb\xbf{1:", true},
      {"\xef\xbb\xbf \r\n\x01{1:", true},
      {"\x03\x1a$\r\n$\r\n{1:F01", true},
      {" \xef\xbb\xbf{1:", false},
      {"$x{1:", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Orvane::looksLikeFin(c.text), c.fin) << '"' << c.text << '"';
}

TEST(FinConverterTest, RefusesMalformedFinWithWhatAndWhere) {
  const std::string second = "{1:F01BANKBEBBAXXX2222123457}";
  const struct {
    std::string fin;
    std::string at;  // the offset is where this text first occurs, moved by `shift`
    std::size_t shift;
    const char* reason;
  } cases[] = {
      // Unbalanced braces.
      {"{1:F01BANKBEBBAXXX2222123456", "", 0, "unbalanced braces: block 1 is not closed"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFF{XXXXN}", "{2:", 0,
       "block 2 is not closed before the '{' at offset 44"},
      {kHeaders + "{3:{108:MUR}", "{3:", 0, "block 3 is not closed"},
      {kHeaders + "{3:{108:MUR", "{108", 0, "tag 108 in block 3 is not closed"},
      {kHeaders + "{3:{108:MU{R}}}", "{R", 0, "'{' inside the value of tag 108 in block 3"},
      {userMessage(":20:X\r\n") + "}", "-}}", 2, "'}' closes no block"},
      {"}" + kHeaders, "", 0, "'}' closes no block"},
      // Blocks that do not exist, or stand where they cannot.
      {kHeaders + "{7:X}", "{7:", 0, "unknown block '7'"},
      {kHeaders + "{s:X}", "{s:", 0, "unknown block 's'"},
      {kHeaders + "{4", "{4", 0, "malformed block"},
      {kHeaders + "{44:X}", "{44", 0, "malformed block"},
      {kHeaders + "{2:I103BANKDEFFXXXXN}", "XN}{2:", 3, "block 2 appears twice"},
      {"{1:F01BANKBEBBAXXX2222123456}{3:{108:A}}{2:I103BANKDEFFXXXXN}", "{2:", 0,
       "block 2 after block 3"},
      {kHeaders + "{5:{CHK:1}}{4:\r\n-}", "{4:", 0, "block 4 after block 5"},
      {"{2:I103BANKDEFFXXXXN}", "", 0, "a message must begin with block 1"},
      {userMessage(":20:X\r\n") + "garbage", "garbage", 0, "unexpected 'g' between messages"},
      // Missing block 2, in the first message or a later one.
      {"{1:F01BANKBEBBAXXX2222123456}{4:\r\n:20:X\r\n-}", "", 0,
       "the message has no block 2 (application header)"},
      {userMessage(":20:X\r\n") + second + "{4:{451:0}}", second, 0, "has no block 2"},
      // Text blocks without their end, or with text that has no field.
      {kHeaders + "{4:\r\n:20:X\r\n:21:Y\r\n", "{4:", 0,
       "text block (block 4) without its \"-}\" end"},
      {kHeaders + "{4:\r\n:20:X", "{4:", 0, "without its \"-}\" end"},
      {kHeaders + "{4:\r\n:20:X\r\n}{5:{CHK:1}}", "}{5", 0,
       "without its \"-}\" end: unexpected '}'"},
      {kHeaders + "{4:\r\n:20:X-}", "-}", 1, "without its \"-}\" end"},
      // The message that follows stands on its own.
      {kHeaders + "{4:\r\n:20:X\r\n" + second + "{2:I103BANKDEFFXXXXN}{4:\r\n-}", "{4:", 0,
       "without its \"-}\" end"},
      {kHeaders + "{4::20:X\r\n-}", ":20:X", 0, "block 4 must begin with a line break"},
      {kHeaders + "{4:", "{4:", 3, "block 4 must begin with a line break"},
      {userMessage(":2:X\r\n"), ":2:", 0, "malformed field tag in block 4"},
      {userMessage(":20a:X\r\n"), ":20a", 0, "malformed field tag"},
      {userMessage(":20X\r\n"), ":20X", 0, "malformed field tag"},
      {userMessage(":1234:X\r\n"), ":1234", 0, "malformed field tag"},
      {userMessage("HELLO\r\n:20:X\r\n"), "HELLO", 0, "text before the first field in block 4"},
      {kHeaders + "{4:{451:0}x}", "x}", 0, "unexpected 'x' in block 4: expected '{' or '}'"},
      {kHeaders + "{3:{10-8:X}}", "-8", 0, "malformed tag in block 3"},
      {kHeaders + "{3:{:X}}", ":X", 0, "malformed tag in block 3"},
      {kHeaders + "{3:{12345678901234567:X}}", "7:X", 0, "malformed tag in block 3"},
      // Headers; those of letters, digits and blanks in any layout are read leniently.
      {"{1:F01BANKBEBBAXXX2222123456}{2:X103BANKDEFFXXXXN}", "X103", 0,
       "must begin with 'I' (input) or 'O' (output)"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:}", "{2:}", 3, "must begin with 'I'"},
      {"{1:F01BANKBEBBAXXX2222123456}{2:I1.3BANKDEFFXXXXN}", ".3", 0,
       "unexpected '.' in block 2 (application header): a header holds letters, digits and "
       "blanks"},
      {"{1:F21BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}" + kHeaders, "{2:", 0,
       "an ACK/NACK (service 21) carries no block 2"},
      // Service 21 of another application (login) is no ACK/NACK but a message of its own.
      {"{1:L21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}}" + kHeaders, "", 0,
       "the message has no block 2 (application header)"},
      // Bytes that are not UTF-8, or characters that XML cannot carry.
      {userMessage(":20:\xff\r\n"), "\xff", 0, "byte 0xFF does not start a valid UTF-8 character"},
      {userMessage(":20:\xc0\xaf\r\n"), "\xc0", 0, "does not start a valid UTF-8 character"},
      {userMessage(":20:\xed\xa0\x80\r\n"), "\xed", 0, "does not start a valid UTF-8 character"},
      {userMessage(":20:\xef\xbf\xbe\r\n"), "\xef", 0, "character U+FFFE cannot be carried in XML"},
      {userMessage(":20:A\xef\xbf\xbf\r\n"), "\xef", 0,
       "character U+FFFF cannot be carried in XML"},
      {userMessage(":20:\xf4\x90\x80\x80\r\n"), "\xf4", 0, "does not start a valid UTF-8"},
      {userMessage(":20:\xf5\x80\x80\x80\r\n"), "\xf5", 0, "does not start a valid UTF-8"},
      {userMessage(":20:\xc1\xbf\r\n"), "\xc1", 0, "does not start a valid UTF-8 character"},
      {userMessage(":20:A\xe2\x82"), "\xe2", 0, "does not start a valid UTF-8 character"},
      {userMessage(":20:\x01\r\n"), "\x01", 0, "control character byte 0x01 cannot be carried"},
      {userMessage(":20:A\x1f\r\n"), "\x1f", 0, "control character byte 0x1F cannot be carried"},
      {userMessage(":20:A\0B\r\n"s), "\0"s, 0, "control character byte 0x00"},
      // Nothing to convert.
      {"", "", 0, "no FIN message in the input"},
      {" \r\n$\r\n$\r\n", "", 9, "no FIN message in the input"},
  };
  for (const auto& c : cases) {
    const std::size_t expected = c.fin.find(c.at) + c.shift;
    try {
      const auto documents = convertFinToXml(c.fin);
      ADD_FAILURE() << "converted " << documents.size() << " document(s): " << c.fin;
    } catch (const FinError& e) {
      EXPECT_EQ(e.offset(), expected) << c.fin << "\n" << e.what();
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.fin << "\n" << e.what();
      EXPECT_EQ(std::string(e.what()), "offset " + std::to_string(expected) + ": " + e.reason());
    }
  }
}

// An entry given as it stands rather than cut by the splitter: blanks alone hold no message.
TEST(FinConverterTest, AnEntryOfBlanksHoldsNoMessage) {
  for (const std::string text : {"", " \r\n"}) {
    try {
      Orvane::convertFinEntry(Orvane::FinText{100, text});
      ADD_FAILURE() << "converted \"" << text << '"';
    } catch (const FinError& e) {
      EXPECT_EQ(std::string(e.what()),
                "offset " + std::to_string(100 + text.size()) + ": no FIN message in the input");
    }
  }
}

// An entry given as it stands holds one message, or an ACK/NACK and the message it
// acknowledges: a second one is refused rather than dropped.
TEST(FinConverterTest, AnEntryGivenAsItStandsHoldsOneMessage) {
  const std::string good = userMessage(":20:A\r\n");
  const struct {
    std::string text;
    std::size_t at;  // of the fault, in the entry
    const char* reason;
  } cases[] = {
      {good + "\r\n" + good, good.size() + 2, "a second message where one was expected"},
      {kAck + good + good, kAck.size() + good.size(), "a second message where one was expected"},
      {kAck + "\r\n" + kAck, kAck.size() + 2,
       "an ACK/NACK (service 21) cannot acknowledge another one"},
  };
  for (const auto& c : cases) {
    try {
      Orvane::convertFinEntry(Orvane::FinText{100, c.text});
      ADD_FAILURE() << "converted " << c.text;
    } catch (const FinError& e) {
      EXPECT_EQ(std::string(e.what()), "offset " + std::to_string(100 + c.at) + ": " + c.reason)
          << c.text;
    }
  }
}

// Hostile input: deep nesting, long values, many messages and many fields must each be read in
// one pass and either convert or give a FinError, never anything else.
TEST(FinConverterTest, HandlesLargeAndHostileInput) {
  const std::string braces(1 << 20, '{');
  EXPECT_THROW(convertFinToXml(braces), FinError);
  EXPECT_THROW(convertFinToXml(kHeaders + "{3:" + braces), FinError);
  EXPECT_THROW(convertFinToXml(kHeaders + "{4:\r\n:20:" + std::string(1 << 20, '}')), FinError);

  std::string manyLines = ":79:";
  for (int i = 0; i < 100000; ++i) manyLines += "LINE\r\n";
  EXPECT_EQ(valueAt(userMessage(manyLines), "//smt:tag79/@tagValue").size(), 100000u * 6 - 2);

  std::string manyFields;
  for (int i = 0; i < 100000; ++i) manyFields += ":70:V\r\n";
  EXPECT_EQ(convertFinToXml(userMessage(manyFields)).size(), 1u);

  std::string manyMessages;
  for (int i = 0; i < 20000; ++i) manyMessages += kAck + userMessage(":20:R\r\n") + "\r\n$\r\n";
  EXPECT_EQ(convertFinToXml(manyMessages).size(), 20000u);
}

// Whatever bytes come in, the converter gives a FinError or documents that parse.
TEST(FinConverterTest, NeverWritesInvalidXml) {
  const std::string seeds[] = {
      kAck + userMessage(":20:REF\r\n:50K:A\r\nB\r\n") + "{5:{CHK:1}}",
      "{1:F01BANKBEBBAXXX2222123457}{2:O0121202261220SWFTXXXXXXXX00010012342612201202S}"
      "{4:{175:1200}{106:261220BANKBEBBAXXX2222123456}{108:MUR}}{S:{COP:P}}",
  };
  const char alphabet[] = {'{',  '}',    ':',    '-',    '\r',   '\n',   '$',   '&',
                           '<',  '"',    '\'',   '>',    'A',    '0',    ' ',   '\t',
                           '\0', '\x01', '\x7f', '\x80', '\xc3', '\xa9', '\xff'};
  std::mt19937 random(20261220);
  Orvane::DocumentParser parser;
  int converted = 0;
  int refused = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string fin = seed;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = random() % (fin.size() + 1);
        const char c = alphabet[random() % sizeof alphabet];
        switch (random() % 3) {
          case 0:
            fin.insert(at, 1, c);
            break;
          case 1:
            if (at < fin.size()) fin[at] = c;
            break;
          default:
            if (at < fin.size()) fin.erase(at, 1);
            break;
        }
      }
      try {
        for (const auto& document : convertFinToXml(fin)) {
          EXPECT_NO_THROW(parser.parse(document.xml, "mutated")) << document.xml;
        }
        ++converted;
      } catch (const FinError& e) {
        EXPECT_LE(e.offset(), fin.size()) << e.what();
        ++refused;
      }
    }
  }
  // Both outcomes occur, so the mutations reach the writer as well as the checks.
  EXPECT_GT(converted, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
