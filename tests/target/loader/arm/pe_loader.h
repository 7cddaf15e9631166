// A PE loader of our own for the module's ARM image, in an ARM Linux
// program: it maps the sections, applies the base relocations, binds the
// imports by name and by ordinal to the stand-in platform DLLs linked into
// the program, and calls the entry point. It does what CE's loader does for
// the library, as far as the library can tell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32_shim.h"

namespace arm_loader {

// A call a stand-in DLL exports: by name, and by ordinal where the import
// list gives one (0 otherwise).
struct Binding {
  const char* dll;
  const char* name;
  int ordinal;
  void* function;
};
const std::vector<Binding>& Bindings();

struct Image {
  std::vector<unsigned char> file;
  unsigned char* base = nullptr;
  std::uint32_t preferred = 0;
  std::uint32_t size = 0;
  std::uint32_t entry = 0;  // RVA, with the Thumb bit
  std::vector<std::string> problems;
};

bool ReadImage(const char* path, Image* image);

// Maps the image at its preferred base, or anywhere else when relocated (the
// preferred base is then held by the caller). Problems (an import no
// stand-in has, a relocation of an unknown kind) are listed in the image.
bool Map(Image* image, bool at_preferred);
void Unmap(Image* image);

// The entry with a reason, called on the program's stack as it stands or
// with the stack pointer moved 4 bytes off its 8-byte alignment.
BOOL CallEntry(const Image& image, DWORD reason, bool stack_off_eight);

// The address of a symbol of the image's symbol table (0 without one).
std::uint32_t SymbolRva(const Image& image, const std::string& name);

// Calls fn(argument) with the stack pointer 4 bytes off 8.
void CallWithStackOffEight(void (*fn)(void*), void* argument);

}  // namespace arm_loader
