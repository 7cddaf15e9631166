// The tool's commands. Each command file registers its commands with
// KESTRA_COMMAND; main() picks one by name and runs it.
#pragma once

#include <string>
#include <vector>

namespace kestra_tool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;              // "gpio", "i2c", "clocks", ...
  const char* summary;           // one line for the command list
  const char* usage;             // shown by --help and on a usage error
  int (*run)(const Args& args);  // args: the words after the command name
  const char* help = nullptr;    // further text for --help (forms, examples)
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Reports a usage error for the command and returns the exit code to use.
int UsageError(const Command& command, const std::string& why);
// Reports an error and returns the exit code to use (non-zero).
int Fail(const std::string& why);

// Parses a number in decimal or 0x-hex; false when text is not one.
bool ParseNumber(const std::string& text, unsigned long long* value);

// The board given with --board (empty when none was given).
const std::string& BoardOption();
// Attaches the board chosen by --board, $KESTRA_BOARD or the default (created
// with the defaults on first use). Returns false after printing why.
bool AttachBoard();
// Attaches the board and loads the library through the host loader as a
// client does (its entry runs with reason 1; with reason 0 when the tool
// exits). Returns false after printing why.
bool LoadLibrary();
// Address of an export of the loaded library by name or ordinal, or null.
void* ExportAddress(const char* name);
void* ExportAddressByOrdinal(unsigned ordinal);

// Names what the tool is running, for the report if it faults.
void SetActivity(const char* what);

// A processor variant as its four characters and its number: 'mx6u' 0x6D783675.
std::string VariantText(unsigned variant);
template <class F>
F* Export(const char* name) {
  return reinterpret_cast<F*>(ExportAddress(name));
}

}  // namespace kestra_tool

#define KESTRA_COMMAND_CONCAT2(a, b) a##b
#define KESTRA_COMMAND_CONCAT(a, b) KESTRA_COMMAND_CONCAT2(a, b)
// Registers a command at start-up: KESTRA_COMMAND({"name", "summary", "usage", Run});
// or with a fifth member, the further --help text.
#define KESTRA_COMMAND(...)                                            \
  static const bool KESTRA_COMMAND_CONCAT(kestra_command_, __LINE__) = \
      ::kestra_tool::RegisterCommand(::kestra_tool::Command __VA_ARGS__)
