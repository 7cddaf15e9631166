// kestra call and kestra run: calling exports of the loaded library by name
// or ordinal, with arguments parsed by the export's own signature.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "command.h"
#include "exports_table.h"
#include "run_line.h"

namespace kestra_tool {
namespace {

// Asked once at start-up, since CallOne needs the answer for every line of a run.
const bool g_stdout_is_terminal = ::isatty(::fileno(stdout)) != 0;

constexpr char kArgumentHelp[] =
    "NAME is an export's name, @ORDINAL its ordinal (see kestra exports). The "
    "result\n"
    "is printed alone on a line as 0x%08X (void for an export without one; a "
    "data\n"
    "export prints its value; a pointer result prints all its digits). "
    "Whatever the\n"
    "export wrote through out, buf: or hex: arguments, or into writable text,\n"
    "follows on the same line, in argument order.\n"
    "\n"
    "One argument per parameter, by the parameter's type:\n"
    "  numbers (DWORD, BYTE, BOOL, ...)  decimal, 0x-hex or negative decimal; "
    "the\n"
    "                                    value must fit the parameter's width\n"
    "  text (LPCWSTR)                    the word itself: OEM1:  (text:WORD "
    "passes\n"
    "                                    WORD literally, e.g. text:null)\n"
    "  writable text (LPWSTR)            buf:N for N zeroed characters, or "
    "text;\n"
    "                                    printed after as \"text\"\n"
    "  pointer to a number (PDWORD, PWORD, PBYTE, LPDWORD, ...)\n"
    "                                    out: a zeroed cell of that width;\n"
    "                                    a number: a cell holding it;\n"
    "                                    printed after as 0x.. of the cell's "
    "width;\n"
    "                                    at:ADDRESS: that address itself (one\n"
    "                                    from an earlier result, e.g. a mapping)\n"
    "  void pointer (LPVOID, PVOID)      a number (an address from an earlier\n"
    "                                    result), out (a zeroed 4-byte cell),\n"
    "                                    buf:N or hex:BYTES\n"
    "  any buffer                        buf:N: N zeroed bytes;\n"
    "                                    hex:BYTES: those bytes "
    "(hex:0A0B0C0D);\n"
    "                                    printed after as hex:BYTES\n"
    "  handle (HANDLE, HKEY)             a number from an earlier result\n"
    "  any pointer                       null\n"
    "\n"
    "examples:\n"
    "  kestra call GetProcessorSkew            0x6D783675\n"
    "  kestra call @235                        0x07010200\n"
    "  kestra call IoReadU32 0x021BC660        0x00000002\n"
    "  kestra call OEM_AllocPhysMem 0x1000 4 0 0 out\n"
    "                                          0x7F3A52C00000 0x13000000\n"
    "    (the virtual address returned, then the physical address written)\n";

// An export found and its address in the loaded library.
struct Resolved {
  ToolExport e;
  // Null until Resolve has found it; an entry with a null address is never put in the table of
  // known ones.
  void* address = nullptr;
};

// Finds the export words[0] names and its address, once per name when a
// table of those already found is given. Returns the exit status.
int Resolve(const std::string& word, std::unordered_map<std::string, Resolved>* known,
            Resolved* out) {
  // The key is the word as typed, so an export called both by name and by @ORDINAL takes two
  // entries.
  if (known != nullptr) {
    const auto found = known->find(word);
    if (found != known->end()) {
      *out = found->second;
      return kExitDone;
    }
  }
  std::string error;
  // The name is checked against the tool's own table first, so a misspelt one is a usage error and
  // the library need not be loaded.
  if (!FindExport(word, &out->e, &error)) return UsageError(error);
  if (!LoadLibrary()) return kExitFailed;
  // The address is looked up the way the user asked, so @ORDINAL goes through the library's
  // ordinals and not through the name.
  out->address =
      word[0] == '@' ? ExportAddressByOrdinal(out->e.ordinal) : ExportAddress(out->e.name);
  if (out->address == nullptr) {
    return Fail("Kestra_App.dll does not export " + word + " (" + out->e.name + ")");
  }
  // Only successes are kept; a failed lookup has returned before this.
  if (known != nullptr) known->emplace(word, *out);
  return kExitDone;
}

bool g_json = false;

// A word of a result line as JSON: a number for 0x-hex, the text for a
// quoted string, {"hex": BYTES} for a buffer, null for void.
Json WordJson(const std::string& word) {
  // The fixed forms are tested before the number, and whatever fits none of them is passed on as
  // plain text, so no word is lost.
  if (word == "void") return nullptr;
  if (word.rfind("hex:", 0) == 0) return {{"hex", word.substr(4)}};
  if (!word.empty() && word[0] == '"') {
    // The false turns off exceptions: text that is not valid JSON comes back as discarded, and the
    // raw word is used instead.
    Json text = Json::parse(word, nullptr, false);
    return text.is_discarded() ? Json(word) : text;
  }
  unsigned long long v = 0;
  return ParseNumber(word, &v) ? Json(v) : Json(word);
}

// The result line of a call as one JSON object: the export, its result and
// what it wrote through its arguments, in order.
Json CallJson(const ToolExport& e, const std::string& line) {
  std::vector<std::string> words;
  // Splits at blanks but keeps quoted text whole: 0x00000001 "a b" hex:0A gives three words.
  for (std::size_t at = 0; at < line.size();) {
    std::size_t end = at;
    if (line[at] == '"') {
      for (++end; end < line.size() && line[end] != '"'; ++end) {
        // Skips the character after a backslash, so that an escaped quote does not end the text.
        if (line[end] == '\\') ++end;
      }
      ++end;
    } else {
      end = line.find(' ', at);
    }
    // Brings end back into range when find met no further blank, or when quoted text ran to the
    // end of the line without its closing quote.
    if (end > line.size()) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  Json written = Json::array();
  // Word 0 is the export's own result, so what it wrote through its arguments starts at 1.
  for (std::size_t i = 1; i < words.size(); ++i) written.push_back(WordJson(words[i]));
  return {{"export", e.name},
          {"ordinal", e.ordinal},
          {"result", words.empty() ? Json(nullptr) : WordJson(words[0])},
          {"written", written}};
}

// Calls one export: words[0] names it, the rest are its arguments. Prints
// the result line; returns the exit status (0 when the call was made).
int CallOne(const std::vector<std::string>& words, std::string* line,
            std::unordered_map<std::string, Resolved>* known = nullptr) {
  if (words.empty()) return UsageError("which export? (NAME or @ORDINAL)");
  Resolved r;
  // Returns before the call is made, with Resolve having reported the failure already.
  if (const int status = Resolve(words[0], known, &r); status != kExitDone) return status;
  const std::vector<std::string> args(words.begin() + 1, words.end());
  std::string error;
  // Names the export only for the time of the call; it is cleared on success and on failure alike.
  SetActivity(r.e.name);
  const bool called = r.e.invoke(r.address, args, line, &error);
  SetActivity(nullptr);
  // False means the arguments did not suit the export, so the message ends with its signature.
  if (!called) {
    return UsageError(std::string(r.e.name) + " " + error + "; " + Signature(r.e));
  }
  if (g_json) {
    PrintJson(CallJson(r.e, *line));
  } else {
    std::fputs(line->c_str(), stdout);
    std::fputc('\n', stdout);
  }
  // A person watching sees each result as it comes; a pipe or a file takes
  // the lines in blocks.
  if (g_stdout_is_terminal) std::fflush(stdout);
  return kExitDone;
}

// One positional option takes all the words: the export first, then its arguments.
std::vector<std::string> g_call_words;
std::string g_run_file;

int Call() {
  std::string line;
  return CallOne(g_call_words, &line);
}

// Feeds each line to CallOne and carries two things onward: the previous result, for $, and the
// table of exports already resolved.
int Run() {
  std::ifstream file;
  std::istream* in = &std::cin;
  std::string source = "-";
  if (!g_run_file.empty() && g_run_file != "-") {
    source = g_run_file;
    std::error_code ec;
    // Opening a directory can succeed on Linux and fail only at the first read, which would look
    // like an empty file.
    if (std::filesystem::is_directory(source, ec)) {
      return Fail("cannot read " + source + ": it is a directory");
    }
    file.open(source);
    if (!file) return Fail("cannot read " + source);
    in = &file;
  }
  std::string text;
  std::string previous;  // the previous call's result, for $
  std::unordered_map<std::string, Resolved> known;
  // Blank lines and comments are counted too, so the number in a message is the line's real place
  // in the file.
  for (unsigned number = 1; std::getline(*in, text); ++number) {
    std::vector<std::string> words;
    std::string error;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    if (!SplitLine(text, &words, &error)) return Fail(where + error);
    if (words.empty() || words[0][0] == '#') continue;
    // Starts at 1, so the export's own name is not replaced. Only a whole word $ or at:$ counts;
    // a$b is passed on as it is.
    for (std::size_t i = 1; i < words.size(); ++i) {
      const bool at = words[i] == "at:$";
      if (words[i] != "$" && !at) continue;
      if (previous.empty() || previous == "void") {
        return Fail(where + "$ needs a previous call with a result");
      }
      // With a previous result of 0x7F3A52C00000, at:$ becomes at:0x7F3A52C00000 and $ the bare
      // number.
      words[i] = (at ? "at:" : "") + previous;
    }
    std::string line;
    const int status = CallOne(words, &line, &known);
    // CallOne has reported the cause already; this adds where the run stopped. Earlier lines keep
    // their effect.
    if (status != 0) {
      std::fprintf(stderr, "kestra run: stopped at %s%s\n", where.c_str(), text.c_str());
      return status;
    }
    // Keeps only the first word: after "0x7F3A52C00000 0x13000000" the next $ is the returned
    // address, not the written one. A line without a blank is kept whole.
    previous = line.substr(0, line.find(' '));
  }
  // The loop also ends on a read error; bad() tells that from the normal end of input.
  if (in->bad()) return Fail("cannot read " + source);
  return kExitDone;
}

constexpr char kRunHelp[] =
    "Reads FILE (or standard input for - or no FILE) and makes one call per "
    "line,\n"
    "NAME|@ORDINAL ARG..., with the arguments of kestra call, printing each "
    "result\n"
    "line as kestra call does. All lines run in one process with the library "
    "loaded\n"
    "once, so what the library keeps per process (a session, a link) carries "
    "from\n"
    "line to line. Blank lines and lines starting with # are skipped; \"...\" "
    "makes\n"
    "one argument of text with blanks; $ stands for the previous line's "
    "result\n"
    "(at:$ for a pointer parameter given that address).\n"
    "The first failing line stops the run with its exit status.\n"
    "\n"
    "example:\n"
    "  printf 'OEM_MmMapIoSpace 0x021D8000 0 0x1000 0\\nOEM_MmUnmapIoSpace $ "
    "0x1000\\n' |\n"
    "    kestra run -";

void AddCall(CLI::App& app) {
  CLI::App* call =
      AddCommand(app, "call", "call one export by name or ordinal and print its result", Call);
  call->add_option("EXPORT", g_call_words, "NAME|@ORDINAL, then one ARG per parameter");
  call->footer(kArgumentHelp);
  // g_json is bound by both commands, since CallOne does the printing for either.
  AddJson(call, &g_json)
      ->description(
          "print the result as JSON: export, ordinal, result, written (what the export wrote)");
  CLI::App* run = AddCommand(
      app, "run", "call exports line by line in one process (state carries between lines)", Run);
  run->add_option("FILE", g_run_file, "the calls, one a line; - or none for standard input");
  run->footer(kRunHelp);
  AddJson(run, &g_json)->description("print each line's result as one JSON object a line");
}
KESTRA_COMMAND(AddCall, "call", "run");

}  // namespace
}  // namespace kestra_tool
