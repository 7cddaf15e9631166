// A fresh board with the library attached, the I2C session ended after each
// test, and helpers over the board's record of I2C transactions.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "board/i2c_bus.h"
#include "i2c/i2c.h"
#include "support/fresh_board.h"

namespace kestra_test {

class I2cTest : public FreshBoard {
 protected:
  void TearDown() override {
    I2C_Free();
    I2C_UseSemaphore(1);
    I2C_BurstReadWithOffset(1);
    FreshBoard::TearDown();
  }

  static std::vector<sim::board::I2cTransaction> Transactions() {
    return sim::board::I2cTransactions();
  }
  static void Clear() { sim::board::ClearI2cTransactions(); }

  // The bytes of one recorded packet.
  static std::vector<BYTE> Bytes(const sim::board::I2cPacketRecord& p) {
    return std::vector<BYTE>(p.bytes, p.bytes + p.length);
  }
};

}  // namespace kestra_test
