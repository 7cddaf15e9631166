/*
 * Splits a script line in one left-to-right scan; quotes only switch blank handling on and off, so
 * they may open or close in mid-word.
 */
#include "run_line.h"

namespace kestra_tool {

bool SplitLine(const std::string& text, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t' && text[i] != '\r'))) {
      const char c = text[i++];
      if (c == '"') {
        // The quote itself is dropped: ab" c"d gives the single word "ab cd", and a bare "" gives
        // an empty word.
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) {
        word += text[i++];
      } else {
        word += c;
      }
    }
    if (quoted) {
      *error = "unterminated quote";
      return false;
    }
    words->push_back(word);
  }
  return true;
}

}  // namespace kestra_tool
