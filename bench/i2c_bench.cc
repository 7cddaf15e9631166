// The library's own cost per I2C transfer: I2C_ReadRandom and a 61-byte
// I2C_WriteBurst against a direct I2CTransfer call with the same packets, on
// the simulated bus with recording off.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_board.h"
#include "board/board.h"
#include "board/trace.h"
#include "i2c/i2c.h"
#include "platform/i2csdk.h"
#include "side_by_side.h"

namespace {

constexpr DWORD kPmic = 0x10;
constexpr BYTE kPmic7 = 0x08;

// One board for the whole run, the library attached and the session started.
class Bench {
 public:
  Bench() {
    I2C_Init();
    bus_ = I2COpenHandle(u"I2C2:");
    I2CSetMasterMode(bus_);
  }
  ~Bench() {
    I2CCloseHandle(bus_);
    I2C_Free();
  }
  HANDLE bus() const { return bus_; }

 private:
  kestra_bench::AttachedLibrary board_;
  HANDLE bus_ = nullptr;
};

Bench& B() {
  static Bench b;
  return b;
}

I2cPacket Packet(BYTE direction, BYTE* buffer, WORD length, LONG* result) {
  I2cPacket p = {};
  p.address = kPmic7;
  p.direction = direction;
  p.buffer = buffer;
  p.length = length;
  p.result = result;
  return p;
}

void ReadRandomLibrary(benchmark::State& state) {
  B();
  for (auto _ : state) benchmark::DoNotOptimize(I2C_ReadRandom(kPmic, 0x20));
}
BENCHMARK(ReadRandomLibrary);

void ReadRandomDirect(benchmark::State& state) {
  const HANDLE bus = B().bus();
  for (auto _ : state) {
    BYTE reg = 0x20;
    BYTE value = 0;
    LONG result = 0;
    I2cPacket packets[2] = {Packet(I2C_PACKET_WRITE, &reg, 1, &result),
                            Packet(I2C_PACKET_READ, &value, 1, &result)};
    I2cTransferBlock block = {packets, 2};
    I2CTransfer(bus, &block);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(ReadRandomDirect);

// The two side by side, recording on (range(0) 1, as a board is created) or
// off.
void BM_ReadRandom(benchmark::State& state) {
  const HANDLE bus = B().bus();
  sim::board::SetRecording(state.range(0) != 0);
  kestra_bench::SideBySide(
      state, 500, [] { benchmark::DoNotOptimize(I2C_ReadRandom(kPmic, 0x20)); },
      [&] {
        BYTE reg = 0x20;
        BYTE value = 0;
        LONG result = 0;
        I2cPacket packets[2] = {Packet(I2C_PACKET_WRITE, &reg, 1, &result),
                                Packet(I2C_PACKET_READ, &value, 1, &result)};
        I2cTransferBlock block = {packets, 2};
        I2CTransfer(bus, &block);
        benchmark::DoNotOptimize(value);
      });
  sim::board::SetRecording(false);
}
BENCHMARK(BM_ReadRandom)->Arg(1)->Arg(0)->ArgName("recording");

BYTE g_data[61];

void WriteBurst61Library(benchmark::State& state) {
  B();
  for (int i = 0; i < 61; ++i) g_data[i] = static_cast<BYTE>(i);
  for (auto _ : state) {
    I2C_WriteBurst(kPmic, g_data, 0x40, 61);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(WriteBurst61Library);

// The same single packet of 62 bytes, already laid out by the caller.
void WriteBurst61Direct(benchmark::State& state) {
  const HANDLE bus = B().bus();
  BYTE bytes[62];
  bytes[0] = 0x40;
  for (int i = 0; i < 61; ++i) bytes[1 + i] = static_cast<BYTE>(i);
  for (auto _ : state) {
    LONG result = 0;
    I2cPacket packet = Packet(I2C_PACKET_WRITE, bytes, sizeof bytes, &result);
    I2cTransferBlock block = {&packet, 1};
    I2CTransfer(bus, &block);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(WriteBurst61Direct);

}  // namespace

BENCHMARK_MAIN();
