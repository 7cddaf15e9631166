// The processor variants a board can be created with, by name.
#pragma once

#include <cstdint>

namespace kestra_tool {

struct NamedVariant {
  const char* name;
  std::uint32_t value;
};
inline constexpr NamedVariant kVariants[] = {
    {"mx6q", 0x6D783671}, {"mx6d", 0x6D783664}, {"mx6u", 0x6D783675}, {"mx6x", 0x6D783678}};

}  // namespace kestra_tool
