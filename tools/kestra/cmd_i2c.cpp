// kestra i2c: scan a bus, read and write device registers through the
// library's I2C exports, and show the board's record of I2C transactions.
// Device addresses are given in the 8-bit form the exports take (the 7-bit
// address shifted left by one), or as 7-bit with --7bit; both forms are shown.
#include <cstdio>
#include <string>
#include <vector>

#include "board/i2c_bus.h"
#include "command.h"
#include "i2c_link.h"

namespace kestra_tool {
namespace {

// Shared by all the i2c subcommands: each one binds the fields it needs, and the handlers and
// helpers read them directly. The count defaults to one register.
struct Options {
  unsigned bus = 0;
  unsigned address = 0;
  unsigned reg = 0;
  unsigned count = 1;
  std::vector<std::string> values;
  bool seven = false;
  bool json = false;
  bool clear = false;
} o;

// The 8-bit address the exports take; false after a usage error.
bool Address(unsigned* eight, int* status) {
  if (o.seven) {
    if (o.address > 0x7F) {
      *status = UsageError("a 7-bit address is 0x00 to 0x7F");
      return false;
    }
    *eight = o.address << 1;
  } else {
    // The low bit of the 8-bit form is the transfer's direction, which the
    // exports set themselves: an odd address names its even neighbour.
    if (o.address > 0xFF || (o.address & 1) != 0) {
      char why[128];
      std::snprintf(
          why, sizeof why,
          "an 8-bit address is even, 0x00 to 0xFE%s (add --7bit to give 7-bit ones)",
          (o.address & 1) != 0 && o.address <= 0xFF ? "; its low bit is the direction" : "");
      *status = UsageError(why);
      return false;
    }
    *eight = o.address;
  }
  return true;
}

// Expects the 8-bit address and shows both forms, so 0xA0 on bus 1 reads "bus 1 device 0xA0 (7-bit
// 0x50)".
std::string Device(unsigned eight) {
  char text[64];
  std::snprintf(text, sizeof text, "bus %u device 0x%02X (7-bit 0x%02X)", o.bus, eight, eight >> 1);
  return text;
}

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

int Scan() {
  I2cExports x;
  if (!LoadI2c(&x)) return kExitFailed;
  BusSession session(x, static_cast<int>(o.bus));
  if (!session.locked()) return Fail(kI2cLockFailed);
  std::vector<unsigned> found;
  unsigned char none = 0;
  for (unsigned seven = 0x03; seven <= 0x77; ++seven) {
    // A write of no bytes: only the address goes out, and a device acknowledges it.
    if (x.write_read(seven << 1, &none, 0, nullptr, 0) != 0) found.push_back(seven);
  }
  if (o.json) {
    Json list = Json::array();
    for (unsigned seven : found) list.push_back({{"address", seven << 1}, {"address_7bit", seven}});
    return PrintJson({{"bus", o.bus}, {"devices", list}});
  }
  // The grid users know from i2cdetect: rows, columns and the devices
  // that answer by their 7-bit address; the exports take the 8-bit form.
  std::printf("bus %u: 7-bit addresses (the 8-bit form the exports take is 7-bit << 1)\n", o.bus);
  std::printf("   ");
  for (unsigned c = 0; c < 16; ++c) std::printf("  %x", c);
  std::printf("\n");
  for (unsigned row = 0; row < 0x80; row += 16) {
    std::string line = Hex2(row) + ":";
    for (unsigned c = 0; c < 16; ++c) {
      const unsigned seven = row + c;
      bool answered = false;
      for (unsigned f : found) answered = answered || f == seven;
      if (seven < 0x03 || seven > 0x77) {
        line += "   ";
      } else if (answered) {
        line += " " + Hex2(seven);
      } else {
        line += " --";
      }
    }
    while (line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  for (unsigned seven : found) {
    std::printf("bus %u: 0x%02X (7-bit 0x%02X)\n", o.bus, seven << 1, seven);
  }
  if (found.empty()) std::printf("bus %u: no device answers\n", o.bus);
  return kExitDone;
}

int Get() {
  unsigned address = 0;
  int status = 0;
  if (!Address(&address, &status)) return status;
  I2cExports x;
  if (!LoadI2c(&x)) return kExitFailed;
  BusSession session(x, static_cast<int>(o.bus));
  if (!session.locked()) return Fail(kI2cLockFailed);
  const unsigned char r = static_cast<unsigned char>(o.reg);
  std::vector<unsigned char> data(o.count);
  if (x.write_read(address, &r, 1, data.data(), static_cast<int>(o.count)) == 0) {
    return Fail(Device(address) + ": no answer");
  }
  if (o.json) {
    return PrintJson({{"bus", o.bus},
                      {"address", address},
                      {"address_7bit", address >> 1},
                      {"register", o.reg},
                      {"data", data}});
  }
  // Rows of 16 registers aligned as i2cdump shows them, with the bytes as
  // text beside them; registers wrap past 0xFF as the device's pointer does.
  std::printf("%s\n", Device(address).c_str());
  std::printf("     ");
  for (unsigned c = 0; c < 16; ++c) std::printf("  %x", c);
  std::printf("    0123456789abcdef\n");
  const unsigned first = o.reg & ~0xFu;
  const unsigned end = o.reg + o.count;
  for (unsigned row = first; row < end; row += 16) {
    std::printf("0x%02X:", row & 0xFF);
    std::string text;
    for (unsigned c = 0; c < 16; ++c) {
      const unsigned at = row + c;
      if (at < o.reg || at >= end) {
        std::printf("   ");
        text += ' ';
        continue;
      }
      const unsigned char b = data[at - o.reg];
      std::printf(" %02X", b);
      text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("    %s\n", text.c_str());
  }
  return kExitDone;
}

int Set() {
  unsigned address = 0;
  int status = 0;
  if (!Address(&address, &status)) return status;
  if (o.values.size() > 61) return UsageError("at most 61 values go in one write");
  std::vector<unsigned char> bytes{static_cast<unsigned char>(o.reg)};
  for (const std::string& text : o.values) {
    unsigned long long v = 0;
    if (!ParseNumber(text, &v) || text[0] == '-' || v > 0xFF) {
      return UsageError("VALUE '" + text + "' is not a byte (0 to 0xFF)");
    }
    bytes.push_back(static_cast<unsigned char>(v));
  }
  I2cExports x;
  if (!LoadI2c(&x)) return kExitFailed;
  BusSession session(x, static_cast<int>(o.bus));
  if (!session.locked()) return Fail(kI2cLockFailed);
  if (x.write_read(address, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) == 0) {
    return Fail(Device(address) + ": write not acknowledged");
  }
  if (o.json) {
    return PrintJson({{"bus", o.bus},
                      {"address", address},
                      {"address_7bit", address >> 1},
                      {"register", o.reg},
                      {"written", bytes.size() - 1}});
  }
  std::printf("%s: wrote %zu byte(s) from register 0x%02X\n", Device(address).c_str(),
              bytes.size() - 1, o.reg);
  return kExitDone;
}

// Reads the simulated board's own record and needs neither the library nor a bus session. With
// --clear it empties the record and prints nothing, even when --json is given.
int Record() {
  if (!AttachBoard()) return kExitFailed;
  if (o.clear) {
    sim::board::ClearI2cTransactions();
    return kExitDone;
  }
  const auto all = sim::board::I2cTransactions();
  if (o.json) {
    Json list = Json::array();
    for (const auto& t : all) {
      Json packets = Json::array();
      // Both loops stop at the count in the record or at the capacity of its arrays, whichever is
      // smaller. packet_count and length are reported unclipped, so either may exceed the number
      // of entries listed, which tells a reader that the record was cut short.
      for (std::size_t i = 0; i < t.packet_count && i < sim::board::kI2cRecordedPackets; ++i) {
        const auto& p = t.packets[i];
        std::vector<unsigned> bytes;
        for (std::size_t b = 0; b < p.length && b < sim::board::kI2cRecordedBytes; ++b) {
          bytes.push_back(p.bytes[b]);
        }
        // The record holds the 7-bit address; the shift gives the 8-bit form that the other
        // subcommands show.
        packets.push_back({{"address", (p.address << 1) & 0xFF},
                           {"address_7bit", p.address},
                           {"direction", p.direction == 1 ? "write" : "read"},
                           {"length", p.length},
                           {"result", p.result},
                           {"bytes", bytes}});
      }
      list.push_back({{"sequence", t.sequence},
                      {"pid", t.pid},
                      {"bus", t.bus},
                      {"ok", t.ok != 0},
                      {"packet_count", t.packet_count},
                      {"packets", packets}});
    }
    return PrintJson(list);
  }
  for (const auto& t : all) std::printf("%s\n", sim::board::Describe(t).c_str());
  return kExitDone;
}

void AddBus(CLI::App* c) {
  // Required and limited to 1 or 2, so the default of 0 in Options never reaches a handler.
  c->add_option("BUS", o.bus, "1 or 2")->required()->check(CLI::IsMember({1u, 2u}));
}

void AddAddress(CLI::App* c) {
  AddNumber(c, "ADDR", &o.address, 0, 0xFF,
            "the device's 8-bit address (7-bit << 1, even), or 7-bit with --7bit")
      ->required();
  c->add_flag("--7bit", o.seven, "ADDR is the 7-bit address");
}

void AddI2c(CLI::App& app) {
  CLI::App* i2c = AddGroup(app, "i2c", "scan the I2C buses, read and write device registers");
  i2c->footer(
      "Addresses are 8-bit (the 7-bit address shifted left by one, as the library's\n"
      "exports take them) unless --7bit is given; both forms are shown.");
  CLI::App* scan = AddCommand(*i2c, "scan", "the devices that answer on BUS, as a grid", Scan);
  AddBus(scan);
  scan->add_flag("--7bit", o.seven, "the grid shows 7-bit addresses (always; kept for scripts)");
  AddJson(scan, &o.json);
  CLI::App* get = AddCommand(*i2c, "get", "read COUNT registers from REG", Get);
  AddBus(get);
  AddAddress(get);
  AddNumber(get, "REG", &o.reg, 0, 0xFF, "the first register")->required();
  AddNumber(get, "COUNT", &o.count, 1, 256, "1 to 256 (default 1)");
  AddJson(get, &o.json);
  CLI::App* set = AddCommand(*i2c, "set", "write VALUEs to registers from REG", Set);
  AddBus(set);
  AddAddress(set);
  AddNumber(set, "REG", &o.reg, 0, 0xFF, "the first register")->required();
  set->add_option("VALUE", o.values, "1 to 61 bytes")->required();
  AddJson(set, &o.json);
  CLI::App* record = AddCommand(*i2c, "record", "the board's record of I2C transactions", Record);
  record->add_flag("--clear", o.clear, "clear the record");
  AddJson(record, &o.json);
}
KESTRA_COMMAND(AddI2c, "i2c");

}  // namespace
}  // namespace kestra_tool
