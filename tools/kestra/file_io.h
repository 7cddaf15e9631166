// Files named on the command line, where "-" means standard output (for a
// file written) or standard input (for a file read), as users expect.
#pragma once

#include <string>

namespace kestra_tool {

inline bool IsStandardStream(const std::string& path) {
  return path == "-";
}

// The name of path in messages: "standard output" or "standard input"
// (stream) for "-", else path as given.
inline std::string StreamName(const std::string& path, const char* stream) {
  return IsStandardStream(path) ? std::string("standard ") + stream : path;
}

// Writes bytes to path, or to standard output for "-"; false with *why.
bool WriteOutput(const std::string& path, const std::string& bytes, std::string* why);
// Reads path whole, or standard input for "-"; false with *why.
bool ReadInput(const std::string& path, std::string* bytes, std::string* why);
// Copies standard input to a new host file; false with *why.
bool CopyStandardInput(const std::string& to, std::string* why);
// Copies a host file to standard output; false with *why.
bool CopyToStandardOutput(const std::string& from, std::string* why);

}  // namespace kestra_tool
