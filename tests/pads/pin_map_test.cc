// The pin map of every variant and revision, seen from outside: each pin's
// GPIO through the exports, and the registers a GPIO selection reaches in
// the record.
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "pads_support.h"

namespace pads_test {
namespace {

struct Pad {
  std::uint32_t bank, bit;
  std::optional<std::uint32_t> mux;  // unknown for rewired pins
};

// The first two maps share their GPIO column and differ in the mux offsets; SoloX has both columns
// to itself.
struct Wiring {
  std::map<std::uint32_t, Pad> uq_u, uq_q, x;
};

// A GPIO field of "-" means the pin has no pad and gets no map entry. Otherwise "4/7" with mux
// "258" gives bank 4, bit 7 and register 0x020E0258, as the offset is read as hexadecimal.
std::optional<Pad> ParsePad(const std::string& gpio, const std::string& mux) {
  if (gpio == "-") return std::nullopt;
  Pad p{};
  p.bank = std::stoul(gpio.substr(0, gpio.find('/')));
  p.bit = std::stoul(gpio.substr(gpio.find('/') + 1));
  p.mux = Mux(std::stoul(mux, nullptr, 16));
  return p;
}

// The module's wiring, as the generator's input records it.
const Wiring& ModuleWiring() {
  // The file is parsed on the first call only, and the result is never freed, so the returned
  // reference stays valid for the whole run.
  static const Wiring* w = [] {
    auto* out = new Wiring;
    const char* root = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/tools/padgen/module_pins.csv");
    EXPECT_TRUE(in.good()) << "module_pins.csv not found; set KESTRA_SOURCE_DIR";
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line.rfind("pin,", 0) == 0) continue;
      std::stringstream ss(line);
      std::string f[6];
      // The columns are pin, GPIO, DualLite mux, Quad mux, SoloX GPIO and SoloX mux, in that
      // order.
      for (auto& s : f) std::getline(ss, s, ',');
      const std::uint32_t pin = std::stoul(f[0]);
      if (auto p = ParsePad(f[1], f[2])) out->uq_u[pin] = *p;
      if (auto p = ParsePad(f[1], f[3])) out->uq_q[pin] = *p;
      if (auto p = ParsePad(f[4], f[5])) out->x[pin] = *p;
    }
    return out;
  }();
  return *w;
}

// The map the library must give: the wiring, with the rewiring of later
// revisions on DualLite/Solo and Quad/Dual modules.
std::map<std::uint32_t, Pad> Expected(std::uint32_t variant, std::uint32_t revision) {
  const Wiring& w = ModuleWiring();
  if (variant == kMx6x) return w.x;
  // This is a copy, so the changes below don't reach the shared wiring. Any variant that isn't
  // Quad, Dual or SoloX, 0 included, falls back to the DualLite map.
  auto map = (variant == kMx6q || variant == kMx6d) ? w.uq_q : w.uq_u;
  if (revision >= 3) {
    // The swaps move whole entries, so the mux register travels with its GPIO. The four pins after
    // them get pads whose register isn't given here, and the test then skips the exact address.
    std::swap(map[25], map[27]);
    std::swap(map[32], map[34]);
    map[24] = {6, 31, std::nullopt};
    map[87] = {7, 12, std::nullopt};
    map[98] = {7, 6, std::nullopt};
    map[201] = {2, 7, std::nullopt};
  }
  return map;
}

class PinMapTest : public PadBoard, public ::testing::WithParamInterface<Variant> {
 protected:
  PinMapTest() {
    variant_ = GetParam().variant;
    revision_ = GetParam().revision;
  }
};

