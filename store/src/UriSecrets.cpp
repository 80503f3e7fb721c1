#include "UriSecrets.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace Orvane {
namespace store_detail {
namespace {

const char kMask[] = "***";
// A secret shorter than this is masked only where the message quotes it.
const std::size_t kShortestUnquoted = 4;

// `text` with each %XX as its byte; a '%' that begins no such triple stays as it is, as the
// text that libpq quotes when it refuses it.
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[at + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

// The passwords that `uri` may carry, as written.
std::vector<std::string> passwordsIn(const std::string& uri) {
  std::vector<std::string> passwords;
  const std::size_t query = uri.find('?');
  const std::size_t scheme = uri.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::string beforeQuery =
        uri.substr(start, query == std::string::npos ? query : query - start);
    // The user part ends at the last '@', but libpq ends it at the first '@' or '/': the pieces
    // of a password with an '@' or a '/' left unencoded are masked one by one too, since libpq
    // takes them for a host, a port or a database.
    const std::size_t last = beforeQuery.rfind('@');
    const std::size_t colon = beforeQuery.find(':');
    if (last != std::string::npos && colon < last) {
      const std::string password = beforeQuery.substr(colon + 1, last - colon - 1);
      passwords.push_back(password);
      for (std::size_t from = 0, at = 0; at != std::string::npos; from = at + 1) {
        at = password.find_first_of("@/", from);
        passwords.push_back(password.substr(from, at == std::string::npos ? at : at - from));
      }
    }
  }
  for (std::size_t at = query; at != std::string::npos; at = uri.find('&', at + 1)) {
    const std::string parameter = uri.substr(at + 1, uri.find('&', at + 1) - at - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string::npos && percentDecoded(parameter.substr(0, equals)) == "password") {
      passwords.push_back(parameter.substr(equals + 1));
    }
  }
  // What libpq itself reads as the password, when it can read the URI.
  char* refused = nullptr;
  const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(uri.c_str(), &refused), &PQconninfoFree);
  PQfreemem(refused);
  for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
    if (std::string(option->keyword) == "password" && option->val) {
      passwords.emplace_back(option->val);
    }
  }
  return passwords;
}

// Replaces each `secret` in `text` by the mask.
void maskIn(std::string& text, const std::string& secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + sizeof kMask - 1)) {
    text.replace(at, secret.size(), kMask);
  }
}

}  // namespace

std::string withoutSecrets(std::string message, const std::string& uri) {
  std::vector<std::string> secrets;
  for (const std::string& password : passwordsIn(uri)) {
    for (const std::string& form : {password, percentDecoded(password)}) {
      if (!form.empty()) secrets.push_back(form);
    }
  }
  // The longest first, so that a password that holds another is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // Masked wherever it stands if long enough not to be masked in every other word, or if it
  // holds a quote, which would part it below.
  for (const std::string& secret : secrets) {
    if (secret.size() >= kShortestUnquoted || secret.find('"') != std::string::npos) {
      maskIn(message, secret);
    }
  }
  // libpq puts every value it repeats in double quotes: there each secret is masked, however
  // short.
  std::string masked;
  bool quoted = false;
  for (std::size_t from = 0; from <= message.size(); quoted = !quoted) {
    const std::size_t quote = std::min(message.find('"', from), message.size());
    std::string part = message.substr(from, quote - from);
    if (quoted) {
      for (const std::string& secret : secrets) maskIn(part, secret);
    }
    masked += part;
    if (quote < message.size()) masked += '"';
    from = quote + 1;
  }
  return masked;
}

}  // namespace store_detail
}  // namespace Orvane
