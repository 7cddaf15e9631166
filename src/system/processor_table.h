// The table of processor records that Read_Processor_Id answers from. It
// serves callers written for the module generation before this one: its
// processors are the PXA family, which an i.MX6 never matches.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// Returned to callers byte for byte.
struct ProcessorRecord {
  DWORD jtag_id;
  DWORD main_id;  // 0xFFFFFFFF: match without the revision byte from here on; 0: end
  DWORD stepping_letter;
  DWORD stepping_number;
  char name[12];
};
static_assert(sizeof(ProcessorRecord) == 28);
static_assert(offsetof(ProcessorRecord, main_id) == 4);
static_assert(offsetof(ProcessorRecord, stepping_letter) == 8);
static_assert(offsetof(ProcessorRecord, stepping_number) == 12);
static_assert(offsetof(ProcessorRecord, name) == 16);

constexpr DWORD kMatchWithoutRevision = 0xFFFFFFFF;
constexpr DWORD kEndOfTable = 0;
constexpr DWORD kRevisionBits = 0xFF;

// clang-format off
constexpr ProcessorRecord kProcessorTable[] = {
    {0x49265013, 0x69054114, 'C', 0, "PXA270-C0"},
    {0x79265013, 0x69054117, 'C', 5, "PXA270-C5"},
    {0x39264013, 0x69052903, 'B', 1, "PXA250-B1"},
    {0x49264013, 0x69052904, 'B', 2, "PXA250-B2"},
    {0x59264013, 0x69052D05, 'A', 0, "PXA255-A0"},
    {0x69264013, 0x69052D06, 'C', 0, "PXA255-C0"},
    {0x00000000, kMatchWithoutRevision, '?', 0, "UNKNOWN??"},
    {0x09265013, 0x69054100, '?', 0, "PXA270-??"},
    {0x09264013, 0x69052900, '?', 1, "PXA250-??"},
    {0x09264013, 0x69052D00, '?', 0, "PXA255-??"},
    {0x00000000, kEndOfTable, '?', 0, "UNKNOWN??"},
};
// clang-format on

// The record the walk stops at for a main ID value.
const ProcessorRecord& FindProcessorRecord(DWORD main_id);

}  // namespace kestra
