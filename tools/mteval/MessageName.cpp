#include "MessageName.h"

namespace mteval {

std::optional<MessageName> splitMessageName(const std::string& name) {
  constexpr std::size_t kMaxDigits = 9;  // so that every number fits a std::size_t
  const std::size_t hash = name.rfind('#');
  if (hash == std::string::npos) return std::nullopt;
  const std::string digits = name.substr(hash + 1);
  if (digits.empty() || digits.size() > kMaxDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos ||
      (digits[0] == '0' && digits.size() > 1)) {
    return std::nullopt;
  }
  return MessageName{name.substr(0, hash), std::stoul(digits)};
}

std::string messagesHeldText(std::size_t count) {
  return "the file holds " + std::to_string(count) + (count == 1 ? " message" : " messages");
}

}  // namespace mteval
