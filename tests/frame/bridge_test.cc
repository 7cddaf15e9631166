// The kernel bridge exports, observed through the board's record of device
// requests and through the memory they map.
#include <gtest/gtest.h>

#include <cstring>

#include "board/memory_map.h"
#include "board/trace.h"
#include "frame/bridge_records.h"
#include "platform/ce_types.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

extern "C" {
PVOID WINAPI OEM_MmMapIoSpace(DWORD, DWORD, DWORD, BYTE);
void WINAPI OEM_MmUnmapIoSpace(PVOID, DWORD);
PVOID WINAPI VirtualAllocCopy(DWORD, DWORD, DWORD);
PVOID WINAPI OEMMapIoSpace(DWORD, DWORD, DWORD);
DWORD WINAPI IoReadU16(DWORD);
BOOL WINAPI IoWriteU32(DWORD, DWORD);
DWORD WINAPI IoReadU32(DWORD);
}

namespace {

using kestra_test::FreshBoard;
using sim::board::DeviceRequests;

template <class Record>
Record InputOf(const sim::board::DeviceRequest& r) {
  Record rec;
  std::memcpy(&rec, r.input, sizeof rec);
  return rec;
}

class BridgeTest : public FreshBoard {};

TEST_F(BridgeTest, MapOfSizeZeroSendsNothing) {
  EXPECT_EQ(OEM_MmMapIoSpace(0x020E0000, 0, 0, 0), nullptr);
  EXPECT_TRUE(DeviceRequests().empty());
}

TEST_F(BridgeTest, MapSendsTheRecordAndGivesUsableMemory) {
  auto* p = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 1));
  ASSERT_NE(p, nullptr);
  const auto requests = DeviceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, 0x010A0040u);
  EXPECT_EQ(requests[0].input_size, 16u);
  const auto rec = InputOf<kestra::BridgeMapIoSpace>(requests[0]);
  EXPECT_EQ(rec.physical_low, 0x021BC000u);
  EXPECT_EQ(rec.size, 0x1000u);
  EXPECT_EQ(rec.cached, 1);
  EXPECT_EQ(rec.padding[0] | rec.padding[1] | rec.padding[2], 0);
  sim::board::Poke32(0x021BC010, 0xCAFEF00D);
  EXPECT_EQ(p[4], 0xCAFEF00Du);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(p), 0x1000);
  EXPECT_EQ(DeviceRequests().back().result, 1u);
}

TEST_F(BridgeTest, MapOutsideTheModuleAndUnmapOfTheWrongSizeFail) {
  EXPECT_EQ(OEM_MmMapIoSpace(0x40000000, 0, 0x1000, 0), nullptr);
  EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 1, 0x1000, 0), nullptr);
  void* p = OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0);
  ASSERT_NE(p, nullptr);
  OEM_MmUnmapIoSpace(p, 0x2000);
  EXPECT_EQ(DeviceRequests().back().result, 0u);
  OEM_MmUnmapIoSpace(p, 0x1000);
  EXPECT_EQ(DeviceRequests().back().result, 1u);
}

TEST_F(BridgeTest, CachingFlagKeepsOnlyItsLowByte) {
  ASSERT_NE(OEMMapIoSpace(0x021BC000, 0x100, 0x100), nullptr);
  const auto rec = InputOf<kestra::BridgeMapIoSpace>(DeviceRequests().back());
  EXPECT_EQ(rec.cached, 0);
  EXPECT_EQ(rec.physical_high, 0u);
}

TEST_F(BridgeTest, VirtualAllocCopyRoundsToPagesAndKeepsTheOffset) {
  auto* p = static_cast<BYTE*>(VirtualAllocCopy(0x100, 7, 0x020E0010));
  ASSERT_NE(p, nullptr);
  auto rec = InputOf<kestra::BridgeAllocMap>(DeviceRequests().back());
  EXPECT_EQ(rec.size, 0x1100u);
  EXPECT_EQ(rec.tag, 7u);
  EXPECT_EQ(rec.physical, 0x020E0000u);
  EXPECT_EQ(static_cast<BYTE*>(sim::board::PhysicalToVirtual(0x020E0010, 4)), p);

  ASSERT_NE(VirtualAllocCopy(0x100, 7, 0x020E1000), nullptr);
  rec = InputOf<kestra::BridgeAllocMap>(DeviceRequests().back());
  EXPECT_EQ(rec.size, 0x100u);
}

TEST_F(BridgeTest, VirtualAllocCopyWhoseSizeWrapsMakesNoCall) {
  EXPECT_EQ(VirtualAllocCopy(0xFFFFF800, 0, 0x020E0010), nullptr);
  EXPECT_TRUE(DeviceRequests().empty());
}

TEST_F(BridgeTest, RegisterAccessesReachTheBoard) {
  EXPECT_EQ(IoWriteU32(0x021BC020, 0x12345678), 1);
  EXPECT_EQ(sim::board::Peek32(0x021BC020), 0x12345678u);
  EXPECT_EQ(IoReadU32(0x021BC020), 0x12345678u);
  EXPECT_EQ(IoReadU16(0x021BC020), 0x5678u);
  const auto rec = InputOf<kestra::BridgeRegisterAccess>(DeviceRequests().back());
  EXPECT_EQ(rec.kind, 0x11u);
  // A read the device cannot make returns 0.
  EXPECT_EQ(IoReadU32(0x40000000), 0u);
}

TEST(BridgeHandle, AFailedFirstOpenIsNeverRetried) {
  EXPECT_EQ(kestra_test::RunInChild([] {
              kestra_test::ScopedBoard board;
              sim::board::SetFault(sim::board::kFaultBridgeAbsent, true);
              EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0), nullptr);
              sim::board::SetFault(sim::board::kFaultBridgeAbsent, false);
              EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0), nullptr);
              EXPECT_TRUE(sim::board::DeviceRequests().empty());
            }),
            0);
}

}  // namespace
