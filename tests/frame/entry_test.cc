// The entry point's attach and detach, the variant and the module revision,
// observed through the bridge requests and the board's registry and fuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/bridge_services.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "frame/bridge_records.h"
#include "frame/kernel_bridge.h"
#include "os/local_heap.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

extern "C" {
BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);
DWORD WINAPI GetProcessorSkew();
DWORD WINAPI GetModuleVersion();
DWORD WINAPI InitMx6Pad(DWORD, PVOID, PVOID, DWORD);
DWORD WINAPI InitOrvanePad(DWORD, PVOID, PVOID, DWORD);
DWORD WINAPI SPinGpioInit(DWORD, DWORD, DWORD);
}

namespace {

using kestra_test::ScopedBoard;
using sim::board::DeviceRequests;

// Equality compares every member, so comparing two vectors of these checks the order of the
// requests as well as their content.
struct Mapping {
  DWORD code;
  DWORD physical;
  DWORD size;
  bool operator==(const Mapping&) const = default;
};

// Reduces the record to its map and unmap requests, in the order sent. A map is listed even if the
// device refused it, so tests that provoke a refusal clear the record before they compare.
std::vector<Mapping> MapRequests() {
  std::vector<Mapping> out;
  for (const auto& r : DeviceRequests()) {
    if (r.code == kestra::IOCTL_BRIDGE_MAP_IO_SPACE) {
      kestra::BridgeMapIoSpace m;
      std::memcpy(&m, r.input, sizeof m);
      out.push_back({r.code, m.physical_low, m.size});
    } else if (r.code == kestra::IOCTL_BRIDGE_UNMAP_IO_SPACE) {
      kestra::BridgeUnmapIoSpace u;
      std::memcpy(&u, r.input, sizeof u);
      std::uint32_t physical = 0;
      // An unmap request carries only the virtual address, so it is turned back into the physical
      // one to be comparable with the map. This runs after the unmap has happened.
      sim::board::VirtualToPhysical(u.address, &physical);
      out.push_back({r.code, physical, u.size});
      // Each call of this helper therefore also checks that the listed unmaps succeeded. It has to
      // be EXPECT, since ASSERT cannot be used in a function that returns a value.
      EXPECT_EQ(r.result, 1u) << "unmap of 0x" << std::hex << physical;
    }
  }
  return out;
}

constexpr DWORD kMap = kestra::IOCTL_BRIDGE_MAP_IO_SPACE;
constexpr DWORD kUnmap = kestra::IOCTL_BRIDGE_UNMAP_IO_SPACE;

TEST(Entry, AttachMapsTheFiveBlocksAndDetachUnmapsThemInItsOwnOrder) {
  ScopedBoard board;
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  // The unmaps follow neither the mapping order nor its reverse: fourth, third, first, second,
  // fifth. The block at 0x020C8110 does not start on a page, and its offset has to survive into
  // the pointer given to the unmap.
  const std::vector<Mapping> expected = {
      {kMap, 0x020E0000, 0x1000},    {kMap, 0x0209C000, 0x30000},  {kMap, 0x020C4000, 0x10000},
      {kMap, 0x020C8110, 0x10000},   {kMap, 0x021BC000, 0x10000},  {kUnmap, 0x020C8110, 0x10000},
      {kUnmap, 0x020C4000, 0x10000}, {kUnmap, 0x020E0000, 0x1000}, {kUnmap, 0x0209C000, 0x30000},
      {kUnmap, 0x021BC000, 0x10000},
  };
  EXPECT_EQ(MapRequests(), expected);
  EXPECT_EQ(sim::board::LiveMappings(), 0u);
}

TEST(Entry, ARepeatedAttachOrDetachChangesNothing) {
  ScopedBoard board;
  // A detach with nothing attached must send nothing; any request it made would show in the count
  // of five below.
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(MapRequests().size(), 5u);
  EXPECT_EQ(sim::board::LiveMappings(), 5u);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  // Five maps and five unmaps: the record was never cleared, so a request from the second attach
  // or the second detach would raise the count.
  EXPECT_EQ(MapRequests().size(), 10u);
  EXPECT_EQ(sim::board::LiveMappings(), 0u);
}

TEST(Entry, ThreadReasonsAndUnknownReasonsDoNothing) {
  ScopedBoard board;
  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 7u, 0xFFFFFFFFu}) {
    EXPECT_EQ(KestraDllEntry(nullptr, reason, nullptr), 1);
  }
  EXPECT_TRUE(DeviceRequests().empty());
}

