/*
 * Holds the registry in memory and converts it to bytes and back. Child keys sit in a vector
 * sorted by case-insensitive name, so lookup, insertion and removal share one binary search, while
 * values keep their set order and are scanned in turn. SplitPath cuts text into the names that
 * Find follows down from a root. Serialize writes the roots depth first behind a magic, and Parse
 * reads that layout through Reader, which checks bounds, name lengths, depth and child order.
 * There is no locking here, so callers must serialise access.
 */
#include "os/registry_tree.h"

#include <algorithm>
#include <cstring>

#include "os/text.h"

namespace sim::os::reg {
namespace {

constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
constexpr const char16_t* kShortNames[kRootCount] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};
constexpr char kMagic[8] = {'K', 'R', 'E', 'G', 'v', '1', 0, 0};

// Searches by this order are valid only while the vector is sorted by it, so KeyInto checks loaded
// children with the same CompareNoCase.
bool Less(const std::unique_ptr<Key>& k, std::u16string_view name) {
  return CompareNoCase(k->name, name) < 0;
}

// The bytes go out in the machine's own order, and Reader::U32 copies them back the same way.
void PutU32(std::string* out, std::uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out->append(b, 4);
}

// The length counts 16-bit units, not bytes, and no terminator follows: "Run" takes 4 + 6 = 10
// bytes.
void PutName(std::string* out, const std::u16string& name) {
  PutU32(out, static_cast<std::uint32_t>(name.size()));
  out->append(reinterpret_cast<const char*>(name.data()), name.size() * 2);
}

// Field order here must match Reader::KeyInto. An unnamed key without values or children takes 12
// bytes: three zero counts.
void PutKey(std::string* out, const Key& key) {
  PutName(out, key.name);
  PutU32(out, static_cast<std::uint32_t>(key.values.size()));
  for (const Value& v : key.values) {
    PutName(out, v.name);
    PutU32(out, v.type);
    PutU32(out, static_cast<std::uint32_t>(v.data.size()));
    out->append(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  }
  PutU32(out, static_cast<std::uint32_t>(key.keys.size()));
  for (const auto& child : key.keys) PutKey(out, *child);
}

struct Reader {
  std::string_view in;
  // Never passes in.size(), so the checks below subtract without wrapping, whereas adding a huge
  // length to it could overflow.
  std::size_t at = 0;

  bool U32(std::uint32_t* v) {
    if (in.size() - at < 4) return false;
    std::memcpy(v, in.data() + at, 4);
    at += 4;
    return true;
  }
  bool Bytes(std::size_t n, const char** p) {
    if (in.size() - at < n) return false;
    *p = in.data() + at;
    at += n;
    return true;
  }
  bool Name(std::u16string* name, std::size_t limit) {
    std::uint32_t n = 0;
    const char* p = nullptr;
    if (!U32(&n) || n > limit || !Bytes(std::size_t{n} * 2, &p)) return false;
    name->resize(n);
    std::memcpy(name->data(), p, std::size_t{n} * 2);
    return true;
  }
  bool KeyInto(Key* key, std::size_t depth) {
    std::uint32_t count = 0;
    if (!Name(&key->name, kMaxKeyName) || !U32(&count)) return false;
    // Nothing is reserved from count, so a false huge count fails at the first missing value
    // instead of allocating for it.
    for (std::uint32_t i = 0; i < count; ++i) {
      Value v;
      std::uint32_t size = 0;
      const char* p = nullptr;
      if (!Name(&v.name, kMaxValueName) || !U32(&v.type) || !U32(&size) || !Bytes(size, &p)) {
        return false;
      }
      v.data.assign(p, p + size);
      key->values.push_back(std::move(v));
    }
    if (!U32(&count)) return false;
    // Roots are depth 0, so a key at depth 512 may exist but have no children. This matches
    // SplitPath's limit of 512 parts and bounds the recursion.
    if (count > 0 && depth >= kMaxDepth) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto child = std::make_unique<Key>();
      if (!KeyInto(child.get(), depth + 1)) return false;
      // Children are stored in order; anything else is not our file.
      if (!key->keys.empty() && CompareNoCase(key->keys.back()->name, child->name) >= 0) {
        return false;
      }
      key->keys.push_back(std::move(child));
    }
    return true;
  }
};

}  // namespace

