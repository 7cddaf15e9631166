// REGEDIT4 text, the form CE platform builds give their registry in:
// importing a .reg file into the board's registry and exporting the whole
// registry as one. An import is checked as a whole before anything changes,
// so a faulty file changes nothing and its error names the line.
//
// Text is UTF-8 (8-bit text of an older code page reads as Latin-1). The
// string types written as hex(1), hex(2) and hex(7) hold that 8-bit text,
// as REGEDIT4 has it; a file headed "Windows Registry Editor Version 5.00"
// holds them as UTF-16 bytes instead.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/registry_api.h"
#include "os/registry_store.h"
#include "os/text.h"

namespace sim::os {
namespace {

using reg::Key;
using reg::Path;
using reg::Tree;
using reg::Value;

// One parsed step of a file, in file order. A value step carries its own root and path, so Apply
// can run it without remembering which key came before.
struct Operation {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue } kind;
  int root = 0;
  // Empty for the root key itself.
  Path path;
  // Stays empty for '@', the key's default value.
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The result is a view into the caller's text, so that text must outlive it.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && SameNameNoCase(s.substr(0, prefix.size()), prefix);
}

// Removes a comment (';' outside quotes); *open_quote tells whether the line
// ends inside a quoted string.
std::u16string_view StripComment(std::u16string_view line, bool* open_quote) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    // A backslash inside quotes takes the next character with it, so the quote in \" doesn't end
    // the string and a ';' after it is still text.
    if (quoted && c == u'\\') {
      ++i;
    } else if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && c == u';') {
      line = line.substr(0, i);
      break;
    }
  }
  *open_quote = quoted;
  return Trim(line);
}

// Writes UTF-16 units low byte first and adds no terminator: "A" gives 41 00. Callers append the
// NUL where the type needs one.
std::vector<BYTE> Units(std::u16string_view text) {
  std::vector<BYTE> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}

