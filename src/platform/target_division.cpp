// The division helpers of the Windows ARM calling convention, which the
// compiler calls for every / and % the Cortex-A9 cannot do in hardware (it
// has no divide instruction). The target links no C runtime, so they are
// ours.
//
// Their convention is not that of ordinary calls:
//   __rt_udiv, __rt_sdiv      r0 = divisor, r1 = dividend;
//                             quotient in r0, remainder in r1;
//   __rt_udiv64, __rt_sdiv64  r0:r1 = divisor, r2:r3 = dividend;
//                             quotient in r0:r1, remainder in r2:r3.
// The compiler tests the divisor for zero before each call and raises the
// platform's divide-by-zero exception itself; a call with a zero divisor
// that reaches a helper all the same raises it here too. The most negative
// dividend over -1 wraps to itself with remainder 0, as a hardware divider
// gives it. Quotients truncate towards zero; a remainder has the sign of the
// dividend.
//
// The arithmetic is plain C++ on shifts and subtractions (no / or %, which
// would call the helpers themselves); the entry points are the assembly
// that moves the operands into and out of the convention above.
#if defined(__arm__)

#include <cstdint>

namespace {

using std::int32_t;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;

// Long division of n by d (d not 0), one quotient bit per step from the
// highest place where d fits under n.
template <class U>
U Divide(U n, U d, U* remainder) {
  U q = 0;
  if (n >= d) {
    int shift;
    if constexpr (sizeof(U) == 8) {
      shift = __builtin_clzll(d) - __builtin_clzll(n);
    } else {
      shift = __builtin_clz(d) - __builtin_clz(n);
    }
    U place = d << shift;
    for (; shift >= 0; --shift, place >>= 1) {
      q <<= 1;
      if (n >= place) {
        n -= place;
        q |= 1;
      }
    }
  }
  *remainder = n;
  return q;
}

// Signed division on the magnitudes; unsigned negation wraps the most
// negative value onto itself, which gives its quotient by -1 as itself.
template <class S, class U>
U DivideSigned(S n, S d, U* remainder) {
  const U un = n < 0 ? U{0} - static_cast<U>(n) : static_cast<U>(n);
  const U ud = d < 0 ? U{0} - static_cast<U>(d) : static_cast<U>(d);
  U r = 0;
  U q = Divide(un, ud, &r);
  if ((n < 0) != (d < 0)) q = U{0} - q;
  *remainder = n < 0 ? U{0} - r : r;
  return q;
}

}  // namespace

// The C++ halves, in the ordinary convention: the 32-bit results come back
// as one 64-bit value (quotient low, remainder high, in r0 and r1), the
// 64-bit remainder through a pointer.
extern "C" {

uint64_t KestraUnsignedDivide32(uint32_t dividend, uint32_t divisor) {
  uint32_t r = 0;
  const uint32_t q = Divide(dividend, divisor, &r);
  return q | static_cast<uint64_t>(r) << 32;
}

uint64_t KestraSignedDivide32(int32_t dividend, int32_t divisor) {
  uint32_t r = 0;
  const uint32_t q = DivideSigned(dividend, divisor, &r);
  return q | static_cast<uint64_t>(r) << 32;
}

uint64_t KestraUnsignedDivide64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  return Divide(dividend, divisor, remainder);
}

uint64_t KestraSignedDivide64(int64_t dividend, int64_t divisor, uint64_t* remainder) {
  return DivideSigned(dividend, divisor, remainder);
}

}  // extern "C"

// The entry points. A zero divisor ends in the platform's divide-by-zero
// exception (the __brkdiv0 instruction the compiler emits for it).
#define KESTRA_DIVIDE_32(helper, body)                              \
  asm("\t.section .text$" #helper ",\"xr\",one_only," #helper       \
      "\n"                                                          \
      "\t.globl " #helper "\n\t.p2align 2\n\t.thumb_func\n" #helper \
      ":\n"                                                         \
      "\tcbz r0, 1f\n"                                              \
      "\tmov r2, r0\n\tmov r0, r1\n\tmov r1, r2\n"                  \
      "\tb.w " #body                                                \
      "\n"                                                          \
      "1:\n\t.inst.n 0xdef9\n")

#define KESTRA_DIVIDE_64(helper, body)                                   \
  asm("\t.section .text$" #helper ",\"xr\",one_only," #helper            \
      "\n"                                                               \
      "\t.globl " #helper "\n\t.p2align 2\n\t.thumb_func\n" #helper      \
      ":\n"                                                              \
      "\torrs.w ip, r0, r1\n\tbeq 1f\n"                                  \
      "\tpush {r4, r5, r11, lr}\n\tadd r11, sp, #8\n\tsub sp, sp, #16\n" \
      "\tmov r4, r0\n\tmov r5, r1\n"                                     \
      "\tmov r0, r2\n\tmov r1, r3\n"                                     \
      "\tmov r2, r4\n\tmov r3, r5\n"                                     \
      "\tadd r4, sp, #8\n\tstr r4, [sp]\n"                               \
      "\tbl " #body                                                      \
      "\n"                                                               \
      "\tldrd r2, r3, [sp, #8]\n"                                        \
      "\tadd sp, sp, #16\n\tpop {r4, r5, r11, pc}\n"                     \
      "1:\n\t.inst.n 0xdef9\n")

KESTRA_DIVIDE_32(__rt_udiv, KestraUnsignedDivide32);
KESTRA_DIVIDE_32(__rt_sdiv, KestraSignedDivide32);
KESTRA_DIVIDE_64(__rt_udiv64, KestraUnsignedDivide64);
KESTRA_DIVIDE_64(__rt_sdiv64, KestraSignedDivide64);

#endif  // defined(__arm__)
