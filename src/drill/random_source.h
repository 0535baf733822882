#pragma once

#include <cstdint>
#include <random>

namespace sorvani {

// Whole numbers drawn uniformly from a closed range. Tests replace it to fix the draws.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::int64_t draw(std::int64_t low, std::int64_t high) = 0;
};

class UniformRandom final : public RandomSource {
 public:
  // Seeded differently on every run unless a seed is given.
  explicit UniformRandom(std::uint64_t seed = std::random_device{}());
  std::int64_t draw(std::int64_t low, std::int64_t high) override;

 private:
  std::mt19937_64 engine_;
};

}  // namespace sorvani
