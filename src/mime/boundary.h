#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace mime {

// Makes multipart boundaries of the form __=_Part_Boundary_001_123456.654321:
// a counter that runs 1 to 9 and starts again, and two random numbers.
// Each generator has its own counter and random source, so a test can fix the
// draws and threads share nothing.
class BoundaryGenerator {
public:
    using RandomSource = std::function<std::uint32_t()>;

    BoundaryGenerator();  // draws from a generator seeded by the system
    explicit BoundaryGenerator(RandomSource random);

    std::string Next();

private:
    RandomSource m_random;
    int m_counter = 0;
};

// The calling thread's generator, used when a body makes its own boundary.
// Assign to it to fix the boundaries a thread makes.
BoundaryGenerator& ThreadBoundaryGenerator();

}  // namespace mime