// The reverse of Units. An odd last byte becomes a unit with a zero high byte: 41 00 42 gives
// "AB".
std::u16string UnitsOf(const std::vector<BYTE>& data) {
  std::u16string out;
  for (std::size_t i = 0; i < data.size(); i += 2) {
    const char16_t hi = i + 1 < data.size() ? data[i + 1] : 0;
    out += static_cast<char16_t>(data[i] | hi << 8);
  }
  return out;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// NextLine builds a logical line in line_, Run decides what kind it is, and the Parse functions
// fill an Operation. A failing step puts its reason in message_ and returns false; Run adds the
// line number. The positions and messages are never reset, so a parser serves one run.
class Parser {
 public:
  Parser(std::u16string text, bool unicode_bytes) : text_(std::move(text)) {
    unicode_ = unicode_bytes;
  }

  // On failure *ops still holds the steps read before the faulty line, so a caller must drop them.
  // The heading is optional: when the first line with content is neither known heading, it is
  // parsed like the rest.
  bool Run(std::vector<Operation>* ops, std::string* error) {
    bool have_key = false;
    bool first = true;
    Operation key;
    std::size_t at = 0;
    while (NextLine(&at)) {
      // NextLine returns true with message_ set for an unclosed quote; stopping here keeps the
      // broken line from being parsed, and the check after the loop reports it.
      if (!message_.empty()) break;
      const std::u16string_view line = line_;
      if (line.empty()) continue;
      if (first) {
        first = false;
        if (SameNameNoCase(line, u"REGEDIT4")) continue;
        if (SameNameNoCase(line, u"Windows Registry Editor Version 5.00")) {
          unicode_ = true;
          continue;
        }
      }
      if (line.front() == u'[') {
        if (!ParseKey(line, &key)) return Fail(error);
        // A deleted key takes no values: a value line after "[-...]" is refused until another key
        // is opened.
        have_key = key.kind == Operation::kKey;
        ops->push_back(key);
        continue;
      }
      if (!have_key) {
        message_ = "a value outside a key";
        return Fail(error);
      }
      Operation value;
      value.root = key.root;
      value.path = key.path;
      if (!ParseValue(line, &value)) return Fail(error);
      ops->push_back(std::move(value));
    }
    if (!message_.empty()) return Fail(error);
    return true;
  }

 private:
  bool Fail(std::string* error) {
    // For a joined line this is the number of its first physical line.
    if (error != nullptr) *error = "line " + std::to_string(line_number_) + ": " + message_;
    return false;
  }

  // The next logical line: a comment removed, lines ending in '\' joined.
  bool NextLine(std::size_t* at) {
    if (*at >= text_.size() || !message_.empty()) return false;
    line_.clear();
    line_number_ = next_number_;
    for (;;) {
      std::size_t end = text_.find(u'\n', *at);
      if (end == std::u16string::npos) end = text_.size();
      std::u16string_view raw(text_.data() + *at, end - *at);
      // Lines may end in CR LF as well as LF.
      if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
      *at = end + 1;
      ++next_number_;
      // A key line is recognised before comments are stripped, since a key name may itself hold
      // ';' or a quote. The empty line_ restricts this to the start of a logical line, so a
      // continuation that begins with '[' is not taken for a key.
      const bool key_line = line_.empty() && !Trim(raw).empty() && Trim(raw).front() == u'[';
      if (key_line) {
        line_ = Trim(raw);
        return true;
      }
      bool open_quote = false;
      std::u16string_view part = StripComment(raw, &open_quote);
      // Joining drops the indent of the continuation: "hex:01,\" followed by "  02" becomes
      // "hex:01,02".
      line_ += line_.empty() ? part : Trim(part);
      if (open_quote) {
        message_ = "a string without its closing quote";
        return true;
      }
      // The comment is gone by now, so a '\' with a comment behind it still continues the line.
      // *at passes the text's size when the last line had no newline, which ends the joining
      // there.
      if (line_.empty() || line_.back() != u'\\' || *at > text_.size()) return true;
      line_.pop_back();
    }
  }

  bool ParseKey(std::u16string_view line, Operation* op) {
    // The name ends at the ']' after which only a comment may follow.
    std::size_t close = std::u16string_view::npos;
    // A ']' inside the name is passed over: in "[HKEY_LOCAL_MACHINE\a]b] ; note" the first one is
    // followed by "b", so the second closes the key and the path is "a]b".
    for (std::size_t i = line.find(u']'); i != std::u16string_view::npos;
         i = line.find(u']', i + 1)) {
      const std::u16string_view rest = Trim(line.substr(i + 1));
      if (rest.empty() || rest.front() == u';') {
        close = i;
        break;
      }
    }
    if (close == std::u16string_view::npos) {
      message_ = "a key without its closing ']'";
      return false;
    }
    std::u16string_view name = line.substr(1, close - 1);
    op->kind = Operation::kKey;
    if (!name.empty() && name.front() == u'-') {
      op->kind = Operation::kDeleteKey;
      name.remove_prefix(1);
    }
    const std::size_t slash = name.find(u'\\');
    const std::u16string_view root = name.substr(0, slash);
    if (!reg::RootFromName(root, &op->root)) {
      message_ = "unknown root key '" + ToUtf8(root) + "'";
      return false;
    }
    // Without a backslash the path is empty and the line names the root key itself.
    const std::u16string_view rest =
        slash == std::u16string_view::npos ? std::u16string_view() : name.substr(slash + 1);
    if (!reg::SplitPath(rest, &op->path)) {
      message_ = "a key name too long or nested too deeply";
      return false;
    }
    // Apply takes the path without its last part as the parent, so a delete step must have at
    // least one part.
    if (op->kind == Operation::kDeleteKey && op->path.empty()) {
      message_ = "a root key cannot be deleted";
      return false;
    }
    return true;
  }

  // A quoted string at s[*i] ('"'), with the escapes \\ and \". Any other
  // backslash stands for itself, as CE platform files write paths.
  bool Quoted(std::u16string_view s, std::size_t* i, std::u16string* out) {
    // Steps over the opening quote; on success *i is left just behind the closing one. The text
    // "C:\dir\\x" in quotes gives C:\dir\x: the single backslash is kept and the pair becomes one.
    ++*i;
    for (; *i < s.size(); ++*i) {
      const char16_t c = s[*i];
      if (c == u'"') {
        ++*i;
        return true;
      }
      if (c == u'\\' && *i + 1 < s.size() && (s[*i + 1] == u'\\' || s[*i + 1] == u'"')) {
        *out += s[++*i];
      } else {
        *out += c;
      }
    }
    message_ = "a string without its closing quote";
    return false;
  }

  bool ParseValue(std::u16string_view line, Operation* op) {
    std::size_t i = 0;
    if (line[0] == u'@') {
      i = 1;
    } else if (line[0] == u'"') {
      if (!Quoted(line, &i, &op->name)) return false;
      if (op->name.size() > reg::kMaxValueName) {
        message_ = "a value name too long";
        return false;
      }
    } else {
      message_ = "not a key, a value or a comment";
      return false;
    }
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != u'=') {
      message_ = "'=' expected after the value name";
      return false;
    }
    const std::u16string_view data = Trim(line.substr(i + 1));
    op->kind = Operation::kValue;
    // An unquoted '-' deletes the value; a quoted one is the string "-".
    if (data == u"-") {
      op->kind = Operation::kDeleteValue;
      return true;
    }
    if (!data.empty() && data.front() == u'"') {
      std::size_t j = 0;
      std::u16string s;
      if (!Quoted(data, &j, &s)) return false;
      if (!Trim(data.substr(j)).empty()) {
        message_ = "text after the string";
        return false;
      }
      op->type = REG_SZ;
      // The stored data includes the terminating NUL: "Hi" becomes 48 00 69 00 00 00.
      op->data = Units(s + u'\0');
      return true;
    }
    // The offset given to substr must equal the length of the prefix just matched, here six
    // characters.
    if (StartsNoCase(data, u"dword:")) return Dword(Trim(data.substr(6)), op);
    if (StartsNoCase(data, u"hex:")) {
      op->type = REG_BINARY;
      return HexBytes(data.substr(4), op);
    }
    if (StartsNoCase(data, u"hex(")) {
      const std::size_t close = data.find(u')');
      // The digits start at index 4, so close == 4 means no type at all and close > 12 more than
      // eight digits, which a DWORD could not hold. For "hex(7):" close is 5.
      if (close == std::u16string_view::npos || close == 4 || close > 12 ||
          close + 1 >= data.size() || data[close + 1] != u':') {
        message_ = "hex(type): expected";
        return false;
      }
      DWORD type = 0;
      for (std::size_t j = 4; j < close; ++j) {
        const int d = HexDigit(data[j]);
        if (d < 0) {
          message_ = "the type of hex(type): is not a hex number";
          return false;
        }
        type = type << 4 | static_cast<DWORD>(d);
      }
      op->type = type;
      if (!HexBytes(data.substr(close + 2), op)) return false;
      // In the 8-bit form the bytes are text, which the registry holds as UTF-16: hex(2):41,00 is
      // stored as 41 00 00 00. With unicode_ set the bytes are stored as written.
      if (!unicode_ && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        op->data = Units(FromUtf8(std::string(op->data.begin(), op->data.end())));
      }
      return true;
    }
    if (StartsNoCase(data, u"multi_sz:")) return Strings(data.substr(9), REG_MULTI_SZ, op);
    if (StartsNoCase(data, u"expand_sz:")) return Strings(data.substr(10), REG_EXPAND_SZ, op);
    message_ = "unknown value data";
    return false;
  }

  bool Dword(std::u16string_view digits, Operation* op) {
    // Eight digits are 32 bits, so the shifts below lose nothing.
    if (digits.empty() || digits.size() > 8) {
      message_ = "dword: takes one to eight hex digits";
      return false;
    }
    DWORD v = 0;
    for (char16_t c : digits) {
      const int d = HexDigit(c);
      if (d < 0) {
        message_ = "dword: takes one to eight hex digits";
        return false;
      }
      v = v << 4 | static_cast<DWORD>(d);
    }
    op->type = REG_DWORD;
    // Stored low byte first: "dword:1f" gives 1F 00 00 00.
    op->data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                static_cast<BYTE>(v >> 24)};
    return true;
  }

  // Bytes as comma-separated pairs of hex digits; a trailing comma is allowed.
  bool HexBytes(std::u16string_view list, Operation* op) {
    op->data.clear();
    std::size_t i = 0;
    for (;;) {
      while (i < list.size() && IsSpace(list[i])) ++i;
      // Reached at once for an empty list, which gives a value of zero length, and after a
      // trailing comma.
      if (i >= list.size()) return true;
      int v = 0;
      std::size_t digits = 0;
      // Reads up to a third digit so that "123" is seen as too long and refused. A single digit is
      // accepted: "a" is the byte 0A.
      for (; i < list.size() && HexDigit(list[i]) >= 0 && digits < 3; ++i, ++digits) {
        v = v << 4 | HexDigit(list[i]);
      }
      while (i < list.size() && IsSpace(list[i])) ++i;
      if (digits == 0 || digits > 2 || (i < list.size() && list[i] != u',')) {
        message_ = "bytes are written as hex pairs separated by commas";
        return false;
      }
      op->data.push_back(static_cast<BYTE>(v));
      if (i < list.size()) ++i;
    }
  }

  // "a","b",... as one string (expand_sz) or a multi-string.
  bool Strings(std::u16string_view list, DWORD type, Operation* op) {
    // Every string is followed by its NUL, and a multi-string by one more: "a","b" becomes a, NUL,
    // b, NUL, NUL, ten bytes in all. An empty multi_sz list gives a single NUL, two bytes.
    std::u16string all;
    std::size_t i = 0;
    std::size_t count = 0;
    for (;;) {
      while (i < list.size() && IsSpace(list[i])) ++i;
      if (i >= list.size()) break;
      std::u16string s;
      if (list[i] != u'"' || !Quoted(list, &i, &s)) {
        message_ = "quoted strings separated by commas expected";
        return false;
      }
      all += s;
      all += u'\0';
      ++count;
      while (i < list.size() && IsSpace(list[i])) ++i;
      if (i < list.size() && list[i] != u',') {
        message_ = "quoted strings separated by commas expected";
        return false;
      }
      if (i < list.size()) ++i;
    }
    // An empty list is refused here too, so expand_sz data holds exactly one terminated string.
    if (type == REG_EXPAND_SZ && count != 1) {
      message_ = "expand_sz: takes one string";
      return false;
    }
    if (type == REG_MULTI_SZ) all += u'\0';
    if (count == 0) all = std::u16string(1, u'\0');
    op->type = type;
    op->data = Units(all);
    return true;
  }

  std::u16string text_;
  // True when the bytes of hex(1), hex(2) and hex(7) are UTF-16 already. The version 5.00 heading
  // sets it in the middle of a run, before the values are read.
  bool unicode_ = false;
  // Owned text, since joined lines don't lie side by side in text_. The views that Run hands to
  // the Parse functions point into it and end with the next NextLine.
  std::u16string line_;
  std::size_t line_number_ = 0;
  // The next physical line to read; it runs ahead of line_number_ while lines are joined.
  std::size_t next_number_ = 1;
  // Empty while there is no error; once set, NextLine gives no further line.
  std::string message_;
};

