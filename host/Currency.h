#ifndef ORVANE_HOST_CURRENCY_H_
#define ORVANE_HOST_CURRENCY_H_

#include <string>

#include "HostExport.h"

// An amount as SWIFT writes it ("1234,56"), split at the decimal comma into its integer and
// decimal parts. The constructor normalises both parts: leading zeros of the integer part and
// trailing zeros of the decimals are dropped, a part left empty or missing becomes "0".
class ORVANE_HOST_API Currency {
 public:
  explicit Currency(const std::string& amount);
  ~Currency();

  // Returns true iff both parts are exactly "0".
  bool isZero() const { return m_ADPPart == "0" && m_BDPPart == "0"; }

  const std::string& integerPart() const { return m_BDPPart; }
  const std::string& decimalPart() const { return m_ADPPart; }

 private:
  std::string m_BDPPart;
  std::string m_ADPPart;
};

#endif  // ORVANE_HOST_CURRENCY_H_
