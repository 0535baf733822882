/*
 * Each draw advances one engine, so a seed fixes the whole sequence; `low` must not exceed `high`.
 */
#include "drill/random_source.h"

namespace sorvani {

UniformRandom::UniformRandom(std::uint64_t seed) : engine_(seed) {}

std::int64_t UniformRandom::draw(std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
}

}  // namespace sorvani
