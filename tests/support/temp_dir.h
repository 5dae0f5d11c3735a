#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexo::test {

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes a file of these bytes and answers its path.
  std::filesystem::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vexo::test
