// The checksum of a PE image's optional header: the 16-bit one's-complement
// sum of the file's 16-bit words, with the checksum field itself read as 0,
// plus the file's length. CE's loader checks it for images it loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ce_image {

inline std::uint32_t PeChecksum(const std::vector<unsigned char>& file, std::size_t field) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    std::uint32_t word = file[i];
    if (i + 1 < file.size()) word |= static_cast<std::uint32_t>(file[i + 1]) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace ce_image
