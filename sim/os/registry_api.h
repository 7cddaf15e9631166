// The board's registry as the simulated platform keeps it, beyond the CE
// calls: provisioning from and exporting to REGEDIT4 text.
#pragma once

#include <string>

namespace sim::os {

// Merges a REGEDIT4 .reg file into the board's registry.
bool RegistryImportFile(const std::string& path, std::string* error);
bool RegistryImportText(const std::string& text, std::string* error);
// Checks REGEDIT4 text as an import would, changing nothing.
bool RegistryCheckText(const std::string& text, std::string* error);
// The whole registry of the board as REGEDIT4 text.
std::string RegistryExportText();

// Whether the registry files of the board in dir can be used: registry.dat
// present and whole, registry.lock (when present) a file this process can
// open. A damaged registry is left as it is, for its owner to recover.
bool RegistryFilesSound(const std::string& dir, std::string* why);

}  // namespace sim::os
