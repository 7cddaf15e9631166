// The exports whose results the stand-ins can give, called as a module
// application calls them: the variant from the registry, the module version
// from the fuse word, register round trips through the stand-in bridge (its
// single register accesses and its mappings reach one peripheral space), a
// clock, an operating point, a GPIO, the I2C session, the identifiers, the
// cursor, the delays, a registry save and the firmware calls; and the same
// calls in a process where the bridge is absent, which must fail cleanly.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bridge_device.h"
#include "loader_test.h"

namespace loader_test {
namespace {

using GetWord = DWORD(WINAPI*)();
using IoWrite8 = BOOL(WINAPI*)(DWORD, BYTE);
using IoWrite16 = BOOL(WINAPI*)(DWORD, WORD);
using IoWrite32 = BOOL(WINAPI*)(DWORD, DWORD);
using IoRead = DWORD(WINAPI*)(DWORD);
using MapIoSpace = PVOID(WINAPI*)(DWORD, DWORD, DWORD);
using MmMapIoSpace = PVOID(WINAPI*)(DWORD, DWORD, DWORD, BYTE);
using UnmapIoSpace = void(WINAPI*)(PVOID, DWORD);
using AllocCopy = PVOID(WINAPI*)(DWORD, DWORD, DWORD);
using GetFrequency = LONG(WINAPI*)(DWORD);
using SetFrequency = LONG(WINAPI*)(DWORD, DWORD);
using PinGpioInit = DWORD(WINAPI*)(DWORD, DWORD, DWORD);
using Void = void(WINAPI*)();
using SetI2cFrequency = BOOL(WINAPI*)(DWORD);
using InterruptInitialize = BOOL(WINAPI*)(DWORD, HANDLE, LPVOID, DWORD);
using SetOperatingPoint = DWORD(WINAPI*)(DWORD);
using ReadProcessorId = DWORD(WINAPI*)(BYTE*);
using GetDeviceId = LONG(WINAPI*)(LONG, BYTE*);
using GetExtendedCsd = BOOL(WINAPI*)(LPCWSTR, BYTE*);
using CursorSwitch = int(WINAPI*)();
using Delay = void(WINAPI*)(DWORD);
using DelayPoll = DWORD(WINAPI*)(DWORD, DWORD*, DWORD, DWORD);
using FileCall = DWORD(WINAPI*)(LPCWSTR);

constexpr DWORD kMx6u = 0x6D783675;  // 'mx6u', the default
constexpr DWORD kMx6x = 0x6D783678;

constexpr DWORD kFuseRevision = 0x021BC660;  // the fuse word of the module revision
constexpr DWORD kFuseSpare = 0x021BC670;     // a fuse word the library does not read
constexpr DWORD kOcotp = 0x021BC000;
constexpr DWORD kPll1 = 0x020C8000;     // PLL1's control register
constexpr DWORD kCacrr = 0x020C4010;    // the CPU divider
constexpr DWORD kGpio4Dr = 0x020A8000;  // GPIO bank 4: data and direction
constexpr DWORD kGpio4Gdir = 0x020A8004;

constexpr DWORD kCpuClock = 0;
constexpr DWORD kPll1Clock = 0x80010001;
constexpr LONG kNoSuchClock = -1;
constexpr LONG kDeviceIdFailed = -4;

// The variant the library reads: HKEY_LOCAL_MACHINE "System\QMV",
// "ProcessorSkew". Absent when value is 0.
void SetVariant(DWORD value) {
  HKEY key = nullptr;
  if (!Check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"System\\QMV", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr) == ERROR_SUCCESS,
             "cannot create the key System\\QMV")) {
    return;
  }
  if (value == 0) {
    RegDeleteValueW(key, L"ProcessorSkew");
  } else {
    RegSetValueExW(key, L"ProcessorSkew", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  }
  RegCloseKey(key);
}

void CheckVariant(HMODULE dll) {
  const auto skew = Export<GetWord>(dll, "GetProcessorSkew");
  SetVariant(0);
  Check(skew() == kMx6u, "GetProcessorSkew without the value: %#lx", skew());
  SetVariant(kMx6x);
  Check(skew() == kMx6x, "GetProcessorSkew with 'mx6x' in the registry: %#lx", skew());
  SetVariant(0);
}

void CheckRegisters(HMODULE dll) {
  const auto write8 = Export<IoWrite8>(dll, "IoWriteU8");
  const auto write16 = Export<IoWrite16>(dll, "IoWriteU16");
  const auto write32 = Export<IoWrite32>(dll, "IoWriteU32");
  const auto read8 = Export<IoRead>(dll, "IoReadU8");
  const auto read16 = Export<IoRead>(dll, "IoReadU16");
  const auto read32 = Export<IoRead>(dll, "IoReadU32");
  const auto version = Export<GetWord>(dll, "GetModuleVersion");

  // The module revision: the fuse word written through the bridge, read by
  // the library through its fuse mapping.
  struct Revision {
    DWORD fuse;
    DWORD version;
  };
  for (const Revision& r : {Revision{1, 0x07010100}, Revision{0x103, 0x07010300},
                            Revision{2, 0x07010200}, Revision{0, 0x07010200}}) {
    Check(write32(kFuseRevision, r.fuse) != 0, "IoWriteU32 of the revision fuse failed");
    Check(version() == r.version, "GetModuleVersion with fuse %#lx: %#lx", r.fuse, version());
  }

  // Widths: each access reaches exactly its bytes, little-endian.
  Check(write32(kFuseSpare, 0x12345678) != 0, "IoWriteU32 failed");
  Check(read32(kFuseSpare) == 0x12345678, "IoReadU32: %#lx", read32(kFuseSpare));
  Check(read16(kFuseSpare) == 0x5678, "IoReadU16: %#lx", read16(kFuseSpare));
  Check(read16(kFuseSpare + 2) == 0x1234, "IoReadU16 +2: %#lx", read16(kFuseSpare + 2));
  Check(read8(kFuseSpare + 3) == 0x12, "IoReadU8 +3: %#lx", read8(kFuseSpare + 3));
  Check(write8(kFuseSpare + 1, 0xAB) != 0, "IoWriteU8 failed");
  Check(write16(kFuseSpare + 2, 0xCDEF) != 0, "IoWriteU16 failed");
  Check(read32(kFuseSpare) == 0xCDEFAB78, "after the 8 and 16-bit writes: %#lx",
        read32(kFuseSpare));
  // The bridge refuses what the processor would fault on or what is not there.
  Check(write32(kFuseSpare + 2, 1) == 0, "a misaligned IoWriteU32 succeeded");
  Check(read32(kFuseSpare + 1) == 0, "a misaligned IoReadU32 read %#lx", read32(kFuseSpare + 1));
  Check(write32(0x40000000, 1) == 0, "IoWriteU32 outside the peripheral space succeeded");

  // A mapping reaches the same registers.
  const auto map = Export<MapIoSpace>(dll, "OEMMapIoSpace");
  const auto mm_map = Export<MmMapIoSpace>(dll, "OEM_MmMapIoSpace");
  const auto unmap = Export<UnmapIoSpace>(dll, "OEMUnmapIoSpace");
  const int before = LiveMappings();
  auto* ocotp = static_cast<volatile DWORD*>(map(kOcotp, 0x1000, 0x100));
  if (Check(ocotp != nullptr, "OEMMapIoSpace of the fuse block failed")) {
    Check(ocotp[0x670 / 4] == 0xCDEFAB78, "the mapping reads %#lx", ocotp[0x670 / 4]);
    ocotp[0x670 / 4] = 0x0BADF00D;
    Check(read32(kFuseSpare) == 0x0BADF00D, "IoReadU32 after a write through the mapping: %#lx",
          read32(kFuseSpare));
    Check(LiveMappings() == before + 1, "the mapping is not live at the bridge");
    unmap(const_cast<DWORD*>(ocotp), 0x1000);
    Check(LiveMappings() == before, "OEMUnmapIoSpace left the mapping live");
  }
  Check(mm_map(kOcotp, 0, 0, 0) == nullptr, "OEM_MmMapIoSpace of 0 bytes gave an address");
  Check(mm_map(kOcotp, 1, 0x1000, 0) == nullptr, "a mapping above 4 GiB gave an address");

  // VirtualAllocCopy: the address of exactly the physical address given.
  const auto alloc_copy = Export<AllocCopy>(dll, "VirtualAllocCopy");
  auto* word = static_cast<volatile DWORD*>(alloc_copy(4, 0, kFuseSpare));
  if (Check(word != nullptr, "VirtualAllocCopy failed")) {
    Check(*word == 0x0BADF00D, "VirtualAllocCopy's address reads %#lx", *word);
  }
}

void CheckClocksAndPins(HMODULE dll) {
  const auto write32 = Export<IoWrite32>(dll, "IoWriteU32");
  const auto read32 = Export<IoRead>(dll, "IoReadU32");
  const auto get = Export<GetFrequency>(dll, "Get_Frequency");
  const auto set = Export<SetFrequency>(dll, "Set_Frequency");
  // PLL1 at DIV_SELECT 66, locked and enabled: 792 MHz from the 24 MHz
  // oscillator; in bypass, the oscillator's rate.
  write32(kPll1, 0x80002042);
  Check(get(kPll1Clock) == 792000000, "PLL1: %ld", get(kPll1Clock));
  write32(kCacrr, 0);
  Check(get(kCpuClock) == 792000000, "the CPU clock on PLL1 /1: %ld", get(kCpuClock));
  Check(set(kCpuClock, 2) == 396000000, "the CPU divider set to 2");
  Check((read32(kCacrr) & 7) == 1, "CACRR after the CPU divider set to 2: %#lx", read32(kCacrr));
  write32(kPll1, 0x00010042);
  Check(get(kCpuClock) == 12000000, "the CPU clock on PLL1 in bypass, /2: %ld", get(kCpuClock));
  Check(get(0x12345678) == kNoSuchClock, "a clock id that names no clock");

  // SODIMM pin 19 is GPIO 4 line 7 on 'mx6u': an output driven high.
  write32(kGpio4Dr, 0);
  write32(kGpio4Gdir, 0);
  const auto gpio_init = Export<PinGpioInit>(dll, "SPinGpioInit");
  Check(gpio_init(19, 1, 1) == 135, "SPinGpioInit(19, 1, 1) is not GPIO 135");
  Check(read32(kGpio4Dr) == 0x80 && read32(kGpio4Gdir) == 0x80,
        "GPIO 4 after pin 19 made an output high: DR %#lx, GDIR %#lx", read32(kGpio4Dr),
        read32(kGpio4Gdir));
}

// Operating points: the CPU clock lowered through the clock tree at the
// highest thread priority, the caller's priority given back; raising it
// needs the PMIC's rails, which the absent I2C bus cannot program, so the
// clock stays. Rate 0 powers the system off, which the stand-in ignores.
void CheckOperatingPoint(HMODULE dll) {
  const auto write32 = Export<IoWrite32>(dll, "IoWriteU32");
  const auto get = Export<GetFrequency>(dll, "Get_Frequency");
  const auto opp = Export<SetOperatingPoint>(dll, "SetOperatingPoint");
  write32(kPll1, 0x80002042);
  write32(kCacrr, 0);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  Check(opp(396000000) == 792000000, "SetOperatingPoint(396 MHz) did not return 792 MHz");
  Check(get(kCpuClock) == 396000000, "the CPU clock after SetOperatingPoint(396 MHz): %ld",
        get(kCpuClock));
  Check(GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_BELOW_NORMAL,
        "SetOperatingPoint left the thread at priority %d", GetThreadPriority(GetCurrentThread()));
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  Check(opp(996000000) == 396000000, "SetOperatingPoint(996 MHz) did not return 396 MHz");
  Check(get(kCpuClock) == 396000000, "the CPU clock raised without its rails: %ld", get(kCpuClock));
  Check(opp(0) == 396000000, "SetOperatingPoint(0) did not return 396 MHz");
}

// The vendor's I2C library opens no bus here: the session runs, under its
// named mutex, and reports the bus unusable.
void CheckI2c(HMODULE dll) {
  Export<Void>(dll, "I2C_Init")();
  Check(Export<SetI2cFrequency>(dll, "I2C_SetFrequency")(100000) == FALSE,
        "I2C_SetFrequency without a bus succeeded");
  Export<GetWord>(dll, "I2C_Free")();
}

// The processor record: a client runs in user mode, where the ARM build may
// not read coprocessor 15 (the x86 build has none), and finds the table's
// last record, the answer on every i.MX6.
void CheckProcessorId(HMODULE dll) {
  const auto read_id = Export<ReadProcessorId>(dll, "Read_Processor_Id");
  BYTE record[28];
  std::memset(record, 0xA5, sizeof record);
  Check(read_id(record) == 1, "Read_Processor_Id did not return 1");
  const DWORD jtag_and_id[2] = {0, 0};
  Check(std::memcmp(record, jtag_and_id, sizeof jtag_and_id) == 0 && record[8] == '?' &&
            std::memcmp(record + 16, "UNKNOWN??\0\0\0", 12) == 0,
        "Read_Processor_Id did not give the final \"UNKNOWN??\" record");
  Check(read_id(nullptr) == 1, "Read_Processor_Id(null) did not return 1");
}

// The platform's identifiers through the bridge: the device identifier the
// stand-in kernel reports, and the eMMC's extended CSD.
void CheckIdentifiers(HMODULE dll) {
  CheckProcessorId(dll);
  const auto device_id = Export<GetDeviceId>(dll, "GetDeviceID");
  BYTE record[36];
  Check(device_id(1, record) == 36, "GetDeviceID(1) did not return the record's 36 bytes");
  const DWORD header[5] = {36, 20, 8, 28, 8};
  Check(std::memcmp(record, header, sizeof header) == 0 &&
            std::memcmp(record + 20, "KESTRA01", 8) == 0,
        "GetDeviceID(1) did not give the stand-in kernel's record");
  Check(Export<GetDeviceId>(dll, "Get_DeviceID")(1, record) == 36, "Get_DeviceID(1)");
  // The short form: the kernel refuses 16 bytes and reports what it needs.
  Check(device_id(0, record) == 36, "GetDeviceID(0) did not report the 36 bytes needed");
  const auto extended_csd = Export<GetExtendedCsd>(dll, "Get_ExtendedCSD");
  BYTE csd[512] = {};
  Check(extended_csd(L"DSK1:", csd) != 0 && csd[192] == 7,
        "Get_ExtendedCSD(\"DSK1:\") did not give the block (EXT_CSD_REV %u)", csd[192]);
  Check(extended_csd(nullptr, csd) == 0, "Get_ExtendedCSD without a name succeeded");
}

// The cursor escapes reach the desktop's display through GetDC and
// ExtEscape; its driver has no such escape and answers 0.
void CheckCursor(HMODULE dll) {
  Check(Export<CursorSwitch>(dll, "CursorOn")() == 0, "CursorOn on a display without the escape");
  Check(Export<CursorSwitch>(dll, "CursorOff")() == 0, "CursorOff on a display without the escape");
}

// The busy waits count the performance counter: at least the time asked
// for, and a poll that ends as soon as the word shows the value.
void CheckDelays(HMODULE dll) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  Export<Delay>(dll, "udelay")(2000);
  QueryPerformanceCounter(&end);
  Check((end.QuadPart - start.QuadPart) * 1000000 >= 2000 * frequency.QuadPart,
        "udelay(2000) returned before 2 ms");
  const auto poll = Export<DelayPoll>(dll, "udelay_poll");
  DWORD word = 0x35;
  Check(poll(1000000, &word, 0xF0, 0x30) == 0x30, "udelay_poll of a word already showing it");
  word = 0;
  QueryPerformanceCounter(&start);
  Check(poll(1000, &word, 0xF0, 0x30) == 0, "udelay_poll that timed out");
  QueryPerformanceCounter(&end);
  Check((end.QuadPart - start.QuadPart) * 1000000 >= 1000 * frequency.QuadPart,
        "udelay_poll(1000) gave up before 1 ms");
}

