// The physical memory of the simulated module: windows of shared memory in
// which the register blocks live, the named blocks with their behaviour, and
// the accesses the library makes through its register accessors.
#pragma once

#include <cstdint>
#include <span>

namespace sim::board {

struct Block;

// Behaviour of a register block. Each hook is optional; a block without a
// hook behaves as plain memory for that operation. Hooks see the block's
// registers through regs (this process's mapping of the block's memory) and
// run under a lock, so read-decide-write is atomic: the block's own lock when
// own_lock is set (a model whose state is its block's alone), else the
// board's model lock (LockModels), shared with code outside the hooks.
struct RegisterModel {
  // Puts the block's registers into the state of a booted module.
  void (*reset)(const Block& block, volatile std::uint32_t* regs);
  // The value a 32-bit read at offset returns.
  std::uint32_t (*read)(const Block& block, std::uint32_t offset, volatile std::uint32_t* regs);
  // Performs a 32-bit write at offset.
  void (*write)(const Block& block, std::uint32_t offset, std::uint32_t value,
                volatile std::uint32_t* regs);
  // The same for 8- and 16-bit accesses, for blocks whose registers are
  // narrower than a word (the watchdog, the TTL port); without them such
  // accesses are plain memory.
  std::uint32_t (*read_narrow)(const Block& block, std::uint32_t offset, unsigned width,
                               volatile std::uint32_t* regs);
  void (*write_narrow)(const Block& block, std::uint32_t offset, unsigned width,
                       std::uint32_t value, volatile std::uint32_t* regs);
  bool own_lock;
  // A 32-bit compare-exchange at offset: the value read returns there, and
  // exchange written as write does when that value is comparand; returns the
  // value read. Without it, read and then write.
  std::uint32_t (*compare_exchange)(const Block& block, std::uint32_t offset,
                                    std::uint32_t exchange, std::uint32_t comparand,
                                    volatile std::uint32_t* regs);
};

// A named register block at a 4 KiB aligned physical address.
struct Block {
  const char* name;
  std::uint32_t physical;
  std::uint32_t size;
  const RegisterModel* model;
  std::uint32_t instance;  // bank or port number for blocks that share a model
};

// A range of physical memory backed by the board.
struct Window {
  const char* name;
  std::uint32_t physical;
  std::uint32_t size;
  // Peripheral windows map only from a named block on; memory and the
  // external bus map anywhere.
  bool maps_anywhere;
};

std::span<const Block> Blocks();
std::span<const Window> Windows();
const Block* FindBlock(const char* name);
// Index in Blocks() of the block holding physical, or -1.
int BlockIndexAt(std::uint32_t physical);
// Where an access at physical lands, as its record names it: the block (-1
// for none) and the offset from the block's start, or from its window's
// outside every block. False outside every window.
bool AccessPlace(std::uint32_t physical, int* block, std::uint32_t* offset);

// Bytes of backing store the windows need.
std::uint64_t PhysicalMemorySize();
// Offset of a physical address in the backing store, or -1 when unbacked.
std::int64_t BackingOffset(std::uint32_t physical, std::uint32_t size);

// This process's address of [physical, physical + size), or null when the
// range is not wholly inside one window.
void* PhysicalToVirtual(std::uint32_t physical, std::uint32_t size);
// The physical address behind a pointer into a window; false otherwise.
bool VirtualToPhysical(const volatile void* address, std::uint32_t* physical);

// Accesses the library makes: recorded, with the blocks' behaviour.
std::uint32_t Read(std::uint32_t physical, unsigned width);
void Write(std::uint32_t physical, unsigned width, std::uint32_t value);
std::uint32_t CompareExchange32(std::uint32_t physical, std::uint32_t exchange,
                                std::uint32_t comparand);
// The same for an address in this process's mapping of the board; a plain
// atomic compare-exchange of the word at any other address.
std::uint32_t CompareExchangeWord(volatile void* address, std::uint32_t exchange,
                                  std::uint32_t comparand);

// Access from outside the library (tests, the tool, models): no record, no
// behaviour.
std::uint32_t Peek32(std::uint32_t physical);
void Poke32(std::uint32_t physical, std::uint32_t value);

// Whether a mapping of [physical, physical + size) is allowed: wholly inside
// one window and, in a peripheral window, starting inside a named block.
bool Mappable(std::uint32_t physical, std::uint32_t size);

// Fault switch: mapping requests that start inside the named block fail.
bool RefuseMapping(const char* block_name, bool refuse);
bool MappingRefused(std::uint32_t physical);

// Resets every block to its booted state (used when a board is created).
void ResetBlocks();

}  // namespace sim::board
