// Starting and ending the session, bus selection, the bus clock and the
// faults a bus can show while the session starts.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "i2c_fixture.h"

namespace {

using kestra_test::I2cTest;
namespace board = sim::board;

constexpr DWORD kPmic = 0x10;         // 7-bit 0x08 on bus 2
constexpr DWORD kTemperature = 0x9C;  // 7-bit 0x4E on bus 1

// The bus a transfer went to, or 0 when none was made.
int BusOfNextRead(DWORD address) {
  // The record is emptied first so that an older transfer cannot be taken for this one. A read
  // that no chip answers is still recorded with its bus, so 0 means that nothing was sent at all.
  board::ClearI2cTransactions();
  I2C_ReadRandom(address, 0);
  const auto t = board::I2cTransactions();
  return t.empty() ? 0 : t.back().bus;
}

// No session is opened here, unlike in the transfer fixtures: each test decides when and on what
// kind of bus the session starts.
class SessionTest : public I2cTest {};

TEST_F(SessionTest, StartSelectsBusTwoAtTheStartFrequency) {
  I2C_Init();
  // Both buses get the start frequency, although only bus 2 is selected.
  EXPECT_EQ(board::I2cFrequency(1), 100000u);
  EXPECT_EQ(board::I2cFrequency(2), 100000u);
  EXPECT_EQ(BusOfNextRead(kPmic), 2);
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0), 0x10u);  // the PMIC's identification
}

TEST_F(SessionTest, TransfersDoNotStartTheSession) {
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0), 2u);
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(SessionTest, SetPortReturnsThePreviousPortAndAnythingButTwoSelectsBusOne) {
  I2C_Init();
  EXPECT_EQ(I2C_SetPort(1), 2);
  EXPECT_EQ(BusOfNextRead(kTemperature), 1);
  EXPECT_EQ(I2C_SetPort(2), 1);
  EXPECT_EQ(BusOfNextRead(kPmic), 2);
  for (LONG port : {0, 3, -1}) {
    I2C_SetPort(port);
    EXPECT_EQ(BusOfNextRead(kTemperature), 1) << "port " << port;
    // Going back to bus 2 makes the next value prove a real switch to bus 1 rather than find it
    // still selected.
    I2C_SetPort(2);
  }
}

TEST_F(SessionTest, SetPortStartsTheSessionOnDemand) {
  // The start on demand selects bus 2 before the requested port is applied, so 2 is the previous
  // port even in a fresh session.
  EXPECT_EQ(I2C_SetPort(1), 2);
  EXPECT_EQ(BusOfNextRead(kTemperature), 1);
}

TEST_F(SessionTest, SecondInitKeepsTheOpenSession) {
  I2C_Init();
  I2C_SetPort(1);
  // If the second Init reopened the buses, it would find neither and the read would send nothing.
  // A read on bus 1 also shows that the selected port was not reset to 2.
  board::SetI2cBusAbsent(1, true);
  board::SetI2cBusAbsent(2, true);
  I2C_Init();
  EXPECT_EQ(BusOfNextRead(kTemperature), 1);
}

TEST_F(SessionTest, FreeEndsTheSessionAndInitReopensOnBusTwo) {
  I2C_Init();
  I2C_SetPort(1);
  EXPECT_EQ(I2C_Free(), 0u);
  Clear();
  BYTE buffer[4] = {};
  const BYTE reg = 0;
  // Each call has its own answer for a missing session: 2 from the single and burst reads,
  // 0xFFFFFFFF from ReadBurstAll and 0 from WriteRead. For the two writes the empty record is the
  // only evidence.
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0), 2u);
  EXPECT_EQ(I2C_ReadBurst(kPmic, buffer, 0, 4), 2u);
  EXPECT_EQ(I2C_ReadBurstAll(kPmic, buffer, 4), 0xFFFFFFFFu);
  EXPECT_EQ(I2C_WriteRead(kPmic, &reg, 1, buffer, 1), 0u);
  I2C_WriteRamdon(kPmic, 1, 1);
  I2C_WriteBurst(kPmic, buffer, 1, 2);
  EXPECT_TRUE(Transactions().empty());
  I2C_Init();
  EXPECT_EQ(BusOfNextRead(kPmic), 2);
}

TEST_F(SessionTest, AllocStartsAndFreeEnds) {
  EXPECT_EQ(I2C_Alloc(), 0u);
  EXPECT_EQ(BusOfNextRead(kPmic), 2);
  EXPECT_EQ(I2C_Free(), 0u);
  EXPECT_EQ(BusOfNextRead(kPmic), 0);
}

TEST_F(SessionTest, FreeKeepsPortModeAndLockingSwitch) {
  I2C_Init();
  I2C_BurstReadWithOffset(0);
  I2C_UseSemaphore(0);
  I2C_SetPort(1);
  I2C_Free();
  // Each switch hands back the value it had before the call. The 0 here and the locking-off flag
  // of 1 below therefore show that both settings outlived Free.
  EXPECT_EQ(I2C_BurstReadWithOffset(1), 0u);
  EXPECT_EQ(I2C_UseSemaphore(1), 1u);
  EXPECT_EQ(I2C_SetPort(2), 2);  // restarted on demand, which selects bus 2
}

