// The desktop calls of win32_shim.h on Linux, for the ARM loader test: what
// the stand-in DLLs forward to under wine, with the behaviour the stand-ins
// and the checks rely on there.
#include "win32_shim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

thread_local DWORD t_last_error = 0;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Named and unnamed kernel objects: events, mutexes, threads and files. A
// handle is the object's address; one lock and one condition serve every
// wait.
struct Object {
  enum class Kind { kEvent, kMutex, kThread, kFile } kind;
  int references = 1;
  std::u16string name;
  bool manual_reset = false;
  bool signalled = false;  // event set, thread ended
  std::thread::id owner;   // mutex
  int recursion = 0;       // mutex
  int fd = -1;             // file
};

std::mutex g_lock;
std::condition_variable g_changed;
std::map<std::u16string, Object*> g_named;

std::u16string Text(LPCWSTR s) {
  std::u16string out;
  for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char16_t>(*s));
  return out;
}

std::u16string Folded(std::u16string s) {
  for (char16_t& c : s) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  return s;
}

// The test's paths and names are ASCII.
std::string Narrow(LPCWSTR s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

Object* Find(HANDLE h, Object::Kind kind) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* o = static_cast<Object*>(h);
  return o->kind == kind ? o : nullptr;
}

// A named object of the kind, taken again; another kind under the name fails.
HANDLE Named(LPCWSTR name, Object::Kind kind, Object* fresh) {
  if (name == nullptr) return fresh;
  const std::u16string key = Text(name);
  const auto it = g_named.find(key);
  if (it == g_named.end()) {
    fresh->name = key;
    g_named[key] = fresh;
    t_last_error = ERROR_SUCCESS;
    return fresh;
  }
  delete fresh;
  if (it->second->kind != kind) {
    t_last_error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  ++it->second->references;
  t_last_error = ERROR_ALREADY_EXISTS;
  return it->second;
}

bool Takes(Object* o) {
  switch (o->kind) {
    case Object::Kind::kEvent:
      if (!o->signalled) return false;
      if (!o->manual_reset) o->signalled = false;
      return true;
    case Object::Kind::kMutex:
      if (o->recursion != 0 && o->owner != std::this_thread::get_id()) return false;
      o->owner = std::this_thread::get_id();
      ++o->recursion;
      return true;
    case Object::Kind::kThread:
      return o->signalled;
    case Object::Kind::kFile:
      return true;
  }
  return false;
}

}  // namespace

DWORD GetLastError() {
  return t_last_error;
}
void SetLastError(DWORD error) {
  t_last_error = error;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  std::lock_guard<std::mutex> l(g_lock);
  auto* fresh = new Object{Object::Kind::kMutex};
  HANDLE h = Named(name, Object::Kind::kMutex, fresh);
  const bool created = h == fresh;
  if (h != nullptr && initial_owner && created) Takes(static_cast<Object*>(h));
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  std::lock_guard<std::mutex> l(g_lock);
  Object* o = Find(mutex, Object::Kind::kMutex);
  if (o == nullptr || o->recursion == 0 || o->owner != std::this_thread::get_id()) {
    t_last_error = o == nullptr ? ERROR_INVALID_HANDLE : ERROR_NOT_OWNER;
    return FALSE;
  }
  if (--o->recursion == 0) g_changed.notify_all();
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  std::lock_guard<std::mutex> l(g_lock);
  auto* fresh = new Object{Object::Kind::kEvent};
  fresh->manual_reset = manual_reset != 0;
  fresh->signalled = initial_state != 0;
  return Named(name, Object::Kind::kEvent, fresh);
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard<std::mutex> l(g_lock);
  Object* o = Find(event, Object::Kind::kEvent);
  if (o == nullptr) return t_last_error = ERROR_INVALID_HANDLE, FALSE;
  o->signalled = true;
  g_changed.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard<std::mutex> l(g_lock);
  Object* o = Find(event, Object::Kind::kEvent);
  if (o == nullptr) return t_last_error = ERROR_INVALID_HANDLE, FALSE;
  o->signalled = false;
  return TRUE;
}

