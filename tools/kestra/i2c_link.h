// What the i2c and rails commands share: the library's I2C exports and one
// locked session on a bus for the run of a command.
#pragma once

#include "command.h"

namespace kestra_tool {

struct I2cExports {
  unsigned (*init)();
  unsigned (*free)();
  unsigned (*lock)();
  unsigned (*unlock)();
  int (*set_port)(int);
  unsigned (*write_read)(unsigned, const unsigned char*, int, unsigned char*, int);
};

// Loads the library and finds its I2C exports; false after printing why.
bool LoadI2c(I2cExports* x);

// Starts the session, takes the lock and selects the bus: the whole command
// is one unit on the bus for every other process of the board.
class BusSession {
 public:
  BusSession(const I2cExports& x, int bus);
  ~BusSession();
  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;
  bool locked() const { return locked_; }

 private:
  const I2cExports& x_;
  bool locked_;
};

inline constexpr const char* kI2cLockFailed =
    "the I2C lock could not be taken (no bus, or held elsewhere)";

}  // namespace kestra_tool
