// The reference text of an export as the public header carries it: a
// Doxygen comment written from the documentation table (docs.inc), placed
// just before the export's declaration. Part of the header generator, a
// build tool of the host; the library itself never includes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestra::header {

struct DocParam {
  const char* name;  // the parameter's name in the declaration
  const char* text;  // what it carries, with its unit or range
};

// One export's reference, keyed by the name of its implementation.
struct Doc {
  std::string name;
  const char* brief;   // what the call does, in one sentence
  const char* use;     // when to use it and what it does in detail
  const char* result;  // the result, with every failure value (data: the value)
  const char* locks;   // the locks it takes and what it may wait on
  std::vector<DocParam> params;
};

// A further name of an implementation, for the "Other names" paragraph.
struct OtherName {
  std::string name;
  int ordinal;
};

// The table's plain text as Doxygen reads it: its command and markup
// characters stand for themselves.
inline std::string Escaped(const std::string& word) {
  std::string out;
  for (char c : word) {
    if (c == '\\' || c == '@' || c == '<' || c == '>' || c == '&' || c == '#' || c == '%' ||
        c == '$') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// A word that starts a comment line and would start a Doxygen list there
// ("-", "+", "*", "3.") stays a word.
inline std::string ListSafe(const std::string& word) {
  if (word == "-" || word == "+" || word == "*") return "\\" + word;
  size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 == word.size() && word.back() == '.') {
    return word.substr(0, digits) + "\\.";
  }
  return word;
}

// Text as comment lines of at most 92 columns: the first starts with
// " * " and `first`, the others with " * " and `rest`; a newline in the
// text starts a paragraph.
inline void Wrap(std::string& out, const std::string& text, const std::string& first = "",
                 const std::string& rest = "") {
  constexpr size_t kWidth = 92;
  std::string line = " * " + first;
  size_t bare = line.size();  // the line's length while it holds no word
  const auto flush = [&] {
    out += line + "\n";
    line = " * " + rest;
    bare = line.size();
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(" \n", at);
    if (end == std::string::npos) end = text.size();
    const std::string word = Escaped(text.substr(at, end - at));
    if (!word.empty()) {
      if (line.size() > bare && line.size() + 1 + word.size() > kWidth) flush();
      if (line.size() > bare) {
        line += ' ';
        line += word;
      } else {
        line += ListSafe(word);
      }
    }
    if (end < text.size() && text[end] == '\n') {
      flush();
      out += " *\n";
    }
    at = end + 1;
  }
  out += line + "\n";
}

// What an export gives back: a result, nothing (void), or itself (data).
enum class Gives { kResult, kNothing, kData };

// The comment of an implementation; `others` are its further names.
inline std::string DocComment(const Doc& d, int ordinal, Gives gives,
                              const std::vector<OtherName>& others) {
  std::string out = "/**\n";
  Wrap(out, d.brief, "@brief ", "       ");
  out += " *\n";
  Wrap(out, d.use);
  out += " *\n";
  for (const DocParam& p : d.params) {
    Wrap(out, p.text, std::string("@param ") + p.name + " ", "       ");
  }
  if (!d.params.empty()) out += " *\n";
  if (gives == Gives::kResult) {
    Wrap(out, d.result, "@return ", "        ");
  } else {
    out += gives == Gives::kData ? " * @par Value\n" : " * @par Result\n";
    Wrap(out, d.result);
  }
  out += " *\n * @par Locks and waits\n";
  Wrap(out, d.locks);
  out += " *\n * @par Names\n";
  std::string names = d.name + " (ordinal " + std::to_string(ordinal) + ")";
  for (const OtherName& o : others) {
    names += ", " + o.name + " (ordinal " + std::to_string(o.ordinal) + ")";
  }
  Wrap(out, names + (others.empty() ? ", its only name." : ": one implementation."));
  out += " */\n";
  return out;
}

// The comment of a further name: the implementation's brief, then its
// details by reference.
inline std::string AliasComment(const std::string& alias, int ordinal, const Doc& target) {
  std::string out = "/**\n";
  Wrap(out, target.brief, "@brief ", "       ");
  out += " *\n";
  Wrap(out, alias + " (ordinal " + std::to_string(ordinal) + ") is a further name of " +
                target.name + "(): the same code, arguments and results.");
  out += " *\n * @copydetails " + target.name + "\n */\n";
  return out;
}

}  // namespace kestra::header
