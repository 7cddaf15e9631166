// kestra board save and kestra board restore, added to the board group.
#pragma once

#include <CLI/CLI.hpp>

namespace kestra_tool {

void AddBoardArchive(CLI::App& board);

}  // namespace kestra_tool
