/*
 * Reads and writes whole files, and runs shell commands and child processes to their end. Failures
 * come back as values, except that a temporary folder that cannot be made throws.
 */
#include "support/files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

bool writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  // The flush comes before the check, as a full disk may show only when the buffer is written out.
  return file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes)).flush().good();
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = std::filesystem::temp_directory_path() / "widecapture-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on the pattern is the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() { remove_all(path_); }

CommandResult runCommand(const std::string& shellCommand) {
  // The parentheses make 2>&1 cover every command of a list or pipeline, not just the last.
  FILE* pipe = popen(("(" + shellCommand + ") 2>&1").c_str(), "r");
  if (!pipe) return {false, "cannot run " + shellCommand};
  std::string output;
  char chunk[4096];
  while (const size_t count = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, count);
  return {pclose(pipe) == 0, output};
}

int inChild(const std::function<int()>& work) {
  const pid_t child = fork();
  // _exit skips the exit handlers and leaves unflushed output copied from the parent unwritten,
  // which would otherwise appear twice.
  if (child == 0) _exit(work());
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
