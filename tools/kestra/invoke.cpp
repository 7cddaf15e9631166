// Parsing and printing of export arguments and results (see invoke.h).
#include "invoke.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestra_tool {

// Checks the whole word by hand before converting, because strtoull alone would accept leading
// spaces, a sign or trailing text. *value is set only on success.
bool ParseArgumentNumber(const std::string& word, unsigned bits, std::uint64_t* value,
                         std::string* error) {
  const bool negative = !word.empty() && word[0] == '-';
  const char* digits = word.c_str() + (negative ? 1 : 0);
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const char* first = hex ? digits + 2 : digits;
  // An empty word, a lone "-" and a bare "0x" all leave no digit here and are refused.
  bool valid = *first != 0;
  for (const char* p = first; *p != 0 && valid; ++p) {
    valid = hex ? std::isxdigit(static_cast<unsigned char>(*p)) != 0 : (*p >= '0' && *p <= '9');
  }
  if (!valid || (negative && hex)) {
    *error = "not a number: '" + word + "' (decimal, 0x-hex or negative decimal)";
    return false;
  }
  errno = 0;
  const unsigned long long v = std::strtoull(first, nullptr, hex ? 16 : 10);
  // A shift by 64 would be undefined, so the full width has its own case. For 8 bits max is 255
  // and max_negative is 128: "-128" is accepted and stored as 0xFFFFFFFFFFFFFF80, while "-129" is
  // refused.
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  const std::uint64_t max_negative = std::uint64_t{1} << (bits - 1);
  if (errno == ERANGE || (!negative && v > max) || (negative && v > max_negative)) {
    *error = "'" + word + "' does not fit in " + std::to_string(bits) + " bits";
    return false;
  }
  *value = negative ? ~static_cast<std::uint64_t>(v) + 1 : v;
  return true;
}