// What each start-up fault leaves usable.
struct StartFault {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*apply)();
  bool bus1_usable;
  bool bus2_usable;
  // The lock needs at least one bus that opens, not one that is fully set up. It is false only in
  // the row where both buses are absent.
  bool lock_usable;
};

const StartFault kStartFaults[] = {
    {"bus 1 absent", [] { board::SetI2cBusAbsent(1, true); }, false, true, true},
    {"bus 2 absent", [] { board::SetI2cBusAbsent(2, true); }, true, false, true},
    {"master mode of bus 1", [] { board::SetI2cMasterModeFails(1, true); }, false, true, true},
    {"master mode of bus 2", [] { board::SetI2cMasterModeFails(2, true); }, true, false, true},
    {"frequency of bus 1", [] { board::SetI2cFrequencyFails(1, true); }, false, true, true},
    {"frequency of bus 2", [] { board::SetI2cFrequencyFails(2, true); }, true, false, true},
    {"set-up of both buses",
     [] {
       board::SetI2cMasterModeFails(1, true);
       board::SetI2cFrequencyFails(2, true);
     },
     false, false, true},
    {"both buses absent",
     [] {
       board::SetI2cBusAbsent(1, true);
       board::SetI2cBusAbsent(2, true);
     },
     false, false, false},
};

TEST_F(SessionTest, StartUpFaultsLeaveOnlyTheGoodBusesUsable) {
  for (const StartFault& f : kStartFaults) {
    SCOPED_TRACE(f.name);
    // The old session has to end before the faults change, since they take effect while a session
    // starts. Clearing all of them keeps one row's fault out of the next.
    I2C_Free();
    for (int bus : {1, 2}) {
      board::SetI2cBusAbsent(bus, false);
      board::SetI2cMasterModeFails(bus, false);
      board::SetI2cFrequencyFails(bus, false);
    }
    f.apply();
    I2C_Init();
    // Bus 2 is selected after the start, usable or not.
    EXPECT_EQ(I2C_ReadRandom(kPmic, 0), f.bus2_usable ? 0x10u : 2u);
    EXPECT_EQ(I2C_Lock(), f.lock_usable ? 1u : 0u);
    if (f.lock_usable) I2C_UnLock();
    I2C_SetPort(1);
    // An unusable bus can still be selected; the transfer is then dropped before it reaches the
    // bus, which gives 0 here.
    EXPECT_EQ(BusOfNextRead(kTemperature), f.bus1_usable ? 1 : 0);
    I2C_SetPort(2);
  }
}

TEST_F(SessionTest, WithNoBusTheLockRetriesTheStart) {
  board::SetI2cBusAbsent(1, true);
  board::SetI2cBusAbsent(2, true);
  I2C_Init();
  EXPECT_EQ(I2C_Lock(), 0u);
  // With locking off, Lock reports success even though no bus is open. Locking must be on again
  // before the last attempt, or its 1 would prove nothing.
  I2C_UseSemaphore(0);
  EXPECT_EQ(I2C_Lock(), 1u);
  I2C_UseSemaphore(1);
  // Only bus 2 comes back, and no Init follows, so the Lock below has to start the session itself.
  board::SetI2cBusAbsent(2, false);
  EXPECT_EQ(I2C_Lock(), 1u);  // started now
  I2C_UnLock();
  EXPECT_EQ(BusOfNextRead(kPmic), 2);
}

TEST_F(SessionTest, SetFrequencyGoesToTheCurrentBus) {
  I2C_Init();
  EXPECT_EQ(I2C_SetFrequency(400000), 1);
  EXPECT_EQ(board::I2cFrequency(2), 400000u);
  EXPECT_EQ(board::I2cFrequency(1), 100000u);
  // A refused change returns 0 and leaves the bus at 400000. The later Init cannot open bus 2, so
  // the start frequency of 100000 is not applied there and the old value is still seen at the end.
  board::SetI2cFrequencyFails(2, true);
  EXPECT_EQ(I2C_SetFrequency(100000), 0);
  board::SetI2cBusAbsent(2, true);
  I2C_Free();
  I2C_Init();
  EXPECT_EQ(I2C_SetFrequency(100000), 0);  // bus 2 is not usable
  EXPECT_EQ(board::I2cFrequency(2), 400000u);
}

