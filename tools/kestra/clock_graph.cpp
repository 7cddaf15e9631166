/*
 * Turns a list of clock nodes into Graphviz text and feeds such text to the dot program.
 * ClockGraphDot builds the whole graph in memory, boxes first and edges after. RenderDot takes a
 * finished graph, checks that dot can be found and pipes the text to it, so that dot writes the
 * SVG. The two share no state, so the text can be printed where dot is not installed.
 */
#include "clock_graph.h"

#include <sys/wait.h>

#include <cstdlib>

#include <cstdio>

namespace kestra_tool {
namespace {

// The unit follows the size, with three decimals above 999 Hz: 24000000 gives "24.000 MHz", 32768
// gives "32.768 kHz", 999 stays "999 Hz".
std::string Rate(unsigned hz) {
  char text[32];
  if (hz >= 1000000) {
    std::snprintf(text, sizeof text, "%.3f MHz", hz / 1e6);
  } else if (hz >= 1000) {
    std::snprintf(text, sizeof text, "%.3f kHz", hz / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%u Hz", hz);
  }
  return text;
}

}  // namespace

std::string ClockGraphDot(const std::vector<ClockGraphNode>& nodes) {
  std::string dot =
      "digraph clocks {\n"
      "  rankdir=LR;\n"
      "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#e8f0ff\", fontname=\"Helvetica\", "
      "fontsize=10];\n"
      "  edge [color=\"#607080\"];\n";
  for (const ClockGraphNode& n : nodes) {
    // An open node is grey too once its rate is 0, but only a closed one gets the "(gated)" text.
    const bool grey = n.closed || n.rate == 0;
    char line[256];
    std::snprintf(line, sizeof line, "  n%d [id=\"clock_%d\", label=\"%s (%d)\\n%s\\n%s%s\"%s];\n",
                  n.index, n.index, n.name, n.index, n.cls, Rate(n.rate).c_str(),
                  n.closed ? " (gated)" : "",
                  grey ? ", fillcolor=\"#d8d8d8\", fontcolor=\"#707070\", color=\"#909090\"" : "");
    dot += line;
  }
  for (const ClockGraphNode& n : nodes) {
    if (n.parent < 0) continue;
    dot += "  n" + std::to_string(n.parent) + " -> n" + std::to_string(n.index) + ";\n";
  }
  dot += "}\n";
  return dot;
}

bool RenderDot(const std::string& dot, const std::string& svg_file, std::string* error) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0) {
    *error =
        "drawing the clock tree needs Graphviz's dot (Debian package graphviz); "
        "'kestra clocks --dot' prints the graph without it";
    return false;
  }
  // popen passes the command to a shell, so the name goes in single quotes and a quote inside it
  // is closed, escaped and reopened: a'b becomes 'a'\''b'.
  std::string quoted = "'";
  for (char c : svg_file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // "-": dot's own standard output is the tool's.
  std::fflush(stdout);
  // The joined command is a temporary that lives to the end of this statement, long enough for
  // popen to use it.
  FILE* pipe = ::popen(svg_file == "-" ? "dot -Tsvg" : ("dot -Tsvg -o " + quoted).c_str(), "w");
  if (pipe == nullptr) {
    *error = "cannot run dot";
    return false;
  }
  std::fwrite(dot.data(), 1, dot.size(), pipe);
  // pclose waits for dot to end; its status is nonzero for a failing exit code and for a death by
  // signal alike.
  const int status = ::pclose(pipe);
  if (status != 0) {
    *error = "dot could not write " + svg_file;
    return false;
  }
  return true;
}

}  // namespace kestra_tool
