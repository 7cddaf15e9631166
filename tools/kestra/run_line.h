// The words of one line of a kestra run script.
#pragma once

#include <string>
#include <vector>

namespace kestra_tool {

// Splits a line into words at blanks; "..." makes one word of text with
// blanks (\" and \\ inside it stand for " and \). False with *error for an
// unterminated quote.
bool SplitLine(const std::string& text, std::vector<std::string>* words, std::string* error);

}  // namespace kestra_tool