TEST_P(PinMapTest, EveryPinReachesItsPadAndNothingElse) {
  const auto expected = Expected(variant_, revision_);
  for (std::uint32_t pin = 0; pin < 256; ++pin) {
    SCOPED_TRACE("pin " + std::to_string(pin));
    const auto it = expected.find(pin);
    sim::board::ClearRecords();
    const DWORD result = SPinSet(pin, 0x0026000B);
    const auto accesses = PadAndGpioAccesses();
    // A pin without a pad must answer 0 everywhere and leave both the multiplexer and the GPIO
    // banks untouched.
    if (it == expected.end()) {
      EXPECT_EQ(SPinGpio(pin), 0u);
      EXPECT_EQ(SPinValid(pin), 0u);
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(accesses.empty());
      continue;
    }
    const Pad& pad = it->second;
    const std::uint32_t gpio = Gpio(pad.bank, pad.bit);
    EXPECT_EQ(SPinGpio(pin), gpio);
    EXPECT_EQ(SPinValid(pin), 1u);
    // For pin 19 on DualLite, GPIO 4/7, this is 0x07000000 | 0x00620000 | 0x0400 | 0x0B =
    // 0x0762040B.
    EXPECT_EQ(result, pad.bit << 24 | 0x00620000 | pad.bank << 8 | 0x0B);
    // The direction is set first, then the pad goes to ALT5 and is read back.
    ASSERT_GE(accesses.size(), 4u);
    const auto gdir = WritesTo(GpioReg(pad.bank, kGdir));
    // A direction write may be missing altogether; if there is one, the last must leave the pin's
    // bit clear, which makes it an input.
    EXPECT_TRUE(gdir.empty() || (gdir.back() >> pad.bit & 1) == 0);
    // The record has to end with the function selection and its read-back, so the write is the
    // last access but one.
    const auto& mux_write = accesses[accesses.size() - 2];
    EXPECT_EQ(mux_write.kind, sim::board::AccessKind::kWrite);
    EXPECT_EQ(mux_write.value & 7, 5u);
    if (pad.mux) {
      EXPECT_EQ(mux_write.physical, *pad.mux);
    }
    EXPECT_EQ(accesses.back().physical, mux_write.physical);
    EXPECT_EQ(accesses.back().kind, sim::board::AccessKind::kRead);
    for (const auto& a : accesses) {
      // Among the seven GPIO banks, only the direction register of the pin's own bank may be
      // touched: selecting a function must not disturb a latch or an interrupt setting.
      if (a.physical - 0x0209C000 < 0x1C000) {
        EXPECT_EQ(a.physical, GpioReg(pad.bank, kGdir));
      }
    }
  }
  EXPECT_TRUE(EveryMuxWriteReadBack());
}

TEST_P(PinMapTest, GpioNumbersFindTheSamePads) {
  const auto expected = Expected(variant_, revision_);
  for (const auto& [pin, pad] : expected) {
    SCOPED_TRACE("pin " + std::to_string(pin));
    const std::uint32_t gpio = Gpio(pad.bank, pad.bit);
    // A set of addresses ignores order and repetition, so the two initialisations are compared by
    // the registers they reach and not by their exact sequence.
    auto touched = [] {
      std::set<std::uint32_t> regs;
      for (const auto& a : PadAndGpioAccesses()) regs.insert(a.physical);
      return regs;
    };
    sim::board::ClearRecords();
    SPinGpioInit(pin, 1, 1);
    const auto by_pin = touched();
    SPinGpioInit(pin, 0, 0xFFFFFFFF);
    // Leaves the line as a low output, so the 1 read at the end can only come from the
    // initialisation by GPIO number.
    SPinGpioSet(pin, 0);
    sim::board::ClearRecords();
    EXPECT_EQ(GPIO_Init_Pin(0, gpio, 1, 1), pad.bit << 24 | 0x00620000 | pad.bank << 8 | 0x0B);
    EXPECT_EQ(touched(), by_pin);
    EXPECT_EQ(GPIO_Get_Pin(0, gpio), 1u);
  }
  // Lines of no pad: the first bank's numbers below 32 and unrouted lines.
  for (std::uint32_t n : {0u, 1u, 31u}) EXPECT_EQ(GPIO_Init_Pin(0, n, 1, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, PinMapTest,
                         ::testing::Values(Variant{kMx6u, 1}, Variant{kMx6u, 2}, Variant{kMx6u, 3},
                                           Variant{kMx6q, 2}, Variant{kMx6q, 3}, Variant{kMx6d, 3},
                                           Variant{0, 2}, Variant{kMx6x, 2}, Variant{kMx6x, 3}),
                         [](const auto& info) {
                           const std::uint32_t v = info.param.variant;
                           std::string name = v == 0 ? "zero" : "";
                           // The variant's four bytes are characters, taken from the highest down:
                           // 0x6D783675 with revision 2 gives "mx6u_rev2". Variant 0 would yield
                           // zero bytes, which a test name can't hold, hence "zero".
                           for (int s = 24; v != 0 && s >= 0; s -= 8) name += char(v >> s & 0xFF);
                           return name + "_rev" + std::to_string(info.param.revision);
                         });

}  // namespace
}  // namespace pads_test
