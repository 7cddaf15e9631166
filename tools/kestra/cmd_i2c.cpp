// kestra i2c: scan a bus, read and write device registers through the
// library's I2C exports, and show the board's record of I2C transactions.
// Device addresses are given in the 8-bit form the exports take (the 7-bit
// address shifted left by one); the 7-bit form is printed beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "board/i2c_bus.h"
#include "command.h"

namespace kestra_tool {
namespace {

using DwordFn = unsigned();
using SetPortFn = int(int);
using WriteReadFn = unsigned(unsigned, const unsigned char*, int, unsigned char*, int);

constexpr const char* kUsage =
    "kestra i2c scan BUS | get BUS ADDR REG [COUNT] | set BUS ADDR REG VALUE... | "
    "record [--clear]\n"
    "  BUS is 1 or 2; ADDR is the 8-bit device address (7-bit address << 1);\n"
    "  REG and VALUE are bytes; COUNT is 1 to 256; at most 61 VALUEs";

const Command& Self();

struct I2cExports {
  DwordFn* init;
  DwordFn* free;
  DwordFn* lock;
  DwordFn* unlock;
  SetPortFn* set_port;
  WriteReadFn* write_read;
};

bool Load(I2cExports* x) {
  if (!LoadLibrary()) return false;
  x->init = Export<DwordFn>("I2C_Init");
  x->free = Export<DwordFn>("I2C_Free");
  x->lock = Export<DwordFn>("I2C_Lock");
  x->unlock = Export<DwordFn>("I2C_UnLock");
  x->set_port = Export<SetPortFn>("I2C_SetPort");
  x->write_read = Export<WriteReadFn>("I2C_WriteRead");
  if (x->init == nullptr || x->free == nullptr || x->lock == nullptr || x->unlock == nullptr ||
      x->set_port == nullptr || x->write_read == nullptr) {
    Fail("the library lacks its I2C exports");
    return false;
  }
  return true;
}

bool Number(const std::string& text, unsigned long long max, const char* what,
            unsigned long long* value, int* exit_code) {
  if (!ParseNumber(text, value) || *value > max) {
    *exit_code = UsageError(Self(), std::string("bad ") + what + " '" + text + "'");
    return false;
  }
  return true;
}

bool Bus(const std::string& text, int* bus, int* exit_code) {
  unsigned long long v = 0;
  if (!ParseNumber(text, &v) || (v != 1 && v != 2)) {
    *exit_code = UsageError(Self(), "BUS must be 1 or 2, not '" + text + "'");
    return false;
  }
  *bus = static_cast<int>(v);
  return true;
}

// Starts the session, takes the lock and selects the bus: the whole command
// is one unit on the bus for every other process of the board.
class BusSession {
 public:
  BusSession(const I2cExports& x, int bus) : x_(x) {
    x_.init();
    locked_ = x_.lock() != 0;
    if (locked_) x_.set_port(bus);
  }
  ~BusSession() {
    if (locked_) x_.unlock();
    x_.free();
  }
  bool locked() const { return locked_; }

