// Where the board's shared areas (SharedArea in board.h) live: one sparse
// file of the board directory, areas.bin, with a directory of the areas
// placed so far at its start and each area at an offset of its own after it.
// An area is placed the first time a process of the board asks for it and
// keeps its place for the life of the board, so every process maps the file
// once and finds each area at the same offset. A board's areas cost one file
// instead of one each to create, map and remove.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::board {

constexpr char kAreasFile[] = "areas.bin";
constexpr char kAreasMagic[8] = {'K', 'E', 'S', 'T', 'A', 'R', 'E', 'A'};
constexpr std::uint32_t kAreasLayout = 1;
constexpr std::uint32_t kMaxSharedAreas = 64;
constexpr std::size_t kAreaNameSize = 48;  // the terminator included
// Each area starts on a cache line of its own.
constexpr std::uint64_t kAreaAlignment = 64;
// The file's size: holes until areas are written. The trace records alone
// take about 43 MB.
constexpr std::uint64_t kAreasFileSize = std::uint64_t{256} << 20;

struct AreaEntry {
  char name[kAreaNameSize];
  std::uint64_t offset;  // from the start of areas.bin
  std::uint64_t size;
};
static_assert(sizeof(AreaEntry) == 64);
static_assert(offsetof(AreaEntry, offset) == 48 && offsetof(AreaEntry, size) == 56);

struct AreaDirectory {
  char magic[8];
  std::uint32_t layout;
  // The entries placed, in the order of their offsets. An entry is written
  // whole before the count that publishes it.
  std::atomic<std::uint32_t> count;
  AreaEntry entries[kMaxSharedAreas];
};
static_assert(offsetof(AreaDirectory, layout) == 8 && offsetof(AreaDirectory, count) == 12);
static_assert(offsetof(AreaDirectory, entries) == 16);
static_assert(sizeof(AreaDirectory) == 16 + 64 * kMaxSharedAreas);

// Where the first area goes: the page after the directory's.
constexpr std::uint64_t kFirstAreaOffset = 8192;
static_assert(sizeof(AreaDirectory) <= kFirstAreaOffset);

// Lays an empty areas.bin at path unless something is there already (a
// board being created, or one whose areas.bin was removed: its areas start
// anew, zeroed, as on the board's first use). False, with errno, when it
// cannot be written.
bool LayAreas(const std::string& path);

// Maps areas.bin whole when it is sound (AreasAreSound); else null with *why,
// and with *missing (when given) when there is no file at path.
AreaDirectory* MapAreas(const std::string& path, std::string* why, bool* missing = nullptr);
void UnmapAreas(AreaDirectory* directory);

// The area called name of at least size bytes in the mapped areas.bin at
// path, placed now (zeroed) if the board has none of that name yet. Null
// when it cannot be had, with *why saying so as it follows "the shared area
// NAME".
void* PlaceArea(AreaDirectory* directory, const std::string& path, const char* name,
                std::size_t size, std::string* why);

}  // namespace sim::board
