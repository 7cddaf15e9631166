// Saving a board: its files read under the board's locks and written into
// a tar (pax) archive compressed with zstd, sparse files as sparse entries.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board_internal.h"
#include "board/snapshot.h"
#include "board/snapshot_format.h"
#include "board/snapshot_hold.h"
#include "os/host_file.h"
#include "os/sync_table.h"

namespace sim::board {
namespace {

namespace fs = std::filesystem;
using sim::os::sync::InitSharedMutex;
using snapshot::ContentSum;
using snapshot::Manifest;

// Lock files hold nothing of the board's state (files.lock holds the files
// open by processes, of which a board made from the archive has none;
// feed.pid the feed running in the background, which it has neither).
bool Skipped(const std::string& name) {
  // The names are relative to the board's directory, so only files at its top match. They are left
  // out of the manifest as well, and a restore does not miss them.
  return name == "registry.lock" || name == "files.lock" || name == "feed.pid";
}

struct Region {
  std::uint64_t offset;
  std::uint64_t size;
};

// The parts of the file that hold data; the rest are holes.
std::vector<Region> DataRegions(int fd, std::uint64_t size) {
  // For a file of 12288 bytes with data only in its second page, SEEK_DATA from 0 gives 4096 and
  // SEEK_HOLE gives 8192, so the region is {4096, 4096}; the next SEEK_DATA fails with ENXIO and
  // ends the loop. An empty file gives no regions.
  std::vector<Region> regions;
  off_t at = 0;
  while (static_cast<std::uint64_t>(at) < size) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // holes to the end
      return {{0, size}};         // a file system that cannot tell: all data
    }
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = static_cast<off_t>(size);
    regions.push_back({static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data)});
    at = hole;
  }
  return regions;
}

// Owns one libarchive write handle. Entries go out one after another: a header that states the
// size, then that many bytes of data, before the next header. Call Close and check it before the
// file is used.
class Writer {
 public:
  explicit Writer(const std::string& path) : a_(archive_write_new()) {
    ok_ = archive_write_add_filter_zstd(a_) == ARCHIVE_OK &&
          archive_write_set_format_pax(a_) == ARCHIVE_OK &&
          archive_write_open_filename(a_, path.c_str()) == ARCHIVE_OK;
  }
  ~Writer() {
    // Reached without Close only when the save has failed; the result is dropped, as SaveBoard
    // then deletes the file.
    if (!closed_) archive_write_close(a_);
    archive_write_free(a_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool ok() const { return ok_; }
  std::string Error() const {
    const char* e = archive_error_string(a_);
    return e != nullptr ? e : "the archive cannot be written";
  }

  bool Directory(const std::string& name) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFDIR);
    archive_entry_set_perm(e, 0755);
    archive_entry_set_mtime(e, ::time(nullptr), 0);
    const bool ok = archive_write_header(a_, e) == ARCHIVE_OK;
    archive_entry_free(e);
    return ok;
  }

  // A file whose contents are in memory.
  bool Bytes(const std::string& name, const std::string& bytes, Manifest* manifest) {
    // The mark and the list of files are written with a null manifest, so the list names only the
    // board's own files.
    archive_entry* e = Entry(name, bytes.size());
    bool ok = archive_write_header(a_, e) == ARCHIVE_OK;
    archive_entry_free(e);
    ok = ok && Data(bytes.data(), bytes.size());
    if (ok && manifest != nullptr) {
      ContentSum sum;
      sum.Add(0, bytes.data(), bytes.size());
      (*manifest)[name] = {bytes.size(), sum.Value()};
    }
    return ok;
  }

