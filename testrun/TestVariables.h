#pragma once

#include <array>

namespace ktr {

// Ten reals the test steps set, add to, subtract from and send: 0 at program start and never reset
// while the program runs.
struct TestVariables {
    static constexpr int kCount = 10;
    std::array<double, kCount> values{}; // variable nn is values[nn - 1]
};

} // namespace ktr
