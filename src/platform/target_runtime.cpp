// What the compiler expects of a C++ runtime, for the target DLL, which links
// none: the library's objects are never on the heap (they are held by value
// in their owners), but a class with virtual functions still brings these
// references along. Built for the target only; the host has its runtime.
#if !defined(_WIN32)
#error "target_runtime.cpp belongs to the 32-bit target build only"
#endif

#include <cstddef>

// A call of a pure virtual function means an object was used while it was
// being built or taken down: stop at once rather than run on.
extern "C" void __cxa_pure_virtual() {
  __builtin_trap();
}

// The deleting destructors of classes with virtual destructors name these.
// Nothing is ever allocated with new in the library, so they are never
// reached; there is nothing to give back.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
