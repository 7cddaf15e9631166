// The library's division helpers, called in the loaded image as the
// compiler's code calls them (divisor first, quotient and remainder back in
// registers), on a table of operand pairs with the extremes of each type,
// against this program's own division. A zero divisor must end in the
// platform's divide-by-zero exception, which Linux delivers as SIGILL.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "division_checks.h"
#include "loader_test.h"

// helper(r0 = divisor, r1 = dividend) -> r0 quotient, r1 remainder.
extern "C" std::uint64_t kestra_call_divide32(std::uint32_t helper, std::uint32_t dividend,
                                              std::uint32_t divisor);
// in = {dividend, divisor}; helper(r0:r1 divisor, r2:r3 dividend) -> out =
// {quotient (r0:r1), remainder (r2:r3)}.
extern "C" void kestra_call_divide64(std::uint32_t helper, const std::uint64_t* in,
                                     std::uint64_t* out);
asm(R"(
  .text
  .syntax unified
  .arm
  .globl kestra_call_divide32
  .type kestra_call_divide32, %function
kestra_call_divide32:
  push {r4, lr}
  mov ip, r0
  mov r0, r2
  blx ip
  pop {r4, pc}
  .size kestra_call_divide32, . - kestra_call_divide32

  .globl kestra_call_divide64
  .type kestra_call_divide64, %function
kestra_call_divide64:
  push {r4, r5, r6, lr}
  mov ip, r0
  mov r4, r2
  ldrd r2, r3, [r1]
  ldrd r0, r1, [r1, #8]
  blx ip
  strd r0, r1, [r4]
  strd r2, r3, [r4, #8]
  pop {r4, r5, r6, pc}
  .size kestra_call_divide64, . - kestra_call_divide64
)");

namespace loader_test {
namespace {

using std::int32_t;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;

template <class T>
struct Pair {
  T dividend;
  T divisor;
};

constexpr Pair<uint32_t> kUnsigned32[] = {{0, 1},
                                          {1, 1},
                                          {7, 2},
                                          {100, 7},
                                          {0xFFFFFFFF, 1},
                                          {0xFFFFFFFF, 0xFFFFFFFF},
                                          {0xFFFFFFFE, 0xFFFFFFFF},
                                          {0x80000000, 2},
                                          {1, 0xFFFFFFFF},
                                          {0xFFFFFFFF, 0x10000},
                                          {0xDEADBEEF, 0x1234},
                                          {792000000, 300000000},
                                          {0x80000000, 0x80000001},
                                          {0x7FFFFFFF, 0x80000000},
                                          {3, 0x80000000}};
constexpr Pair<int32_t> kSigned32[] = {{7, 2},
                                       {-7, 2},
                                       {7, -2},
                                       {-7, -2},
                                       {INT_MIN, -1},
                                       {INT_MIN, 1},
                                       {INT_MIN, INT_MIN},
                                       {INT_MAX, -1},
                                       {INT_MAX, INT_MIN},
                                       {0, -5},
                                       {-1, INT_MIN},
                                       {INT_MIN, 2},
                                       {INT_MAX, INT_MAX},
                                       {-1000000, 7},
                                       {1, -1}};
constexpr Pair<uint64_t> kUnsigned64[] = {{0, 1},
                                          {~0ull, 1},
                                          {~0ull, ~0ull},
                                          {1ull << 63, 3},
                                          {0x123456789ABCDEF0ull, 0x100000000ull},
                                          {0x123456789ABCDEF0ull, 7},
                                          {5, 0x100000000ull},
                                          {~0ull, 0xFFFFFFFFull},
                                          {0xFFFFFFFF00000000ull, 0xFFFFFFFFull},
                                          {996000000ull * 1000000ull, 24000000},
                                          {0x8000000000000000ull, 0x8000000000000001ull},
                                          {0xFFFFFFFFull, 0x100000000ull}};
constexpr Pair<int64_t> kSigned64[] = {{7, 2},
                                       {-7, 2},
                                       {7, -2},
                                       {-7, -2},
                                       {LLONG_MIN, -1},
                                       {LLONG_MIN, 1},
                                       {LLONG_MIN, LLONG_MIN},
                                       {LLONG_MAX, -1},
                                       {LLONG_MAX, LLONG_MIN},
                                       {-1, LLONG_MIN},
                                       {LLONG_MIN, 0x100000000ll},
                                       {-0x123456789ABCDEFll, 1000},
                                       {0x7FFFFFFFFFFFll, -3}};

// The most negative value over -1 wraps to itself, remainder 0; everything
// else is the language's own division.
template <class T>
void Expected(T n, T d, T* q, T* r) {
  if constexpr (static_cast<T>(-1) < 0) {
    if (d == -1) {
      *q = static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(n));
      *r = 0;
      return;
    }
  }
  *q = n / d;
  *r = n % d;
}

template <class T>
void Check32(const char* helper_name, uint32_t helper, const Pair<T>& p) {
  const uint64_t got = kestra_call_divide32(helper, static_cast<uint32_t>(p.dividend),
                                            static_cast<uint32_t>(p.divisor));
  T q;
  T r;
  Expected(p.dividend, p.divisor, &q, &r);
  Check(static_cast<uint32_t>(got) == static_cast<uint32_t>(q) &&
            static_cast<uint32_t>(got >> 32) == static_cast<uint32_t>(r),
        "%s(%#x / %#x): quotient %#x remainder %#x, not %#x and %#x", helper_name,
        static_cast<unsigned>(p.dividend), static_cast<unsigned>(p.divisor),
        static_cast<unsigned>(got), static_cast<unsigned>(got >> 32), static_cast<unsigned>(q),
        static_cast<unsigned>(r));
}

template <class T>
void Check64(const char* helper_name, uint32_t helper, const Pair<T>& p) {
  const uint64_t in[2] = {static_cast<uint64_t>(p.dividend), static_cast<uint64_t>(p.divisor)};
  uint64_t out[2] = {0xA5A5A5A5A5A5A5A5ull, 0x5A5A5A5A5A5A5A5Aull};
  kestra_call_divide64(helper, in, out);
  T q;
  T r;
  Expected(p.dividend, p.divisor, &q, &r);
  Check(out[0] == static_cast<uint64_t>(q) && out[1] == static_cast<uint64_t>(r),
        "%s(%#llx / %#llx): quotient %#llx remainder %#llx, not %#llx and %#llx", helper_name,
        static_cast<unsigned long long>(in[0]), static_cast<unsigned long long>(in[1]),
        static_cast<unsigned long long>(out[0]), static_cast<unsigned long long>(out[1]),
        static_cast<unsigned long long>(q), static_cast<unsigned long long>(r));
}

// A zero divisor, in a child process: it must die of the exception.
void CheckDivideByZero(const char* helper_name, uint32_t helper, bool wide) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const uint64_t in[2] = {1, 0};
    uint64_t out[2];
    if (wide) {
      kestra_call_divide64(helper, in, out);
    } else {
      kestra_call_divide32(helper, 1, 0);
    }
    _exit(0);
  }
  int status = 0;
  Check(child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
            WTERMSIG(status) == SIGILL,
        "%s with divisor 0 did not raise the divide-by-zero exception", helper_name);
}

}  // namespace

void CheckDivisionHelpers(const DivisionHelpers& h) {
  if (!Check(h.udiv != 0 && h.sdiv != 0 && h.udiv64 != 0 && h.sdiv64 != 0,
             "the image's symbol table does not name the four division helpers")) {
    return;
  }
  for (const auto& p : kUnsigned32) Check32("__rt_udiv", h.udiv, p);
  for (const auto& p : kSigned32) Check32("__rt_sdiv", h.sdiv, p);
  for (const auto& p : kUnsigned64) Check64("__rt_udiv64", h.udiv64, p);
  for (const auto& p : kSigned64) Check64("__rt_sdiv64", h.sdiv64, p);
  CheckDivideByZero("__rt_udiv", h.udiv, false);
  CheckDivideByZero("__rt_sdiv", h.sdiv, false);
  CheckDivideByZero("__rt_udiv64", h.udiv64, true);
  CheckDivideByZero("__rt_sdiv64", h.sdiv64, true);
  std::printf("division helpers: %zu pairs\n", std::size(kUnsigned32) + std::size(kSigned32) +
                                                   std::size(kUnsigned64) + std::size(kSigned64));
}

}  // namespace loader_test
