// The library's I2C exports for the tool's commands (see i2c_link.h).
#include "i2c_link.h"

namespace kestra_tool {

bool LoadI2c(I2cExports* x) {
  if (!LoadLibrary()) return false;
  x->init = Export<unsigned()>("I2C_Init");
  x->free = Export<unsigned()>("I2C_Free");
  x->lock = Export<unsigned()>("I2C_Lock");
  x->unlock = Export<unsigned()>("I2C_UnLock");
  x->set_port = Export<int(int)>("I2C_SetPort");
  x->write_read =
      Export<unsigned(unsigned, const unsigned char*, int, unsigned char*, int)>("I2C_WriteRead");
  // All six must be present, so BusSession can call them without null tests.
  if (x->init == nullptr || x->free == nullptr || x->lock == nullptr || x->unlock == nullptr ||
      x->set_port == nullptr || x->write_read == nullptr) {
    Fail("the library lacks its I2C exports");
    return false;
  }
  return true;
}

// The session keeps a reference to x, which must outlive it. The bus is selected only under the
// lock; callers check locked() before any transfer.
BusSession::BusSession(const I2cExports& x, int bus) : x_(x) {
  x_.init();
  locked_ = x_.lock() != 0;
  if (locked_) x_.set_port(bus);
}

// Undoes the constructor in reverse order. I2C_Free runs even when the lock was not taken, because
// I2C_Init was called in either case.
BusSession::~BusSession() {
  if (locked_) x_.unlock();
  x_.free();
}

}  // namespace kestra_tool
