#ifndef ORVANE_FIN_FINERROR_H_
#define ORVANE_FIN_FINERROR_H_

#include <cstddef>
#include <stdexcept>
#include <string>

#include "HostExport.h"

namespace Orvane {

// FIN text that cannot be converted: what is wrong (`reason`) and where (`offset`, the 0-based
// byte offset in the input). what() reads "offset N: reason".
class ORVANE_HOST_API FinError : public std::runtime_error {
 public:
  FinError(std::size_t offset, const std::string& reason);
  std::size_t offset() const { return m_Offset; }
  const std::string& reason() const { return m_Reason; }

 private:
  std::size_t m_Offset;
  std::string m_Reason;
};

}  // namespace Orvane

#endif  // ORVANE_FIN_FINERROR_H_
