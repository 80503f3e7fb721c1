#ifndef DAVARORIZOZOVUZ_DAVARORIZOZOVUZ_H_
#define DAVARORIZOZOVUZ_DAVARORIZOZOVUZ_H_

#include <string>

#include "RoutingMessageEvaluator.h"

namespace wsrm {
class SequenceResponse;
}

// The evaluator of SWIFT MT messages rendered as XML ("urn:xmlns:SWIFTMTs"). It reads the
// message type and the input/output identifier once, at construction; every other answer is
// read from the document on demand, and only the sequence response is kept once built.
// Not for use by two threads at once.
class DavarOriZozovuz : public RoutingMessageEvaluator {
 public:
  // REQUIRES: `document` is not null and outlives the evaluator.
  // Throws std::runtime_error("Unable to parse payload for evaluation.") when no XPath view of
  // the document can be made, and whatever the host's services throw.
  explicit DavarOriZozovuz(const DOMDocument* document);
  ~DavarOriZozovuz() override;

  using RoutingMessageEvaluator::isAck;
  using RoutingMessageEvaluator::isNack;

  const RoutingAggregationCode& getAggregationCode(const RoutingAggregationCode& feedback) override;
  RoutingAggregationCode getBusinessAggregationCode() override;
  bool isReply() override;
  bool isAck() override;
  bool isNack() override;
  bool isBatch() override;
  bool updateRelatedMessages() override;
  std::string getOverrideFeedback() override;
  // Returns the evaluator's own response (the caller must not delete it), or null when the
  // message is neither an ACK nor a NACK.
  wsrm::SequenceResponse* getSequenceResponse() override;
  void UpdateMessage(RoutingMessage* message) override;
  bool delayReply() override;

 protected:
  std::string internalToString() override;

 private:
  std::string getMessageType() override;

  // The original batch id (field 19) of a batch reply; empty for every other message.
  std::string getOriginalBatchId();
  // The tag 451 indicator of the acknowledgement block, read afresh on every call.
  std::string readAckNack();
  // Sets token and id for a FIN ACK or NACK ("012"/"019") by the configured TFD method.
  void matchFinAcknowledgement(const RoutingAggregationCode& feedback, const char* ackKind);
  // Adds the fields of a network acknowledgement whose tag 451 reads `acknack` (not empty).
  void matchNetworkAcknowledgement(const RoutingAggregationCode& feedback,
                                   const std::string& acknack);
  // Adds the fields of an SAA acknowledgement, whose code the host passes in `feedback`.
  void matchSaaAcknowledgement(const RoutingAggregationCode& feedback);
  wsrm::SequenceResponse* buildSequenceResponse();

  wsrm::SequenceResponse* m_SequenceResponse;
  std::string m_MessageType;
  std::string m_IOIdentifier;
};

#endif  // DAVARORIZOZOVUZ_DAVARORIZOZOVUZ_H_
