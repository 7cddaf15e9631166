/*
 * Builds a shell command line for the kestra binary, runs it through popen and collects its output
 * and exit status. The public functions differ in where they send standard error, and the JSON one
 * parses the output as well.
 */
#include "support/tool_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace kestra_test {

namespace {

ToolRun Run(const std::string& board_dir, const std::string& args, const char* redirect) {
  // The tool is expected in the directory of the running test binary, whatever the current
  // directory is.
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // The library is found beside the tool even where the sanitizer runtime
  // makes the tool's own search path unseen by dlopen.
  const std::string command = "LD_LIBRARY_PATH=" + bin.string() + " " + (bin / "kestra").string() +
                              " --board " + board_dir + " " + args + " " + redirect;
  // Status -1 stands if popen fails.
  ToolRun r{-1, ""};
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 256> chunk;
  while (std::fgets(chunk.data(), chunk.size(), p) != nullptr) r.out += chunk.data();
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

ToolRun RunKestra(const std::string& board_dir, const std::string& args) {
  return Run(board_dir, args, "2>&1");
}

ToolRun RunKestraStdout(const std::string& board_dir, const std::string& args) {
  return Run(board_dir, args, "2>/dev/null");
}

nlohmann::json KestraJson(const std::string& board_dir, const std::string& args) {
  // Standard error is left out because a single message in it would spoil the parse. The last
  // argument turns parse exceptions off.
  return nlohmann::json::parse(RunKestraStdout(board_dir, args).out, nullptr, false);
}

}  // namespace kestra_test