// A pulse releases the waiters of the moment; none waiting, nothing stays.
BOOL PulseEvent(HANDLE event) {
  if (!SetEvent(event)) return FALSE;
  std::this_thread::yield();
  return ResetEvent(event);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::unique_lock<std::mutex> l(g_lock);
  auto* o = static_cast<Object*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    t_last_error = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!Takes(o)) {
    if (milliseconds == INFINITE) {
      g_changed.wait(l);
    } else if (g_changed.wait_until(l, deadline) == std::cv_status::timeout) {
      return Takes(o) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
  }
  return WAIT_OBJECT_0;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD id) {
  auto* o = new Object{Object::Kind::kThread};
  o->references = 2;  // the caller's handle and the thread itself
  std::thread([o, start, parameter] {
    start(parameter);
    std::lock_guard<std::mutex> l(g_lock);
    o->signalled = true;
    g_changed.notify_all();
    if (--o->references == 0) delete o;
  }).detach();
  if (id != nullptr) *id = 0;
  return o;
}

// The calling thread's pseudo-handle, as the desktop gives it.
HANDLE GetCurrentThread() {
  return reinterpret_cast<HANDLE>(static_cast<LONG>(-2));
}

int GetThreadPriority(HANDLE thread) {
  if (thread != GetCurrentThread())
    return t_last_error = ERROR_INVALID_HANDLE, THREAD_PRIORITY_ERROR_RETURN;
  return t_priority;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (thread != GetCurrentThread()) return t_last_error = ERROR_INVALID_HANDLE, FALSE;
  t_priority = priority;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> l(g_lock);
  auto* o = static_cast<Object*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return t_last_error = ERROR_INVALID_HANDLE, FALSE;
  if (--o->references > 0) return TRUE;
  if (!o->name.empty()) g_named.erase(o->name);
  if (o->fd >= 0) close(o->fd);
  delete o;
  return TRUE;
}

