// Draws the pin map: one rectangle per contact of the 200-pin SODIMM edge.
#include "pin_svg.h"

#include <cstdio>
#include <map>

namespace kestra_tool {
namespace {

// cls is matched as a prefix of a pin's code_class. Both pointers refer to string literals, so a
// fill returned by FillOf stays valid for as long as the legend holds it.
struct Colour {
  const char* cls;
  const char* fill;
};
// One colour per class of function; a pin without a pad is white.
constexpr Colour kColours[] = {
    {"gpio", "#9ecae1"},  {"uart", "#fdae6b"},  {"i2c", "#a1d99b"}, {"spi", "#bcbddc"},
    {"sd", "#fdd0a2"},    {"bus", "#c7e9c0"},   {"ipu", "#fa9fb5"}, {"can", "#d9d9d9"},
    {"usb", "#fee391"},   {"audio", "#dadaeb"}, {"pwm", "#e7cb94"}, {"enet", "#cedb9c"},
    {"clock", "#c6dbef"}, {"hdmi", "#f768a1"},
};
constexpr const char* kOtherFill = "#f4a582";
constexpr const char* kNoPadFill = "#ffffff";

// The gpio test comes first because a pin without a pad has an empty code_class, which would
// otherwise fall through to kOtherFill.
const char* FillOf(const PinState& p) {
  if (p.gpio == 0) return kNoPadFill;
  for (const Colour& c : kColours) {
    // rfind with position 0 can match only at the start, so the first row that prefixes the class
    // wins; "-" and "?" match no row and get kOtherFill.
    if (p.code_class.rfind(c.cls, 0) == 0) return c.fill;
  }
  return kOtherFill;
}

// Works in one pass over the input, so the & of an entity just written is never escaped again:
// "a<b&c" becomes "a&lt;b&amp;c".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// A pitch of 14 with contacts 10 wide leaves 4 units between neighbours; the front row ends at y
// 190, 40 above the back row.
constexpr int kPitch = 14;
constexpr int kLeft = 40;
constexpr int kFrontY = 150;
constexpr int kBackY = 230;
constexpr int kPinWidth = 10;
constexpr int kPinHeight = 40;

}  // namespace

// Appends the pieces in document order, header, module edge, contacts, legend; each is formatted
// in the shared line buffer and must be appended before the next overwrites it. It works from the
// map alone and reads no registers.
std::string PinMapSvg(const PinMap& map) {
  const int width = kLeft * 2 + 100 * kPitch;
  const int height = 430;
  std::string svg;
  char line[512];
  std::snprintf(line, sizeof line,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" font-family=\"Helvetica, Arial, sans-serif\">\n"
                "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n"
                "<text x=\"%d\" y=\"24\" font-size=\"16\">SODIMM-200 pin map: variant 0x%08X, "
                "module version 0x%08X, table %s</text>\n"
                "<text x=\"%d\" y=\"%d\" font-size=\"11\">front: odd pins 1 to 199</text>\n"
                "<text x=\"%d\" y=\"%d\" font-size=\"11\">back: even pins 2 to 200</text>\n",
                width, height, width, height, kLeft, map.variant, map.version,
                Escape(map.table).c_str(), kLeft, kFrontY - 70, kLeft, kBackY + kPinHeight + 80);
  svg += line;
  // The module's edge, with the key between pins 143 and 145 drawn as a gap.
  std::snprintf(line, sizeof line,
                "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" rx=\"6\" fill=\"#2d6a4f\" "
                "opacity=\"0.15\"/>\n",
                kLeft - 10, kFrontY - 10, 100 * kPitch + 20, kBackY - kFrontY + kPinHeight + 20);
  svg += line;
  for (const PinState& p : map.pins) {
    // ReadPinMap lists pins up to 213, but the edge drawn here has contacts only for 1 to 200.
    if (p.pin < 1 || p.pin > 200) continue;
    const bool front = p.pin % 2 == 1;
    // An odd pin and the even one after it share a column: pins 1 and 2 give 0, pins 199 and 200
    // give 99, at x 1426.
    const int column = static_cast<int>((p.pin - 1) / 2);
    const int x = kLeft + column * kPitch;
    const int y = front ? kFrontY : kBackY;
    std::string title = "pin " + std::to_string(p.pin);
    if (p.gpio != 0) {
      title += ": " + p.function + " (ALT" + std::to_string(p.alt) + "), GPIO " +
               std::to_string(p.gpio / 32) + "/" + std::to_string(p.gpio % 32) + ", pad " + p.pad;
    } else {
      title += ": no pad on this module";
    }
    // The strings Escape returns are temporaries that last until this call ends, long enough for
    // snprintf to copy them.
    std::snprintf(line, sizeof line,
                  "<g id=\"pin-%u\"><title>%s</title><rect x=\"%d\" y=\"%d\" width=\"%d\" "
                  "height=\"%d\" fill=\"%s\" stroke=\"#555555\" stroke-width=\"0.6\"/>",
                  p.pin, Escape(title).c_str(), x, y, kPinWidth, kPinHeight, FillOf(p));
    svg += line;
    // The pin number inside the contact, the GPIO outside the edge.
    const int tx = x + kPinWidth / 2 + 3;
    std::snprintf(
        line, sizeof line,
        "<text x=\"%d\" y=\"%d\" font-size=\"7\" transform=\"rotate(-90 %d %d)\">%u</text>", tx,
        y + kPinHeight - 3, tx, y + kPinHeight - 3, p.pin);
    svg += line;
    if (p.gpio != 0) {
      // The turned text runs upwards from its anchor: front labels start just above the contact,
      // while back ones start 46 below it and climb towards it.
      const int gy = front ? y - 4 : y + kPinHeight + 46;
      std::snprintf(line, sizeof line,
                    "<text x=\"%d\" y=\"%d\" font-size=\"7\" fill=\"#333333\" "
                    "transform=\"rotate(-90 %d %d)\">%u/%u</text>",
                    tx, gy, tx, gy, p.gpio / 32, p.gpio % 32);
      svg += line;
    }
    svg += "</g>\n";
  }
  // The legend: each class seen, with its colour.
  int lx = kLeft;
  const int ly = height - 40;
  // Keyed by class, so pins of one class share an entry and the legend comes out in alphabetical
  // order.
  std::map<std::string, const char*> seen;
  for (const PinState& p : map.pins) {
    if (p.pin <= 200) seen[p.gpio == 0 ? "no pad" : p.code_class] = FillOf(p);
  }
  for (const auto& [cls, fill] : seen) {
    std::snprintf(line, sizeof line,
                  "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\" "
                  "stroke=\"#555555\" stroke-width=\"0.6\"/><text x=\"%d\" y=\"%d\" "
                  "font-size=\"11\">%s</text>\n",
                  lx, ly, fill, lx + 16, ly + 10, Escape(cls).c_str());
    svg += line;
    // Allows 7 units a character plus 30 for swatch and spacing: "gpio" moves the next entry by
    // 58.
    lx += 30 + static_cast<int>(cls.size()) * 7;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace kestra_tool
