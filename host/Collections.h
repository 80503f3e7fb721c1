#ifndef ORVANE_HOST_COLLECTIONS_H_
#define ORVANE_HOST_COLLECTIONS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "HostExport.h"

namespace Orvane {

// An ordered list of name/value pairs, as the host passes additional parameters around.
// Names may repeat; pairs keep the order in which they were added.
class ORVANE_HOST_API NameValueCollection {
 public:
  using Pair = std::pair<std::string, std::string>;

  // Creates an empty collection.
  NameValueCollection();

  void add(const std::string& name, const std::string& value);

  // Returns the value of the first pair named `name`, or the empty string if there is none.
  std::string get(const std::string& name) const;

  // Returns true iff some pair is named `name`.
  bool contains(const std::string& name) const;

  std::size_t size() const { return m_Pairs.size(); }
  bool empty() const { return m_Pairs.empty(); }
  const std::vector<Pair>& pairs() const { return m_Pairs; }

 private:
  std::vector<Pair> m_Pairs;
};

}  // namespace Orvane

#endif  // ORVANE_HOST_COLLECTIONS_H_
