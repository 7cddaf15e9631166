#include "os/text.h"

#include <dlfcn.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>

namespace sim::os {

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  auto cont = [&](std::size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
      if (c >= 0x800)
        n = 3;
      else
        c = b;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
          (text[i + 3] & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF)
        n = 4;
      else
        c = b;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

namespace {

#define KESTRA_NAME_OF(x) #x
#define KESTRA_ICU_NAME(x) KESTRA_NAME_OF(x)

// ICU's case mappings, loaded the first time a name beyond ASCII needs them:
// nearly every name is ASCII, and loading ICU with the process would cost
// every run of the tool and every test's child a millisecond at its start.
struct CaseMaps {
  decltype(&u_foldCase) fold;
  decltype(&u_toupper) upper;
};

const CaseMaps& Icu() {
  static const CaseMaps maps = [] {
    // The names ICU's header gives these functions in this version.
    void* icu = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    CaseMaps m{};
    if (icu != nullptr) {
      m.fold = reinterpret_cast<decltype(&u_foldCase)>(::dlsym(icu, KESTRA_ICU_NAME(u_foldCase)));
      m.upper = reinterpret_cast<decltype(&u_toupper)>(::dlsym(icu, KESTRA_ICU_NAME(u_toupper)));
    }
    if (m.fold == nullptr || m.upper == nullptr) {
      // Names could not be compared as the system compares them.
      std::fprintf(stderr, "kestra: cannot load ICU (libicuuc.so.%s): %s\n", U_ICU_VERSION_SHORT,
                   ::dlerror());
      std::fflush(nullptr);
      std::_Exit(1);
    }
    return m;
  }();
  return maps;
}

// One code point folded: Unicode's simple case folding (ICU), then the upper
// case of that, so that names order as CE lists them (letters after '_' as
// upper case letters do) while Жук and жук, Σ, σ and ς are one name. In
// ASCII that is a-z to A-Z alone.
UChar32 FoldCodePoint(UChar32 c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  const CaseMaps& icu = Icu();
  return icu.upper(icu.fold(c, U_FOLD_CASE_DEFAULT));
}

// The next code point of text at *i; an unpaired surrogate is itself.
UChar32 Next(std::u16string_view text, std::size_t* i) {
  const char16_t c = text[(*i)++];
  if (c >= 0xD800 && c <= 0xDBFF && *i < text.size() && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
    return 0x10000 + ((static_cast<UChar32>(c) - 0xD800) << 10) + (text[(*i)++] - 0xDC00);
  }
  return c;
}

}  // namespace

char16_t FoldCase(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 folded = FoldCodePoint(c);
  return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
  return CompareNoCase(a, b) == 0;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Most names agree letter for letter.
    if (a[i] == b[j] && (a[i] < 0xD800 || a[i] > 0xDFFF)) {
      ++i;
      ++j;
      continue;
    }
    const UChar32 x = FoldCodePoint(Next(a, &i));
    const UChar32 y = FoldCodePoint(Next(b, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == a.size() && j == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

}  // namespace sim::os
