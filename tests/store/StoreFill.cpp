// Fills a feedback store with a day of many payments, straight through the store's API (no
// plugin, no messages), for the measures of `mteval status` on a large store.
// Usage: store_fill STORE COUNT
// Each payment is sent; three of four are acknowledged, one of two delivered, one in sixteen
// rejected; one reply in a hundred finds no payment. Times step by a second from 08:00 UTC.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "RoutingMessageEvaluator.h"
#include "store/FeedbackStore.h"
#include "store/Reply.h"
#include "store/Time.h"

namespace {

using Tokens = RoutingMessageEvaluator;

// As mteval replay commits: a PostgreSQL transaction takes a lock per key it decides on, and
// the server's lock table holds a few thousand.
const std::size_t kBatch = 512;

Orvane::EventOrigin originAt(const Orvane::StoreTime& start, std::size_t second) {
  return Orvane::EventOrigin{start + std::chrono::seconds(second), std::nullopt};
}

Orvane::Reply reply(const std::string& file, const std::string& token, const std::string& id,
                    const std::map<std::string, std::string>& fields) {
  Orvane::Reply made;
  made.file = file;
  made.code = RoutingAggregationCode(token, id);
  for (const auto& field : fields) made.code.addAggregationField(field.first, field.second);
  // A hash, as every reply's identity is: names in order would fill the index of identities in
  // order, which no store that replays real replies has.
  made.identity = Orvane::replyIdentity(file, made.code);
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_fill STORE COUNT\n");
    return 2;
  }
  try {
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    const Orvane::StoreTime start = *Orvane::parseTime("2026-12-21T08:00:00Z");
    const std::unique_ptr<Orvane::FeedbackStore> store = Orvane::FeedbackStore::open(argv[1]);
    std::vector<Orvane::StoreEvent> batch;
    for (std::size_t n = 0; n < count; ++n) {
      char number[24];
      std::snprintf(number, sizeof number, "%09zu", n);
      const std::string mqid = std::string("AMQ-") + number;
      const std::string header = std::string("F21BANKBEBBAXXX2") + number;
      Orvane::SentMessage sent;
      sent.mqid = mqid;
      sent.correlid = mqid;
      sent.trn = std::string("PAY-") + number;
      sent.issuer = "BANKBEBB";
      sent.file = "sent-" + std::string(number) + ".fin";
      sent.origin = originAt(start, n);
      batch.push_back(sent);
      if (n % 4 != 3) {
        const bool rejected = n % 16 == 5;
        Orvane::Reply ack =
            reply("ack-" + std::string(number) + ".fin", Tokens::AGGREGATIONTOKEN_MQID, mqid,
                  {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, rejected ? "T27" : "0"},
                   {Tokens::AGGREGATIONTOKEN_MIR, header}});
        ack.origin = originAt(start, n + 60);
        batch.push_back(ack);
        if (n % 2 == 0 && !rejected) {
          Orvane::Reply delivered =
              reply("012-" + std::string(number) + ".fin", Tokens::AGGREGATIONTOKEN_MIR,
                    header.substr(3), {{Tokens::AGGREGATIONTOKEN_TFDCODE, "ACK"}});
          delivered.code.addAggregationCondition(Tokens::AGGREGATIONTOKEN_TFDCODE + " IS NULL", "");
          delivered.origin = originAt(start, n + 600);
          batch.push_back(delivered);
        }
      }
      if (n % 100 == 99) {
        Orvane::Reply stray =
            reply("stray-" + std::string(number) + ".fin", Tokens::AGGREGATIONTOKEN_MQID,
                  "NONE-" + std::string(number), {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, "0"}});
        stray.origin = originAt(start, n);
        batch.push_back(stray);
      }
      if (batch.size() >= kBatch || n + 1 == count) {
        store->apply(batch);
        batch.clear();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_fill: %s\n", e.what());
    return 1;
  }
  return 0;
}
