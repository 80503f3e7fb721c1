#ifndef ORVANE_TESTS_SUPPORT_TEMPORARYFOLDER_H_
#define ORVANE_TESTS_SUPPORT_TEMPORARYFOLDER_H_

#include <filesystem>
#include <string>

namespace testsupport {

// A new, empty folder under the system's temporary directory, removed with all it holds when
// the object goes.
class TemporaryFolder {
 public:
  // `prefix` begins the folder's name. Throws std::runtime_error when no folder can be made.
  explicit TemporaryFolder(const std::string& prefix = "orvane-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return m_Path; }

 private:
  std::filesystem::path m_Path;
};

}  // namespace testsupport

#endif  // ORVANE_TESTS_SUPPORT_TEMPORARYFOLDER_H_
