// Work over a range of records split between threads: each thread counts its
// own part into its own tallies, and the parts are added up in a fixed order
// afterwards, so the totals never depend on the number of threads or on which
// thread finished first.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tamrel {

// The most threads a run uses, whatever it asks for.
constexpr int kMaxThreads = 64;

// Splits [from, to) into `threads` consecutive parts of nearly equal length,
// runs `count(part_from, part_to, tallies)` on each (the first part on the
// calling thread), and returns the element-wise sum of the parts' tallies.
// Tallies is a value-initialisable nest of std::array of integers. When a
// thread cannot be started, its part runs on the calling thread: the result
// is the same.
template <typename Tallies, typename Count>
Tallies split_and_sum(int threads, std::size_t from, std::size_t to, Count count) {
  const std::size_t n = to > from ? to - from : 0;
  std::size_t parts = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (parts > static_cast<std::size_t>(kMaxThreads)) parts = kMaxThreads;
  if (parts > n) parts = n > 0 ? n : 1;

  std::vector<Tallies> tallies(parts, Tallies{});
  auto bound = [from, n, parts](std::size_t k) { return from + n * k / parts; };
  std::vector<std::thread> workers;
  std::vector<std::size_t> left_over;
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      workers.emplace_back(
          [&count, &tallies, &bound, k] { count(bound(k), bound(k + 1), tallies[k]); });
    } catch (const std::system_error&) {
      left_over.push_back(k);
    }
  }
  count(bound(0), bound(1), tallies[0]);
  for (std::size_t k : left_over) count(bound(k), bound(k + 1), tallies[k]);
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
