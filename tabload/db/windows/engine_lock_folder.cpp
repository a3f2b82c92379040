// Windows: the engine keeps its lock files in the machine's shared application data
// folder (ProgramData\firebird), which every user may use, so there is nothing to choose.
#include "engine_lock_folder.h"

namespace tabload {

std::optional<std::string> PrepareEngineLockFolder(const std::string&) { return std::nullopt; }

void CheckEngineLockFolder(const SharedLibrary&, const std::string&) {}

}  // namespace tabload
