// The division helpers' table of checks (division_checks.cpp).
#pragma once

#include <cstdint>

namespace loader_test {

// The helpers' addresses in the loaded image, with the Thumb bit.
struct DivisionHelpers {
  std::uint32_t udiv;
  std::uint32_t sdiv;
  std::uint32_t udiv64;
  std::uint32_t sdiv64;
};

void CheckDivisionHelpers(const DivisionHelpers& helpers);

}  // namespace loader_test
