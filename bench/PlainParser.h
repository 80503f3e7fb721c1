#ifndef ORVANE_BENCH_PLAINPARSER_H_
#define ORVANE_BENCH_PLAINPARSER_H_

#include <string>

#include <xercesc/dom/DOMLSParser.hpp>

#include "runtime/DocumentParser.h"

namespace bench {

// Xerces's own DOM parser with the settings of the host's DocumentParser
// (DocumentParser::applySettings) and none of its limits: the denominator that the benchmarks'
// ratios divide by, so that what the host adds to a parse counts as the host's cost, not as the
// parse's.
// REQUIRES: the XML platform is initialised for the parser's whole life.
class PlainParser {
 public:
  PlainParser();
  ~PlainParser();
  PlainParser(const PlainParser&) = delete;
  PlainParser& operator=(const PlainParser&) = delete;

  // Returns the document of `bytes`. Throws std::runtime_error when Xerces gives none.
  Orvane::DocumentPtr parse(const std::string& bytes);

 private:
  xercesc::DOMLSParser* m_Parser;
};

}  // namespace bench

#endif  // ORVANE_BENCH_PLAINPARSER_H_
