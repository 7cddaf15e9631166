// The CE registry calls over the board's registry.
#include <cstring>
#include <utility>

#include "os/registry_keys.h"
#include "os/registry_store.h"
#include "os/registry_writer.h"
#include "os/text.h"
#include "platform/coredll.h"

namespace sim::os::reg {
namespace {

// Returned when a handle is still open but its path is no longer in the tree, as after a delete
// through another handle or by another process.
constexpr LONG kErrorKeyDeleted = 1018;

// The path of a sub-key below an open key; false when it cannot name a key.
bool SubPath(const OpenKey& base, LPCWSTR sub_key, Path* path) {
  Path more;
  // A null sub-key is split as an empty string.
  if (!SplitPath(std::u16string_view(sub_key == nullptr ? u"" : sub_key), &more)) return false;
  *path = base.path.empty() ? std::move(more) : Join(base.path, more);
  // The limit holds for the joined path, not for the sub-key alone: below a key three levels down,
  // a sub-key of two components counts as five.
  return path->size() <= kMaxDepth;
}

// Runs body on the key an open handle stands for.
template <class Body>
LONG OnKey(HKEY key, Access access, Body body) {
  OpenKey open;
  // The handle table gives a root and a path, and the path is then searched in the tree on each
  // call. No Key pointer is kept with a handle, because a reload replaces the whole tree and would
  // leave it dangling.
  if (!LookupKey(key, &open)) return ERROR_INVALID_HANDLE;
  // The body runs with this process's registry lock held, so it must not make another registry
  // call: that mutex is not recursive. The Key reference is good only until the body returns.
  return WithRegistry(
      [&](Tree& tree, bool* changed) -> LONG {
        Key* k = Find(tree, open.root, open.path);
        if (k == nullptr) return kErrorKeyDeleted;
        return body(*k, changed);
      },
      access);
}

std::u16string_view NameOf(LPCWSTR name) {
  return name == nullptr ? std::u16string_view() : std::u16string_view(name);
}

// Copies a name into a caller's buffer of *size characters (terminator
// included). On success *size is the length without the terminator; when the
// buffer is short it is the size needed, terminator included.
LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD size) {
  // A name of 7 characters needs *size to be at least 8. Given 7, nothing is copied, *size becomes
  // 8 and the caller can retry; given 8 or more, *size comes back as 7.
  if (*size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
  out[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Hands a value's data out: null data asks for the size only; a short buffer
// gives ERROR_MORE_DATA with the size needed.
LONG CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  // The type is written before the size is looked at, so a caller that only asks for the size, or
  // whose buffer is short, still learns it.
  if (type != nullptr) *type = v.type;
  const auto needed = static_cast<DWORD>(v.data.size());
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed > 0) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace sim::os::reg

using namespace sim::os::reg;

extern "C" {

LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  if (!LookupKey(key, &open)) return ERROR_INVALID_HANDLE;
  Path path;
  if (!SubPath(open, sub_key, &path)) return ERROR_INVALID_PARAMETER;
  const LONG status = WithRegistry(
      [&](Tree& tree, bool*) -> LONG {
        if (Find(tree, open.root, open.path) == nullptr) return ERROR_FILE_NOT_FOUND;
        Key* k = Find(tree, open.root, path);
        if (k == nullptr) return ERROR_FILE_NOT_FOUND;
        return ERROR_SUCCESS;
      },
      Access::kRead);
  // The handle is made after WithRegistry has returned, so the handle table's lock is never taken
  // inside the registry's. If the key is deleted in between, later calls on the handle find no key
  // at its path.
  if (status == ERROR_SUCCESS) *result = InsertKey(OpenKey{open.root, std::move(path)});
  return status;
}

LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM,
                            SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  if (!LookupKey(key, &open)) return ERROR_INVALID_HANDLE;
  Path path;
  if (!SubPath(open, sub_key, &path)) return ERROR_INVALID_PARAMETER;
  bool created = false;
  const LONG status = WithRegistry([&](Tree& tree, bool* changed) -> LONG {
    Key* k = Find(tree, open.root, open.path);
    if (k == nullptr) return kErrorKeyDeleted;
    // Starts at the first component below the open key and makes each level in turn: with one
    // component open and three in the path, it handles indexes 1 and 2. *changed gathers over the
    // levels, while created is left as the last level set it and decides the disposition. If the
    // path adds no component, created stays false and the key counts as opened.
    for (std::size_t i = open.path.size(); i < path.size(); ++i) {
      k = k->MakeChild(path[i], &created);
      *changed = *changed || created;
    }
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  *result = InsertKey(OpenKey{open.root, std::move(path)});
  if (disposition != nullptr)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD data_size) {
  if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
  return OnKey(key, Access::kRead, [&](Key& k, bool*) -> LONG {
    const Value* v = k.FindValue(NameOf(value_name));
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, type, data, data_size);
  });
}

LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data,
                           DWORD data_size) {
  const std::u16string_view name = NameOf(value_name);
  if (name.size() > kMaxValueName || (data == nullptr && data_size != 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  // The caller's bytes are copied before any lock is taken, and the body, which runs at most once,
  // can then move them into the tree. Null data gets here only with size 0 and stores an empty
  // value.
  std::vector<BYTE> bytes(data, data + data_size);
  return OnKey(key, Access::kChange, [&](Key& k, bool* changed) -> LONG {
    k.SetValue(name, type, std::move(bytes));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  return OnKey(key, Access::kChange, [&](Key& k, bool* changed) -> LONG {
    if (!k.RemoveValue(NameOf(value_name))) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// Deletes the key with everything below it, as CE does.
LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  OpenKey open;
  if (!LookupKey(key, &open)) return ERROR_INVALID_HANDLE;
  Path path;
  if (!SubPath(open, sub_key, &path)) return ERROR_INVALID_PARAMETER;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a root stays
  return WithRegistry([&](Tree& tree, bool* changed) -> LONG {
    // A key is removed through its parent, so the last component is cut off: for A, B, C the
    // parent searched is A, B. The path is not empty here, which keeps end() - 1 valid.
    const Path parent_path(path.begin(), path.end() - 1);
    Key* parent = Find(tree, open.root, parent_path);
    if (parent == nullptr || !parent->RemoveChild(path.back())) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD,
                          LPWSTR class_name, LPDWORD class_size, void* last_write) {
  if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
  return OnKey(key, Access::kRead, [&](Key& k, bool*) -> LONG {
    // The index is a position in the key's list as it stands at this call. Nothing is remembered
    // between calls, so keys added or removed during an enumeration can shift the positions.
    if (index >= k.keys.size()) return ERROR_NO_MORE_ITEMS;
    const LONG status = CopyName(k.keys[index]->name, name, name_size);
    if (status != ERROR_SUCCESS) return status;
    // Keys carry no class and no time of change.
    if (class_size != nullptr) {
      if (class_name != nullptr && *class_size > 0) class_name[0] = 0;
      *class_size = 0;
    }
    if (last_write != nullptr) std::memset(last_write, 0, 8);
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD,
                          LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (name == nullptr || name_size == nullptr || (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return OnKey(key, Access::kRead, [&](Key& k, bool*) -> LONG {
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k.values[index];
    const LONG status = CopyName(v.name, name, name_size);
    if (status != ERROR_SUCCESS) return status;
    // The name is already copied and *name_size already holds its length when this reports a short
    // data buffer. A caller that retries must set *name_size to the full capacity again.
    return CopyData(v, type, data, data_size);
  });
}

LONG WINAPI RegFlushKey(HKEY key) {
  OpenKey open;
  if (!LookupKey(key, &open)) return ERROR_INVALID_HANDLE;
  // The handle only has to be open; the flush covers the whole registry file and its directory,
  // not one key.
  const LONG status = FlushRegistry();
  sim::os::RegistryFlushed();
  return status;
}

LONG WINAPI RegCloseKey(HKEY key) {
  return RemoveKey(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"
