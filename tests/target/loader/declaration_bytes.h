// The stdcall argument size of a declared function: the bytes its caller
// pushes and the callee pops, each argument taking a multiple of 4 bytes on
// the 32-bit target. Only a function declared with the platform's calling
// convention (WINAPI) has one.
#pragma once

#include "platform/ce_types.h"

namespace standin {

template <class Result, class... Arguments>
constexpr unsigned ArgumentBytes(Result(WINAPI*)(Arguments...)) {
  return (0u + ... + static_cast<unsigned>((sizeof(Arguments) + 3) / 4 * 4));
}

}  // namespace standin