// A word with neither prefix returns true with *matched false, so the caller must look at both
// before trying its other forms.
bool ParseMemoryForm(const std::string& word, Argument* a, bool* matched, std::string* error) {
  *matched = false;
  if (word.rfind("buf:", 0) == 0) {
    *matched = true;
    std::uint64_t n = 0;
    if (!ParseArgumentNumber(word.substr(4), 32, &n, error) || n == 0 || n > (1u << 20)) {
      *error = "buf:N needs a size in bytes from 1 to 1048576";
      return false;
    }
    a->Reserve(n);
    a->show = Argument::Show::kBytes;
    return true;
  }
  if (word.rfind("hex:", 0) == 0) {
    *matched = true;
    const std::string digits = word.substr(4);
    // Two digits make one byte, so the limit of 2 << 20 digits is the same 1048576 bytes that
    // buf:N allows.
    bool valid = !digits.empty() && digits.size() % 2 == 0 && digits.size() <= (2u << 20);
    for (char c : digits) valid = valid && std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!valid) {
      *error = "hex:BYTES needs pairs of hex digits, e.g. hex:0A0B0C0D";
      return false;
    }
    a->Reserve(digits.size() / 2);
    for (std::size_t i = 0; i < a->bytes; ++i) {
      a->Data()[i] =
          static_cast<unsigned char>(std::strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    a->show = Argument::Show::kBytes;
    return true;
  }
  return true;
}

// Each turn decodes one sequence, its length told by the lead byte, and advances by n. The bytes
// E2 82 AC give 0x2000 | 0x80 | 0x2C, which is U+20AC.
std::u16string WideFromUtf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 |
           (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
      n = 2;
    } else if (c >= 0x80) {
      cp = 0xFFFD;  // a stray byte
    }
    // Code points above 0xFFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

// Values of up to four bytes print as eight digits. The mask drops the sign extension of a
// negative result, so an int of -1 prints as 0xFFFFFFFF.
std::string FormatNumber(std::uint64_t value, unsigned bytes) {
  char text[24];
  if (bytes <= 4) {
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
  } else {
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
  }
  return text;
}

std::string FormatPointer(std::uintptr_t value) {
  // At least eight digits: a 32-bit address prints as the target's would.
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

namespace {

std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

namespace {

// The guard pages of the arguments of the call being made, for the fault
// handler: a fault inside one is an export that went past that argument.
struct GuardPage {
  std::uintptr_t start;
  std::uintptr_t end;
  // The size asked for, without the padding, as the fault message reports it.
  std::size_t bytes;
  std::size_t number;  // the argument, from 1; 0 while the entry is free
};
// An argument that finds no free slot is still guarded by its page, but a fault there is not
// reported by argument number.
constexpr std::size_t kGuardSlots = 32;
GuardPage g_guards[kGuardSlots];
// Same order as kFaultSignals: entry 0 is for SIGSEGV, entry 1 for SIGBUS.
struct sigaction g_previous[2];
constexpr int kFaultSignals[2] = {SIGSEGV, SIGBUS};

// Used from the signal handler, where stdio must not be called; write is async-signal-safe.
void WriteText(const char* text) {
  const ssize_t ignored = ::write(2, text, std::strlen(text));
  (void)ignored;
}

void WriteNumber(std::size_t v) {
  char digits[24];
  char* p = digits + sizeof digits;
  *--p = 0;
  // Digits are laid from the end of the buffer backwards. The body runs at least once, so that
  // zero prints as "0".
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  WriteText(p);
}

// A fault address inside an armed guard page ends the tool with a message. Any other fault goes to
// the handler that was there before; if that one returns, the default action is restored and the
// signal raised again.
void OnGuardFault(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const GuardPage& g : g_guards) {
    if (g.number != 0 && at >= g.start && at < g.end) {
      WriteText("kestra: fault (the export went past the ");
      WriteNumber(g.bytes);
      WriteText(g.bytes == 1 ? " byte of argument " : " bytes of argument ");
      WriteNumber(g.number);
      WriteText(")\n");
      ::_exit(1);  // the tool's exit status for a failure of the library
    }
  }
  const struct sigaction& previous = g_previous[signal == SIGSEGV ? 0 : 1];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void CatchGuardFaults() {
  static bool installed = false;
  // A second installation would save OnGuardFault as its own previous handler, and a foreign fault
  // would then call it without end.
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = OnGuardFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 2; ++i) ::sigaction(kFaultSignals[i], &action, &g_previous[i]);
}

std::size_t PageBytes() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

// Rounds n up to 8, then to whole pages, and places the data at the end of them. With 4096-byte
// pages and n = 5, aligned is 8, the mapping is 8192 bytes, the data starts at offset 4088, the
// pattern fills 4093 to 4095 and the guard page begins at 4096. The fresh anonymous pages are
// zero, which the out and buf:N forms rely on.
void Argument::Reserve(std::size_t n) {
  Release();
  const std::size_t page = PageBytes();
  const std::size_t aligned = (n + 7) & ~std::size_t{7};
  const std::size_t data_bytes = (aligned + page - 1) / page * page;
  void* pages = ::mmap(nullptr, data_bytes + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    std::fprintf(stderr, "kestra: no memory for an argument of %zu bytes\n", n);
    ::_exit(1);
  }
  mapping_ = static_cast<unsigned char*>(pages);
  mapping_bytes_ = data_bytes + page;
  ::mprotect(mapping_ + data_bytes, page, PROT_NONE);
  data_ = mapping_ + data_bytes - aligned;
  bytes = n;
  std::memset(data_ + n, kGuardByte, aligned - n);
  form = Form::kMemory;
}

// Does nothing for an argument without memory or one already armed. Invoker arms the arguments
// only after all words have parsed.
void Argument::Arm(std::size_t number) {
  if (mapping_ == nullptr || guard_slot_ != 0) return;
  CatchGuardFaults();
  for (std::size_t i = 0; i < kGuardSlots; ++i) {
    if (g_guards[i].number != 0) continue;
    const auto end = reinterpret_cast<std::uintptr_t>(mapping_ + mapping_bytes_);
    // The guard page is the last page of the mapping, so its range is counted back from the end.
    g_guards[i] = GuardPage{end - PageBytes(), end, bytes, number};
    guard_slot_ = i + 1;
    return;
  }
}

// Finds small overruns that stop before the guard page: with 5 bytes, a write to the sixth,
// seventh or eighth. A size that is a multiple of 8 has no padding, and its first byte beyond
// faults at once.
bool Argument::GuardIntact() {
  if (mapping_ == nullptr) return true;
  const std::size_t aligned = (bytes + 7) & ~std::size_t{7};
  for (std::size_t i = bytes; i < aligned; ++i) {
    if (data_[i] != kGuardByte) return false;
  }
  return true;
}

void Argument::Release() {
  // The slot is freed before the pages are unmapped, so that a later fault at a reused address is
  // not blamed on this argument.
  if (guard_slot_ != 0) g_guards[guard_slot_ - 1].number = 0;
  guard_slot_ = 0;
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_bytes_);
  mapping_ = nullptr;
  data_ = nullptr;
}

Argument::~Argument() {
  Release();
}

void OverrunFault(std::size_t number, std::size_t bytes) {
  // _exit does not flush stdio, so output already printed would be lost without this.
  std::fflush(stdout);
  std::fprintf(stderr, "kestra: fault (the export wrote past the %zu bytes of argument %zu)\n",
               bytes, number);
  std::fflush(stderr);
  ::_exit(1);  // the tool's exit status for a failure of the library
}

std::string Argument::Written() {
  switch (show) {
    case Show::kNothing:
      return {};
    case Show::kCell: {
      std::uint64_t v = 0;
      // The cell's bytes go into the low end of a zeroed value, which holds on a little-endian
      // host. The width is two digits a byte, so a 2-byte cell of 18 prints as 0x0012.
      std::memcpy(&v, Data(), bytes < 8 ? bytes : 8);
      char text[24];
      std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(2 * bytes),
                    static_cast<unsigned long long>(v));
      return text;
    }
    case Show::kPointerCell: {
      std::uintptr_t v = 0;
      std::memcpy(&v, Data(), sizeof v);
      return FormatPointer(v);
    }
    case Show::kBytes: {
      std::string out = "hex:";
      char pair[4];
      for (std::size_t i = 0; i < bytes; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", Data()[i]);
        out += pair;
      }
      return out;
    }
    case Show::kWideText: {
      std::u16string text;
      const auto* chars = reinterpret_cast<const char16_t*>(Data());
      // Stops at the terminator or at the end of the buffer, since an export may fill it without a
      // terminator.
      for (std::size_t i = 0; i < bytes / 2 && chars[i] != 0; ++i) text += chars[i];
      return Quoted(text);
    }
    case Show::kNarrowText: {
      std::u16string text;
      for (std::size_t i = 0; i < bytes && Data()[i] != 0; ++i) text += Data()[i];
      return Quoted(text);
    }
  }
  return {};
}

}  // namespace kestra_tool
