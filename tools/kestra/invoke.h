// Calling an export from words on a command line. The exports table gives
// each export's parameter types; from them the templates here parse one word
// per parameter, make the call with the export's own signature, and print the
// result followed by whatever the export wrote through pointer arguments.
//
// Argument forms (documented for users in kestra call --help):
//   number parameter        decimal, 0x-hex or negative decimal, fitting its width
//   text (LPCWSTR, LPCSTR)  the word itself; text:WORD passes WORD literally
//   any pointer             null
//   pointer to a number     a number (a cell holding it), out (a zeroed cell),
//                           buf:N (N zeroed bytes), hex:BYTES (those bytes)
//   LPWSTR / LPSTR          buf:N (N zeroed characters), or text as above
//   pointer to a record     out (a zeroed record), buf:N, hex:BYTES
//   void pointer            a number (an address), out (a zeroed DWORD), buf:N, hex:BYTES
//   handle, opaque pointer  a number
// Cells, buffers and writable text are printed after the result, in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ce_types.h"

namespace kestra_tool {

// Storage and rendering of one argument, whatever its type.
struct Argument {
  enum class Form { kNumber, kNull, kText, kMemory };
  Form form = Form::kNumber;
  std::uint64_t number = 0;
  std::u16string wide;    // text for char16_t pointers
  std::string narrow;     // text for char pointers
  std::size_t bytes = 0;  // bytes of memory the export sees
  // How the argument is shown after the call.
  enum class Show { kNothing, kCell, kPointerCell, kBytes, kWideText, kNarrowText };
  Show show = Show::kNothing;

  // Exactly n bytes for the export, 8-byte aligned, ending at an
  // inaccessible page: an export that goes past them faults there, and the
  // tool names the argument (see Arm). The bytes between n and the 8-byte
  // boundary hold a pattern the tool checks after the call.
  static constexpr unsigned char kGuardByte = 0xA5;
  void Reserve(std::size_t n);
  unsigned char* Data() { return data_; }
  // Names the argument (1 for the first) for the report of a fault on its
  // guard page.
  void Arm(std::size_t number);
  // Whether the pattern is as it was laid (true when there is none).
  bool GuardIntact();
  std::string Written();
  Argument() = default;
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;
  ~Argument();