// A file starting with FF FE is UTF-16, low byte first, and sets *unicode; other text goes through
// FromUtf8. Either byte order mark is dropped, as it would otherwise stand before the heading and
// keep it from being recognised.
std::u16string Decode(const std::string& bytes, bool* unicode) {
  *unicode = false;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    *unicode = true;
    std::vector<BYTE> data(bytes.begin() + 2, bytes.end());
    return UnitsOf(data);
  }
  std::string_view text = bytes;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return FromUtf8(text);
}

// Steps run in file order, so a file can delete a key and then list it again to start it empty.
void Apply(Tree& tree, const std::vector<Operation>& ops) {
  for (const Operation& op : ops) {
    switch (op.kind) {
      case Operation::kKey: {
        Key* k = &tree.roots[op.root];
        bool created = false;
        // Walks down from the root part by part, so the parents of a new key needn't be listed in
        // the file.
        for (const auto& part : op.path) k = k->MakeChild(part, &created);
        break;
      }
      case Operation::kDeleteKey: {
        const Path parent(op.path.begin(), op.path.end() - 1);
        // With no parent there is nothing to delete, and the step passes without an error.
        if (Key* k = reg::Find(tree, op.root, parent)) k->RemoveChild(op.path.back());
        break;
      }
      case Operation::kValue:
      case Operation::kDeleteValue: {
        // Looking the key up is enough: the parser emits a value only below a key line, whose own
        // step has run just before.
        Key* k = reg::Find(tree, op.root, op.path);
        if (k == nullptr) break;
        if (op.kind == Operation::kValue) {
          k->SetValue(op.name, op.type, op.data);
        } else {
          k->RemoveValue(op.name);
        }
        break;
      }
    }
  }
}

