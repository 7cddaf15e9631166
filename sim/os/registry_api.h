// The board's registry as the simulated platform keeps it, beyond the CE
// calls: provisioning from and exporting to REGEDIT4 text.
#pragma once

#include <string>

namespace sim::os {

// Merges a REGEDIT4 .reg file into the board's registry.
bool RegistryImportFile(const std::string& path, std::string* error);
bool RegistryImportText(const std::string& text, std::string* error);
// The whole registry of the board as REGEDIT4 text.
std::string RegistryExportText();

}  // namespace sim::os