const char* RootName(int root) {
  return root >= 0 && root < kRootCount ? kRootNames[root] : "";
}

bool RootFromName(std::u16string_view name, int* root) {
  for (int r = 0; r < kRootCount; ++r) {
    const std::string full = kRootNames[r];
    if (SameNameNoCase(name, std::u16string(full.begin(), full.end())) ||
        SameNameNoCase(name, kShortNames[r])) {
      *root = r;
      return true;
    }
  }
  return false;
}

Key* Key::Child(std::u16string_view child) const {
  auto it = std::lower_bound(keys.begin(), keys.end(), child, Less);
  // lower_bound yields the first name not below the wanted one, which may be a different key,
  // hence the second comparison.
  return it != keys.end() && SameNameNoCase((*it)->name, child) ? it->get() : nullptr;
}

Key* Key::MakeChild(std::u16string_view child, bool* created) {
  auto it = std::lower_bound(keys.begin(), keys.end(), child, Less);
  if (it != keys.end() && SameNameNoCase((*it)->name, child)) {
    *created = false;
    return it->get();
  }
  auto key = std::make_unique<Key>();
  key->name = child;
  *created = true;
  // Inserting at the search position keeps the order. Growth moves only the unique_ptrs, so Key
  // pointers handed out earlier stay valid.
  return keys.insert(it, std::move(key))->get();
}

bool Key::RemoveChild(std::u16string_view child) {
  auto it = std::lower_bound(keys.begin(), keys.end(), child, Less);
  if (it == keys.end() || !SameNameNoCase((*it)->name, child)) return false;
  // Destroys the whole subtree, and with it the target of every Key pointer into it.
  keys.erase(it);
  return true;
}

// The result points into the vector, so a later SetValue or RemoveValue can invalidate it.
const Value* Key::FindValue(std::u16string_view value) const {
  for (const Value& v : values) {
    if (SameNameNoCase(v.name, value)) return &v;
  }
  return nullptr;
}

void Key::SetValue(std::u16string_view value, DWORD type, std::vector<BYTE> data) {
  for (Value& v : values) {
    if (SameNameNoCase(v.name, value)) {
      // An overwrite keeps the value's position and its first spelling.
      v.type = type;
      v.data = std::move(data);
      return;
    }
  }
  values.push_back(Value{std::u16string(value), type, std::move(data)});
}

bool Key::RemoveValue(std::u16string_view value) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (SameNameNoCase(it->name, value)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

bool SplitPath(std::u16string_view text, Path* path) {
  path->clear();
  path->reserve(4);
  std::size_t start = 0;
  // The bound is inclusive so that text ending in a backslash gets one last, empty part.
  // "\Platform\" has 10 characters: the ends found are 0, 9 and 10, and only the middle part, 1 to
  // 9, is kept.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\\', start);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > start) {
      if (end - start > kMaxKeyName) return false;
      path->emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return path->size() <= kMaxDepth;
}

Path Join(const Path& base, const Path& more) {
  Path p;
  p.reserve(base.size() + more.size());
  p.insert(p.end(), base.begin(), base.end());
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

Key* Find(Tree& tree, int root, const Path& path) {
  // root is used as an index unchecked and must be below kRootCount. An empty path returns the
  // root itself.
  Key* key = &tree.roots[root];
  for (const std::u16string& part : path) {
    key = key->Child(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

std::string Serialize(const Tree& tree) {
  std::string out(kMagic, sizeof kMagic);
  for (const Key& root : tree.roots) PutKey(&out, root);
  return out;
}

bool Parse(std::string_view bytes, Tree* tree) {
  Reader r{bytes};
  const char* magic = nullptr;
  if (!r.Bytes(sizeof kMagic, &magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    return false;
  }
  for (Key& root : tree->roots) {
    // Roots are replaced one by one, so after a failure the tree may be partly loaded.
    root = Key{};
    if (!r.KeyInto(&root, 0) || !root.name.empty()) return false;
  }
  // Bytes left over after the last root make the input invalid.
  return r.at == bytes.size();
}

}  // namespace sim::os::reg
