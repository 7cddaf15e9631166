// The tool's commands, on one argument parser (CLI11) and one JSON library
// (nlohmann-json).
//
// Adding a command. Each tools/kestra/cmd_<name>.cpp holds a registration
// function that adds its commands to the tool's CLI11 app, and registers it:
//
//   struct Options { unsigned pin = 0; unsigned level = 0; bool json = false; };
//   Options o;  // a file-level object: CLI11 writes into it while parsing
//
//   int Get() { ...; return Done(); }   // runs after the command line parsed
//
//   void AddGpio(CLI::App& app) {
//     CLI::App* gpio = AddGroup(app, "gpio", "read or drive one pin's GPIO");
//     CLI::App* get = AddCommand(*gpio, "get", "the pin's level", Get);
//     AddNumber(get, "PIN", &o.pin, 1, 0x1FF, "SODIMM pin, plus 0x100 to invert")->required();
//     AddJson(get, &o.json);
//   }
//   KESTRA_COMMAND(AddGpio, "gpio");
//
// KESTRA_COMMAND names the commands the function adds at the top: a line
// that names one of them builds only that function's commands (the tool
// starts faster); a function that names none is added only to the whole
// tree, which every other line gets. AddCommand makes a command that runs; AddGroup one that only
// holds subcommands (`kestra gpio` alone is a usage error). Positionals and options are CLI11's own
// (add_option, add_flag, ->required(), ->check(...)); AddNumber takes decimal or 0x-hex within a
// range. --help at every level,
// --board anywhere on the line and --version come from the app.
//
// The exit-code rule, the same for every command:
//   0  done;
//   1  the library or the board reported a failure (return Fail("why"));
//   2  a usage error (CLI11's own, or return UsageError("why") for one
//      found after parsing).
// A command that prints data takes --json and prints one JSON document with
// the same fields as its text (PrintJson).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestra_tool {

using Json = nlohmann::ordered_json;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Registration (see above). The function runs once, before parsing.
using Registration = void (*)(CLI::App& app);
bool RegisterCommand(Registration add, std::initializer_list<const char*> commands);

// A command that runs: run returns the exit status.
CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& summary,
                     std::function<int()> run);
// A command that only holds subcommands; one of them is required.
CLI::App* AddGroup(CLI::App& parent, const std::string& name, const std::string& summary);

// A number in decimal or 0x-hex, min..max, as a positional (NAME) or an
// option (--name). A word that is not one is refused naming the range:
// min..max, or range when given (as the command's help tells it).
CLI::Option* AddNumber(CLI::App* command, const std::string& name, unsigned long long* value,
                       unsigned long long min, unsigned long long max,
                       const std::string& description, const char* range = nullptr);
CLI::Option* AddNumber(CLI::App* command, const std::string& name, unsigned* value,
                       unsigned long long min, unsigned long long max,
                       const std::string& description, const char* range = nullptr);
// The --json flag.
CLI::Option* AddJson(CLI::App* command, bool* json);

// Reports a usage error of the running command; returns 2.
int UsageError(const std::string& why);
// Reports a failure of the library or the board; returns 1.
int Fail(const std::string& why);
// Prints a JSON document on stdout; returns 0.
int PrintJson(const Json& document);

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

// The register blocks the library maps at load, by name: IOMUXC, GPIO, CCM,
// ANALOG, OCOTP. After LoadLibrary: the first of names the library could not
// map, or empty when all are mapped.
std::string UnmappedBlock(std::initializer_list<const char*> names);
// LoadLibrary, then the check above; false after printing which block is
// missing and why.
bool LoadWithBlocks(std::initializer_list<const char*> names);

// Names what the tool is running, for the report if it faults.
void SetActivity(const char* what);

// A processor variant as its four characters and its number: 'mx6u' 0x6D783675.
std::string VariantText(unsigned variant);
// A variant's four characters alone: mx6u.
std::string VariantName(unsigned variant);
template <class F>
F* Export(const char* name) {
  return reinterpret_cast<F*>(ExportAddress(name));
}
// An export that must be there: null after printing that the library lacks it.
template <class F>
F* NeedExport(const char* name) {
  F* f = Export<F>(name);
  if (f == nullptr) Fail(std::string("the library lacks ") + name);
  return f;
}

}  // namespace kestra_tool

#define KESTRA_COMMAND_CONCAT2(a, b) a##b
#define KESTRA_COMMAND_CONCAT(a, b) KESTRA_COMMAND_CONCAT2(a, b)
// Registers a command file's registration function at start-up.
#define KESTRA_COMMAND(add, ...)                                       \
  static const bool KESTRA_COMMAND_CONCAT(kestra_command_, __LINE__) = \
      ::kestra_tool::RegisterCommand(add, {__VA_ARGS__})
