// Timing and memory of loading and writing back a large population. Run by
// hand on files written by bench/make_population.R:
//
//   Rscript bench/make_population.R 1000000 /tmp/tamrel_bench_pop
//   TAMREL_BENCH_POP=/tmp/tamrel_bench_pop ./test_population_bench
//       --gtest_also_run_disabled_tests
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "base/log.h"
#include "population/extra_vars.h"
#include "population/id_index.h"
#include "population/popfiles.h"
#include "support/test_support.h"
#include "types/records.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::read_file;
using testing::TempDir;

// Takes the second field of statm, the resident page count, and turns it into kilobytes at 4 kB a
// page; 500 pages give 2000. Both counts stay 0 when the file cannot be read.
long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// On Linux ru_maxrss is a high-water mark in kilobytes that does not fall when memory is given
// back, so the moment of the call matters.
long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// "" when equal, else the first line that differs in each.
std::string first_difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // Searches back from the byte before the difference, since the differing byte may itself be a
  // line end. For "x\nab\n" and "x\nac\n" i is 3, the line end found is at 1, start becomes 2 and
  // the line number 2.
  size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
  start = start == std::string::npos ? 0 : start + 1;
  int line = 1;
  for (size_t k = 0; k < start; ++k) line += a[k] == '\n';
  // The texts agree up to start, so one offset serves both. Without a further line end find gives
  // npos, and substr then runs to the end of the text.
  return "line " + std::to_string(line) + ":\n" + a.substr(start, a.find('\n', start) - start) +
         "\n" + b.substr(start, b.find('\n', start) - start);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The DISABLED_ prefix keeps this out of normal runs. Only the extras count and the four files
// decide whether it passes; times and memory are printed, not checked.
TEST(PopulationBench, DISABLED_ReadAndWriteBackALargePopulation) {
  const char* env = std::getenv("TAMREL_BENCH_POP");
  const std::string prefix = env != nullptr ? env : "/tmp/tamrel_bench_pop";
  TempDir dir;
  auto s = make_sim();
  // Taken after make_sim, so the later differences leave out what the empty run already holds.
  long rss_start = resident_kb();
  s->opt.size_of_extra = 2;
  s->rates.numgroups = 3;
  s->files.pop_file_name = prefix + ".opop";
  s->files.mar_file_name = prefix + ".omar";
  s->files.otx_file_name = prefix + ".otx";
  s->files.xtra_file_name = prefix + ".opox";

  std::clock_t c0 = std::clock();
  auto t0 = std::chrono::steady_clock::now();
  FilePtr pop = open_file(s->files.pop_file_name, "r");
  FilePtr mar = open_file(s->files.mar_file_name, "r");
  FilePtr otx = open_file(s->files.otx_file_name, "r");
  FilePtr xtra = open_file(s->files.xtra_file_name, "r");
  ASSERT_TRUE(pop && mar && otx && xtra) << "run bench/make_population.R first";
  // Persons come first because unions and transitions refer to them by id. The extras also name
  // persons by id, so the index is deleted only after read_xtra.
  int count = read_initial_pop(*s, pop.get());
  double t_pop = seconds_since(t0);
  read_marlist(*s, mar.get());
  read_otx(*s, otx.get());
  double t_mar_otx = seconds_since(t0) - t_pop;
  fix_pop_pointers(*s);
  double t_fix = seconds_since(t0) - t_pop - t_mar_otx;
  long rss_indexed = resident_kb();
  EXPECT_EQ(read_xtra(*s, xtra.get(), count), count);
  long rss_loaded_with_index = resident_kb();
  delete_hash_table(*s);
  double t_read = seconds_since(t0);
  double cpu_read = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  long rss_loaded = resident_kb();
  // What remains after the other phases, so it includes deleting the index as well as reading the
  // extras.
  double t_xtra = t_read - t_pop - t_mar_otx - t_fix;

  s->files.fd_out_pop = open_file("out.opop", "w");
  s->files.fd_out_mar = open_file("out.omar", "w");
  s->files.fd_out_xtra = open_file("out.opox", "w");
  s->files.fd_out_otx = open_file("out.otx", "w");
  // The clocks start after the outputs are open; closing them is part of the measured time,
  // because write_popfiles does that itself.
  std::clock_t c1 = std::clock();
  auto t1 = std::chrono::steady_clock::now();
  write_popfiles(*s, 0);
  double t_write = seconds_since(t1);
  double cpu_write = static_cast<double>(std::clock() - c1) / CLOCKS_PER_SEC;
  // Must be read before the comparison, which holds whole files in memory as strings and could
  // raise the peak.
  long peak_before_compare = peak_kb();

  for (const char* ext : {".opop", ".omar", ".otx", ".opox"}) {
    EXPECT_EQ(first_difference(read_file(std::string("out") + ext), read_file(prefix + ext)), "")
        << ext;
  }
  const double n = static_cast<double>(count);
  std::printf("persons %d, unions %zu, transits %zu\n", count, s->pop.marriages.size(),
              s->pop.transits.size());
  std::printf(
      "wall s: read %.2f (persons %.2f, unions and transits %.2f, links %.2f, "
      "extras %.2f), write back %.2f\n",
      t_read, t_pop, t_mar_otx, t_fix, t_xtra, t_write);
  std::printf("cpu s: read %.2f, write back %.2f\n", cpu_read, cpu_write);
  std::printf(
      "peak RSS %.1f MB; RSS after load %.1f MB (%.1f MB with the index, %.1f MB "
      "before extras)\n",
      peak_before_compare / 1024.0, (rss_loaded - rss_start) / 1024.0,
      (rss_loaded_with_index - rss_start) / 1024.0, (rss_indexed - rss_start) / 1024.0);
  std::printf("sizeof(person) %zu, sizeof(marriage) %zu, sizeof(transit_record) %zu\n",
              sizeof(person), sizeof(marriage), sizeof(transit_record));
  // The growth covers unions, transitions and extras too, not just person records. A growth of
  // 200000 kB over 1000000 persons prints 204.8.
  std::printf("bytes held per person (whole load / persons): %.1f\n",
              (rss_loaded - rss_start) * 1024.0 / n);
}

}  // namespace
}  // namespace tamrel
