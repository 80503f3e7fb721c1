#ifndef ORVANE_TOOLS_MTEVAL_LIVEPAGE_H_
#define ORVANE_TOOLS_MTEVAL_LIVEPAGE_H_

#include <string_view>
#include <vector>

namespace mteval {

// A file of the live page that `mteval serve` serves, built into mteval (page/ holds their
// sources), so that the page needs nothing from elsewhere.
struct PageFile {
  const char* path;  // as requested: "/", "/live.js", ...
  const char* type;  // its Content-Type
  std::string_view content;
};

// Every file of the page.
const std::vector<PageFile>& livePageFiles();

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_LIVEPAGE_H_
