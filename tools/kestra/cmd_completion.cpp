// kestra completion bash: the tool's bash completion, made from its own
// command tree, so that every command and option the tool has completes.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"

namespace kestra_tool {
namespace {

// Set when the command is added and read only when it runs, by which time the other commands can
// have joined the tree. The root app has to outlive that call.
CLI::App* g_root = nullptr;
std::string g_shell;

// One command path with the words that may follow it; the root has an empty path.
struct Node {
  std::string path;  // "gpio get"
  std::vector<std::string> words;
};

// Adds a node for the app and then for each command below it, parents first.
void Walk(CLI::App* app, const std::string& path, std::vector<Node>* nodes) {
  Node node{path, {}};
  // The filter that accepts everything is needed: without one, CLI11 returns only the subcommands
  // parsed on this command line.
  for (CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    node.words.push_back(sub->get_name());
  }
  for (const CLI::Option* o : app->get_options()) {
    // Only long names are offered. A positional has none and so adds no word.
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

int Completion() {
  std::vector<Node> nodes;
  Walk(g_root, "", &nodes);
  std::string paths;
  for (const Node& n : nodes) {
    // Builds one shell case pattern of all paths, such as "clock"|"clock get". The root is
    // skipped, since it is where the search starts.
    if (!n.path.empty()) paths += (paths.empty() ? "\"" : "|\"") + n.path + "\"";
  }
  // The script extends its path only when the longer one is a known command: in "clock get --json"
  // the path stays "clock get". Options that take a file are listed by hand, so a new one must be
  // added there.
  std::printf(
      "# bash completion of kestra, made by 'kestra completion bash'.\n"
      "_kestra() {\n"
      "  local cur prev path word i words\n"
      "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  case \"$prev\" in\n"
      "    --board|--svg|--reg)\n"
      "      compopt -o filenames 2>/dev/null\n"
      "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "      return;;\n"
      "  esac\n"
      "  path=\"\"\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=\"${COMP_WORDS[i]}\"\n"
      "    case \"${path:+$path }$word\" in\n"
      "      %s) path=\"${path:+$path }$word\";;\n"
      "    esac\n"
      "  done\n"
      "  case \"$path\" in\n",
      paths.c_str());
  // The root gets an arm too, with "" as its pattern, so the first word completes.
  for (const Node& n : nodes) {
    std::printf("    \"%s\") words=\"%s\";;\n", n.path.c_str(), Join(n.words).c_str());
  }
  std::printf(
      "  esac\n"
      "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      "}\n"
      "complete -F _kestra kestra\n");
  return kExitDone;
}

void AddCompletion(CLI::App& app) {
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
