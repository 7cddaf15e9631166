// The disk under a board's files running full. The board's shared files
// are sparse and written through mappings: the first write into a hole
// needs a disk block, and with none left the kernel ends the process with
// SIGBUS instead of returning an error. Blocks a board will write are
// reserved when their range is laid; a fault handler names the file behind
// any other faulting address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::board {

// What a command says when the board's disk is full.
std::string NoSpaceMessage(const std::string& path);

// Gives [offset, offset + length) of the open file its disk blocks now.
// False with errno ENOSPC (or another error) when it cannot; a file system
// that does not reserve blocks is taken as it is.
bool ReserveBlocks(int fd, std::uint64_t offset, std::uint64_t length);

// The mappings of board files, so that a fault in one can be told from
// any other fault.
void NoteMapping(const void* address, std::size_t size, const std::string& path);
void ForgetMapping(const void* address);
// The path of the board file mapped at address, or null. Safe to call from
// a signal handler.
const char* MappedFileAt(const void* address);

}  // namespace sim::board
