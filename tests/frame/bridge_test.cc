// The kernel bridge exports, observed through the board's record of device
// requests and through the memory they map.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "board/memory_map.h"
#include "board/trace.h"
#include "frame/bridge_records.h"
#include "platform/ce_types.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

extern "C" {
// These names have C linkage, so their parameter types are not part of the symbol. A declaration
// here that disagrees with the library's definition would still link and pass wrong arguments;
// change both together.
PVOID WINAPI OEM_MmMapIoSpace(DWORD, DWORD, DWORD, BYTE);
void WINAPI OEM_MmUnmapIoSpace(PVOID, DWORD);
PVOID WINAPI VirtualAllocCopy(DWORD, DWORD, DWORD);
PVOID WINAPI OEMMapIoSpace(DWORD, DWORD, DWORD);
DWORD WINAPI IoReadU16(DWORD);
BOOL WINAPI IoWriteU32(DWORD, DWORD);
BOOL WINAPI IoWriteU16(DWORD, WORD);
DWORD WINAPI IoReadU32(DWORD);
LPVOID WINAPI OEM_AllocPhysMem(DWORD, DWORD, DWORD, DWORD, PDWORD);
BOOL WINAPI OEM_FreePhysMem(LPVOID);
HANDLE WINAPI OEM_LoadIntChainHandler(LPCWSTR, LPCWSTR, BYTE);
BOOL WINAPI OEM_FreeIntChainHandler(HANDLE);
BOOL WINAPI OEM_KernelLibIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD);
BOOL WINAPI OEM_FileSystemPowerFunction(DWORD);
void WINAPI OEM_InterruptMask(DWORD, BOOL);
}

namespace {

using kestra_test::FreshBoard;
using sim::board::DeviceRequests;

// Copies the recorded input bytes out as a Record. Neither r.code nor r.input_size is checked, so
// the caller must name the record type that belongs to the request, and Record must be trivially
// copyable.
template <class Record>
Record InputOf(const sim::board::DeviceRequest& r) {
  Record rec;
  std::memcpy(&rec, r.input, sizeof rec);
  return rec;
}

// The tests count on the request list being empty when they start: a zero-size map expects no
// request at all, and the first successful map expects exactly one.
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
  // The poke lands 0x10 bytes into the block, which is DWORD index 4 of the mapping. Seeing it
  // through p shows that the pointer reaches the register block itself and not a copy.
  sim::board::Poke32(0x021BC010, 0xCAFEF00D);
  EXPECT_EQ(p[4], 0xCAFEF00Du);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(p), 0x1000);
  // The unmap export returns void, so the result kept in the device record is what tells success
  // from failure.
  EXPECT_EQ(DeviceRequests().back().result, 1u);
}

TEST_F(BridgeTest, MapOutsideTheModuleAndUnmapOfTheWrongSizeFail) {
  EXPECT_EQ(OEM_MmMapIoSpace(0x40000000, 0, 0x1000, 0), nullptr);
  // Between the peripheral blocks there is nothing to map; memory and the
  // external bus map anywhere.
  EXPECT_EQ(OEM_MmMapIoSpace(0x02000000, 0, 0x1000, 0), nullptr);
  EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 0, 0x100000, 0), nullptr);  // runs off the window
  EXPECT_NE(OEM_MmMapIoSpace(0x0C123456, 0, 0x100, 0), nullptr);
  // The low word and size are those of the mapping that succeeds just below, so the refusal can
  // come only from the nonzero second argument.
  EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 1, 0x1000, 0), nullptr);
  void* p = OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0);
  ASSERT_NE(p, nullptr);
  // A size other than the mapped one fails and must leave the mapping in place, otherwise the
  // correctly sized unmap after it could not succeed.
  OEM_MmUnmapIoSpace(p, 0x2000);
  EXPECT_EQ(DeviceRequests().back().result, 0u);
  OEM_MmUnmapIoSpace(p, 0x1000);
  EXPECT_EQ(DeviceRequests().back().result, 1u);
}

// The flag comes in as a DWORD but travels as one byte: 0x100 becomes 0. Turning it into a truth
// value instead would send 1.
TEST_F(BridgeTest, CachingFlagKeepsOnlyItsLowByte) {
  ASSERT_NE(OEMMapIoSpace(0x021BC000, 0x100, 0x100), nullptr);
  const auto rec = InputOf<kestra::BridgeMapIoSpace>(DeviceRequests().back());
  EXPECT_EQ(rec.cached, 0);
  EXPECT_EQ(rec.physical_high, 0u);
}

// An address inside a page is rounded down to the page start and one whole page is added to the
// size: 0x020E0010 gives 0x020E0000, and 0x100 gives 0x100 + 0x1000 = 0x1100. The size itself is
// not rounded up. The returned pointer has the 0x10 offset added back, and an aligned address
// leaves the size at 0x100.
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

