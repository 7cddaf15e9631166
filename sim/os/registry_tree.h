// The registry of a board as data: four roots, each a tree of keys holding
// values. Names of keys and values compare without regard to case and keep
// the spelling they were created with.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ce_types.h"

namespace sim::os::reg {

enum Root : int { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kRootCount };

// "HKEY_LOCAL_MACHINE" and so on.
const char* RootName(int root);
// The root of a full name or its short form ("HKLM"), case-insensitively.
bool RootFromName(std::u16string_view name, int* root);

// Longest name of one key, in characters, and deepest nesting of keys.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr std::size_t kMaxDepth = 512;

struct Value {
  std::u16string name;  // empty for the key's default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::u16string name;
  std::vector<Value> values;               // in the order they were first set
  std::vector<std::unique_ptr<Key>> keys;  // ordered by name, as enumerated

  Key* Child(std::u16string_view child) const;
  // The child of that name, made when missing (*created tells which).
  Key* MakeChild(std::u16string_view child, bool* created);
  bool RemoveChild(std::u16string_view child);

  const Value* FindValue(std::u16string_view value) const;
  void SetValue(std::u16string_view value, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::u16string_view value);
};

struct Tree {
  Key roots[kRootCount];
};

// A key's place below its root: one name per level.
using Path = std::vector<std::u16string>;

// Splits a sub-key at its backslashes. Empty parts (a leading backslash, as
// in "\Platform", or a trailing one) are dropped. False when a part is longer
// than a key name may be or the path is deeper than keys nest.
bool SplitPath(std::u16string_view text, Path* path);
Path Join(const Path& base, const Path& more);

// The key at path, or null.
Key* Find(Tree& tree, int root, const Path& path);

// The tree as the board keeps it on disk, and back. Parse rejects anything
// that is not exactly such a file.
std::string Serialize(const Tree& tree);
bool Parse(std::string_view bytes, Tree* tree);

}  // namespace sim::os::reg
