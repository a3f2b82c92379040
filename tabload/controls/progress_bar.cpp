#include "progress_bar.h"

#include <algorithm>
#include <limits>

namespace tabload {

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    // A new QProgressBar is "reset" (value -1); the bar starts at 0 like a native one.
    setValue(0);
    setOrientation(Qt::Horizontal);
    // A native bar shows no percentage text.
    setTextVisible(false);
}

void TProgressBar::SetPositionImmediate(int value) {
    if (value == lastPosition_) {
        return;
    }
    if (testAttribute(Qt::WA_WState_Created)) {
        if (value > lastPosition_ && forwardMove_ == ForwardMove::PastAndBack) {
            // The step back needs room above the target at the top of the range.
            const bool raiseMaximum =
                value == maximum() && maximum() < std::numeric_limits<int>::max();
            if (raiseMaximum) {
                setMaximum(maximum() + 1);
            }
            SetNativePosition(static_cast<long long>(value) + 1);
            SetNativePosition(value);
            if (raiseMaximum) {
                setMaximum(maximum() - 1);
            }
        } else {
            SetNativePosition(value);
        }
    }
    lastPosition_ = value;
}

void TProgressBar::SetNativePosition(long long value) {
    // QProgressBar ignores values outside its range; a native bar clamps them.
    setValue(static_cast<int>(std::clamp<long long>(value, minimum(), maximum())));
}

}  // namespace tabload
