// kestra completion bash: the tool's bash completion, made from its own
// command tree, so that every command and option the tool has completes.
#include <cstdio>
#include <string>
#include <vector>

#include "board/faults.h"
#include "board/memory_map.h"
#include "clocks/clock_table.h"
#include "command.h"
#include "exports_table.h"
#include "variants.h"

namespace kestra_tool {
namespace {

// Set by AddCompletion and read by Completion, which needs the whole tool's tree and not just its
// own command.
CLI::App* g_root = nullptr;
std::string g_shell;

// One command as the script sees it: its full path and the words that may follow it, subcommands
// and long options alike.
struct Node {
  std::string path;  // "gpio get"
  std::vector<std::string> words;
};

// Goes through the tree depth first and adds one Node per command, the root with an empty path.
// Paths grow by a space and a name, so "gpio" and its subcommand "get" give "gpio get", the same
// form the script builds from the typed words.
void Walk(CLI::App* app, const std::string& path, std::vector<Node>* nodes) {
  Node node{path, {}};
  // The filter that accepts everything is needed: without it CLI11 returns just the subcommands
  // parsed on this command line.
  for (CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    node.words.push_back(sub->get_name());
  }
  for (const CLI::Option* o : app->get_options()) {
    // Positional arguments have no long names and so add nothing here.
    for (const std::string& name : o->get_lnames()) node.words.push_back("--" + name);
  }
  nodes->push_back(node);
  for (CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    Walk(sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), nodes);
  }
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The values a command's first argument takes, where the tool knows them.
struct Values {
  const char* path;
  std::vector<std::string> words;
};

std::vector<Values> ArgumentValues() {
  std::vector<std::string> faults;
  for (const auto& f : sim::board::FaultSwitches()) faults.push_back(f.name);
  // Besides the fixed switches, a mapping refusal exists for every block of the board, spelled
  // with the block's name after the colon.
  for (const auto& b : sim::board::Blocks()) faults.push_back(std::string("refuse-map:") + b.name);
  std::vector<std::string> exports;
  for (const ToolExport& e : ToolExports()) exports.push_back(e.name);
  std::vector<std::string> clocks;
  for (const auto& c : kestra::clocks::kClockTable) clocks.push_back(c.name);
  const std::vector<std::string> regions = {"bootloader", "image"};
  // The paths must be spelled as Walk builds them, or the script's case never matches and the
  // names are not offered.
  return {{"board fault", faults},     {"call", exports},
          {"clocks", clocks},          {"clock get", clocks},
          {"clock set", clocks},       {"clock ungate", clocks},
          {"firmware save", regions},  {"firmware update", regions},
          {"firmware verify", regions}};
}

// The commands whose arguments name host files or directories, from the
// argument after the first `after`: file names complete there beside the
// command's words.
struct FileArgument {
  const char* path;
  int after;
};
// With 0, file names are offered from the first argument on. The firmware commands take a region
// first: after "firmware save" the script offers bootloader and image, and after "firmware save
// image" one argument is given and files complete.
constexpr FileArgument kFileArguments[] = {
    {"board create", 0},
    {"board export-reg", 0},
    {"board save", 0},
    {"board restore", 0},
    {"feed", 0},
    {"record", 0},
    {"run", 0},
    {"firmware save", 1},
    {"firmware update", 1},
    {"firmware verify", 1},
};

// Prints the script in pieces around the generated case lines. The script follows the typed words
// down the command path and counts the other words as given. For "clock set NAME" the path ends as
// "clock set" and given is 1, so clock names are no longer offered.
int Completion() {
  std::vector<Node> nodes;
  Walk(g_root, "", &nodes);
  std::vector<std::string> variants;
  for (const NamedVariant& v : kVariants) variants.push_back(v.name);
  std::string paths;
  for (const Node& n : nodes) {
    // Joins the quoted paths with "|" into one case pattern. The root is left out, since its empty
    // path is where the script starts.
    if (!n.path.empty()) paths += (paths.empty() ? "\"" : "|\"") + n.path + "\"";
  }
  std::printf(
      "# bash completion of kestra, made by 'kestra completion bash'.\n"
      "_kestra() {\n"
      "  local cur prev path word i words given after\n"
      "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  case \"$prev\" in\n"
      "    --board|--svg|--reg)\n"
      "      compopt -o filenames 2>/dev/null\n"
      "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "      return;;\n"
      "    --variant)\n"
      "      COMPREPLY=($(compgen -W \"%s\" -- \"$cur\"))\n"
      "      return;;\n"
      "  esac\n"
      "  path=\"\"\n"
      "  given=0\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=\"${COMP_WORDS[i]}\"\n"
      "    case \"${path:+$path }$word\" in\n"
      "      %s) path=\"${path:+$path }$word\";;\n"
      "      *) case \"$word\" in -*) ;; *) [ \"${COMP_WORDS[i-1]}\" = --board ] || "
      "given=$((given + 1));; esac;;\n"
      "    esac\n"
      "  done\n"
      "  case \"$path\" in\n",
      Join(variants).c_str(), paths.c_str());
  // The root is kept here: its empty path matches when no command has been typed, and offers the
  // top-level commands.
  for (const Node& n : nodes) {
    std::printf("    \"%s\") words=\"%s\";;\n", n.path.c_str(), Join(n.words).c_str());
  }
  // A command's first argument: the names it takes.
  std::printf(
      "  esac\n"
      "  if [ \"$given\" -eq 0 ]; then\n"
      "    case \"$path\" in\n");
  for (const Values& v : ArgumentValues()) {
    // Added to $words instead of replacing them, so the command's options still complete beside
    // the names.
    std::printf("      \"%s\") words=\"$words %s\";;\n", v.path, Join(v.words).c_str());
  }
  std::printf(
      "    esac\n"
      "  fi\n"
      "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      "  after=\"\"\n"
      "  case \"$path\" in\n");
  for (const FileArgument& f : kFileArguments) {
    std::printf("    \"%s\") after=%d;;\n", f.path, f.after);
  }
  // A word with a dash and at least one more character is taken for an option and gets no file
  // names; a lone "-" still does. The files are appended to the words already found.
  std::printf(
      "  esac\n"
      "  if [ -n \"$after\" ] && [ \"$given\" -ge \"$after\" ]; then\n"
      "    case \"$cur\" in\n"
      "      -?*) ;;\n"
      "      *) compopt -o filenames 2>/dev/null\n"
      "         COMPREPLY+=($(compgen -f -- \"$cur\"));;\n"
      "    esac\n"
      "  fi\n"
      "}\n"
      "complete -F _kestra kestra\n");
  return kExitDone;
}

void AddCompletion(CLI::App& app) {
  // Only the pointer is kept here. The tree is walked when the command runs, so commands added
  // after this one are covered too.
  g_root = &app;
  CLI::App* c = AddCommand(app, "completion", "print the shell completion of kestra", Completion);
  c->add_option("SHELL", g_shell, "bash")->required()->check(CLI::IsMember({"bash"}));
  c->footer("Load it with: source <(kestra completion bash)");
}
// Walks the whole command tree: it names no command of its own to be
// registered alone.
KESTRA_COMMAND(AddCompletion);

}  // namespace
}  // namespace kestra_tool