 private:
  const I2cExports& x_;
  bool locked_;
};

int Scan(const Args& args) {
  int code = 0;
  int bus = 0;
  if (args.size() != 2) return UsageError(Self(), "scan takes BUS");
  if (!Bus(args[1], &bus, &code)) return code;
  I2cExports x;
  if (!Load(&x)) return 1;
  BusSession session(x, bus);
  if (!session.locked()) return Fail("the I2C lock could not be taken (no bus, or held elsewhere)");
  int found = 0;
  unsigned char none = 0;
  for (unsigned seven = 0x03; seven <= 0x77; ++seven) {
    // A write of no bytes: only the address goes out, and a device acknowledges it.
    if (x.write_read(seven << 1, &none, 0, nullptr, 0) == 0) continue;
    std::printf("bus %d: 0x%02X (7-bit 0x%02X)\n", bus, seven << 1, seven);
    ++found;
  }
  if (found == 0) std::printf("bus %d: no device answers\n", bus);
  return 0;
}

int Get(const Args& args) {
  int code = 0;
  int bus = 0;
  unsigned long long address = 0, reg = 0, count = 1;
  if (args.size() < 4 || args.size() > 5)
    return UsageError(Self(), "get takes BUS ADDR REG [COUNT]");
  if (!Bus(args[1], &bus, &code) || !Number(args[2], 0xFF, "ADDR", &address, &code) ||
      !Number(args[3], 0xFF, "REG", &reg, &code)) {
    return code;
  }
  if (args.size() == 5 && (!Number(args[4], 256, "COUNT", &count, &code))) return code;
  if (count == 0) return UsageError(Self(), "COUNT must be 1 to 256");
  I2cExports x;
  if (!Load(&x)) return 1;
  BusSession session(x, bus);
  if (!session.locked()) return Fail("the I2C lock could not be taken (no bus, or held elsewhere)");
  const unsigned char r = static_cast<unsigned char>(reg);
  std::vector<unsigned char> data(count);
  if (x.write_read(static_cast<unsigned>(address), &r, 1, data.data(), static_cast<int>(count)) ==
      0) {
    char why[96];
    std::snprintf(why, sizeof why, "bus %d device 0x%02X (7-bit 0x%02X): no answer", bus,
                  static_cast<unsigned>(address), static_cast<unsigned>(address >> 1));
    return Fail(why);
  }
  std::printf("bus %d device 0x%02X (7-bit 0x%02X)\n", bus, static_cast<unsigned>(address),
              static_cast<unsigned>(address >> 1));
  for (unsigned long long i = 0; i < count; ++i) {
    if (i % 16 == 0)
      std::printf("%s0x%02X:", i == 0 ? "" : "\n", static_cast<unsigned>((reg + i) & 0xFF));
    std::printf(" %02X", data[i]);
  }
  std::printf("\n");
  return 0;
}

int Set(const Args& args) {
  int code = 0;
  int bus = 0;
  unsigned long long address = 0, reg = 0;
  if (args.size() < 5) return UsageError(Self(), "set takes BUS ADDR REG VALUE...");
  if (args.size() - 4 > 61) return UsageError(Self(), "at most 61 values go in one write");
  if (!Bus(args[1], &bus, &code) || !Number(args[2], 0xFF, "ADDR", &address, &code) ||
      !Number(args[3], 0xFF, "REG", &reg, &code)) {
    return code;
  }
  std::vector<unsigned char> bytes{static_cast<unsigned char>(reg)};
  for (std::size_t i = 4; i < args.size(); ++i) {
    unsigned long long v = 0;
    if (!Number(args[i], 0xFF, "VALUE", &v, &code)) return code;
    bytes.push_back(static_cast<unsigned char>(v));
  }
  I2cExports x;
  if (!Load(&x)) return 1;
  BusSession session(x, bus);
  if (!session.locked()) return Fail("the I2C lock could not be taken (no bus, or held elsewhere)");
  if (x.write_read(static_cast<unsigned>(address), bytes.data(), static_cast<int>(bytes.size()),
                   nullptr, 0) == 0) {
    char why[96];
    std::snprintf(why, sizeof why, "bus %d device 0x%02X (7-bit 0x%02X): write not acknowledged",
                  bus, static_cast<unsigned>(address), static_cast<unsigned>(address >> 1));
    return Fail(why);
  }
  std::printf("bus %d device 0x%02X (7-bit 0x%02X): wrote %zu byte(s) from register 0x%02X\n", bus,
              static_cast<unsigned>(address), static_cast<unsigned>(address >> 1), bytes.size() - 1,
              static_cast<unsigned>(reg));
  return 0;
}

int Record(const Args& args) {
  const bool clear = args.size() == 2 && args[1] == "--clear";
  if (args.size() > 2 || (args.size() == 2 && !clear)) {
    return UsageError(Self(), "record takes only --clear");
  }
  if (!LoadLibrary()) return 1;
  if (clear) {
    sim::board::ClearI2cTransactions();
    return 0;
  }
  for (const auto& t : sim::board::I2cTransactions()) {
    std::printf("%s\n", sim::board::Describe(t).c_str());
  }
  return 0;
}

int Run(const Args& args) {
  if (args.empty()) return UsageError(Self(), "which: scan, get, set or record?");
  if (args[0] == "scan") return Scan(args);
  if (args[0] == "get") return Get(args);
  if (args[0] == "set") return Set(args);
  if (args[0] == "record") return Record(args);
  return UsageError(Self(), "unknown i2c command '" + args[0] + "'");
}

const Command kCommand = {"i2c", "scan the I2C buses, read and write device registers", kUsage,
                          Run};
const Command& Self() {
  return kCommand;
}

KESTRA_COMMAND({kCommand});

}  // namespace
}  // namespace kestra_tool
