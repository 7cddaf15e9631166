// The tool's view of the exports table (see exports_table.h).
#include "exports_table.h"

#include <cstring>

#include "platform/ce_types.h"
#include "platform/coredll.h"

namespace kestra_tool {
namespace {

// Builds a constant table at compile time by expanding one export list under three macros, so a
// function row's signature text and its typed parse and call functions come from the same tokens.
// Lookups scan the table by name or "@" ordinal and copy the row out. Alias rows hold null
// functions and empty signatures, which FindExport fills in on its copy from the target row; rows
// taken straight from ToolExports lack them.
constexpr ToolExport kExports[] = {
#define KX(ordinal, name, ret, params) \
  {ordinal,                            \
   #name,                              \
   #name,                              \
   ExportKind::kFunction,              \
   #ret,                               \
   #params,                            \
   Invoker<ret params>::kArity,        \
   &Invoker<ret params>::Call,         \
   &Invoker<ret params>::Check,        \
   Invoker<ret params>::kPointers,     \
   Invoker<ret params>::kBuffers},
#define KA(ordinal, alias, name) \
  {ordinal, #alias, #name, ExportKind::kAlias, "", "", 0, nullptr, nullptr, 0, 0},
#define KD(ordinal, name, type) \
  {ordinal,                     \
   #name,                       \
   #name,                       \
   ExportKind::kData,           \
   #type,                       \
   "",                          \
   0,                           \
   &DataReader<type>::Call,     \
   &DataReader<type>::Check,    \
   0},
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
};

const ToolExport* ByName(const char* name) {
  for (const ToolExport& e : kExports) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

std::span<const ToolExport> ToolExports() {
  return kExports;
}

bool FindExport(const std::string& word, ToolExport* found, std::string* error) {
  const ToolExport* e = nullptr;
  if (!word.empty() && word[0] == '@') {
    std::uint64_t ordinal = 0;
    std::string why;
    // The parser accepts negative numbers, so "@-1" needs its own refusal. "@16" and "@0x10" give
    // the same ordinal. A lone "@" already fails in the parser.
    if (!ParseArgumentNumber(word.substr(1), 16, &ordinal, &why) || word[1] == '-') {
      *error = "bad ordinal '" + word + "' (@ and a number from 1 to 65535)";
      return false;
    }
    for (const ToolExport& candidate : kExports) {
      if (candidate.ordinal == ordinal) e = &candidate;
    }
    if (e == nullptr) {
      *error = "no export has ordinal " + std::to_string(ordinal) + " (see kestra exports)";
      return false;
    }
  } else {
    e = ByName(word.c_str());
    if (e == nullptr) {
      *error = "unknown export '" + word + "' (see kestra exports)";
      return false;
    }
  }
  *found = *e;
  if (e->kind == ExportKind::kAlias) {
    const ToolExport* target = ByName(e->implementation);
    // Only one step is followed: an alias of another alias or of data is refused, so the functions
    // copied below come from a function row.
    if (target == nullptr || target->kind != ExportKind::kFunction) {
      *error = std::string(e->name) + " names " + e->implementation + ", which is not an export";
      return false;
    }
    found->result = target->result;
    found->parameters = target->parameters;
    found->arity = target->arity;
    found->invoke = target->invoke;
    found->check = target->check;
    found->pointers = target->pointers;
    found->buffers = target->buffers;
  }
  return true;
}

std::string Signature(const ToolExport& e) {
  // The parameter text brings its own parentheses. An alias must have passed through FindExport,
  // or its result and parameters are empty here.
  if (e.kind == ExportKind::kData) return std::string(e.result) + " " + e.name + " (data)";
  return std::string(e.result) + " " + e.name + e.parameters;
}

}  // namespace kestra_tool