// The registry writer of the operating system: allowed to write by
// "ALLOWREGISTRYWRITE", it answers with "REGISTRYWRITEEND". The test holds
// both events from before the save to after it.
struct Writer {
  HANDLE allow;
  HANDLE end;
  bool allowed;
};

DWORD WINAPI RegistryWriter(LPVOID context) {
  auto* w = static_cast<Writer*>(context);
  w->allowed = WaitForSingleObject(w->allow, 5000) == WAIT_OBJECT_0;
  if (w->allowed) SetEvent(w->end);
  return 0;
}

// "RegCount" of a key, 0 when absent; removed afterwards when clear is set.
DWORD SaveCount(HKEY root, const wchar_t* path, bool clear = false) {
  HKEY key = nullptr;
  DWORD count = 0;
  DWORD size = sizeof count;
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegQueryValueExW(key, L"RegCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
    if (clear) RegDeleteValueW(key, L"RegCount");
    RegCloseKey(key);
  }
  return count;
}

// A registry save through the named events and the registry of the
// stand-in: both keys counted, through one counter (CE paths from the root,
// "\\Platform"), the writer allowed and its answer awaited. The firmware calls
// find no "Flashdisk" store behind the stand-in storage manager and make no
// file.
void CheckStorage(HMODULE dll) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Platform", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  RegCloseKey(key);
  RegCreateKeyExW(HKEY_CURRENT_USER, L"ControlPanel\\Appearance", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr);
  RegCloseKey(key);
  SaveCount(HKEY_LOCAL_MACHINE, L"Platform", true);
  SaveCount(HKEY_CURRENT_USER, L"ControlPanel\\Appearance", true);

  Writer w = {CreateEventW(nullptr, TRUE, FALSE, L"ALLOWREGISTRYWRITE"),
              CreateEventW(nullptr, TRUE, FALSE, L"REGISTRYWRITEEND"), false};
  HANDLE writer = CreateThread(nullptr, 0, RegistryWriter, &w, 0, nullptr);
  const DWORD start = GetTickCount();
  Check(Export<GetWord>(dll, "Registry_Save")() == 0x80000000, "Registry_Save's result");
  Check(GetTickCount() - start < 4000, "Registry_Save did not end on the writer's answer");
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  CloseHandle(w.allow);
  CloseHandle(w.end);
  Check(w.allowed, "the registry writer was not allowed to write");
  Check(SaveCount(HKEY_LOCAL_MACHINE, L"Platform") == 1,
        "RegCount under HKEY_LOCAL_MACHINE \\Platform is not 1 after a save");
  Check(SaveCount(HKEY_CURRENT_USER, L"ControlPanel\\Appearance") == 2,
        "RegCount under HKEY_CURRENT_USER \\ControlPanel\\Appearance is not 2 after a save");

  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, path);
  lstrcatW(path, L"kestra-bootloader.bin");
  DeleteFileW(path);
  Check(Export<FileCall>(dll, "SaveBootloaderToFile")(path) == 0,
        "SaveBootloaderToFile without a flash disk succeeded");
  Check(GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES,
        "SaveBootloaderToFile without a flash disk made its file");
  Check(Export<FileCall>(dll, "VerifyImage")(path) == 0, "VerifyImage without a flash disk");
}

}  // namespace