  // A file of the board: its data regions read, its holes left holes.
  bool File(const std::string& name, const std::string& path, Manifest* manifest,
            std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      *why = "cannot read " + path + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::vector<Region> regions = DataRegions(fd, size);
    archive_entry* e = Entry(name, size);
    // A single region over the whole file makes it an ordinary entry. An empty file has no region
    // and so goes the sparse way, with a map that holds only the end entry.
    const bool sparse = !(regions.size() == 1 && regions[0].offset == 0 && regions[0].size == size);
    if (sparse) {
      for (const Region& r : regions) archive_entry_sparse_add_entry(e, r.offset, r.size);
      // An entry of no length at the file's end closes the map, so a file that ends in a hole, or
      // is one hole throughout, still has its end described. In the 12288-byte example the map is
      // (4096, 4096), (12288, 0).
      archive_entry_sparse_add_entry(e, size, 0);
    }
    bool ok = archive_write_header(a_, e) == ARCHIVE_OK;
    archive_entry_free(e);
    ContentSum sum;
    std::vector<char> buffer(kChunk);
    std::uint64_t at = 0;
    // libarchive expects the data at its full length, holes included, and drops what the sparse
    // map leaves out. The zeroes therefore keep the offsets right and are not added to the sum.
    auto zeros = [&](std::uint64_t to) {
      while (ok && at < to) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at));
        ok = Data(Zeros(), n);
        at += n;
      }
    };
    for (const Region& r : regions) {
      zeros(r.offset);
      while (ok && at < r.offset + r.size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r.offset + r.size - at));
        const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        // The header has already promised size bytes, so a file that ends early cannot be written
        // as a shorter entry; the save fails instead.
        if (n <= 0) {
          *why = "cannot read " + path + ": " + (n < 0 ? std::strerror(errno) : "it shrank");
          ::close(fd);
          return false;
        }
        sum.Add(at, buffer.data(), static_cast<std::size_t>(n));
        ok = Data(buffer.data(), static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
      }
    }
    // Fills the hole after the last region, or the whole file when there are no regions.
    zeros(size);
    ::close(fd);
    if (!ok) *why = Error();
    // Entered only once all the data has been taken, with the size that went into the header.
    if (ok) (*manifest)[name] = {size, sum.Value()};
    return ok;
  }

  bool Close() {
    // Set before the close, so the destructor does not close a second time even when this one
    // fails.
    closed_ = true;
    // Closing writes out what the compressor still holds and the end of the archive, so a full
    // disk may show only here.
    return archive_write_close(a_) == ARCHIVE_OK;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  // One block of zeroes, made on first use and shared by all writers for the life of the process.
  static const char* Zeros() {
    static const char* const zeros = static_cast<const char*>(std::calloc(kChunk, 1));
    return zeros;
  }
  archive_entry* Entry(const std::string& name, std::uint64_t size) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(size));
    archive_entry_set_mtime(e, ::time(nullptr), 0);
    return e;
  }
  bool Data(const void* data, std::size_t size) {
    // A short write counts as a failure, since the entry would then hold less than its header
    // states.
    return archive_write_data(a_, data, size) == static_cast<la_ssize_t>(size);
  }

  archive* a_;
  bool ok_ = false;
  bool closed_ = false;
};

// The board's header as a board at rest has it: the locks the save holds
// (and any other process held) free.
void HeaderAtRest(std::string* bytes) {
  // Works on the copy read into memory; the locks in the live board stay held by the save. A file
  // too short to hold a header is left as it is.
  if (bytes->size() < sizeof(SharedHeader)) return;
  auto* h = reinterpret_cast<SharedHeader*>(bytes->data());
  InitSharedMutex(&h->model_lock.mutex, PTHREAD_MUTEX_RECURSIVE);
  InitSharedMutex(&h->interrupt_lock.mutex, PTHREAD_MUTEX_NORMAL);
  for (BlockLock& b : h->block_locks) b.word.store(0, std::memory_order_relaxed);
}

// The named objects as a board without processes has them: the handles of
// processes dropped (the system image's kept), objects only processes held
// freed, no mutex owned and no thread waiting. An event keeps its state.
void ObjectsAtRest(std::string* bytes) {
  namespace sync = sim::os::sync;
  if (bytes->size() < sizeof(sync::Area)) return;
  auto* area = reinterpret_cast<sync::Area*>(bytes->data());
  InitSharedMutex(&area->lock, PTHREAD_MUTEX_NORMAL);
  for (sync::Object& o : area->objects) {
    if (o.kind == sync::kFree) continue;
    bool held = false;
    for (sync::ProcessRef& r : o.refs) {
      // held is worked out after the drop. An object with handles from an ordinary process and
      // from the system image loses the first and is kept; one with the first alone is freed
      // below.
      if (r.handles != 0 && r.pid != sync::kSystemImagePid) r = sync::ProcessRef{};
      held = held || r.handles != 0;
    }
    if (!held) {
      // The serial is carried over the wipe and raised by one, so the freed slot does not show the
      // number its last object had.
      const std::uint32_t serial = o.serial + 1;
      std::memset(static_cast<void*>(&o), 0, sizeof o);
      o.serial = serial;
      continue;
    }
    o.waiting = 0;
    if (o.kind == sync::kMutex) {
      InitSharedMutex(&o.lock, PTHREAD_MUTEX_ERRORCHECK);
      o.owner = sync::Thread{};
      o.count = 0;
    } else {
      o.pulses_pending = 0;
      // Both bounds move up to the next ticket to be given out: with next_ticket 7, tickets 0 to 6
      // all lie below them, and none from a thread of the saved board is left outstanding.
      o.release_below = o.next_ticket;
      o.pulse_below = o.next_ticket;
    }
  }
}

