// Parsing and printing of export arguments and results (see invoke.h).
#include "invoke.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// Turns command-line words into numbers or guarded memory for an export, and turns what the export
// left there back into text. The templates in invoke.h drive the order: parse each word, call,
// check each guard with GuardIntact, then print with Written. Reserve lays the guard that
// GuardIntact later checks, and both rely on the same size in bytes. Under AddressSanitizer the
// guard is also poisoned, so instrumented code is stopped at the stray access itself.
#define KESTRA_TOOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRA_TOOL_ASAN 1
#endif
#endif
#ifdef KESTRA_TOOL_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include <unistd.h>

namespace kestra_tool {

// The result is 64-bit two's complement, which the caller narrows to the parameter's width. For 8
// bits, 255 and -128 pass while 256 and -129 do not; -1 becomes sixteen F digits and narrows to
// 0xFF.
bool ParseArgumentNumber(const std::string& word, unsigned bits, std::uint64_t* value,
                         std::string* error) {
  const bool negative = !word.empty() && word[0] == '-';
  const char* digits = word.c_str() + (negative ? 1 : 0);
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const char* first = hex ? digits + 2 : digits;
  bool valid = *first != 0;
  for (const char* p = first; *p != 0 && valid; ++p) {
    valid = hex ? std::isxdigit(static_cast<unsigned char>(*p)) != 0 : (*p >= '0' && *p <= '9');
  }
  if (!valid || (negative && hex)) {
    *error = "not a number: '" + word + "' (decimal, 0x-hex or negative decimal)";
    return false;
  }
  errno = 0;
  // The base is given explicitly, so a leading zero does not mean octal: "010" is ten. The digits
  // were checked above, leaving overflow, reported through errno, as the remaining failure.
  const unsigned long long v = std::strtoull(first, nullptr, hex ? 16 : 10);
  // Shifting a 64-bit value by 64 is undefined, so the full width gets its own case.
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  const std::uint64_t max_negative = std::uint64_t{1} << (bits - 1);
  if (errno == ERANGE || (!negative && v > max) || (negative && v > max_negative)) {
    *error = "'" + word + "' does not fit in " + std::to_string(bits) + " bits";
    return false;
  }
  *value = negative ? ~static_cast<std::uint64_t>(v) + 1 : v;
  return true;
}

// A word with neither prefix returns true with *matched false, leaving the caller to try its other
// forms; callers must test both.
bool ParseMemoryForm(const std::string& word, Argument* a, bool* matched, std::string* error) {
  *matched = false;
  if (word.rfind("buf:", 0) == 0) {
    *matched = true;
    std::uint64_t n = 0;
    // A negative size wraps to a huge value and fails the upper limit.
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
    // Two digits make a byte, so this limit is the same 1048576 bytes that buf:N allows.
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
    // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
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

// Values of one to four bytes all print as eight digits, so a BYTE of 5 is 0x00000005. The mask
// drops the sign extension of a narrow negative result.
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

void Argument::Reserve(std::size_t n) {
  bytes = n;
  // Rounding up to whole 8-byte words makes the guard 16 to 23 bytes long: n = 4 takes three
  // words, leaving 20 guard bytes. The guard must be filled before it is poisoned.
  memory.assign((n + kGuardBytes + 7) / 8, 0);
  std::memset(Data() + n, kGuardByte, memory.size() * 8 - n);
#ifdef KESTRA_TOOL_ASAN
  ASAN_POISON_MEMORY_REGION(Data() + n, memory.size() * 8 - n);
#endif
  form = Form::kMemory;
}

bool Argument::GuardIntact() {
  if (memory.empty()) return true;
  const std::size_t guard = memory.size() * 8 - bytes;
#ifdef KESTRA_TOOL_ASAN
  // Reading poisoned bytes would itself be reported, so the poison is lifted before the
  // comparison.
  ASAN_UNPOISON_MEMORY_REGION(Data() + bytes, guard);
#endif
  for (std::size_t i = 0; i < guard; ++i) {
    if (Data()[bytes + i] != kGuardByte) return false;
  }
  return true;
}

Argument::~Argument() {
#ifdef KESTRA_TOOL_ASAN
  // Arguments that were parsed but never used in a call still have a poisoned guard. This body
  // runs before the vector releases its storage, so no poison is left on memory that may be
  // reused.
  if (!memory.empty()) ASAN_UNPOISON_MEMORY_REGION(Data(), memory.size() * 8);
#endif
}

// Leaves through _exit, which runs no exit handlers or destructors and flushes no streams; hence
// the explicit flushes. The argument number counts from one.
void OverrunFault(std::size_t number, std::size_t bytes) {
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
      // Copying into a zeroed integer relies on a little-endian host; the width below follows the
      // cell, so a two-byte 5 prints as 0x0005.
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
      // The size limit ends the scan even if the export left no terminator.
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