// The 0x10 offset calls for the extra page, and 0xFFFFF800 + 0x1000 wraps to 0x800. Mapping that
// would give the caller far less than was asked for, so the call must stop before the device.
TEST_F(BridgeTest, VirtualAllocCopyWhoseSizeWrapsMakesNoCall) {
  EXPECT_EQ(VirtualAllocCopy(0xFFFFF800, 0, 0x020E0010), nullptr);
  EXPECT_TRUE(DeviceRequests().empty());
}

TEST_F(BridgeTest, RegisterAccessesReachTheBoard) {
  EXPECT_EQ(IoWriteU32(0x021BC020, 0x12345678), 1);
  EXPECT_EQ(sim::board::Peek32(0x021BC020), 0x12345678u);
  EXPECT_EQ(IoReadU32(0x021BC020), 0x12345678u);
  // The 16-bit read at the same address gives the low half of 0x12345678, as the registers are
  // little-endian. Being the latest request, it is also the one whose kind is checked next.
  EXPECT_EQ(IoReadU16(0x021BC020), 0x5678u);
  const auto rec = InputOf<kestra::BridgeRegisterAccess>(DeviceRequests().back());
  EXPECT_EQ(rec.kind, 0x11u);
  // A read the device cannot make returns 0.
  EXPECT_EQ(IoReadU32(0x40000000), 0u);
}

TEST_F(BridgeTest, RegisterAccessesNotAlignedToTheirWidthAreRefused) {
  sim::board::Poke32(0x021BC020, 0x11223344);
  EXPECT_EQ(IoWriteU32(0x021BC021, 0xFFFFFFFF), 0);
  EXPECT_EQ(IoWriteU16(0x021BC023, 0xFFFF), 0);
  EXPECT_EQ(sim::board::Peek32(0x021BC020), 0x11223344u);
  EXPECT_EQ(IoReadU32(0x021BC022), 0u);
  EXPECT_EQ(IoReadU16(0x021BC021), 0u);
  // An address ending in 2 is aligned for 16 bits though not for 32, so this read succeeds and
  // gives the upper half of 0x11223344.
  EXPECT_EQ(IoReadU16(0x021BC022), 0x1122u);
  for (const auto& r : DeviceRequests()) {
    const auto rec = InputOf<kestra::BridgeRegisterAccess>(r);
    // The address alone does not pick out the one access that succeeds, because the refused 32-bit
    // read used 0x021BC022 too; the kind has to match as well.
    EXPECT_EQ(r.result, rec.physical == 0x021BC022 && rec.kind == 0x11 ? 1u : 0u) << rec.physical;
  }
}

TEST_F(BridgeTest, AllocPhysMemFillsThePhysicalAddressAndFreeReleasesIt) {
  DWORD physical = 0;
  auto* p = static_cast<volatile DWORD*>(OEM_AllocPhysMem(0x2000, 4, 0xFFFF, 0, &physical));
  ASSERT_NE(p, nullptr);
  // The third argument is a mask of address bits that must be clear, so 0xFFFF asks for a block
  // aligned to 64 KiB.
  EXPECT_EQ(physical & 0xFFFF, 0u);
  const auto rec = InputOf<kestra::BridgeAllocPhys>(DeviceRequests().back());
  EXPECT_EQ(rec.size, 0x2000u);
  EXPECT_EQ(rec.alignment_mask, 0xFFFFu);
  EXPECT_EQ(rec.physical, 0u);  // sent as 0, returned filled
  EXPECT_EQ(rec.address, nullptr);
  p[1] = 0x5A5A5A5A;
  EXPECT_EQ(sim::board::Peek32(physical + 4), 0x5A5A5A5Au);
  EXPECT_EQ(OEM_FreePhysMem(const_cast<DWORD*>(p)), 1);
  EXPECT_EQ(OEM_FreePhysMem(const_cast<DWORD*>(p)), 0);
}

