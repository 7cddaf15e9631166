// The board's CE file system through the file calls: where CE paths live on
// the host, the creation dispositions, access and sharing, and paths that
// try to leave the board's root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board/board.h"
#include "os/files_api.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

namespace {

using kestra_test::ScopedBoard;
namespace fs = std::filesystem;

// Runs the CE file calls against the "fs" folder of the board directory and checks results from
// two sides: return value and GetLastError on one, the host's own file system on the other. Put
// and Get go straight to the host files, around the calls under test, to prepare and inspect them.
// Many tests walk a table of cases, resetting the file or closing handles so that rows stay
// independent. GetLastError has to be read right after the call it belongs to, before another call
// can replace it. Child processes show that open files and faults belong to the board, not to one
// process.
class FilesTest : public ::testing::Test {
 protected:
  std::string Root() const { return board_.dir() + "/fs"; }
  // Creates missing parent folders and replaces existing content. The stream is a temporary, so
  // the file is written and closed when Put returns.
  void Put(const std::string& host_rel, const std::string& text) {
    const fs::path p = fs::path(sim::os::FileSystemRoot()) / host_rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A missing file also reads as an empty string; where the difference matters, tests ask
  // fs::exists as well.
  std::string Get(const std::string& host_rel) {
    std::ifstream in(fs::path(Root()) / host_rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The caller owns the returned handle and has to close it; an open left behind would affect
  // later sharing checks in the same test.
  HANDLE Open(LPCWSTR name, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Reads on from the current position in pieces of up to 64 bytes. A successful read of 0 bytes
  // marks the end; a failed read stops the loop too and looks the same to the caller.
  std::string ReadAll(HANDLE h) {
    std::string out;
    char buf[64];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
  }

  // GoogleTest builds a new fixture for each test, so each one gets its own board.
  ScopedBoard board_;
};

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST_F(FilesTest, CePathsLiveUnderTheBoardRootWithoutRegardToCase) {
  Put("windows/uuidfile", "0123");
  HANDLE h = Open(u"\\WINDOWS\\UuidFile", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "0123");
  EXPECT_TRUE(CloseHandle(h));
  // Forward slashes and a missing leading backslash name the same file.
  h = Open(u"windows/uuidfile", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // A new file keeps the spelling it was created with, in the folder found.
  Put("FlashDisk/.keep", "");
  // The folder is found as "FlashDisk" despite the lower-case path, while the new file name is
  // taken as spelled. The exact host path checked below would be missing if a second folder had
  // been made.
  h = Open(u"\\flashdisk\\Registry.dat", kRW, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(fs::path(Root()) / "FlashDisk" / "Registry.dat"));
  std::string host;
  // HostPath returns an error code and gives the path through its second argument, in the spelling
  // found on the host and not the one asked for.
  EXPECT_EQ(sim::os::HostPath(u"\\FLASHDISK\\registry.DAT", &host), ERROR_SUCCESS);
  EXPECT_EQ(host, Root() + "/FlashDisk/Registry.dat");
}

TEST_F(FilesTest, Dispositions) {
  // An error does not always mean failure: CREATE_ALWAYS and OPEN_ALWAYS on an existing file open
  // it and still report ERROR_ALREADY_EXISTS. Dispositions 0 and 6 lie just outside the valid
  // range 1 to 5 and must neither change nor create the file. An empty content means that the file
  // exists with no bytes.
  const struct {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;          // GetLastError after the call
    const char* content;  // the file afterwards ("-" when there is none)
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {0, true, false, ERROR_INVALID_PARAMETER, "old"},
      {6, false, false, ERROR_INVALID_PARAMETER, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Removes what the previous row left, so that exists alone decides the starting point.
    fs::remove(fs::path(Root()) / "f.txt");
    if (c.exists) Put("f.txt", "old");
    // A stale value that no row expects: the rows with ERROR_SUCCESS pass only if the open itself
    // sets the last error.
    SetLastError(0xDEAD);
    HANDLE h = Open(u"\\f.txt", kRW, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    const bool there = fs::exists(fs::path(Root()) / "f.txt");
    EXPECT_EQ(there, std::string(c.content) != "-");
    if (there) {
      EXPECT_EQ(Get("f.txt"), c.content);
    }
  }
}

TEST_F(FilesTest, MissingFoldersDirectoriesAndBadNames) {
  const struct {
    LPCWSTR name;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {u"\\NoSuchFolder\\x", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"\\windows\\uuidfile\\x", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {nullptr, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
      {u"\\windows", OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {u"\\a<b", CREATE_ALWAYS, ERROR_INVALID_NAME},
      {u"\\a?", CREATE_ALWAYS, ERROR_INVALID_NAME},
  };
  // Two rows depend on this: one uses the file uuidfile as if it were a folder and gets
  // ERROR_PATH_NOT_FOUND, the other opens the existing folder windows and gets
  // ERROR_ACCESS_DENIED.
  Put("windows/uuidfile", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Open(c.name, kRW, 0, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
  HANDLE h = Open(u"\\data.bin", kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Preset to a nonzero value to show that the call writes the high half of the size.
  DWORD high = 0xFFFF;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  // Offset 6 is the "w" of "hello world", so the read asks for 16 bytes and gets the 5 that
  // remain.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, sim::os::kFileBegin), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // From the end, 11 - 5 = 6; one back from there is 5, the space. The "_" written there moves the
  // position on to 6, so the step of -100 below would end before the start of the file.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, sim::os::kFileEnd), 6u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, sim::os::kFileCurrent), 5u);
  ASSERT_TRUE(WriteFile(h, "_", 1, &n, nullptr));
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, sim::os::kFileCurrent),
            sim::os::kInvalidSetFilePointer);
  EXPECT_EQ(GetLastError(), sim::os::kErrorNegativeSeek);
  // Move methods run from 0 to 2, so 3 is refused.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), sim::os::kInvalidSetFilePointer);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Past the end: the file grows with the next write.
  LONG hi = 0;
  EXPECT_EQ(SetFilePointer(h, 20, &hi, sim::os::kFileBegin), 20u);
  ASSERT_TRUE(WriteFile(h, "!", 1, &n, nullptr));
  // One byte written at offset 20 makes the size 21.
  EXPECT_EQ(GetFileSize(h, nullptr), 21u);
  CloseHandle(h);
  // Only the first 11 bytes are compared; what fills the gap up to offset 20 is left open.
  EXPECT_EQ(Get("data.bin").substr(0, 11), "hello_world");
}

TEST_F(FilesTest, AccessRightsOfTheHandle) {
  Put("r.txt", "abc");
  HANDLE h = Open(u"\\r.txt", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Preset so that the check below proves a refused write sets the count to 0.
  DWORD n = 7;
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  // Write access does not include read access.
  h = Open(u"\\r.txt", GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char c;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  // Emptying a file needs the right to write it.
  EXPECT_EQ(Open(u"\\r.txt", GENERIC_READ, kShareAll, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused TRUNCATE_EXISTING must not have emptied the file first.
  EXPECT_EQ(Get("r.txt"), "abc");
  // No rights at all still gives the size.
  h = Open(u"\\r.txt", 0, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);
}

TEST_F(FilesTest, SharingModes) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
  const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  // Two opens go together when each one's access is allowed by the other's share mode. R/SR then
  // W/SR|SW fails because the first does not share writing; W/SR then R/SR fails the other way
  // round, because the second does not accept the writer already there. An open with no access
  // takes no part: even with share mode 0 it neither blocks nor is blocked.
  const struct {
    DWORD access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {R, SR, R, SR, true},      {R, 0, R, SR, false},           {R, SR, W, SR | SW, false},
      {R, SR | SW, W, SR, true}, {R, SR | SW, W, SR | SW, true}, {W, SR, R, SR, false},
      {W, SR, R, SR | SW, true}, {R | W, 0, 0, 0, true},         {0, 0, R | W, 0, true},
      {W, SW, W, SW, true},      {R | W, SR | SW, R, SR, false},
  };
  Put("s.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then "
                                    << c.access2 << "/" << c.share2);
    HANDLE first = Open(u"\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Another spelling of the same name, so sharing has to be tracked by file and not by the text
    // of the path.
    HANDLE second = Open(u"\\S.TXT", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    // Both handles are closed before the next row, which would otherwise meet leftover opens.
    CloseHandle(first);
  }
  // Emptying a file that another open does not share for writing.
  HANDLE first = Open(u"\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // Read access alone would be compatible with the first open, so the refusal comes from
  // CREATE_ALWAYS emptying the file. The content check below shows that sharing is tested before
  // anything is cut.
  EXPECT_EQ(Open(u"\\s.txt", GENERIC_READ, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Get("s.txt"), "x");
  CloseHandle(first);
}

TEST_F(FilesTest, SharingHoldsAcrossProcessesUntilTheOwnerEnds) {
  Put("hive", "x");
  // Two pipes keep the processes in step: ready tells the parent that the child has the file open,
  // finish tells the child that it may end. Both must exist before the child starts, so that it
  // inherits them.
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const int child = kestra_test::StartChild([&] {
    HANDLE h = Open(u"\\hive", kRW, 0, OPEN_EXISTING);
    // EXPECT and not ASSERT: the byte is sent even if the open failed, so the parent is not left
    // waiting in its read.
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    char c = 1;
    EXPECT_EQ(::write(ready[1], &c, 1), 1);
    EXPECT_EQ(::read(finish[0], &c, 1), 1);
    // Ends without closing: the open goes with the process.
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The parent shares everything and asks only to read; the child's share mode of 0 is what
  // refuses it. Deleting is refused for the same reason.
  EXPECT_EQ(Open(u"\\hive", GENERIC_READ, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(u"\\hive"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  ASSERT_EQ(::write(finish[1], &c, 1), 1);
  // The child has to be gone before the next open, because its end is what gives the file up.
  ASSERT_EQ(kestra_test::WaitChild(child), 0);
  HANDLE h = Open(u"\\hive", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST_F(FilesTest, DeleteAndMove) {
  Put("FlashDisk/Registry.dat", "current");
  Put("FlashDisk/Registry.old", "older");
  // Moving onto an existing name fails; the names stay as they were.
  EXPECT_FALSE(MoveFileW(u"\\FlashDisk\\Registry.dat", u"\\FlashDisk\\Registry.old"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Clears the target name so that the same move, refused above, can now succeed.
  EXPECT_TRUE(DeleteFileW(u"\\flashdisk\\registry.old"));
  EXPECT_TRUE(MoveFileW(u"\\FlashDisk\\Registry.dat", u"\\FlashDisk\\Registry.old"));
  EXPECT_EQ(Get("FlashDisk/Registry.old"), "current");
  EXPECT_FALSE(fs::exists(fs::path(Root()) / "FlashDisk/Registry.dat"));
  // A new spelling of the same name.
  EXPECT_TRUE(MoveFileW(u"\\FlashDisk\\registry.old", u"\\FlashDisk\\REGISTRY.OLD"));
  EXPECT_TRUE(fs::exists(fs::path(Root()) / "FlashDisk/REGISTRY.OLD"));
  // Checking both spellings shows that the host file was really renamed and not left beside a
  // copy.
  EXPECT_FALSE(fs::exists(fs::path(Root()) / "FlashDisk/Registry.old"));

  // The lambdas capture nothing, so they convert to plain function pointers. In the last row the
  // source does exist, which leaves the missing target folder as the cause of the error.
  const struct {
    BOOL (*call)();
    DWORD error;
  } failures[] = {
      {[] { return DeleteFileW(u"\\FlashDisk\\Registry.bak"); }, ERROR_FILE_NOT_FOUND},
      {[] { return DeleteFileW(u"\\Nowhere\\Registry.bak"); }, ERROR_PATH_NOT_FOUND},
      {[] { return DeleteFileW(u"\\FlashDisk"); }, ERROR_ACCESS_DENIED},
      {[] { return MoveFileW(u"\\FlashDisk\\none", u"\\x"); }, ERROR_FILE_NOT_FOUND},
      {[] { return MoveFileW(u"\\FlashDisk\\REGISTRY.OLD", u"\\Nowhere\\x"); },
       ERROR_PATH_NOT_FOUND},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.error);
    EXPECT_FALSE(f.call());
    EXPECT_EQ(GetLastError(), f.error);
  }
  // Even an open that shares reading and writing keeps the file from being moved.
  HANDLE h = Open(u"\\FlashDisk\\REGISTRY.OLD", GENERIC_READ, kShareAll, OPEN_EXISTING);
  EXPECT_FALSE(MoveFileW(u"\\FlashDisk\\REGISTRY.OLD", u"\\moved"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
}

TEST_F(FilesTest, PathsThatWouldLeaveTheRootAreRefused) {
  // This file sits beside the "fs" folder, one level above the root that CE paths see, and serves
  // as the target to be reached from within.
  std::ofstream(board_.dir() + "/outside.txt") << "board file";
  fs::create_directories(Root());
  // The link leads from inside the root to the board directory, so a path can leave the root
  // without containing "..".
  fs::create_symlink(board_.dir(), fs::path(Root()) / "link");
  // "\\windows\\..\\x" would stay inside the root if it were worked out, and is refused all the
  // same: ".." is not accepted in any of these positions, with either kind of slash.
  const LPCWSTR paths[] = {
      u"\\..\\outside.txt",
      u"..\\outside.txt",
      u"\\windows\\..\\..\\outside.txt",
      u"\\windows\\..\\x",
      u"/../outside.txt",
      u"\\link\\outside.txt",
      u"\\link",
      u"\\windows\\..",
  };
  for (LPCWSTR p : paths) {
    SCOPED_TRACE(testing::Message() << "path " << (p - paths[0]));
    EXPECT_EQ(Open(p, kRW, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(p, GENERIC_READ, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(p));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileW(p, u"\\in.txt"));
    // The source must exist, so that the error of the next move is about the target path.
    Put("in.txt", "in");
    EXPECT_FALSE(MoveFileW(u"\\in.txt", p));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  std::ifstream in(board_.dir() + "/outside.txt");
  std::string text;
  std::getline(in, text);
  // Had one of the CREATE_ALWAYS opens got through, this text would be gone. The checks after it
  // look for a stray new file and for the board's own file in the same directory.
  EXPECT_EQ(text, "board file");
  EXPECT_FALSE(fs::exists(board_.dir() + "/x"));
  EXPECT_TRUE(fs::exists(board_.dir() + "/board.bin"));
}

TEST_F(FilesTest, DiskWriteRefusedFault) {
  HANDLE h = Open(u"\\w.txt", kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
  // Set after the first write, so h already has 2 bytes and its position is 2 when the fault
  // begins.
  sim::board::SetFault(sim::board::kFaultDiskWriteRefused, true);
  // Seen by every process of the board.
  ASSERT_EQ(kestra_test::RunInChild([] {
              HANDLE other =
                  CreateFileW(u"\\other.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
              DWORD k = 9;
              // ERROR_WRITE_FAULT and not ERROR_INVALID_HANDLE: the file could still be created,
              // only writing is refused.
              EXPECT_FALSE(WriteFile(other, "c", 1, &k, nullptr));
              EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
              EXPECT_EQ(k, 0u);
            }),
            0);
  EXPECT_FALSE(WriteFile(h, "cd", 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(GetFileSize(h, nullptr), 2u);
  sim::board::SetFault(sim::board::kFaultDiskWriteRefused, false);
  // The refused write moved neither the size nor the position, so this one lands at offset 2 and
  // the file reads "abcd" without a gap or a repeat.
  EXPECT_TRUE(WriteFile(h, "cd", 2, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(Get("w.txt"), "abcd");
}

TEST_F(FilesTest, CallsOnAHandleThatIsNotOpen) {
  HANDLE h = Open(u"\\c.txt", kRW, 0, CREATE_ALWAYS);
  ASSERT_TRUE(CloseHandle(h));
  // Covers a handle that was valid once, the failure value of CreateFileW and null. The cast gives
  // the list a single element type, which the loop needs to deduce it.
  for (HANDLE bad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(bad, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The calls that return a number signal failure by a special value instead of FALSE, but set
    // the same last error.
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, sim::os::kFileBegin),
              sim::os::kInvalidSetFilePointer);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // A closed handle no longer holds the file.
  EXPECT_TRUE(DeleteFileW(u"\\c.txt"));
}

}  // namespace