bool ImportDecoded(const std::string& bytes, const std::string& source, std::string* error) {
  bool unicode = false;
  Parser parser(Decode(bytes, &unicode), unicode);
  std::vector<Operation> ops;
  std::string why;
  // Parsing ends before WithRegistry is called, so a faulty file never reaches the registry.
  if (!parser.Run(&ops, &why)) {
    if (error != nullptr) *error = source.empty() ? why : source + ": " + why;
    return false;
  }
  const LONG status = reg::WithRegistry([&](Tree& tree, bool* changed) -> LONG {
    Apply(tree, ops);
    *changed = true;
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) {
    if (error != nullptr) {
      *error = (source.empty() ? "" : source + ": ") + "the board's registry cannot be written (" +
               std::to_string(status) + ")";
    }
    return false;
  }
  return true;
}

// ---- export ----

std::string Escaped(std::u16string_view s) {
  // Writes the two escapes that Quoted undoes: C:\a becomes C:\\a.
  std::u16string out;
  for (char16_t c : s) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return ToUtf8(out);
}

// A REG_SZ that reads back exactly from "text": terminated once, nothing
// that would break the line.
bool PlainString(const Value& v) {
  if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  const std::u16string units = UnitsOf(v.data);
  if (units.back() != 0) return false;
  // Leaves out the terminator at the end. A NUL further in counts as a control character, so such
  // a string is exported as hex bytes.
  for (std::size_t i = 0; i + 1 < units.size(); ++i) {
    if (units[i] < 0x20 || units[i] == 0x7F) return false;
  }
  return true;
}

// Starts with the name and type already in line and breaks after a comma once the line passes 76
// characters; an indented line thus holds 25 bytes. NextLine joins the pieces again. No bytes at
// all leave just the prefix, which HexBytes reads back as empty data.
void HexList(std::string* out, std::string line, const std::vector<BYTE>& bytes) {
  char b[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    line += b;
    if (i + 1 < bytes.size()) {
      line += ',';
      if (line.size() > 76) {
        *out += line + "\\\n";
        line = "  ";
      }
    }
  }
  *out += line + "\n";
}

// Tries the readable forms first and falls back to hex(type) for data that doesn't fit them, such
// as a REG_DWORD that isn't four bytes long.
void ExportValue(std::string* out, const Value& v) {
  std::string line = v.name.empty() ? "@=" : "\"" + Escaped(v.name) + "\"=";
  if (PlainString(v)) {
    // The terminator is cut off here because ParseValue adds it again.
    const std::u16string units = UnitsOf(v.data);
    *out += line + "\"" + Escaped(std::u16string_view(units).substr(0, units.size() - 1)) + "\"\n";
    return;
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    char b[16];
    // The top byte is widened to DWORD before its shift: as an int, 0x80 << 24 would run into the
    // sign bit.
    std::snprintf(
        b, sizeof b, "dword:%08x",
        v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<DWORD>(v.data[3]) << 24);
    *out += line + b + "\n";
    return;
  }
  if (v.type == REG_BINARY) {
    HexList(out, line + "hex:", v.data);
    return;
  }
  char b[24];
  std::snprintf(b, sizeof b, "hex(%x):", v.type);
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
    // Strings go out as 8-bit text, which is how ParseValue reads these types below a REGEDIT4
    // heading.
    const std::string text = ToUtf8(UnitsOf(v.data));
    HexList(out, line + b, std::vector<BYTE>(text.begin(), text.end()));
  } else {
    HexList(out, line + b, v.data);
  }
}

