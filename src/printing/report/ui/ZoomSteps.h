#pragma once

namespace qelvo::report {

// The zoom factors the preview and the designer offer, smallest first.
inline constexpr double ZoomSteps[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

} // namespace qelvo::report
