#pragma once
// The environment as the updater reads it, replaceable in tests.
#include <functional>
#include <optional>
#include <string>

namespace patchrunner {

/// Looks up an environment variable; nothing when it is unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* name);

}  // namespace patchrunner
