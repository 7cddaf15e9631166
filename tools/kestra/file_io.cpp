// Files named on the command line (see file_io.h).
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace kestra_tool {
namespace {

// Moves every byte from in to out; false with *why naming what failed.
bool Copy(std::FILE* in, std::FILE* out, const std::string& from, const std::string& to,
          std::string* why) {
  char buffer[1 << 16];
  for (;;) {
    // A short count means end of input or an error, and both end the loop below. For 70000 bytes
    // the reads give 65536 and then 4464. For exactly 65536 a second read gives 0 and nothing more
    // is written.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (n > 0 && std::fwrite(buffer, 1, n, out) != n) {
      *why = "cannot write " + to + ": " + std::strerror(errno);
      return false;
    }
    if (n < sizeof buffer) break;
  }
  // The loop ends the same way at end of input and on a read error; only ferror tells them apart.
  if (std::ferror(in) != 0) {
    *why = "cannot read " + from + ": " + std::strerror(errno);
    return false;
  }
  // fwrite may leave bytes in the stdio buffer, so a full disk can first show here, while errno
  // still gives the reason.
  if (std::fflush(out) != 0) {
    *why = "cannot write " + to + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool WriteOutput(const std::string& path, const std::string& bytes, std::string* why) {
  if (IsStandardStream(path)) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      *why = "cannot write standard output";
      return false;
    }
    return true;
  }
  // With an error_code the directory test does not throw. A path that does not exist yet gives
  // false, and the open below creates it.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *why = "cannot write " + path + ": it is a directory";
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Closing writes out what is still buffered and sets the stream's fail state if that fails, so
  // the test must come after it.
  out.close();
  if (!out) *why = "cannot write " + path;
  return static_cast<bool>(out);
}

bool ReadInput(const std::string& path, std::string* bytes, std::string* why) {
  if (IsStandardStream(path)) {
    bytes->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) *why = "cannot read standard input";
    return !std::cin.bad();
  }
  std::error_code ec;
  // On Linux a directory can be opened for reading and fails only at the read, so it is refused by
  // name here.
  if (std::filesystem::is_directory(path, ec)) {
    *why = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool CopyStandardInput(const std::string& to, std::string* why) {
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) {
    *why = "cannot write " + to + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = Copy(stdin, out, "standard input", to, why);
  // fclose stands first so that the file is closed even when the copy failed; its own failure also
  // makes the result false.
  return std::fclose(out) == 0 && ok;
}

bool CopyToStandardOutput(const std::string& from, std::string* why) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) {
    *why = "cannot read " + from + ": " + std::strerror(errno);
    return false;
  }
  std::fflush(stdout);
  const bool ok = Copy(in, stdout, from, "standard output", why);
  std::fclose(in);
  return ok;
}

}  // namespace kestra_tool