 private:
  void Release();
  unsigned char* mapping_ = nullptr;  // the buffer's pages and the guard page
  std::size_t mapping_bytes_ = 0;
  unsigned char* data_ = nullptr;
  std::size_t guard_slot_ = 0;  // 1 + its entry in the guard table, or 0
};

// Parses a number of a parameter of `bits` width; negative values are
// accepted down to the signed minimum of that width.
bool ParseArgumentNumber(const std::string& word, unsigned bits, std::uint64_t* value,
                         std::string* error);
// buf:N and hex:BYTES into a; false with *error when word is neither but
// begins with one of the prefixes; *matched tells whether it was one.
bool ParseMemoryForm(const std::string& word, Argument* a, bool* matched, std::string* error);
std::u16string WideFromUtf8(const std::string& text);
std::string FormatNumber(std::uint64_t value, unsigned bytes);
std::string FormatPointer(std::uintptr_t value);
// Ends the tool as a fault of the library: the export wrote beyond the
// bytes of argument `number`.
[[noreturn]] void OverrunFault(std::size_t number, std::size_t bytes);

template <class T>
inline constexpr bool kDependentFalse = false;

template <class T>
concept Complete = requires {
  sizeof(T);
};

template <class Char>
inline constexpr bool kIsChar = std::is_same_v<Char, char16_t> || std::is_same_v<Char, char>;

// Fills a for a parameter of type T from word.
template <class T>
bool ParseArgument(const std::string& word, Argument* a, std::string* error) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    a->form = Argument::Form::kNumber;
    return ParseArgumentNumber(word, 8 * sizeof(T), &a->number, error);
  } else if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_pointer_t<T>;
    using Bare = std::remove_cv_t<Pointee>;
    constexpr bool kWritable = !std::is_const_v<Pointee>;
    if (word == "null") {
      a->form = Argument::Form::kNull;
      return true;
    }
    if constexpr (kIsChar<Bare>) {
      constexpr bool kWide = std::is_same_v<Bare, char16_t>;
      bool matched = false;
      if (kWritable && word.rfind("buf:", 0) == 0) {
        std::uint64_t n = 0;
        if (!ParseArgumentNumber(word.substr(4), 32, &n, error) || n == 0 || n > (1u << 20)) {
          *error = "buf:N needs a count of characters from 1 to 1048576";
          return false;
        }
        a->Reserve(n * sizeof(Bare));
        matched = true;
      }
      if (!matched) {
        const std::string text = word.rfind("text:", 0) == 0 ? word.substr(5) : word;
        if constexpr (kWide) {
          a->wide = WideFromUtf8(text);
        } else {
          a->narrow = text;
        }
        if (!kWritable) {
          a->form = Argument::Form::kText;
          return true;
        }
        // Writable text: the export may change it in place.
        const std::size_t chars = kWide ? a->wide.size() : a->narrow.size();
        a->Reserve((chars + 1) * sizeof(Bare));
        std::memcpy(a->Data(), kWide ? static_cast<const void*>(a->wide.data()) : a->narrow.data(),
                    chars * sizeof(Bare));
      }
      a->show = kWide ? Argument::Show::kWideText : Argument::Show::kNarrowText;
      return true;
    } else if constexpr (std::is_void_v<Bare>) {
      bool matched = false;
      if (!ParseMemoryForm(word, a, &matched, error)) return false;
      if (matched) return true;
      if (word == "out") {
        a->Reserve(4);
        a->show = Argument::Show::kCell;
        return true;
      }
      a->form = Argument::Form::kNumber;
      return ParseArgumentNumber(word, 8 * sizeof(void*), &a->number, error);
    } else if constexpr (std::is_function_v<Bare> || !Complete<Bare>) {
      // A handle or an opaque object: only a value from an earlier result.
      a->form = Argument::Form::kNumber;
      return ParseArgumentNumber(word, 8 * sizeof(void*), &a->number, error);
    } else {
      bool matched = false;
      if (!ParseMemoryForm(word, a, &matched, error)) return false;
      if (matched) return true;
      if (word.rfind("at:", 0) == 0) {
        // The pointer itself: an address from an earlier result (a mapping).
        a->form = Argument::Form::kNumber;
        return ParseArgumentNumber(word.substr(3), 8 * sizeof(void*), &a->number, error);
      }
      constexpr bool kScalar =
          std::is_arithmetic_v<Bare> || std::is_enum_v<Bare> || std::is_pointer_v<Bare>;
      const Argument::Show cell =
          std::is_pointer_v<Bare> ? Argument::Show::kPointerCell : Argument::Show::kCell;
      if (word == "out") {
        a->Reserve(sizeof(Bare));
        a->show = kScalar ? cell : Argument::Show::kBytes;
        return true;
      }
      if constexpr (kScalar) {
        // A number: a cell holding it, which the export sees and may change.
        std::uint64_t v = 0;
        if (!ParseArgumentNumber(word, 8 * sizeof(Bare), &v, error)) {
          if (error->rfind("not a number", 0) == 0) {
            *error = "'" + word + "' is not a number, out, buf:N, hex:BYTES or null";
          }
          return false;
        }
        a->Reserve(sizeof(Bare));
        std::memcpy(a->Data(), &v, sizeof(Bare));  // little-endian host
        a->show = cell;
        return true;
      } else {
        *error = "'" + word + "' is not out, buf:N, hex:BYTES or null";
        return false;
      }
    }
  } else {
    static_assert(kDependentFalse<T>, "the tool cannot pass this parameter type");
    return false;
  }
}

template <class T>
T ArgumentValue(Argument& a) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return static_cast<T>(a.number);
  } else {
    switch (a.form) {
      case Argument::Form::kNull:
        return nullptr;
      case Argument::Form::kText:
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char16_t>) {
          return a.wide.data();
        } else if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
          return a.narrow.data();
        } else {
          return nullptr;
        }
      case Argument::Form::kMemory:
        return reinterpret_cast<T>(a.Data());
      case Argument::Form::kNumber:
        break;
    }
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(a.number));
  }
}

template <class R>
std::string FormatResult(R value) {
  if constexpr (std::is_pointer_v<R>) {
    return FormatPointer(reinterpret_cast<std::uintptr_t>(value));
  } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
    return FormatNumber(static_cast<std::uint64_t>(value), sizeof(R));
  } else {
    static_assert(kDependentFalse<R>, "the tool cannot print this result type");
    return {};
  }
}

