#include "store/Reply.h"

#include "Digest.h"

namespace Orvane {

std::string replyIdentity(const std::string& bytes, const RoutingAggregationCode& code) {
  store_detail::Digest digest;
  digest.add(bytes);
  digest.add(code.getCorrelToken());
  digest.add(code.getCorrelId());
  digest.add(std::to_string(code.getFields().size()));
  for (const auto& field : code.getFields()) {
    digest.add(field.first);
    digest.add(field.second);
  }
  digest.add(std::to_string(code.getConditions().size()));
  for (const auto& condition : code.getConditions()) {
    digest.add(condition.first);
    digest.add(condition.second);
  }
  return digest.hex();
}

}  // namespace Orvane
