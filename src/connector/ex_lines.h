// Walking the optional lines of an ex configurator.
#pragma once

#include "connector/serial_recipes.h"

namespace kestra::connector {

// Carries out the lines whose flags are given; returns the routed-lines mask.
DWORD WalkExLines(const ExLine* lines, std::size_t count, DWORD flags, DWORD instance);

template <std::size_t N>
DWORD WalkExLines(const ExLine (&lines)[N], DWORD flags, DWORD instance) {
  return WalkExLines(lines, N, flags, instance);
}

}  // namespace kestra::connector
