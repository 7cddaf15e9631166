// How an implementation becomes an export. On the host the library's symbols
// are hidden unless marked; on the target the module-definition file decides
// what is exported, under which names and ordinals.
#pragma once

#include "platform/ce_types.h"

// KESTRA_DATA marks a data export, defined inside an extern "C" block.
#if defined(_WIN32)
#define KESTRA_API extern "C"
#define KESTRA_DATA
// The module-definition file gives the second name (ALIAS = NAME @ordinal).
#define KESTRA_ALIAS(alias, target)
#else
#define KESTRA_API extern "C" __attribute__((visibility("default")))
#define KESTRA_DATA __attribute__((visibility("default")))
// A second name of one implementation: the same code under another symbol.
#define KESTRA_ALIAS(second_name, target) \
  extern "C" __attribute__((visibility("default"), alias(#target))) decltype(target) second_name;
#endif
