#pragma once
// A window's show handler runs at its first showing only, so later showings
// (after Back, after a hide) keep what the window holds.
#include <utility>

namespace tabload {

class FirstShowing {
public:
    /// Calls `handler` the first time only.
    template <class Handler>
    void Run(Handler&& handler) {
        if (!pending_) return;
        pending_ = false;
        std::forward<Handler>(handler)();
    }

private:
    bool pending_ = true;
};

}  // namespace tabload