// Calls the export at address with the words as its arguments. On success
// *line is the result followed by what the export wrote; on a bad argument
// *error says why and nothing is called.
using InvokeFunction = bool (*)(void* address, const std::vector<std::string>& words,
                                std::string* line, std::string* error);
// Parses the words as the export's arguments without calling it.
using CheckFunction = bool (*)(const std::vector<std::string>& words, std::string* error);

template <class Signature>
struct Invoker;

template <class R, class... P>
struct Invoker<R(P...)> {
  static constexpr std::size_t kArity = sizeof...(P);

  // Bit i set when parameter i is a pointer.
  static constexpr unsigned kPointers = [] {
    unsigned mask = 0;
    unsigned bit = 1;
    ((mask |= std::is_pointer_v<P> ? bit : 0, bit <<= 1), ...);
    return mask;
  }();

  // Bit i set when parameter i points at bytes of no fixed count (a void or
  // byte pointer): a buffer whose size the caller chooses.
  template <class T>
  static constexpr bool kIsBuffer = [] {
    if constexpr (std::is_pointer_v<T>) {
      using Bare = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (std::is_void_v<Bare>) {
        return true;
      } else if constexpr (std::is_function_v<Bare> || !Complete<Bare>) {
        return false;
      } else {
        return sizeof(Bare) == 1;
      }
    } else {
      return false;
    }
  }();
  static constexpr unsigned kBuffers = [] {
    unsigned mask = 0;
    unsigned bit = 1;
    ((mask |= kIsBuffer<P> ? bit : 0, bit <<= 1), ...);
    return mask;
  }();

  static bool Call(void* address, const std::vector<std::string>& words, std::string* line,
                   std::string* error) {
    return CallWith(address, words, line, error, std::index_sequence_for<P...>{});
  }

  static bool Check(const std::vector<std::string>& words, std::string* error) {
    return CheckWith(words, error, std::index_sequence_for<P...>{});
  }

 private:
  template <std::size_t... I>
  static bool CheckWith(const std::vector<std::string>& words, std::string* error,
                        std::index_sequence<I...>) {
    if (words.size() != kArity) {
      *error = "takes " + std::to_string(kArity) + " arguments";
      return false;
    }
    std::vector<Argument> args(kArity);
    bool ok = true;
    ((ok = ok && ParseArgument<P>(words[I], &args[I], error)), ...);
    return ok;
  }

  template <std::size_t... I>
  static bool CallWith(void* address, const std::vector<std::string>& words, std::string* line,
                       std::string* error, std::index_sequence<I...>) {
    if (words.size() != kArity) {
      *error = "takes " + std::to_string(kArity) + " argument" + (kArity == 1 ? "" : "s") + ", " +
               std::to_string(words.size()) + " given";
      return false;
    }
    std::vector<Argument> args(kArity);
    bool ok = true;
    std::size_t failed = 0;
    // Parse in order; stop at the first bad word.
    ((ok = ok && (ParseArgument<P>(words[I], &args[I], error) || ((failed = I), false))), ...);
    if (!ok) {
      *error = "argument " + std::to_string(failed + 1) + ": " + *error;
      return false;
    }
    for (std::size_t i = 0; i < kArity; ++i) args[i].Arm(i + 1);
    auto function = reinterpret_cast<R(WINAPI*)(P...)>(address);
    if constexpr (std::is_void_v<R>) {
      function(ArgumentValue<P>(args[I])...);
      *line = "void";
    } else {
      *line = FormatResult(function(ArgumentValue<P>(args[I])...));
    }
    for (std::size_t i = 0; i < kArity; ++i) {
      if (!args[i].GuardIntact()) OverrunFault(i + 1, args[i].bytes);
    }
    for (Argument& a : args) {
      const std::string written = a.Written();
      if (!written.empty()) *line += " " + written;
    }
    return true;
  }
};

// A data export: its value.
template <class T>
struct DataReader {
  static constexpr std::size_t kArity = 0;
  static bool Check(const std::vector<std::string>& words, std::string* error) {
    if (words.empty()) return true;
    *error = "is data and takes no arguments";
    return false;
  }
  static bool Call(void* address, const std::vector<std::string>& words, std::string* line,
                   std::string* error) {
    if (!words.empty()) {
      *error = "is data and takes no arguments";
      return false;
    }
    T value;
    std::memcpy(&value, address, sizeof value);
    *line = FormatResult(value);
    return true;
  }
};

}  // namespace kestra_tool
