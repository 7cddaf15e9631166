// A file of the host read whole: the board's own files (the registry store,
// a .reg file to provision), not the CE file system.
#pragma once

#include <string>

namespace sim::os {

// Replaces *bytes with the whole of the file at path. False when it cannot
// be opened or read (a directory among them), with the errno in *error.
bool ReadHostFile(const std::string& path, std::string* bytes, int* error = nullptr);

// The same for a file open as fd, read from where it stands. size, when not
// negative, is the size its status gave: a read that comes short at that
// size has found the end, without another read to be told so.
bool ReadOpenFile(int fd, long size, std::string* bytes, int* error = nullptr);

}  // namespace sim::os
