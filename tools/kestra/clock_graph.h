// The clock tree as a Graphviz graph, and its drawing with Graphviz's dot.
#pragma once

#include <string>
#include <vector>

namespace kestra_tool {

struct ClockGraphNode {
  int index;
  const char* name;
  const char* cls;
  unsigned rate;
  int parent;   // -1: none in the graph
  bool closed;  // a closed gate or gated PFD lane
};

// One box per node with its name, class and rate; an edge from each node's
// current input. Closed gates and what runs from them at 0 Hz are grey.
std::string ClockGraphDot(const std::vector<ClockGraphNode>& nodes);

// Runs dot to turn the graph into an SVG file; false with *error when
// Graphviz is not installed or dot fails.
bool RenderDot(const std::string& dot, const std::string& svg_file, std::string* error);

}  // namespace kestra_tool