TEST_F(SessionTest, SmallSwitchesReturnTheirPreviousValue) {
  EXPECT_EQ(I2C_SetTimeout(0), 0u);
  EXPECT_EQ(I2C_SetTimeout(0xFFFFFFFF), 0u);
  EXPECT_EQ(I2C_BurstReadWithOffset(0), 1u);
  // The argument is stored as given, not reduced to 0 or 1, so the next call returns 7.
  EXPECT_EQ(I2C_BurstReadWithOffset(7), 0u);
  EXPECT_EQ(I2C_BurstReadWithOffset(1), 7u);
  // The result is the previous locking-off flag, not the previous argument.
  EXPECT_EQ(I2C_UseSemaphore(1), 0u);
  // Locking was still on before this call, so the flag returned is 0; the call then sets it to 1,
  // which the last line reads back. In between, Lock and UnLock both report success.
  EXPECT_EQ(I2C_UseSemaphore(0), 0u);
  EXPECT_EQ(I2C_Lock(), 1u);
  EXPECT_EQ(I2C_UnLock(), 1u);
  EXPECT_EQ(I2C_UseSemaphore(1), 1u);
}

// Every name of every export, with its ordinal: the second names share the
// implementation of the first.
struct ExportName {
  const char* name;
  int ordinal;
  // A second name must resolve to the very address of this export, so a wrapper function would not
  // pass.
  const char* implementation;  // null for the first name
};

const ExportName kExports[] = {
    {"I2C_Init", 60, nullptr},
    {"i2c_Init", 292, "I2C_Init"},
    {"I2C_Alloc", 61, nullptr},
    {"i2c_AllocSpace", 290, "I2C_Alloc"},
    {"I2C_Free", 62, nullptr},
    {"i2c_FreeSpace", 291, "I2C_Free"},
    {"I2C_SetTimeout", 78, nullptr},
    {"i2c_SetTimeout", 308, "I2C_SetTimeout"},
    {"I2C_SetPort", 83, nullptr},
    {"i2c_SetPort", 312, "I2C_SetPort"},
    {"I2C_SetFrequency", 84, nullptr},
    {"I2C_Lock", 63, nullptr},
    {"I2cLock", 297, "I2C_Lock"},
    {"I2C_UnLock", 64, nullptr},
    {"I2cUnLock", 298, "I2C_UnLock"},
    {"I2C_UseSemaphore", 71, nullptr},
    {"i2c_UseSemaphore", 299, "I2C_UseSemaphore"},
    {"I2C_BurstReadWithOffset", 86, nullptr},
    {"i2c_BurstReadWithOffset", 315, "I2C_BurstReadWithOffset"},
    {"I2C_WriteRamdon", 68, nullptr},
    {"I2C_WriteRandom", 79, "I2C_WriteRamdon"},
    {"i2c_RandomByteWrite", 304, "I2C_WriteRamdon"},
    {"I2C_WriteBurst", 75, nullptr},
    {"i2c_BurstWriteBytes", 303, "I2C_WriteBurst"},
    {"I2C_ReadRandom", 67, nullptr},
    {"i2c_RandomByteRead", 305, "I2C_ReadRandom"},
    {"I2C_WriteRead", 85, nullptr},
    {"I2C_ReadBurst", 72, nullptr},
    {"i2c_BurstRead", 300, "I2C_ReadBurst"},
    {"I2C_ReadBurstAll", 73, nullptr},
    {"i2c_BurstReadAll", 301, "I2C_ReadBurstAll"},
    {"I2C_FocalTechWriteReg", 87, nullptr},
    {"i2c_FocalTechWriteReg", 316, "I2C_FocalTechWriteReg"},
    {"I2C_FocalTechReadReg", 88, nullptr},
    {"i2c_FocalTechReadReg", 317, "I2C_FocalTechReadReg"},
    {"I2C_FocalTechRead26", 89, nullptr},
    {"i2c_FocalTechRead26", 318, "I2C_FocalTechRead26"},
    {"i2c_FocalTechReadVersion", 319, nullptr},
};

TEST(I2cExports, EveryNameIsExportedWithItsOrdinal) {
  const char* source = std::getenv("KESTRA_SOURCE_DIR");
  // The definition file is read as text from the source tree named by this variable. If the file
  // cannot be opened the text stays empty, and each search below fails.
  ASSERT_NE(source, nullptr);
  std::ifstream def(std::string(source) + "/src/exports/Kestra_App.def");
  std::stringstream text;
  text << def.rdbuf();
  const std::string lines = text.str();
  for (const ExportName& e : kExports) {
    SCOPED_TRACE(e.name);
    // RTLD_DEFAULT searches what is already loaded in the process, so the library has to be part
    // of the test program.
    void* address = dlsym(RTLD_DEFAULT, e.name);
    EXPECT_NE(address, nullptr);
    std::string line = std::string("    ") + e.name;
    if (e.implementation != nullptr) {
      EXPECT_EQ(address, dlsym(RTLD_DEFAULT, e.implementation));
      line += std::string(" = ") + e.implementation;
    }
    // The match is exact, spaces included, as in "    i2c_Init = I2C_Init @292". The closing
    // newline stops an ordinal such as 30 from matching the start of 300.
    line += " @" + std::to_string(e.ordinal) + "\n";
    EXPECT_NE(lines.find(line), std::string::npos) << line;
  }
}

}  // namespace