TEST_F(BridgeTest, PhysicalMemoryRequestsBeyondThePoolFailAndReserveNothing) {
  struct Case {
    DWORD size;
    DWORD alignment_mask;
  };
  // Larger than the pool, rounding past 4 GiB, an alignment with no
  // candidate inside the pool, and one that leaves no room for the size.
  for (const Case& c :
       {Case{0xFFFFFFFF, 0}, Case{0xF0000000, 0}, Case{0x01000001, 0}, Case{0x1000, 0xFFFFFFFF},
        Case{0x1000, 0xFFFFFFFF}, Case{0x1000, 0x7FFFFFFF}, Case{0x00800000, 0x01FFFFFF}}) {
    // Starts nonzero so that the zero expected afterwards proves the failed call wrote the output.
    // With the bridge absent the output is left as it was instead.
    DWORD physical = 0xAA;
    EXPECT_EQ(OEM_AllocPhysMem(c.size, 4, c.alignment_mask, 0, &physical), nullptr) << c.size;
    EXPECT_EQ(physical, 0u) << c.size;
  }
  // The whole pool is still there, and two blocks never overlap.
  DWORD first = 0;
  DWORD second = 0;
  // Two blocks of 0x00800000 add up to the whole pool of 0x01000000. If a failed request above had
  // kept even a page, one of these would fail; once both are held, a single page more is refused.
  void* a = OEM_AllocPhysMem(0x00800000, 4, 0, 0, &first);
  void* b = OEM_AllocPhysMem(0x00800000, 4, 0x000FFFFF, 0, &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(second & 0x000FFFFF, 0u);
  // Either block may lie lower, so both orders are accepted.
  EXPECT_TRUE(first + 0x00800000 <= second || second + 0x00800000 <= first);
  EXPECT_EQ(OEM_AllocPhysMem(0x1000, 4, 0, 0, &first), nullptr);
}

TEST_F(BridgeTest, ChainHandlerNamesAreCopiedBoundedWithTheIrqAtTheirEnd) {
  const std::u16string long_name(80, u'x');
  HANDLE h = OEM_LoadIntChainHandler(long_name.c_str(), u"Isr", 0x2A);
  ASSERT_NE(h, nullptr);
  const auto r = DeviceRequests().back();
  EXPECT_EQ(r.input_size, 258u);
  const auto rec = InputOf<kestra::BridgeChainHandler>(r);
  // Of the 80 characters 63 are kept: index 62 holds the last one and index 63 the terminator.
  EXPECT_EQ(rec.file_name[62], u'x');
  EXPECT_EQ(rec.file_name[63], 0);
  EXPECT_EQ(std::u16string(rec.function_name), u"Isr");
  // The terminator of "Isr" is at index 3, so index 4 shows that the field is cleared beyond the
  // string and sends no leftover memory.
  EXPECT_EQ(rec.function_name[4], 0);  // the rest of the field is zero
  EXPECT_EQ(rec.irq, 0x2A);
  EXPECT_EQ(rec.padding, 0);
  EXPECT_EQ(OEM_FreeIntChainHandler(h), 1);
  // The device refuses an empty name: the export then returns no handle.
  EXPECT_EQ(OEM_LoadIntChainHandler(u"", u"Isr", 1), nullptr);
}

TEST_F(BridgeTest, KernelLibraryControlPassesTheCallersOutput) {
  HANDLE isr = OEM_LoadIntChainHandler(u"giisr.dll", u"ISRHandler", 5);
  ASSERT_NE(isr, nullptr);
  DWORD out = 0;
  DWORD returned = 0xAA;
  int input = 5;
  EXPECT_EQ(OEM_KernelLibIoControl(isr, 0x1234, &input, sizeof input, &out, sizeof out, &returned),
            1);
  EXPECT_EQ(returned, 0u);  // the caller's own pointer reached the device
  const auto r = DeviceRequests().back();
  EXPECT_EQ(r.code, 0x010A0024u);
  EXPECT_EQ(r.input_size, sizeof(kestra::BridgeKernelLibIoControl));
  EXPECT_EQ(r.output_size, 4u);
  const auto rec = InputOf<kestra::BridgeKernelLibIoControl>(r);
  EXPECT_EQ(rec.module, isr);
  EXPECT_EQ(rec.code, 0x1234u);
  // The record carries the caller's input pointer, not the bytes behind it, so that buffer must
  // stay valid for the whole call.
  EXPECT_EQ(rec.input, &input);
  EXPECT_EQ(rec.input_size, sizeof input);
  // A handler that was freed, or never installed, is no kernel library.
  EXPECT_EQ(OEM_FreeIntChainHandler(isr), 1);
  EXPECT_EQ(OEM_FreeIntChainHandler(isr), 0);
  EXPECT_EQ(OEM_KernelLibIoControl(isr, 0x1234, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(
      OEM_KernelLibIoControl(reinterpret_cast<HANDLE>(0x10), 1, nullptr, 0, nullptr, 0, nullptr),
      0);
}

// The outcome of opening the bridge lasts as long as the process, as the next test shows for a
// failure. Running in a child gives the test a first open of its own and keeps the failure away
// from other tests. The fault must be set before the first export is called.
TEST(BridgeHandle, AnUnavailableBridgeGivesZeroAndOnlyThePowerNotificationIsSent) {
  EXPECT_EQ(kestra_test::RunInChild([] {
              kestra_test::ScopedBoard board;
              sim::board::SetFault(sim::board::kFaultBridgeAbsent, true);
              DWORD physical = 7;
              EXPECT_EQ(OEM_AllocPhysMem(0x1000, 0, 0, 0, &physical), nullptr);
              // No request could be made, so the output keeps its starting value.
              EXPECT_EQ(physical, 7u);
              EXPECT_EQ(OEM_LoadIntChainHandler(u"a", u"b", 1), nullptr);
              EXPECT_EQ(VirtualAllocCopy(0x100, 0, 0x020E0000), nullptr);
              OEM_InterruptMask(0x80, 1);
              EXPECT_EQ(OEM_FileSystemPowerFunction(1), 0);
              EXPECT_TRUE(sim::board::DeviceRequests().empty());
            }),
            0);
}

TEST(BridgeHandle, AFailedFirstOpenIsNeverRetried) {
  EXPECT_EQ(kestra_test::RunInChild([] {
              kestra_test::ScopedBoard board;
              sim::board::SetFault(sim::board::kFaultBridgeAbsent, true);
              EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0), nullptr);
              sim::board::SetFault(sim::board::kFaultBridgeAbsent, false);
              // The same arguments map successfully on a working bridge, so with the fault lifted
              // only the remembered failure can explain the null.
              EXPECT_EQ(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0), nullptr);
              EXPECT_TRUE(sim::board::DeviceRequests().empty());
            }),
            0);
}

}  // namespace

