// Work over a range of records split between threads: each thread counts its
// own part into its own tallies, and the parts are added up in a fixed order
// afterwards, so the totals never depend on the number of threads or on which
// thread finished first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tamrel {

// The most threads a run uses, whatever it asks for.
constexpr int kMaxThreads = 64;
constexpr std::size_t kStretchesPerPart = 16;
constexpr std::size_t kMinStretch = 8;

// Splits [from, to) into stretches (about kStretchesPerPart for each part, of
// at least kMinStretch records) dealt out to `threads` parts in turn, runs `count(stretch_from,
// stretch_to, tallies)` on each stretch of a part (the first part on the calling thread), and
// returns the element-wise sum of the parts' tallies. Dealing out stretches rather than cutting the
// range in consecutive parts keeps the parts' work alike: the early records of a long run are
// mostly dead, and a census counts the living. Tallies is a value-initialisable nest of std::array
// of integers; `count` must not throw. When a thread cannot be started, its part runs on the
// calling thread: the result is the same.
template <typename Tallies, typename Count>
Tallies split_and_sum(int threads, std::size_t from, std::size_t to, Count count) {
  const std::size_t n = to > from ? to - from : 0;
  std::size_t parts = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (parts > static_cast<std::size_t>(kMaxThreads)) parts = kMaxThreads;
  if (parts > n) parts = n > 0 ? n : 1;

  std::vector<Tallies> tallies(parts, Tallies{});
  // Each part counts into tallies on its own stack and stores them once at
  // the end: neighbouring entries of `tallies` share cache lines.
  const std::size_t stretch = std::max(kMinStretch, n / (parts * kStretchesPerPart));
  auto run_part = [&count, &tallies, from, n, parts, stretch](std::size_t k) {
    Tallies own{};
    for (std::size_t start = k * stretch; start < n; start += parts * stretch) {
      count(from + start, from + std::min(n, start + stretch), own);
    }
    tallies[k] = own;
  };
  std::vector<std::thread> workers;
  std::vector<std::size_t> left_over;
  workers.reserve(parts);
  left_over.reserve(parts);
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      workers.emplace_back(run_part, k);
    } catch (const std::system_error&) {
      left_over.push_back(k);
    }
  }
  run_part(0);
  for (std::size_t k : left_over) run_part(k);
  for (std::thread& w : workers) w.join();

  Tallies total{};
  for (const Tallies& part : tallies) {
    for (std::size_t i = 0; i < total.size(); ++i) {
      for (std::size_t j = 0; j < total[i].size(); ++j) total[i][j] += part[i][j];
    }
  }
  return total;
}

}  // namespace tamrel
