// What a board archive holds beside the board's files: a first entry that
// names it one, and a last that lists each file with its size and the sum of
// its contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace sim::board::snapshot {

constexpr char kMarkName[] = "KESTRA-BOARD";
constexpr char kMarkText[] = "kestra board archive 1\n";
constexpr char kManifestName[] = "KESTRA-MANIFEST";

// The sum of a file's contents: each non-zero 8-byte word with its offset,
// so that the holes of a sparse file and zeroes written out count the same,
// however the contents come in blocks. Blocks come in rising offsets.
class ContentSum {
 public:
  void Add(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t Value();

 private:
  void Flush();
  std::uint64_t sum_ = 0;
  std::uint64_t word_at_ = 0;  // the aligned offset of the word pending
  std::uint64_t word_ = 0;
  bool pending_ = false;
};

struct FileFacts {
  std::uint64_t size;
  std::uint64_t sum;
};
// path -> its facts.
using Manifest = std::map<std::string, FileFacts>;

std::string ManifestText(const Manifest& manifest);
// False when text is not a manifest this build writes.
bool ParseManifest(const std::string& text, Manifest* manifest);

}  // namespace sim::board::snapshot