LONG InterlockedIncrement(volatile LONG* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(volatile LONG* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

void AcquireSRWLockShared(SRWLOCK* lock) {
  pthread_rwlock_rdlock(&lock->lock);
}
void ReleaseSRWLockShared(SRWLOCK* lock) {
  pthread_rwlock_unlock(&lock->lock);
}
void AcquireSRWLockExclusive(SRWLOCK* lock) {
  pthread_rwlock_wrlock(&lock->lock);
}
void ReleaseSRWLockExclusive(SRWLOCK* lock) {
  pthread_rwlock_unlock(&lock->lock);
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  using namespace std::chrono;
  count->QuadPart = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = 1000000000;
  return TRUE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void* p = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(1, bytes) : std::malloc(bytes);
  if (p == nullptr) t_last_error = ERROR_NOT_ENOUGH_MEMORY;
  return p;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE) {
  int flags =
      (access & GENERIC_WRITE) != 0 ? ((access & GENERIC_READ) != 0 ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      flags |= O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    default:
      t_last_error = ERROR_INVALID_PARAMETER;
      return INVALID_HANDLE_VALUE;
  }
  const int fd = open(Narrow(name).c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    t_last_error = errno == EEXIST   ? ERROR_FILE_EXISTS
                   : errno == EACCES ? ERROR_ACCESS_DENIED
                                     : ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  auto* o = new Object{Object::Kind::kFile};
  o->fd = fd;
  return o;
}

// Files have no device controls.
BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned, LPOVERLAPPED) {
  if (returned != nullptr) *returned = 0;
  t_last_error = ERROR_INVALID_FUNCTION;
  return FALSE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read_bytes, LPOVERLAPPED) {
  Object* o = Find(file, Object::Kind::kFile);
  if (o == nullptr) return t_last_error = ERROR_INVALID_HANDLE, FALSE;
  const ssize_t n = read(o->fd, buffer, size);
  if (read_bytes != nullptr) *read_bytes = n > 0 ? static_cast<DWORD>(n) : 0;
  return n >= 0 ? TRUE : (t_last_error = ERROR_ACCESS_DENIED, FALSE);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED) {
  Object* o = Find(file, Object::Kind::kFile);
  if (o == nullptr) return t_last_error = ERROR_INVALID_HANDLE, FALSE;
  const ssize_t n = write(o->fd, buffer, size);
  if (written != nullptr) *written = n > 0 ? static_cast<DWORD>(n) : 0;
  return n >= 0 ? TRUE : (t_last_error = ERROR_ACCESS_DENIED, FALSE);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  Object* o = Find(file, Object::Kind::kFile);
  if (o == nullptr) return t_last_error = ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER;
  long long offset = distance;
  if (distance_high != nullptr)
    offset = static_cast<long long>(*distance_high) << 32 | static_cast<DWORD>(distance);
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t at = lseek(o->fd, static_cast<off_t>(offset), whence);
  if (at < 0) return t_last_error = ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER;
  if (distance_high != nullptr) *distance_high = 0;
  return static_cast<DWORD>(at);
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
  Object* o = Find(file, Object::Kind::kFile);
  struct stat st;
  if (o == nullptr || fstat(o->fd, &st) != 0)
    return t_last_error = ERROR_INVALID_HANDLE, INVALID_FILE_SIZE;
  if (size_high != nullptr) *size_high = 0;
  return static_cast<DWORD>(st.st_size);
}

BOOL DeleteFileW(LPCWSTR name) {
  if (unlink(Narrow(name).c_str()) == 0) return TRUE;
  t_last_error = ERROR_FILE_NOT_FOUND;
  return FALSE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  struct stat st;
  if (stat(Narrow(to).c_str(), &st) == 0) return t_last_error = ERROR_ALREADY_EXISTS, FALSE;
  if (rename(Narrow(from).c_str(), Narrow(to).c_str()) == 0) return TRUE;
  t_last_error = ERROR_FILE_NOT_FOUND;
  return FALSE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  struct stat st;
  if (stat(Narrow(name).c_str(), &st) != 0)
    return t_last_error = ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetTempPathW(DWORD size, LPWSTR path) {
  const char* dir = std::getenv("TMPDIR");
  std::string text = dir != nullptr && *dir != 0 ? dir : "/tmp";
  if (text.back() != '/') text.push_back('/');
  if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  for (size_t i = 0; i <= text.size(); ++i) path[i] = static_cast<wchar_t>(text.c_str()[i]);
  return static_cast<DWORD>(text.size());
}

namespace {

// The registry: keys by their folded path from the root, values by their
// folded name. Handles are Key records.
struct Value {
  std::u16string name;
  DWORD type;
  std::string data;
};
struct KeyData {
  std::u16string name;  // last path element, as created
  std::map<std::u16string, Value> values;
};
std::map<std::u16string, KeyData> g_keys;
std::mutex g_registry;

struct Key {
  std::u16string path;
};

std::u16string RootPath(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return u"hklm";
  if (key == HKEY_CURRENT_USER) return u"hkcu";
  return reinterpret_cast<Key*>(key)->path;
}

std::u16string Join(HKEY key, LPCWSTR sub_key) {
  std::u16string path = RootPath(key);
  const std::u16string sub = Folded(Text(sub_key));
  if (!sub.empty()) path += u"\\" + sub;
  return path;
}

void Copy(const std::u16string& s, LPWSTR out) {
  for (size_t i = 0; i <= s.size(); ++i) out[i] = i < s.size() ? static_cast<wchar_t>(s[i]) : 0;
}

// Fills name (and data) from a stored entry, as the enumerations do.
LONG GiveName(const std::u16string& name, LPWSTR out, LPDWORD out_size) {
  if (out == nullptr || out_size == nullptr) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *out_size) return ERROR_MORE_DATA;
  Copy(name, out);
  *out_size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LONG GiveData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type != nullptr) *type = v.type;
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const DWORD need = static_cast<DWORD>(v.data.size());
  if (data != nullptr && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) std::memcpy(data, v.data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM, PHKEY result) {
  std::lock_guard<std::mutex> l(g_registry);
  const std::u16string path = Join(key, sub_key);
  if (path.find(u'\\') != std::u16string::npos && g_keys.count(path) == 0)
    return ERROR_FILE_NOT_FOUND;
  *result = reinterpret_cast<HKEY>(new Key{path});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  std::lock_guard<std::mutex> l(g_registry);
  // Every key on the way is made, each keeping its name as given.
  const std::u16string given = Text(sub_key);
  std::u16string path = RootPath(key);
  bool created = false;
  size_t start = 0;
  while (start <= given.size()) {
    size_t end = given.find(u'\\', start);
    if (end == std::u16string::npos) end = given.size();
    const std::u16string part = given.substr(start, end - start);
    if (!part.empty()) {
      path += u"\\" + Folded(part);
      if (g_keys.count(path) == 0) {
        g_keys[path].name = part;
        created = true;
      }
    }
    start = end + 1;
  }
  if (disposition != nullptr) *disposition = created ? 1 : 2;
  *result = reinterpret_cast<HKEY>(new Key{path});
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::mutex> l(g_registry);
  const auto k = g_keys.find(RootPath(key));
  if (k == g_keys.end()) return ERROR_FILE_NOT_FOUND;
  const auto v = k->second.values.find(Folded(Text(name)));
  if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
  return GiveData(v->second, type, data, size);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> l(g_registry);
  const std::u16string path = RootPath(key);
  if (path.find(u'\\') == std::u16string::npos) return ERROR_ACCESS_DENIED;
  Value& v = g_keys[path].values[Folded(Text(name))];
  v.name = Text(name);
  v.type = type;
  v.data.assign(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard<std::mutex> l(g_registry);
  const auto k = g_keys.find(RootPath(key));
  if (k == g_keys.end() || k->second.values.erase(Folded(Text(name))) == 0)
    return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  std::lock_guard<std::mutex> l(g_registry);
  const std::u16string path = Join(key, sub_key);
  const auto k = g_keys.find(path);
  if (k == g_keys.end()) return ERROR_FILE_NOT_FOUND;
  const auto next = std::next(k);
  if (next != g_keys.end() && next->first.compare(0, path.size() + 1, path + u"\\") == 0) {
    return ERROR_ACCESS_DENIED;  // it has sub-keys
  }
  g_keys.erase(k);
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPWSTR, LPDWORD,
                   PFILETIME) {
  std::lock_guard<std::mutex> l(g_registry);
  const std::u16string prefix = RootPath(key) + u"\\";
  DWORD i = 0;
  for (const auto& [path, data] : g_keys) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    if (path.find(u'\\', prefix.size()) != std::u16string::npos) continue;
    if (i++ == index) return GiveName(data.name, name, name_size);
  }
  return ERROR_NO_MORE_ITEMS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD data_size) {
  std::lock_guard<std::mutex> l(g_registry);
  const auto k = g_keys.find(RootPath(key));
  if (k == g_keys.end()) return ERROR_NO_MORE_ITEMS;
  DWORD i = 0;
  for (const auto& [folded, v] : k->second.values) {
    if (i++ != index) continue;
    const LONG rc = GiveName(v.name, name, name_size);
    return rc != ERROR_SUCCESS ? rc : GiveData(v, type, data, data_size);
  }
  return ERROR_NO_MORE_ITEMS;
}

LONG RegFlushKey(HKEY) {
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  delete reinterpret_cast<Key*>(key);
  return ERROR_SUCCESS;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR value, DWORD size) {
  const char* v = std::getenv(Narrow(name).c_str());
  if (v == nullptr) return t_last_error = ERROR_ENVVAR_NOT_FOUND, 0;
  const size_t n = std::strlen(v);
  if (n + 1 > size) return static_cast<DWORD>(n + 1);
  for (size_t i = 0; i <= n; ++i) value[i] = static_cast<wchar_t>(v[i]);
  return static_cast<DWORD>(n);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  const int rc = value == nullptr ? unsetenv(Narrow(name).c_str())
                                  : setenv(Narrow(name).c_str(), Narrow(value).c_str(), 1);
  return rc == 0 ? TRUE : FALSE;
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  const std::u16string fa = Folded(Text(a));
  const std::u16string fb = Folded(Text(b));
  return fa < fb ? -1 : fa == fb ? 0 : 1;
}

LPWSTR lstrcatW(LPWSTR to, LPCWSTR from) {
  LPWSTR end = to;
  while (*end != 0) ++end;
  while ((*end++ = *from++) != 0) {
  }
  return to;
}

// Debug output only: the format as it stands, without its arguments.
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list) {
  size_t i = 0;
  for (; i < count && format[i] != 0; ++i) buffer[i] = format[i];
  if (i < count) buffer[i] = 0;
  return static_cast<int>(i);
}

void OutputDebugStringW(LPCWSTR text) {
  std::fprintf(stderr, "debug: %s\n", Narrow(text).c_str());
}