TEST(Entry, DetachAfterTheFuseMappingFailedUnmapsTheOtherFour) {
  ScopedBoard board;
  ASSERT_TRUE(sim::board::RefuseMapping("OCOTP", true));
  // Attach reports success even though one of its blocks could not be mapped, so its return value
  // does not tell whether all five are there.
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  // Without the fuse block the revision cannot be read: the middle one.
  EXPECT_EQ(GetModuleVersion(), 0x07010200u);
  // Drops the map requests, the refused one among them, so that the list holds the detach alone.
  // No unmap is sent for 0x021BC000, which never got an address.
  sim::board::ClearRecords();
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  const std::vector<Mapping> expected = {
      {kUnmap, 0x020C8110, 0x10000},
      {kUnmap, 0x020C4000, 0x10000},
      {kUnmap, 0x020E0000, 0x1000},
      {kUnmap, 0x0209C000, 0x30000},
  };
  EXPECT_EQ(MapRequests(), expected);
}

// A caller that builds pad databases of its own, one on blocks it mapped
// itself: detach frees every database and unmaps exactly the entry's five
// blocks, leaving the caller's mappings to the caller.
TEST(Entry, DetachFreesEveryPadDatabaseAndUnmapsOnlyWhatTheEntryMapped) {
  ScopedBoard board;
  // Counted before the attach, so the blocks that attach itself allocates must be gone after
  // detach as well as those of the four databases built below.
  const std::size_t blocks_before = sim::os::LiveLocalBlocks();
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  // These are second mappings of blocks the entry already holds, at the same physical addresses
  // and sizes.
  void* iomuxc = OEM_MmMapIoSpace(0x020E0000, 0, 0x1000, 0);
  void* gpio = OEM_MmMapIoSpace(0x0209C000, 0, 0x30000, 0);
  ASSERT_NE(iomuxc, nullptr);
  ASSERT_NE(gpio, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(InitMx6Pad(GetProcessorSkew(), iomuxc, gpio, GetModuleVersion()), 1u);
  }
  EXPECT_EQ(InitOrvanePad(GetProcessorSkew(), iomuxc, gpio, GetModuleVersion()), 1u);
  // Pin 19 works through the caller's own mappings.
  EXPECT_EQ(SPinGpioInit(19, 1, 1), 135u);
  sim::board::ClearRecords();
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  const std::vector<Mapping> expected = {
      {kUnmap, 0x020C8110, 0x10000}, {kUnmap, 0x020C4000, 0x10000}, {kUnmap, 0x020E0000, 0x1000},
      {kUnmap, 0x0209C000, 0x30000}, {kUnmap, 0x021BC000, 0x10000},
  };
  // The list gives physical addresses, so it cannot tell the entry's mapping of a block from the
  // caller's. The count of live mappings and the caller's own unmaps below settle whose were
  // released.
  EXPECT_EQ(MapRequests(), expected);
  EXPECT_EQ(sim::board::LiveMappings(), 2u);  // the caller's two
  EXPECT_EQ(sim::os::LiveLocalBlocks(), blocks_before);
  // The caller's mappings are still there to unmap (each unmap succeeds).
  sim::board::ClearRecords();
  OEM_MmUnmapIoSpace(iomuxc, 0x1000);
  OEM_MmUnmapIoSpace(gpio, 0x30000);
  const std::vector<Mapping> callers = {{kUnmap, 0x020E0000, 0x1000},
                                        {kUnmap, 0x0209C000, 0x30000}};
  EXPECT_EQ(MapRequests(), callers);
  EXPECT_EQ(sim::board::LiveMappings(), 0u);
}

struct Access {
  std::uint32_t physical;
  sim::board::AccessKind kind;
  std::uint32_t value;
  bool operator==(const Access&) const = default;
};

// What pin 19 (GPIO 4, line 7) set as an output, high, writes to the module
// (what it reads depends on what the pin was before). Its bank's data and
// direction words are put back afterwards: a second time starts from the
// same state.
std::vector<Access> PinNineteenAsOutput() {
  constexpr std::uint32_t kData = 0x020A8000, kDirection = 0x020A8004;
  const std::uint32_t data = sim::board::Peek32(kData);
  const std::uint32_t direction = sim::board::Peek32(kDirection);
  sim::board::ClearRecords();
  EXPECT_EQ(SPinGpioInit(19, 1, 1), 135u);
  std::vector<Access> out;
  for (const auto& a : sim::board::RegisterAccesses()) {
    if (a.kind != sim::board::AccessKind::kRead) out.push_back({a.physical, a.kind, a.value});
  }
  sim::board::Poke32(kData, data);
  sim::board::Poke32(kDirection, direction);
  return out;
}

