#ifndef ORVANE_HOST_ROUTINGMESSAGEEVALUATOR_H_
#define ORVANE_HOST_ROUTINGMESSAGEEVALUATOR_H_

#include <memory>
#include <string>

#include "Collections.h"
#include "HostExport.h"
#include "RoutingAggregationCode.h"
#include "XmlTypes.h"

namespace wsrm {
class SequenceResponse;
}

// The host's routed message; evaluators see only pointers to it.
class RoutingMessage;

// The ways of matching an acknowledgement with the message it acknowledges.
class ORVANE_HOST_API CorrelationOptions {
 public:
  enum SAAACKMethod : int {
    SAA_METHOD_MQID = 100,
    SAA_METHOD_TRN = 101,
    SAA_METHOD_CORRELID = 102,
  };
  enum SwiftACKMethod : int {
    METHOD_MQID = 150,
    METHOD_TRN = 151,
    METHOD_CORRELID = 152,
  };
  enum TFDACKMethod : int {
    TMETHOD_MQID = 200,
    TMETHOD_MIR = 201,
    TMETHOD_CORRELID = 202,
  };
};

// Base of every payload evaluator: one evaluator answers the host's routing questions about one
// parsed message. The host owns evaluators and deletes them through this class.
class ORVANE_HOST_API RoutingMessageEvaluator {
 public:
  enum FeedbackProvider : int {
    FEEDBACKPROVIDER_FTP = 0,
    FEEDBACKPROVIDER_MQ = 1,
    FEEDBACKPROVIDER_TFD = 2,
    FEEDBACKPROVIDER_UNK = 3,
  };
  enum EvaluatorType : int {
    EVALUATOR_XML = 0,
  };
  // The indices that getField knows (the host's field table); any other reads as empty.
  enum MessageField : int {
    FIELD_ISSUER = 0,              // sender's logical terminal address
    FIELD_TRN = 5,                 // tag 20, else the SEME reference of tag 20C
    FIELD_AMOUNT = 7,              // amount of tag 32A, else 32B, else 33B
    FIELD_ORIGINAL_BATCH_ID = 19,  // tag 21
  };

  // Stores `document` (not owned; it must outlive the evaluator) and the namespace of its root
  // element as m_Namespace, and may supply an XPath view of it in m_XalanDocument (this host
  // does, built on demand). Throws std::invalid_argument for a null document.
  RoutingMessageEvaluator(const DOMDocument* document, EvaluatorType type);
  RoutingMessageEvaluator(const RoutingMessageEvaluator&) = delete;
  RoutingMessageEvaluator& operator=(const RoutingMessageEvaluator&) = delete;

  virtual std::string internalToString() = 0;
  virtual std::string getMessageType() = 0;
  virtual bool isIso() const { return false; }
  virtual const RoutingAggregationCode& getAggregationCode(
      const RoutingAggregationCode& feedback) = 0;
  virtual RoutingAggregationCode getBusinessAggregationCode() = 0;
  virtual Orvane::NameValueCollection getAddParams(const std::string& /*ref*/) {
    return Orvane::NameValueCollection();
  }
  virtual bool isReply() = 0;
  virtual bool isAck() = 0;
  virtual bool isNack() = 0;
  // With an empty `ns`, the evaluator's own test; otherwise that test and `ns` == m_Namespace.
  virtual bool isAck(std::string ns) {
    if (ns.empty()) return isAck();
    return isAck() && ns == m_Namespace;
  }
  virtual bool isNack(std::string ns) {
    if (ns.empty()) return isNack();
    return isNack() && ns == m_Namespace;
  }
  virtual bool isBatch() = 0;
  virtual bool updateRelatedMessages() = 0;
  virtual bool isOriginalIncomingMessage() { return false; }
  virtual bool isDD() { return false; }
  virtual bool isID() { return false; }
  virtual std::string getIssuer() { return std::string(); }
  virtual std::string getOverrideFeedback() = 0;
  virtual std::string getOverrideFeedbackId() { return std::string(); }
  virtual FeedbackProvider getOverrideFeedbackProvider() { return FEEDBACKPROVIDER_MQ; }
  virtual wsrm::SequenceResponse* getSequenceResponse() = 0;
  virtual void UpdateMessage(RoutingMessage* message) = 0;
  virtual bool checkReactivation() { return true; }
  virtual bool delayReply() = 0;
  // Releases the base's state, the view in m_DocumentWrapper included.
  virtual ~RoutingMessageEvaluator();

