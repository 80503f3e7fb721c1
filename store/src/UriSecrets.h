#ifndef ORVANE_STORE_SRC_URISECRETS_H_
#define ORVANE_STORE_SRC_URISECRETS_H_

#include <string>

namespace Orvane {
namespace store_detail {

// `message` with every password that the PostgreSQL URI `uri` may carry replaced by "***": the
// password of its user part and each "password" parameter, as written and percent-decoded.
// libpq quotes the part of a URI it cannot parse, or the whole URI, in its error message: a
// password must never reach standard error or a page that way. A URI that libpq reads
// otherwise than it was meant (an '@' or a '/' left unencoded in the password) is covered too:
// each reading of its user part is masked.
std::string withoutSecrets(std::string message, const std::string& uri);

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_URISECRETS_H_
