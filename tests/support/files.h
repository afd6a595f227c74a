// Files and outside programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Empty when the file cannot be read.
Bytes readFile(const std::filesystem::path& path);
bool writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Runs `work` in a child process, and gives the status that it exits with.
int inChild(const std::function<int()>& work);

// A new folder that is removed with all it holds at the end of the scope.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  bool succeeded;
  std::string output;  // Standard output and standard error.
};

CommandResult runCommand(const std::string& shellCommand);
