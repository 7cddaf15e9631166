/*
 * Sums a file's contents by offset and turns the list of files into manifest text and back. Words
 * are mixed with their offset and added up, so how the contents were cut into blocks does not show
 * in the sum.
 */
#include "board/snapshot_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace sim::board::snapshot {
namespace {

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

void ContentSum::Flush() {
  // A zero word adds nothing, so a hole that was skipped equals zeroes that were read.
  if (pending_ && word_ != 0) sum_ += Mix(Mix(word_at_) ^ word_);
  pending_ = false;
  word_ = 0;
}

void ContentSum::Add(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < size) {
    const std::uint64_t at = offset + i;
    const std::uint64_t word_at = at & ~std::uint64_t{7};
    if (pending_ && word_at != word_at_) Flush();
    if (!pending_) {
      pending_ = true;
      word_at_ = word_at;
      word_ = 0;
    }
    // Whole aligned words are copied at once; other bytes gather in word_ across calls. Blocks of
    // 5 bytes at 0 and 11 at 5 give words 0 and 8, as one block of 16 does.
    if ((at & 7) == 0 && size - i >= 8) {
      std::memcpy(&word_, bytes + i, 8);
      i += 8;
      Flush();
      continue;
    }
    word_ |= std::uint64_t{bytes[i]} << (8 * (at & 7));
    ++i;
  }
}

std::uint64_t ContentSum::Value() {
  Flush();
  return sum_;
}

std::string ManifestText(const Manifest& manifest) {
  std::string text = "kestra board manifest 1\n";
  for (const auto& [path, facts] : manifest) {
    char line[64];
    std::snprintf(line, sizeof line, "%" PRIu64 " %016" PRIx64 " ", facts.size, facts.sum);
    text += line + path + "\n";
  }
  return text;
}

bool ParseManifest(const std::string& text, Manifest* manifest) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "kestra board manifest 1") return false;
  while (std::getline(in, line)) {
    unsigned long long size = 0, sum = 0;
    int used = 0;
    // used stays 0 unless both numbers matched; the rest of the line is the path, spaces included.
    if (std::sscanf(line.c_str(), "%llu %16llx %n", &size, &sum, &used) != 2 || used == 0 ||
        static_cast<std::size_t>(used) >= line.size()) {
      return false;
    }
    (*manifest)[line.substr(static_cast<std::size_t>(used))] = FileFacts{size, sum};
  }
  return true;
}

}  // namespace sim::board::snapshot
