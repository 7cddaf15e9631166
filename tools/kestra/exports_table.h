// The library's exports as the tool knows them: every name and ordinal of the
// exports table with its signature and a typed invoker made from it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "invoke.h"

namespace kestra_tool {

enum class ExportKind { kFunction, kAlias, kData };

struct ToolExport {
  unsigned ordinal;
  const char* name;
  const char* implementation;  // an alias's target; the name itself otherwise
  ExportKind kind;
  const char* result;      // result type, or the data's type
  const char* parameters;  // "(DWORD, BYTE)"; empty for data
  std::size_t arity;
  InvokeFunction invoke;
  CheckFunction check;  // parses the arguments without a call
  unsigned pointers;    // bit i: parameter i is a pointer
  unsigned buffers;     // bit i: parameter i points at bytes of a caller-chosen count
};

std::span<const ToolExport> ToolExports();

// The export by name, or by ordinal for "@N"; an alias resolves to an entry
// that carries its implementation's signature under the alias's own name and
// ordinal. False with *error for an unknown name or a bad ordinal.
bool FindExport(const std::string& word, ToolExport* found, std::string* error);

// "DWORD IoWriteU8(DWORD, BYTE)"; "DWORD DoNotLock (data)" for data.
std::string Signature(const ToolExport& e);

}  // namespace kestra_tool
