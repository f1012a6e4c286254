/*
 * Builds boundary strings from a per-generator counter that wraps after 9 and two draws of its
 * random source, printed in one fixed-width pattern.
 */
#include "mime/boundary.h"

#include <cstdio>
#include <random>

namespace mime {

BoundaryGenerator::BoundaryGenerator() {
    std::random_device device;
    // The default source is a Mersenne Twister seeded from four system random values and moved
    // into the lambda, so each generator owns its engine.
    std::seed_seq seed {device(), device(), device(), device()};
    m_random = [engine = std::mt19937(seed)]() mutable { return static_cast<std::uint32_t>(engine()); };
}

BoundaryGenerator::BoundaryGenerator(RandomSource random) : m_random(std::move(random)) {}

std::string BoundaryGenerator::Next() {
    ++m_counter;
    // Six digits each, so every boundary has the same length.
    const unsigned r1 = m_random ? m_random() % 1000000u : 0;
    const unsigned r2 = m_random ? m_random() % 1000000u : 0;
    char text[64];
    std::snprintf(text, sizeof text, "__=_Part_Boundary_%03d_%06u.%06u", m_counter, r2, r1);
    // Back to 0 after 9, so the next call prints 001 again.
    if (m_counter >= 9) m_counter = 0;
    return text;
}

BoundaryGenerator& ThreadBoundaryGenerator() {
    thread_local BoundaryGenerator generator;
    return generator;
}

}  // namespace mime
