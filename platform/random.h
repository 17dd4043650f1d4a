// Randomness: the cryptographic source for the caller's password.
#pragma once

#include <cstdint>
#include <vector>

namespace talmo {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniformly drawn number from 0 to bound - 1 (bound > 0).
  virtual uint32_t Below(uint32_t bound) = 0;
};

// getrandom(2), with rejection sampling so that every value is equally likely.
class SystemRandom : public RandomSource {
 public:
  uint32_t Below(uint32_t bound) override;
};

// Replays a fixed sequence of draws (each taken modulo the bound), for tests.
class ScriptedRandom : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<uint32_t> draws) : draws_(std::move(draws)) {}
  uint32_t Below(uint32_t bound) override {
    uint32_t value = draws_.empty() ? 0 : draws_[next_++ % draws_.size()];
    return value % bound;
  }

 private:
  std::vector<uint32_t> draws_;
  size_t next_ = 0;
};

}  // namespace talmo
