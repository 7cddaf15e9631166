// The stand-ins' calls as the ARM loader binds them: every call of every
// import list, by name and (where the list gives one) by ordinal, on the
// stand-in's StandIn_<name>. The lists are generated from
// src/platform/<dll>.def (make_standin_files.cmake); the calls' types do not
// matter here, only their addresses.
#include "pe_loader.h"

#define STANDIN_BINDING(dll, name, ordinal) extern "C" void StandIn_##name();
#include "standin_bindings.inc"
#undef STANDIN_BINDING

const std::vector<arm_loader::Binding>& arm_loader::Bindings() {
  static const std::vector<Binding> bindings = {
#define STANDIN_BINDING(dll, name, ordinal) \
  {dll, #name, ordinal, reinterpret_cast<void*>(&StandIn_##name)},
#include "standin_bindings.inc"
#undef STANDIN_BINDING
  };
  return bindings;
}