// Detach takes down the entry's pad database with a caller's built after
// it; between detach and the next attach no pin reaches the module, and the
// second attach builds the entry's database again on its new mappings: the
// pin does exactly what it did after the first.
TEST(Entry, ASecondAttachBuildsThePadDatabaseAgain) {
  ScopedBoard board;
  const std::size_t blocks_before = sim::os::LiveLocalBlocks();
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  const std::vector<Access> first = PinNineteenAsOutput();
  ASSERT_FALSE(first.empty());
  void* iomuxc = OEM_MmMapIoSpace(0x020E0000, 0, 0x1000, 0);
  void* gpio = OEM_MmMapIoSpace(0x0209C000, 0, 0x30000, 0);
  EXPECT_EQ(InitMx6Pad(GetProcessorSkew(), iomuxc, gpio, GetModuleVersion()), 1u);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  EXPECT_EQ(sim::os::LiveLocalBlocks(), blocks_before);

  sim::board::ClearRecords();
  EXPECT_EQ(SPinGpioInit(19, 1, 1), 0u);
  EXPECT_TRUE(sim::board::RegisterAccesses().empty());

  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(PinNineteenAsOutput(), first);
  EXPECT_EQ(KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr), 1);
  EXPECT_EQ(sim::os::LiveLocalBlocks(), blocks_before);
  OEM_MmUnmapIoSpace(iomuxc, 0x1000);
  OEM_MmUnmapIoSpace(gpio, 0x30000);
  EXPECT_EQ(sim::board::LiveMappings(), 0u);
}

TEST(ModuleVersion, OnlyTheFuseWordsLowByteCounts) {
  // Only 1 and 3 in the low byte select a revision of their own; 0, 2 and 0xFF all give the middle
  // one. The upper bytes are ignored: 0x00000103 counts as 3 and 0xFFFFFF01 as 1.
  const struct {
    DWORD fuse;
    DWORD version;
  } cases[] = {
      {0x00000003, 0x07010300}, {0x00000103, 0x07010300}, {0x00000000, 0x07010200},
      {0x00000002, 0x07010200}, {0x00000001, 0x07010100}, {0xFFFFFF01, 0x07010100},
      {0x000000FF, 0x07010200},
  };
  ScopedBoard board;
  KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
  for (const auto& c : cases) {
    // The word is changed under a single attach, so the version has to be read from the fuses on
    // each call; a value kept from attach would fail from the third case on.
    sim::board::Poke32(0x021BC000 + 0x660, c.fuse);
    EXPECT_EQ(GetModuleVersion(), c.version) << std::hex << c.fuse;
  }
  KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr);
}

TEST(ModuleVersion, FollowsTheRevisionTheBoardWasMadeWith) {
  for (std::uint32_t revision : {1u, 2u, 3u}) {
    ScopedBoard board({sim::board::kVariantMx6u, revision});
    KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
    // The shift binds tighter than the OR, so revision 3 gives 0x07010000 | 0x300 = 0x07010300.
    EXPECT_EQ(GetModuleVersion(), 0x07010000u | revision << 8);
    KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr);
  }
}

// Writes size raw bytes under any type, creating the key if it is absent. A failed ASSERT returns
// from this helper only, and the calling test carries on.
void SetSkew(const BYTE* data, DWORD size, DWORD type) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, nullptr, 0, 0, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"ProcessorSkew", 0, type, data, size), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(ProcessorSkew, ComesFromTheRegistryOnEveryCall) {
  ScopedBoard board({0x6D783678, 2});
  EXPECT_EQ(GetProcessorSkew(), 0x6D783678u);
  const DWORD any = 0x12345678;
  SetSkew(reinterpret_cast<const BYTE*>(&any), sizeof any, REG_DWORD);
  EXPECT_EQ(GetProcessorSkew(), 0x12345678u);
  // The value's type is not examined.
  const BYTE binary[4] = {'q', '6', 'x', 'm'};
  SetSkew(binary, sizeof binary, REG_BINARY);
  // The four bytes are taken as a little-endian number: 'q' is 0x71 and comes lowest, 'm' is 0x6D
  // and comes highest.
  EXPECT_EQ(GetProcessorSkew(), 0x6D783671u);
}

TEST(ProcessorSkew, DefaultsToMx6uWithoutTheKeyOrTheValue) {
  ScopedBoard board;
  HKEY key = nullptr;
  // Opening the key and deleting the value must both succeed, which shows that a fresh board has
  // them; the default is therefore tested first without the value and then without the key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, 0, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"ProcessorSkew"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(GetProcessorSkew(), 0x6D783675u);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"System\\QMV"), ERROR_SUCCESS);
  EXPECT_EQ(GetProcessorSkew(), 0x6D783675u);
  // A value too large for the number is a failed query: the default stays.
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Creates the key again, since it was deleted above. A partly copied value would read
  // 0x04030201, so getting the default shows that none of the eight bytes reached the result.
  SetSkew(eight, sizeof eight, REG_BINARY);
  EXPECT_EQ(GetProcessorSkew(), 0x6D783675u);
}

}  // namespace