// The board's files below dir, directories first, in a stable order.
bool ListFiles(const fs::path& dir, std::vector<std::string>* dirs, std::vector<std::string>* files,
               std::string* why) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(dir).generic_string();
    // Links are not followed, so a link is seen as one and refused here; a restore would refuse it
    // too.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      dirs->push_back(name);
    } else if (fs::is_regular_file(st)) {
      if (!Skipped(name)) files->push_back(name);
    } else {
      *why = it->path().string() + " is neither a file nor a directory; a board holds none such";
      return false;
    }
  }
  if (ec) {
    *why = "cannot read " + dir.string() + ": " + ec.message();
    return false;
  }
  // In sorted order a directory comes before those inside it, as "a" sorts before "a/b".
  std::sort(dirs->begin(), dirs->end());
  std::sort(files->begin(), files->end());
  return true;
}

bool WriteBoard(Writer& w, const std::string& dir, std::string* why) {
  // The mark goes first because a restore looks for it in the first entry. It needs nothing from
  // the board, so it is written before the locks are taken.
  if (!w.Bytes(snapshot::kMarkName, snapshot::kMarkText, nullptr)) {
    *why = w.Error();
    return false;
  }
  // Held until this function returns, so the listing and every file read belong to one state of
  // the board.
  BoardHold hold;
  if (!hold.Held(why)) return false;
  std::vector<std::string> dirs, files;
  if (!ListFiles(dir, &dirs, &files, why)) return false;
  for (const std::string& d : dirs) {
    if (!w.Directory(d + "/")) {
      *why = w.Error();
      return false;
    }
  }
  Manifest manifest;
  for (const std::string& name : files) {
    const std::string path = dir + "/" + name;
    const bool header = name == "board.bin";
    // These two files hold locks and owners that the save itself or running processes have set.
    // They are read whole so that the copy can be put at rest before it is written.
    if (header || name == "sync.area") {
      std::string bytes;
      int error = 0;
      if (!sim::os::ReadHostFile(path, &bytes, &error)) {
        *why = "cannot read " + path + ": " + std::strerror(error);
        return false;
      }
      header ? HeaderAtRest(&bytes) : ObjectsAtRest(&bytes);
      // The sum is taken of the altered bytes, which are the ones a restore will find in the
      // archive.
      if (!w.Bytes(name, bytes, &manifest)) {
        *why = w.Error();
        return false;
      }
    } else if (!w.File(name, path, &manifest, why)) {
      return false;
    }
  }
  // Must stay the last entry: a restore refuses any that follow it.
  if (!w.Bytes(snapshot::kManifestName, snapshot::ManifestText(manifest), nullptr)) {
    *why = w.Error();
    return false;
  }
  return true;
}

}  // namespace

bool SaveBoard(const std::string& path, std::string* error) {
  const std::string dir = Directory();
  std::string why;
  std::error_code ec;
  const fs::path place = fs::weakly_canonical(fs::absolute(path), ec).parent_path();
  const fs::path board = fs::weakly_canonical(fs::absolute(dir), ec);
  // Compares whole path steps, not characters: for a board in /b/x, a place of /b/x/sub is refused
  // while /b/xy is not. An archive inside the board's directory would be listed among the board's
  // own files.
  const auto inside = std::mismatch(board.begin(), board.end(), place.begin(), place.end());
  if (inside.first == board.end()) {
    if (error != nullptr) *error = path + " lies in the board's own directory " + dir;
    return false;
  }
  // Written beside the archive's place and renamed there whole.
  std::string temp = path + ".XXXXXX";
  // mkstemp writes the chosen name into temp. Only the name is needed, since Writer opens the file
  // again by its path.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  bool ok = false;
  {
    Writer w(temp);
    ok = w.ok() && WriteBoard(w, dir, &why);
    // When the archive could not be opened WriteBoard has not run and why is still empty, so the
    // reason is taken from the writer.
    if (!w.ok()) why = w.Error();
    if (ok && !w.Close()) {
      ok = false;
      why = w.Error();
    }
  }
  // Comes after the writer is closed and gone. The rename replaces an archive already at path in
  // one step, and a save that failed earlier has left that one untouched.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = "cannot write " + path + ": " + std::strerror(errno);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (error != nullptr) *error = why;
  }
  return ok;
}

}  // namespace sim::board
