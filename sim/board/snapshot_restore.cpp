// Making a board from an archive: every entry checked before it is laid
// into a new directory beside the board's place, the whole checked against
// the archive's list of files, and only then renamed into place.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "board/board_internal.h"
#include "board/snapshot.h"
#include "board/snapshot_format.h"
#include "os/sync_table.h"

namespace sim::board {
namespace {

namespace fs = std::filesystem;
using snapshot::ContentSum;
using snapshot::Manifest;

// No board file comes near this; an entry claiming more is not a board's.
constexpr la_int64_t kMaxFileSize = la_int64_t{16} << 30;
// Reader::Small gives up once an entry's contents pass the limit it is given, so these bounds hold
// the memory taken for the mark and the list of files whatever size the archive claims for them.
constexpr std::size_t kMaxMarkSize = 4096;
constexpr std::size_t kMaxEntries = 100000;
constexpr std::size_t kMaxManifestSize = 16 << 20;

// A name that stays inside the directory it is laid into: relative, with
// no "." or ".." step and no empty one (a directory's may end in '/').
bool NameStaysInside(std::string name) {
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
  if (name.back() == '/') name.pop_back();
  // Goes step by step: "a/b" gives "a" (start 0, end 1), then "b" (start 2, end 3), then start is
  // 4 and the loop ends. The test is <= so that an empty last step is still seen: "a//" loses one
  // slash, and the step at start 2 is empty and refused.
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

// Owns one libarchive read handle, hence no copying. The archive is read forward only: the data
// calls give the contents of the entry whose header was read last, so an entry must be dealt with
// before the next header is asked for.
class Reader {
 public:
  explicit Reader(const std::string& path) : a_(archive_read_new()) {
    archive_read_support_filter_zstd(a_);
    archive_read_support_format_tar(a_);
    // A constructor cannot return the failure, so it is kept for ok(). The handle stays valid
    // either way, and Error() and archive_errno can still be asked about it.
    ok_ = archive_read_open_filename(a_, path.c_str(), 1 << 16) == ARCHIVE_OK;
  }
  ~Reader() { archive_read_free(a_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool ok() const { return ok_; }
  archive* get() { return a_; }
  std::string Error() {
    const char* e = archive_error_string(a_);
    return e != nullptr ? e : "unreadable";
  }

  // The contents of a small entry.
  bool Small(std::size_t limit, std::string* bytes) {
    bytes->clear();
    char buffer[4096];
    for (;;) {
      const la_ssize_t n = archive_read_data(a_, buffer, sizeof buffer);
      if (n < 0) return false;
      if (n == 0) return true;
      bytes->append(buffer, static_cast<std::size_t>(n));
      // Tested after the append, so bytes may run past limit by up to one buffer before the call
      // fails. Contents of exactly limit bytes pass; after a false return, bytes holds only a
      // part.
      if (bytes->size() > limit) return false;
    }
  }

 private:
  archive* a_;
  bool ok_ = false;
};

// The state of one restore. LayEntries fills temp and found, CheckBoard reads what was laid, and
// AdoptObjects changes it last. A step that returns false has left its reason in why.
struct Restore {
  std::string archive_path;
  std::string temp;
  std::string why;
  // Size and sum of each file laid, taken from the data as it came out of the archive. LayEntries
  // compares it with the archive's own list.
  Manifest found;

  bool Fail(const std::string& text) {
    why = text;
    return false;
  }
  bool Damaged(const std::string& detail) {
    return Fail(archive_path + " is damaged or truncated (" + detail + ")");
  }

  // Writes data at offset at, leaving its pages of zeroes holes.
  bool WriteData(int fd, const char* data, std::size_t n, la_int64_t at, const std::string& path) {
    constexpr std::size_t kPage = 4096;
    std::size_t done = 0;
    while (done < n) {
      const auto here = static_cast<std::uint64_t>(at) + done;
      // Spans are cut at page borders of the file, not of the buffer: 5000 bytes at offset 4000 go
      // as 96, 4096 and 808. A span of zeroes is not written at all, which is right only because
      // LayFile has already given the new file its full length.
      const std::size_t span = std::min<std::size_t>(n - done, kPage - here % kPage);
      bool zero = true;
      for (std::size_t i = 0; i < span && zero; ++i) zero = data[done + i] == 0;
      for (std::size_t written = 0; !zero && written < span;) {
        const ssize_t w =
            ::pwrite(fd, data + done + written, span - written, static_cast<off_t>(here + written));
        // An interrupted write is tried again, and a short one goes on from where it stopped.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return Fail("cannot write " + path + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(w);
      }
      done += span;
    }
    return true;
  }

  bool LayFile(Reader& r, archive_entry* e, const std::string& name) {
    const la_int64_t size = archive_entry_size(e);
    // The size must be stated and within range, because both the ftruncate and the bounds test on
    // each data block below rest on it.
    if (!archive_entry_size_is_set(e) || size < 0 || size > kMaxFileSize) {
      return Fail(archive_path + ": entry " + name + " has a size no board file has");
    }
    const std::string path = temp + "/" + name;
    std::error_code ec;
    // The error is not looked at here: without the parent directory the open below fails and
    // reports the path.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // O_EXCL makes a second entry of the same name fail with EEXIST instead of overwriting the
    // first, whose facts are already in found.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return Fail(archive_path + ": entry " + name + " comes twice");
      return Fail("cannot write " + path + ": " + std::strerror(errno));
    }
    // Laid at its full size first: what the archive leaves out stays a hole.
    bool ok = ::ftruncate(fd, size) == 0;
    if (!ok) why = "cannot write " + path + ": " + std::strerror(errno);
    ContentSum sum;
    while (ok) {
      const void* block = nullptr;
      std::size_t n = 0;
      la_int64_t at = 0;
      const int rc = archive_read_data_block(r.get(), &block, &n, &at);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        ok = Damaged(r.Error());
        break;
      }
      // at is compared with size first, so size - at cannot be negative when it is cast. With size
      // 100, a block of 20 bytes at 90 is refused, as only 10 fit.
      if (at < 0 || at > size || n > static_cast<std::uint64_t>(size - at)) {
        ok = Damaged("entry " + name + " holds data beyond its size");
        break;
      }
      // The save adds its data in reads of up to 1 MiB, while here it comes in libarchive's
      // blocks. The sums can agree only if ContentSum depends on offsets and bytes, not on how the
      // data is cut.
      sum.Add(static_cast<std::uint64_t>(at), block, n);
      ok = WriteData(fd, static_cast<const char*>(block), n, at, path);
    }
    ::close(fd);
    if (ok) found[name] = {static_cast<std::uint64_t>(size), sum.Value()};
    return ok;
  }

  bool LayEntries(Reader& r) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(r.get(), &e);
    std::string mark;
    // The mark must be the first entry, so any other archive is turned away before anything is
    // written into temp.
    if (rc != ARCHIVE_OK || std::strcmp(archive_entry_pathname(e), snapshot::kMarkName) != 0 ||
        !r.Small(kMaxMarkSize, &mark) || mark != snapshot::kMarkText) {
      return Fail(archive_path + " is not a board archive");
    }
    bool manifest_read = false;
    std::size_t entries = 0;
    Manifest listed;
    for (;;) {
      rc = archive_read_next_header(r.get(), &e);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return Damaged(r.Error());
      const char* raw = archive_entry_pathname(e);
      const std::string name = raw != nullptr ? raw : "";
      // The list must come last, since it is compared with all that was laid before it. This test
      // stands ahead of the others, so a second list is refused too.
      if (manifest_read) return Damaged("entries follow the list of files");
      if (++entries > kMaxEntries) return Fail(archive_path + " holds more entries than a board");
      // The list is kept in memory and never laid as a file, so it does not appear in found.
      if (name == snapshot::kManifestName) {
        std::string text;
        if (!r.Small(kMaxManifestSize, &text) || !snapshot::ParseManifest(text, &listed)) {
          return Damaged("its list of files cannot be read");
        }
        manifest_read = true;
        continue;
      }
      if (!NameStaysInside(name)) {
        return Fail(archive_path + ": entry '" + name + "' would leave the board directory");
      }
      // NameStaysInside looks only at the text of a name. With a link already laid, a later entry
      // whose name passes could still be written through it to somewhere outside temp.
      if (archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr ||
          archive_entry_filetype(e) == AE_IFLNK) {
        return Fail(archive_path + ": entry '" + name + "' is a link; a board holds none");
      }
      const auto type = archive_entry_filetype(e);
      if (type == AE_IFDIR) {
        std::error_code ec;
        fs::create_directories(temp + "/" + name, ec);
        if (ec) return Fail("cannot write " + temp + "/" + name + ": " + ec.message());
      } else if (type == AE_IFREG) {
        if (!LayFile(r, e, name)) return false;
      } else {
        return Fail(archive_path + ": entry '" + name + "' is neither a file nor a directory");
      }
    }
    if (!manifest_read) return Damaged("its list of files is missing");
    // The comparison runs both ways: this loop finds files that are missing or changed, the next
    // one files the list does not know.
    for (const auto& [name, facts] : listed) {
      const auto it = found.find(name);
      if (it == found.end()) return Damaged(name + " is missing");
      if (it->second.size != facts.size || it->second.sum != facts.sum) {
        return Damaged(name + " differs from what was saved");
      }
    }
    for (const auto& [name, facts] : found) {
      if (listed.count(name) == 0) return Damaged(name + " was not saved with the board");
    }
    return true;
  }

  // The board's header must be one of this build's boards.
  bool CheckBoard() {
    SharedHeader h{};
    const std::string path = temp + "/board.bin";
    FILE* f = std::fopen(path.c_str(), "rbe");
    const bool read = f != nullptr && std::fread(&h, sizeof h, 1, f) == 1;
    if (f != nullptr) std::fclose(f);
    // The magic is compared before the layout, because the layout field means nothing in a file
    // that is no board.
    if (!read || std::memcmp(h.magic, kBoardMagic, sizeof kBoardMagic) != 0) {
      return Fail(archive_path + " holds no board");
    }
    if (h.layout != kBoardLayout) {
      return Fail(archive_path + " holds a board of another version (layout " +
                  std::to_string(h.layout) + ", this one makes " + std::to_string(kBoardLayout) +
                  ")");
    }
    return true;
  }

  // The named objects kept their states at rest; they are this boot's now,
  // or the first process on the board would lay them anew.
  void AdoptObjects() {
    const std::string path = temp + "/sync.area";
    // Without a sync.area there is nothing to adopt. Otherwise only the boot_id field is
    // overwritten, at its own offset, and the objects stay as they were laid.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    char id[sizeof(sim::os::sync::Area::boot_id)];
    sim::os::sync::ReadBootId(id);
    const ssize_t ignored = ::pwrite(fd, id, sizeof id, offsetof(sim::os::sync::Area, boot_id));
    (void)ignored;
    ::close(fd);
  }
};

// Guards a forced replace: the directory must be empty or have a board.bin. A path that is no
// directory, or cannot be examined, gives false and is left alone.
bool HoldsBoardOrNothing(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) &&
         (fs::is_empty(dir, ec) || fs::is_regular_file(dir / "board.bin", ec));
}

}  // namespace