namespace {

extern "C" BOOL WINAPI OEM_VirtualCopy(LPVOID, LPVOID, DWORD, DWORD);

class BridgeMemoryTest : public kestra_test::FreshBoard {};

TEST_F(BridgeMemoryTest, ASecondMappingOfABlockIsUnmappedOnItsOwn) {
  // The library holds the fuse block mapped; a caller maps part of it again.
  void* p = OEM_MmMapIoSpace(0x021BC000, 0, 0x100, 0);
  ASSERT_NE(p, nullptr);
  OEM_MmUnmapIoSpace(p, 0x100);
  EXPECT_EQ(sim::board::DeviceRequests().back().result, 1u);
  DetachLibrary();  // the library's own unmaps still match what it mapped
  // Checks the whole list, the library's unmaps at detach included. Had the caller's unmap removed
  // the library's mapping of the same block, the later unmap would show a result of 0.
  for (const auto& r : sim::board::DeviceRequests()) EXPECT_EQ(r.result, 1u) << std::hex << r.code;
}

TEST_F(BridgeMemoryTest, VirtualCopyMapsPhysicalPagesOnlyIntoFreeAddressSpace) {
  constexpr DWORD kPagePhysical = 0x400;
  // Free address space: a page given back in the middle of a reservation,
  // so that what the process maps meanwhile (larger chunks) goes elsewhere.
  constexpr std::size_t kAround = 0x40000;
  auto* reserved = static_cast<std::uint8_t*>(
      ::mmap(nullptr, 2 * kAround, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(reserved, MAP_FAILED);
  void* spot = reserved + kAround;
  ::munmap(spot, 0x1000);
  // With the 0x400 flag the source is not a pointer but the physical address divided by 256:
  // 0x021BC000 is passed as 0x21BC0.
  auto* source = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x021BC000 >> 8));
  ASSERT_EQ(OEM_VirtualCopy(spot, source, 0x1000, kPagePhysical | 4), 1);
  sim::board::Poke32(0x021BC008, 0x600DF00D);
  EXPECT_EQ(static_cast<volatile DWORD*>(spot)[2], 0x600DF00Du);
  // Memory in use is never replaced; a source that is not physical is refused.
  DWORD in_use[1024] __attribute__((aligned(4096))) = {};
  // The array is one page long and page-aligned, so neither its size nor its alignment can be the
  // reason for the refusal.
  EXPECT_EQ(OEM_VirtualCopy(in_use, source, 0x1000, kPagePhysical | 4), 0);
  EXPECT_EQ(OEM_VirtualCopy(spot, spot, 0x1000, 4), 0);
  ::munmap(reserved, 2 * kAround);
}

TEST_F(BridgeMemoryTest, PhysicalMemoryOfAnEndedProcessIsReclaimed) {
  // A child takes the whole pool and ends without freeing it.
  ASSERT_EQ(kestra_test::RunInChild([] {
              DWORD physical = 0;
              EXPECT_NE(OEM_AllocPhysMem(0x01000000, 4, 0, 0, &physical), nullptr);
            }),
            0);
  DWORD physical = 0;
  // Half the pool is enough to prove the point: the child had taken all of it, so this succeeds
  // only if its block was given back.
  EXPECT_NE(OEM_AllocPhysMem(0x00800000, 4, 0, 0, &physical), nullptr);
}

}  // namespace
