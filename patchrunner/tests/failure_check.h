#pragma once
// Checking the failure an updater call raises, for the Linux and the Windows tests alike.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "errors.h"

namespace patchrunner::test {

/// The failure `action` raises; nothing when it returns.
template <class Action>
std::optional<Exception> FailureOf(Action&& action) {
    try {
        action();
    } catch (const Exception& failure) {
        return failure;
    }
    return std::nullopt;
}

/// `action` raises a failure of `kind` with `message`.
template <class Action>
::testing::AssertionResult RaisesFailure(Action&& action, std::string_view kind, std::string_view message) {
    const std::optional<Exception> failure = FailureOf(action);
    if (!failure) return ::testing::AssertionFailure() << "no failure";
    if (failure->kind() == kind && failure->what() == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << failure->kind() << ": " << failure->what() << "; expected "
                                         << kind << ": " << message;
}

}  // namespace patchrunner::test
