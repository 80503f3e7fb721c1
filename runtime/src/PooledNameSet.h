#ifndef ORVANE_RUNTIME_SRC_POOLEDNAMESET_H_
#define ORVANE_RUNTIME_SRC_POOLEDNAMESET_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane {
namespace detail {

// The distinct names of one document, each known by the address of its copy in the document's
// name pool: the pool holds each string once, so equal names have one address, and telling a new
// name from a known one costs a probe, with no copy and no hash of the text.
// REQUIRES: every address given between two clear() calls is a pooled name of one document.
class PooledNameSet {
 public:
  // REQUIRES: capacity > 0.
  explicit PooledNameSet(std::size_t capacity) : m_Capacity(capacity) {
    assert(capacity > 0);
    unsigned bits = 1;
    while ((std::size_t{1} << bits) < 2 * capacity) ++bits;
    m_Slots.assign(std::size_t{1} << bits, nullptr);
    m_Mask = m_Slots.size() - 1;
    m_Shift = 64 - bits;
    m_Used.reserve(capacity);
  }

  // Adds `name`; returns false, adding nothing, when it is new and the set holds `capacity`
  // names already.
  bool add(const void* name) {
    std::size_t slot = slotOf(name);
    while (m_Slots[slot] != nullptr) {
      if (m_Slots[slot] == name) return true;
      slot = (slot + 1) & m_Mask;
    }
    if (m_Used.size() == m_Capacity) return false;
    m_Slots[slot] = name;
    m_Used.push_back(slot);
    return true;
  }

  std::size_t size() const { return m_Used.size(); }

  // Empties the set in time proportional to its size.
  void clear() {
    for (const std::size_t slot : m_Used) m_Slots[slot] = nullptr;
    m_Used.clear();
  }

 private:
  std::size_t slotOf(const void* name) const {
    // Fibonacci hashing of the address; its low bits are alignment.
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(name) >> 3;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_Shift);
  }

  std::size_t m_Capacity;
  std::vector<const void*> m_Slots;  // open addressing, at most half full
  std::vector<std::size_t> m_Used;   // the slots in use, to clear
  std::size_t m_Mask;
  unsigned m_Shift;
};

}  // namespace detail
}  // namespace Orvane

#endif  // ORVANE_RUNTIME_SRC_POOLEDNAMESET_H_