void CheckCallsWithBridge(HMODULE dll) {
  CheckIdentifiers(dll);
  CheckVariant(dll);
  CheckRegisters(dll);
  CheckClocksAndPins(dll);
  CheckOperatingPoint(dll);
  CheckI2c(dll);
  CheckCursor(dll);
  CheckDelays(dll);
  CheckStorage(dll);
  // Kernel calls without a kernel behind the stand-in fail cleanly.
  Check(
      Export<InterruptInitialize>(dll, "OEM_InterruptInitialize")(1, nullptr, nullptr, 0) == FALSE,
      "OEM_InterruptInitialize succeeded without a kernel");
}

void CheckCallsWithoutBridge(HMODULE dll) {
  Check(LiveMappings() == 0, "a load without the bridge holds %d mappings", LiveMappings());
  CheckVariant(dll);
  Check(Export<GetWord>(dll, "GetModuleVersion")() == 0x07010200,
        "GetModuleVersion without the fuse block");
  Check(Export<IoWrite32>(dll, "IoWriteU32")(kFuseSpare, 1) == FALSE,
        "IoWriteU32 without the bridge succeeded");
  Check(Export<IoRead>(dll, "IoReadU32")(kFuseSpare) == 0, "IoReadU32 without the bridge");
  Check(Export<MapIoSpace>(dll, "OEMMapIoSpace")(kOcotp, 0x1000, 0) == nullptr,
        "OEMMapIoSpace without the bridge gave an address");
  Check(Export<AllocCopy>(dll, "VirtualAllocCopy")(4, 0, kFuseSpare) == nullptr,
        "VirtualAllocCopy without the bridge gave an address");
  Check(Export<GetFrequency>(dll, "Get_Frequency")(kCpuClock) == 0,
        "the CPU clock without the clock controller");
  Check(Export<SetFrequency>(dll, "Set_Frequency")(kCpuClock, 2) == 0,
        "Set_Frequency without the clock controller");
  Check(Export<GetFrequency>(dll, "Get_Frequency")(0x12345678) == kNoSuchClock,
        "a clock id that names no clock");
  Check(Export<SetOperatingPoint>(dll, "SetOperatingPoint")(396000000) == 0,
        "SetOperatingPoint without the clock controller");
  // The pin's GPIO number comes from the pad tables, with no block behind them.
  Check(Export<PinGpioInit>(dll, "SPinGpioInit")(19, 1, 1) == 135,
        "SPinGpioInit(19, 1, 1) without the pad and GPIO blocks is not GPIO 135");
  CheckI2c(dll);
  CheckProcessorId(dll);
  BYTE record[36] = {};
  Check(Export<GetDeviceId>(dll, "GetDeviceID")(1, record) == kDeviceIdFailed,
        "GetDeviceID(1) without the bridge did not fail with -4");
  Check(Export<GetDeviceId>(dll, "GetDeviceID")(0, record) == 0,
        "GetDeviceID(0) without the bridge reported bytes");
  BYTE csd[512] = {};
  Check(Export<GetExtendedCsd>(dll, "Get_ExtendedCSD")(L"DSK1:", csd) == 0,
        "Get_ExtendedCSD without the bridge succeeded");
}

}  // namespace loader_test
