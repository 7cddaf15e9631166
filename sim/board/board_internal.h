// What the board's own parts share with each other.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "board/board.h"

namespace sim::board {

constexpr char kBoardMagic[8] = {'K', 'E', 'S', 'T', 'R', 'A', 'B', 'D'};
constexpr std::uint32_t kBoardLayout = 2;

struct SharedHeader {
  char magic[8];
  std::uint32_t layout;
  std::uint32_t variant;
  std::uint32_t revision;
  std::atomic<std::uint64_t> refused_blocks;
  std::atomic<std::uint64_t> faults;
  std::atomic<std::uint32_t> time_scale;
  std::atomic<std::uint32_t> recording;
  pthread_mutex_t model_lock;
};

SharedHeader* Header();
// This process's mapping of the board's physical memory (all windows).
std::uint8_t* PhysicalMemory();

// Writes the board's own facts into a new board: the fuse word of the
// revision and the processor variant in the registry.
void ProvisionBoard(const BoardConfig& config);

// Called before this process leaves a board: per-process state that points
// into the board (mappings, interrupt registrations) is dropped.
void DetachHooks();

}  // namespace sim::board