bool RestoreBoard(const std::string& path, const std::string& dir, bool replace,
                  std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  std::error_code ec;
  fs::path target = fs::absolute(dir, ec).lexically_normal();
  if (target.filename().empty()) target = target.parent_path();  // "DIR/"
  // symlink_status does not follow a link, so a link that points nowhere still counts as existing.
  const bool exists = fs::exists(fs::symlink_status(target, ec));
  if (exists && !replace) return fail(dir + " exists; add --force to replace it");
  if (exists && !HoldsBoardOrNothing(target)) {
    return fail(dir + " holds something other than a board; it is left as it is");
  }
  Reader reader(path);
  if (!reader.ok()) {
    // The file itself unreadable, not an archive of any kind, or one that
    // breaks off or is damaged in its first block.
    const int code = archive_errno(reader.get());
    if (code == ENOENT || code == EACCES || code == EISDIR || code == ENOTDIR) {
      return fail("cannot read " + path + ": " + std::strerror(code));
    }
    if (reader.Error().find("Unrecognized archive format") != std::string::npos) {
      return fail(path + " is not a board archive");
    }
    return fail(path + " is damaged or truncated (" + reader.Error() + ")");
  }
  fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  // Made in the target's own parent because rename cannot cross file systems. For /x/board the
  // name is /x/.board.restore- and six characters, which mkdtemp writes into the string in place.
  std::string temp = (parent / ("." + target.filename().string() + ".restore-XXXXXX")).string();
  if (::mkdtemp(temp.data()) == nullptr) {
    return fail("cannot make a directory beside " + dir + ": " + std::strerror(errno));
  }
  Restore r{path, temp, "", {}};
  // The old board is not touched until both checks have passed.
  bool ok = r.LayEntries(reader) && r.CheckBoard();
  if (ok) {
    r.AdoptObjects();
    ::chmod(temp.c_str(), 0755);
    // While old is not empty it names the place the previous board was moved to; it is cleared
    // whenever there is nothing there to delete.
    std::string old;
    if (exists) {
      old = (parent / ("." + target.filename().string() + ".old-XXXXXX")).string();
      // mkdtemp reserves an unused name, and rename may then replace that directory because it is
      // empty.
      if (::mkdtemp(old.data()) == nullptr || ::rename(target.c_str(), old.c_str()) != 0) {
        ok = r.Fail("cannot move " + dir + " aside: " + std::strerror(errno));
        if (!old.empty()) ::rmdir(old.c_str());
        old.clear();
      }
    }
    // If the new board cannot take its place, the old one is moved back, and clearing old keeps
    // the remove_all below from running.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
      ok = r.Fail("cannot move the restored board to " + dir + ": " + std::strerror(errno));
      if (!old.empty()) ::rename(old.c_str(), target.c_str());
      old.clear();
    }
    if (!old.empty()) fs::remove_all(old, ec);
  }
  if (!ok) {
    fs::remove_all(temp, ec);
    return fail(r.why);
  }
  return true;
}

}  // namespace sim::board
