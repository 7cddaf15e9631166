// The DFIO window: the address plan's translation, the mapping it asks for,
// and single 16-bit accesses through it.
#include <gtest/gtest.h>

#include <cstring>

#include "board/memory_map.h"
#include "board/trace.h"
#include "frame/bridge_records.h"
#include "frame/kernel_bridge.h"
#include "ports/ports.h"
#include "support/fresh_board.h"

namespace {

namespace board = sim::board;

class DfioTest : public kestra_test::FreshBoard {};

TEST_F(DfioTest, AddressesOfTheWindowsLandInTheirPhysicalSteps) {
  struct Case {
    DWORD address;
    DWORD physical;
  };
  // Each 16 MB step of a window advances the physical address by 32 MB. 0x87FFFFFF lies in the
  // fourth step from 0x84000000, so it becomes 0x0C000000 + 3 * 0x02000000 + 0xFFFFFF =
  // 0x12FFFFFF.
  const Case cases[] = {
      {0x84123456, 0x0C123456},
      {0x85000000, 0x0E000000},
      {0x87FFFFFF, 0x12FFFFFF},
      {0x88000000, 0x08000000},
      {0x89000000, 0x0A000000},
      {0x8BFFFFFF, 0x0EFFFFFF},
      {0x8C000000, 0x0E000000},
      {0x8D000000, 0x10000000},
      {0x8DFFFFFE, 0x10FFFFFE},
      // Outside the windows: used as it stands.
      {0x8E000000, 0x8E000000},
      {0x83FFFFFF, 0x83FFFFFF},
      {0x08001000, 0x08001000},
  };
  for (const Case& c : cases) {
    board::ClearRecords();
    DWORD physical = 0;
    PVOID mapped = DFIOMapSpace(c.address, 2, &physical);
    EXPECT_EQ(physical, c.physical) << std::hex << c.address;
    const auto requests = board::DeviceRequests();
    // Must stop the test on failure, because the first request is read next.
    ASSERT_EQ(requests.size(), 1u);
    kestra::BridgeMapIoSpace m;
    // The request holds raw bytes, so they are copied into the structure instead of being read
    // through a cast pointer.
    std::memcpy(&m, requests[0].input, sizeof m);
    EXPECT_EQ(m.physical_low, c.physical);
    EXPECT_EQ(m.physical_high, 0u);
    EXPECT_EQ(m.size, 2u);
    EXPECT_EQ(m.cached, 0);
    // Only what lies in the module's memory maps.
    EXPECT_EQ(mapped != nullptr, c.physical < 0x14000000) << std::hex << c.address;
    // Only a mapping that was made is released, with the size it was asked for.
    if (mapped != nullptr) OEM_MmUnmapIoSpace(mapped, 2);
  }
}

TEST_F(DfioTest, WordsAreWrittenAndReadInSingle16BitAccesses) {
  DWORD physical = 0;
  auto* word = static_cast<WORD*>(DFIOMapSpace(0x89000010, 0x100, &physical));
  ASSERT_NE(word, nullptr);
  board::ClearRecords();
  // Only the low 16 bits of the value are stored, 0x5678 here, and the middle argument has no
  // effect on the access.
  DFIOWrite(word, 0xFFFFFFFF, 0x12345678);
  DFIOWrite(word + 1, 0, 0xFFFE);
  EXPECT_EQ(DFIORead(word), 0x5678);
  // Reads are sign-extended: the stored 0xFFFE comes back as -2, and 0x8000 below as 0xFFFF8000.
  EXPECT_EQ(DFIORead(word + 1), -2);
  DFIOWrite(word, 0, 0x8000);
  EXPECT_EQ(static_cast<DWORD>(DFIORead(word)), 0xFFFF8000u);
  const auto accesses = board::RegisterAccesses();
  // Three writes and three reads give six accesses, so no call splits a word or touches the bus
  // twice. The second word lies two bytes on, at 0x0A000012.
  ASSERT_EQ(accesses.size(), 6u);
  EXPECT_EQ(accesses[0].physical, 0x0A000010u);
  EXPECT_EQ(accesses[0].width, 16);
  EXPECT_EQ(accesses[0].value, 0x5678u);
  EXPECT_EQ(accesses[1].physical, 0x0A000012u);
  for (const auto& a : accesses) EXPECT_EQ(a.width, 16);
  OEM_MmUnmapIoSpace(word, 0x100);
}

TEST_F(DfioTest, AFailedMappingStillReportsTheAddressAndNullPointersAreSafe) {
  DWORD physical = 0;
  EXPECT_EQ(DFIOMapSpace(0x8E000000, 0x1000, &physical), nullptr);
  EXPECT_EQ(physical, 0x8E000000u);
  // A size of zero maps nothing, yet the translated address is still reported, so callers must
  // test the returned pointer and not the address.
  EXPECT_EQ(DFIOMapSpace(0x84000000, 0, &physical), nullptr);
  EXPECT_EQ(physical, 0x0C000000u);
  // No place to report to: the mapping is made all the same.
  PVOID mapped = DFIOMapSpace(0x88000000, 0x10, nullptr);
  EXPECT_NE(mapped, nullptr);
  OEM_MmUnmapIoSpace(mapped, 0x10);
  board::ClearRecords();
  // A null pointer makes the write do nothing and the read return 0, without any register access.
  DFIOWrite(nullptr, 0, 1);
  EXPECT_EQ(DFIORead(nullptr), 0);
  EXPECT_TRUE(board::RegisterAccesses().empty());
}

}  // namespace
