#include "pads/pad_database.h"

#include "exports/export.h"
#include "frame/hardware.h"
#include "pads/pad_tables.h"
#include "platform/coredll.h"

namespace kestra::pads {

PadDatabase* detail::g_current = nullptr;
BYTE* detail::g_gpio_base = nullptr;

namespace {
using detail::g_current;
using detail::g_gpio_base;

// Written only while a database is built or destroyed, before and after all
// other use.
PadDatabase* g_live = nullptr;  // every live database, newest first
BYTE* g_iomuxc_base = nullptr;

// Later module revisions rewire a few pins of tables U and Q.
constexpr LONG kRevisionRewired = 0x07010300;
struct PinSwap {
  WORD a, b;
};
constexpr PinSwap kRevisionSwaps[] = {{25, 27}, {32, 34}};
struct PinSlot {
  WORD pin, slot;
};
constexpr PinSlot kRevisionPins[] = {{24, 68}, {87, 129}, {98, 160}, {201, 180}};

void Fill(PadDatabase& db, const PadTable& table) {
  for (std::size_t i = 0; i < table.row_count; ++i) {
    const PadRow& r = table.rows[i];
    PadDescriptor& d = db.descriptors[r.slot];
    d.mux = r.mux;
    d.control = r.control;
    for (DWORD alt = 0; alt < kAltCount; ++alt) d.alt[alt] = r.alt[alt];
  }
  for (std::size_t i = 0; i < table.select_count; ++i) {
    const InputSelectRow& s = table.selects[i];
    InputSelect& isel = db.selects[s.number];
    isel.reg = s.reg;
    isel.code = s.code;
    for (DWORD p = 0; p < kAltCount; ++p) isel.candidates[p] = s.candidates[p];
  }
  // Pins without a table row point at slot 0, so a lookup can dereference its entry without a null
  // test.
  for (DWORD pin = 0; pin < kPinCount; ++pin) db.pins[pin] = &db.descriptors[0];
  for (std::size_t i = 0; i < table.pin_count; ++i) {
    db.pins[table.pins[i].pin] = &db.descriptors[table.pins[i].slot];
  }
}

// Derived from the finished descriptors, so it must run after Fill. Numbers below 32 would name
// bank 0, which GpioBankRegister refuses, so they stay at slot 0; when two slots carry the same
// number, the higher slot wins.
void FillGpioTable(PadDatabase& db) {
  for (DWORD n = 0; n < kGpioCount; ++n) db.gpios[n] = &db.descriptors[0];
  for (DWORD slot = 1; slot < kSlotCount; ++slot) {
    const DWORD n = GpioNumberOf(db.descriptors[slot]);
    if (n >= 32) db.gpios[n] = &db.descriptors[slot];
  }
}

// Moves only pin entries; descriptors and the GPIO table stay as built. Pins 25 and 27 trade pads,
// for example, while pin 24 is pointed straight at slot 68.
void CorrectForRevision(PadDatabase& db) {
  for (const PinSwap& s : kRevisionSwaps) {
    const PadDescriptor* a = db.pins[s.a];
    db.pins[s.a] = db.pins[s.b];
    db.pins[s.b] = a;
  }
  for (const PinSlot& p : kRevisionPins) db.pins[p.pin] = &db.descriptors[p.slot];
}

bool Owns(const PadDatabase& db, const PadDescriptor& pad) {
  return &pad >= db.descriptors && &pad < db.descriptors + kSlotCount;
}

// The owner is found by address alone, which is why kNoPad, lying outside every database, has
// none.
const PadDatabase* OwnerOf(const PadDescriptor& pad) {
  for (const PadDatabase* db = g_live; db != nullptr; db = db->older) {
    if (Owns(*db, pad)) return db;
  }
  return nullptr;
}

}  // namespace

const PadDescriptor kNoPad = {};

const PadDatabase* CurrentPadDatabase() {
  return g_current;
}

const PadDescriptor& SlotPad(DWORD slot) {
  if (g_current == nullptr || slot >= kSlotCount) return kNoPad;
  return g_current->descriptors[slot];
}

DWORD PadDatabaseVariant() {
  return g_current == nullptr ? 0 : g_current->variant;
}

// Uses the owner, not the current database, so a descriptor kept across a rebuild still gets the
// records it was built with.
const InputSelect* InputSelectOf(const PadDescriptor& pad, DWORD entry) {
  if (!IsInputSelectReference(entry)) return nullptr;
  const DWORD number = InputSelectNumber(entry);
  const PadDatabase* db = OwnerOf(pad);
  if (db == nullptr || number >= kSelectCount) return nullptr;
  return &db->selects[number];
}

DWORD SlotOf(const PadDescriptor& pad) {
  const PadDatabase* db = OwnerOf(pad);
  return db == nullptr ? 0 : static_cast<DWORD>(&pad - db->descriptors);
}

void DestroyPadDatabases() {
  while (g_live != nullptr) {
    PadDatabase* db = g_live;
    g_live = db->older;
    LocalFree(db);
  }
  g_current = nullptr;
  g_iomuxc_base = nullptr;
  g_gpio_base = nullptr;
}

// One unsigned comparison covers both ends: an address below the block wraps to a large offset and
// is refused too.
volatile DWORD* IomuxcRegister(DWORD physical) {
  if (g_iomuxc_base == nullptr || physical - kIomuxcPhysical >= kIomuxcWindow) return nullptr;
  return reinterpret_cast<volatile DWORD*>(g_iomuxc_base + (physical - kIomuxcPhysical));
}

}  // namespace kestra::pads

using namespace kestra::pads;

// Builds a new database for the variant on the given mapped blocks and makes
// it current. An earlier database is kept, so that descriptors handed out
// from it stay valid.
KESTRA_API DWORD WINAPI InitMx6Pad(DWORD variant, PVOID iomuxc_base, PVOID gpio_base,
                                   DWORD version) {
  auto* db = static_cast<PadDatabase*>(LocalAlloc(LMEM_ZEROINIT, sizeof(PadDatabase)));
  if (db == nullptr) {
    g_current = nullptr;
    return 1;
  }
  db->iomuxc_base = iomuxc_base;
  db->gpio_base = gpio_base;
  db->variant = variant;
  g_iomuxc_base = static_cast<BYTE*>(iomuxc_base);
  g_gpio_base = static_cast<BYTE*>(gpio_base);
  Fill(*db, PadTableFor(variant));
  FillGpioTable(*db);
  if (TableTakesRevisionCorrection(variant) && static_cast<LONG>(version) >= kRevisionRewired) {
    CorrectForRevision(*db);
  }
  db->older = g_live;
  g_live = db;
  g_current = db;
  return 1;
}

// Hands back the bases the current database was built on and destroys it.
KESTRA_API DWORD WINAPI DeInitMx6Pad(PVOID* iomuxc_base, PVOID* gpio_base) {
  PadDatabase* db = g_current;
  if (db != nullptr) {
    if (iomuxc_base != nullptr) *iomuxc_base = db->iomuxc_base;
    if (gpio_base != nullptr) *gpio_base = db->gpio_base;
    for (PadDatabase** link = &g_live; *link != nullptr; link = &(*link)->older) {
      if (*link == db) {
        *link = db->older;
        break;
      }
    }
    // An older live database is not made current again: lookups give kNoPad until the next build.
    g_current = nullptr;
    LocalFree(db);
  }
  // The caller unmaps the blocks next: nothing may reach them any more.
  g_iomuxc_base = nullptr;
  g_gpio_base = nullptr;
  return 1;
}
