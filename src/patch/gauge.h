// The progress bar's model, shared by the launcher's bar and the terminal's bar: minimum 0, a
// maximum, and a position always kept between them.
#pragma once

#include <cstdint>

class Gauge {
public:
    std::int32_t Max() const { return max_; }
    std::int32_t Position() const { return position_; }

    // The whole percentage shown: trunc(100 * position / maximum), 0 when the maximum is 0.
    int Percent() const {
        return max_ == 0 ? 0 : static_cast<int>(100 * static_cast<std::int64_t>(position_) / max_);
    }

    // A maximum below 0 is outside the bar's range and refused (returns false, nothing changes). A
    // position above the new maximum drops to it.
    bool SetMax(std::int32_t max) {
        if (max < 0) return false;
        max_ = max;
        if (position_ > max_) position_ = max_;
        return true;
    }

    void SetPosition(std::int32_t position) { position_ = position < 0 ? 0 : position > max_ ? max_ : position; }

private:
    std::int32_t max_ = 100;
    std::int32_t position_ = 0;
};