  // Returns the text of field `index` (a MessageField) of this message, or the empty string when
  // the message has none or the index is unknown.
  std::string getField(int index);
  // Returns the text of the node that `xpath` selects in this message (first in document order;
  // an attribute's value), or the empty string when it selects none. With `trimmed`, leading and
  // trailing XML white space is removed. Throws std::invalid_argument for an expression that does
  // not compile.
  std::string getCustomXPath(const std::string& xpath, bool trimmed);

  // Host configuration, class-wide. Read by evaluators at every use; not synchronised.
  static void setSwiftACKMethod(CorrelationOptions::SwiftACKMethod method);
  static void setTFDACKMethod(CorrelationOptions::TFDACKMethod method);
  static void setSAAACKMethod(CorrelationOptions::SAAACKMethod method);

  static const std::string FEEDBACKFTP_ACK;
  static const std::string FEEDBACKFTP_APPROVED;
  static const std::string FEEDBACKFTP_CSMAPPROVED;
  static const std::string FEEDBACKFTP_RJCT;
  static const std::string FEEDBACKFTP_REACT;
  static const std::string FEEDBACKFTP_MSG;
  static const std::string FEEDBACKFTP_LATERJCT;
  static const std::string FEEDBACKFTP_REFUSE;
  static const std::string FEEDBACKFTP_LOSTRFD;
  static const std::string FEEDBACKFTP_NOREACT;

  static const std::string AGGREGATIONTOKEN_FTPID;
  static const std::string AGGREGATIONTOKEN_FTPCODE;
  static const std::string AGGREGATIONTOKEN_SAACODE;
  static const std::string AGGREGATIONTOKEN_TFDCODE;
  static const std::string AGGREGATIONTOKEN_SWIFTCODE;
  static const std::string AGGREGATIONTOKEN_MIR;
  static const std::string AGGREGATIONTOKEN_MQID;
  static const std::string AGGREGATIONTOKEN_MQCODE;
  static const std::string AGGREGATIONTOKEN_PAYLOAD;
  static const std::string AGGREGATIONTOKEN_REQUESTOR;
  static const std::string AGGREGATIONTOKEN_BATCHID;
  static const std::string AGGREGATIONTOKEN_OBATCHID;
  static const std::string AGGREGATIONTOKEN_BATCHSEQ;
  static const std::string AGGREGATIONTOKEN_TRN;
  static const std::string AGGREGATIONTOKEN_OSESSION;
  static const std::string AGGREGATIONTOKEN_ISESSION;
  static const std::string AGGREGATIONTOKEN_ISSUER;
  static const std::string AGGREGATIONTOKEN_CORRELID;

 protected:
  static std::string m_FeedbackProviders[8];
  static std::string m_FeedbackTokens[8];
  static std::string m_FeedbackIds[8];
  static CorrelationOptions::SwiftACKMethod m_SwiftACKMethod;
  static CorrelationOptions::TFDACKMethod m_TFDACKMethod;
  static CorrelationOptions::SAAACKMethod m_SAAACKMethod;
  static bool m_MarkACHApproved;

  RoutingAggregationCode m_AggregationCode;
  std::string m_Namespace;
  xalanc::XercesDocumentWrapper* m_DocumentWrapper;
  xalanc::XalanDocument* m_XalanDocument;
  const DOMDocument* m_Document;

 private:
  // The view the base builds itself when it supplies one; the evaluator sees it only as
  // m_XalanDocument.
  std::unique_ptr<xalanc::XalanDocument> m_SuppliedView;
};

// Base of the host's plugins: names the plugin, claims document namespaces and creates
// evaluators. The host never deletes a plugin through this class.
class ORVANE_HOST_API Plugin {
 public:
  Plugin(const std::string& name, const std::string& version) : m_Name(name), m_Version(version) {}

  const std::string& getName() const { return m_Name; }
  const std::string& getVersion() const { return m_Version; }

  // Returns true iff this plugin evaluates documents of namespace `aNamespace`.
  virtual bool hasNamespace(const std::string& aNamespace) = 0;
  // Returns a new evaluator over `document`, owned by the caller.
  // REQUIRES: `document` is not null and outlives the evaluator.
  virtual RoutingMessageEvaluator* newInstance(const DOMDocument* document) = 0;

 private:
  const std::string m_Name;
  const std::string m_Version;
};

// The type of the entry point that a plugin library exports as "getPluginInfo".
extern "C" typedef Plugin* (*GetPluginInfoFunction)();

#endif  // ORVANE_HOST_ROUTINGMESSAGEEVALUATOR_H_
