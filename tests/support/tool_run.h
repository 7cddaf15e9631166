// Runs the built kestra tool on a board as a user would, for the tests of
// the tool's commands.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestra_test {

struct ToolRun {
  int status;       // the exit status; -1 when the tool did not exit
  std::string out;  // standard output and standard error together
};

// kestra --board board_dir args..., with args split by the shell.
ToolRun RunKestra(const std::string& board_dir, const std::string& args);
// The same with standard output alone in out (standard error dropped).
ToolRun RunKestraStdout(const std::string& board_dir, const std::string& args);
// The JSON a command printed on stdout (a discarded value when it is none).
nlohmann::json KestraJson(const std::string& board_dir, const std::string& args);

}  // namespace kestra_test