void ExportKey(std::string* out, const Key& key, const std::string& name, bool root) {
  // A root key without values gets no heading of its own. A subkey gets one even when empty, so
  // that an import creates it again.
  if (!root || !key.values.empty()) {
    *out += "\n[" + name + "]\n";
    for (const Value& v : key.values) ExportValue(out, v);
  }
  for (const auto& child : key.keys) {
    // The full path is built up on the way down, and a key is written before its children.
    ExportKey(out, *child, name + "\\" + ToUtf8(child->name), false);
  }
}

}  // namespace

bool RegistryImportText(const std::string& text, std::string* error) {
  return ImportDecoded(text, "", error);
}

// Runs the same parser as an import and drops the steps, so the registry isn't touched.
bool RegistryCheckText(const std::string& text, std::string* error) {
  bool unicode = false;
  Parser parser(Decode(text, &unicode), unicode);
  std::vector<Operation> ops;
  std::string why;
  if (parser.Run(&ops, &why)) return true;
  if (error != nullptr) *error = why;
  return false;
}

bool RegistryImportFile(const std::string& path, std::string* error) {
  // Binary mode keeps the bytes as they are for Decode, which looks for a byte order mark in them.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return ImportDecoded(bytes.str(), path, error);
}

std::string RegistryExportText() {
  // This heading must match the 8-bit strings of ExportValue; under the version 5.00 heading they
  // would be read as UTF-16.
  std::string out = "REGEDIT4\n";
  reg::WithRegistry(
      [&](Tree& tree, bool*) -> LONG {
        for (int root : {reg::kLocalMachine, reg::kCurrentUser, reg::kClassesRoot, reg::kUsers}) {
          ExportKey(&out, tree.roots[root], reg::RootName(root), true);
        }
        return ERROR_SUCCESS;
      },
      reg::Access::kRead);
  return out;
}

}  // namespace sim::os
