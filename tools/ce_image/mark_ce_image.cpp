// Marks a Thumb-2 PE image from lld as the module's loader wants it: lld
// writes the machine type of desktop Windows on ARM (0x01C4) and knows no CE
// subsystem. This step sets
//   - Machine 0x01C2 (THUMB, the CE machine type of Thumb-2 code),
//   - Subsystem 9 (WINDOWS_CE_GUI) with subsystem and OS versions 7.00,
//   - the checksum over the marked file,
// and refuses an image whose base relocations hold any kind other than
// ABSOLUTE or HIGHLOW: CE 7's loader applies no other, so such an image
// would run with unrelocated addresses wherever it is not at its base.
//
// With --import-library, it marks the import library lld wrote beside the
// image the same way: every import member and object of the archive gets
// Machine 0x01C2, so that a module's linker, which links THUMB objects,
// takes it.
//
// Usage: mark_ce_image IMAGE
//        mark_ce_image --import-library LIBRARY
// The file is rewritten in place. Exit 0 when marked, 1 when refused or
// unreadable, 2 on a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe_checksum.h"

namespace {

constexpr std::uint16_t kMachineArmNt = 0x01C4;
constexpr std::uint16_t kMachineThumb = 0x01C2;
constexpr std::uint16_t kSubsystemWindowsCeGui = 9;
constexpr std::uint16_t kRelocAbsolute = 0;
constexpr std::uint16_t kRelocHighLow = 3;

// Offsets in the PE32 optional header.
constexpr std::size_t kOsVersion = 40;
constexpr std::size_t kSubsystemVersion = 48;
constexpr std::size_t kChecksum = 64;
constexpr std::size_t kSubsystem = 68;
constexpr std::size_t kDirectoryCount = 92;
constexpr std::size_t kDirectories = 96;
constexpr std::uint32_t kBaseRelocationDirectory = 5;

class File {
 public:
  explicit File(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
  bool Has(std::size_t at, std::size_t n) const {
    return at <= bytes.size() && bytes.size() - at >= n;
  }
  std::uint32_t Get(std::size_t at, int n) const {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + i];
    return v;
  }
  void Put(std::size_t at, int n, std::uint32_t v) {
    for (int i = 0; i < n; ++i, v >>= 8) bytes[at + i] = static_cast<unsigned char>(v);
  }
  std::vector<unsigned char> bytes;
};

int Refuse(const char* image, const std::string& why) {
  std::fprintf(stderr, "mark_ce_image: %s: %s\n", image, why.c_str());
  return 1;
}

// File offset of an RVA through the section table; npos when it has none.
std::size_t OffsetOf(const File& f, std::size_t sections, int count, std::uint32_t rva) {
  for (int i = 0; i < count; ++i) {
    const std::size_t s = sections + i * 40u;
    const std::uint32_t va = f.Get(s + 12, 4);
    const std::uint32_t raw_size = f.Get(s + 16, 4);
    if (rva >= va && rva - va < raw_size) return f.Get(s + 20, 4) + (rva - va);
  }
  return std::string::npos;
}

bool Read(const char* path, File* f) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  f->bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool Write(const char* path, const File& f) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.bytes.data()),
            static_cast<std::streamsize>(f.bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// An archive: members of a 60-byte header (size in decimal at offset 48)
// and their data, each on an even offset. The archive's symbol and name
// tables ("/", "//") carry no machine type; an import member starts with
// 0x0000 0xFFFF and has its machine at offset 6, an object at offset 0.
int MarkImportLibrary(const char* library) {
  File f({});
  if (!Read(library, &f)) return Refuse(library, "cannot be read");
  if (!f.Has(0, 8) || std::string(f.bytes.begin(), f.bytes.begin() + 8) != "!<arch>\n") {
    return Refuse(library, "not an archive");
  }
  int marked = 0;
  for (std::size_t at = 8; at < f.bytes.size(); at += at & 1) {
    if (!f.Has(at, 60)) return Refuse(library, "a member header is truncated");
    const std::string name(f.bytes.begin() + at, f.bytes.begin() + at + 16);
    const std::size_t size = std::strtoul(
        std::string(f.bytes.begin() + at + 48, f.bytes.begin() + at + 58).c_str(), nullptr, 10);
    const std::size_t data = at + 60;
    if (!f.Has(data, size)) return Refuse(library, "a member is truncated");
    at = data + size;
    if (name.rfind("/ ", 0) == 0 || name.rfind("// ", 0) == 0) continue;
    const bool import_member = size >= 8 && f.Get(data, 2) == 0 && f.Get(data + 2, 2) == 0xFFFF;
    const std::size_t machine = import_member ? data + 6 : data;
    if (size < machine - data + 2) return Refuse(library, "a member is too short");
    const std::uint32_t m = f.Get(machine, 2);
    if (m != kMachineArmNt && m != kMachineThumb) {
      return Refuse(library, "a member is not Thumb-2 (machine " + std::to_string(m) + ")");
    }
    f.Put(machine, 2, kMachineThumb);
    ++marked;
  }
  if (marked == 0) return Refuse(library, "no member to mark");
  if (!Write(library, f)) return Refuse(library, "cannot be written");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--import-library") return MarkImportLibrary(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: mark_ce_image IMAGE\n       mark_ce_image --import-library LIBRARY\n");
    return 2;
  }
  const char* image = argv[1];
  File f({});
  if (!Read(image, &f)) return Refuse(image, "cannot be read");

  if (!f.Has(0, 0x40) || f.Get(0, 2) != 0x5A4D) return Refuse(image, "no MZ header");
  const std::size_t pe = f.Get(0x3C, 4);
  if (!f.Has(pe, 24) || f.Get(pe, 4) != 0x00004550) return Refuse(image, "no PE signature");
  const std::size_t coff = pe + 4;
  const std::uint16_t machine = static_cast<std::uint16_t>(f.Get(coff, 2));
  if (machine != kMachineArmNt && machine != kMachineThumb) {
    return Refuse(image, "not a Thumb-2 image (machine " + std::to_string(machine) + ")");
  }
  const int section_count = static_cast<int>(f.Get(coff + 2, 2));
  const std::size_t optional = coff + 20;
  const std::size_t optional_size = f.Get(coff + 16, 2);
  if (!f.Has(optional, optional_size) || optional_size < kDirectories ||
      f.Get(optional, 2) != 0x10B) {
    return Refuse(image, "not a 32-bit (PE32) image");
  }
  const std::size_t sections = optional + optional_size;
  if (!f.Has(sections, section_count * 40u)) return Refuse(image, "section table truncated");

  // Every base relocation must be one CE 7 applies.
  if (f.Get(optional + kDirectoryCount, 4) > kBaseRelocationDirectory) {
    const std::size_t dir = optional + kDirectories + kBaseRelocationDirectory * 8;
    const std::uint32_t rva = f.Get(dir, 4);
    const std::uint32_t size = f.Get(dir + 4, 4);
    std::size_t at = size != 0 ? OffsetOf(f, sections, section_count, rva) : 0;
    if (size != 0 && (at == std::string::npos || !f.Has(at, size))) {
      return Refuse(image, "base relocations outside the file");
    }
    for (std::uint32_t done = 0; done + 8 <= size;) {
      const std::uint32_t page = f.Get(at, 4);
      const std::uint32_t block = f.Get(at + 4, 4);
      if (block < 8 || block > size - done)
        return Refuse(image, "a base relocation block is damaged");
      for (std::uint32_t e = 8; e + 2 <= block; e += 2) {
        const std::uint16_t entry = static_cast<std::uint16_t>(f.Get(at + e, 2));
        const std::uint16_t kind = entry >> 12;
        if (kind != kRelocAbsolute && kind != kRelocHighLow) {
          char where[64];
          std::snprintf(where, sizeof where, "%#x", page + (entry & 0xFFFu));
          return Refuse(image,
                        "base relocation of kind " + std::to_string(kind) + " at RVA " + where +
                            ": CE 7 applies only ABSOLUTE and HIGHLOW (build with -mno-movt)");
        }
      }
      at += block;
      done += block;
    }
  }

  f.Put(coff, 2, kMachineThumb);
  f.Put(optional + kOsVersion, 2, 7);
  f.Put(optional + kOsVersion + 2, 2, 0);
  f.Put(optional + kSubsystemVersion, 2, 7);
  f.Put(optional + kSubsystemVersion + 2, 2, 0);
  f.Put(optional + kSubsystem, 2, kSubsystemWindowsCeGui);
  f.Put(optional + kChecksum, 4, ce_image::PeChecksum(f.bytes, optional + kChecksum));

  if (!Write(image, f)) return Refuse(image, "cannot be written");
  return 0;
}
