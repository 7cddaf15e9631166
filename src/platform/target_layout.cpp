// The data model the records of the library are laid out for: the module's
// 32-bit ARM ABI. The i686 target build stands in for it, so it must agree
// in everything a record's layout depends on; if it did not, its layout
// checks would prove nothing.
#if !defined(_WIN32)
#error "target_layout.cpp belongs to the 32-bit target build only"
#endif

#include "platform/ce_types.h"

namespace {

struct DwordThenQuad {
  DWORD first;
  ULONGLONG second;
};

struct ByteThenWord {
  BYTE first;
  WORD second;
};

}  // namespace

static_assert(kTarget32 && sizeof(HANDLE) == 4 && sizeof(UINT_PTR) == 4);
static_assert(sizeof(WCHAR) == 2 && sizeof(BOOL) == 4 && sizeof(LONG) == 4);
// 64-bit fields sit on 8-byte boundaries inside records, as on the module
// (storage records carry 64-bit sector counts).
static_assert(alignof(DwordThenQuad) == 8 && offsetof(DwordThenQuad, second) == 8);
static_assert(sizeof(DwordThenQuad) == 16 && sizeof(LARGE_INTEGER) == 8);
static_assert(offsetof(ByteThenWord, second) == 2 && sizeof(ByteThenWord) == 4);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
