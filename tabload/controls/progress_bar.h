#pragma once
// Unit uProgressbarFix: the import's progress bar, which arrives at each new
// position at once and ignores repeated positions.
#include <QProgressBar>

namespace tabload {

/// A horizontal progress bar, range 0 to 100, position 0, no text. UI thread only.
class TProgressBar : public QProgressBar {
    Q_OBJECT

public:
    /// How a forward move is handed to the widget.
    enum class ForwardMove {
        /// One value change. Qt's styles paint every value at once.
        Direct,
        /// One unit past the target, then back to it (raising the maximum for that
        /// moment at the top of the range). Only for a style that animates forward
        /// moves and shows backward ones at once.
        PastAndBack,
    };

    explicit TProgressBar(QWidget* parent = nullptr);

    /// Shows `value` at once. A value equal to the last one passed does nothing.
    /// Before the widget's native window exists only the value is remembered: the
    /// bar keeps its own value, and a later call with the same value does nothing.
    /// Out-of-range values are clamped to the range, as a native bar does.
    void SetPositionImmediate(int value);

    /// The value most recently passed to SetPositionImmediate; 0 after construction.
    int LastPosition() const { return lastPosition_; }

    ForwardMove ForwardMovePolicy() const { return forwardMove_; }
    void SetForwardMovePolicy(ForwardMove policy) { forwardMove_ = policy; }

private:
    void SetNativePosition(long long value);

    int lastPosition_ = 0;
    ForwardMove forwardMove_ = ForwardMove::Direct;
};

}  // namespace tabload
