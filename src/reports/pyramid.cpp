#include "reports/pyramid.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/log.h"
#include "state/sim.h"

namespace tamrel {

namespace {

constexpr int kBands = 27;      // band 0 stays empty
constexpr int kTopBand = 26;    // also holds everyone aged 1440 months or more
constexpr int kHalfWidth = 39;  // characters on each side of the centre bar
constexpr int kMaxBar = 80;     // two characters per percent, capped
constexpr int kMale = 0;
constexpr int kFemale = 1;

struct PyramidCounts {
  std::array<std::array<int32_t, MAXGROUPS>, 2> total{};
  std::array<std::array<std::array<int32_t, MAXGROUPS>, 2>, kBands> band{};
};

int band_of(int age) {
  if (age <= 1) return 1;
  if (age <= 11) return 2;
  return age / 60 + 3;
}

int bar_length(int percent) {
  return std::min(2 * percent, kMaxBar);
}

// A line buffer for one half of a row: at most 80 letters and one marker.
struct Half {
  char text[kMaxBar + 8];
  int len = 0;
  void put(char c, int n) {
    for (int i = 0; i < n; ++i) text[len++] = c;
  }
  const char* str() {
    text[len] = '\0';
    return text;
  }
};

void write_band_row(std::FILE* file, const PyramidCounts& c, int b, int g) {
  const int n = bar_length(c.band[b][kMale][g] * 100 / c.total[kMale][g]);
  const int k = bar_length(c.band[b][kFemale][g] * 100 / c.total[kFemale][g]);
  Half male, female;
  if (n < kHalfWidth) male.put(' ', kHalfWidth - n);
  male.put('M', n);
  female.put('F', k);
  if (k < kHalfWidth) female.put(' ', kHalfWidth - k);
  std::fprintf(file, "%s|%s\n", male.str(), female.str());
}

// Bands 1 to 3 share the bottom row, each with a letter of its own.
void write_bottom_row(std::FILE* file, const PyramidCounts& c, int g) {
  int p[4], len[4];
  int q[4], dlen[4];
  for (int b = 1; b <= 3; ++b) {
    p[b] = c.band[b][kMale][g] * 100 / c.total[kMale][g];
    len[b] = bar_length(p[b]);
    q[b] = c.band[b][kFemale][g] * 100 / c.total[kFemale][g];
    dlen[b] = bar_length(q[b]);
  }
  Half male, female;
  const int male_sum = len[1] + len[2] + len[3];
  if (male_sum <= kHalfWidth - 1) {
    male.put(' ', kHalfWidth - male_sum);
    male.put('i', len[1]);
    male.put('m', len[2]);
    male.put('M', len[3]);
  } else {
    male.put('M', kHalfWidth);
  }
  // A share above 40 percent cannot be drawn; the marker says the bar overflowed.
  if (p[1] > 40 || p[2] > 40 || p[3] > 40) male.text[0] = '<';

  const int female_sum = dlen[1] + dlen[2] + dlen[3];
  if (female_sum <= kHalfWidth - 1) {
    female.put('F', dlen[3]);
    female.put('f', dlen[2]);
    female.put('i', dlen[1]);
    female.put(' ', kHalfWidth - female_sum);
  } else {
    female.put('F', kHalfWidth);
  }
  if (q[1] > 40 || q[2] > 40 || q[3] > 40) female.put('>', 1);
  std::fprintf(file, "%s|%s\n", male.str(), female.str());
}

void write_one_pyramid(Sim& s, std::FILE* file, const PyramidCounts& c, int g) {
  std::fputs("\n", file);
  std::fputs("\n", file);
  if (s.current_segment == 1) {
    std::fputs("Population Pyramid at the start of simulation ", file);
  } else {
    std::fprintf(file, "Population Pyramid at the end of Segment %-3d", s.current_segment - 1);
  }
  std::fprintf(file, "Month: %-6d\n", s.current_month);
  if (g == 0) {
    std::fputs("             All groups :", file);
  } else {
    std::fprintf(file, "             Group: %-3d", g);
  }
  std::fprintf(file, "Total Population: %-3d", s.pop.size_of_pop[g]);
  std::fputs("\n", file);
  std::fputs("---------------MALE--------------------|", file);
  std::fputs("--------------FEMALE-------------------\n", file);
  std::fflush(file);
  for (int b = kTopBand; b >= 4; --b) write_band_row(file, c, b, g);
  write_bottom_row(file, c, g);
  std::fputs("   ------+---------+---------+---------+", file);
  std::fputs("---------+---------+---------+------\n ", file);
  std::fputs("        15        10         5         0", file);
  std::fputs("         5        10        15        \n", file);
}

}  // namespace

void population_pyramid(Sim& s, std::FILE* file) {
  logmsg(s.log, "--write population pyramid\n");
  // 27 x 2 x 60 integers: small enough to live on the stack for the call.
  PyramidCounts c{};
  for (const person& p : s.pop.persons) {
    if (p.deathdate != 0) continue;
    if (p.sex != kMale && p.sex != kFemale) continue;
    int b = band_of(s.age_of(p));
    if (b > kTopBand) {
      tamrel_logf(s.log, 30, "person %d lived too long check group %d mortality rates\n", p.id,
                  p.group);
      b = kTopBand;
    }
    c.total[p.sex][0]++;
    c.band[b][p.sex][0]++;
    // A group outside the tables still counts in the whole population.
    if (p.group >= 0 && p.group < MAXGROUPS) {
      c.total[p.sex][p.group]++;
      c.band[b][p.sex][p.group]++;
    }
  }
  logmsg(s.log, "\n");
  if (file == nullptr) return;
  for (int g = 0; g < MAXGROUPS; ++g) {
    if (c.total[kMale][g] > 0 && c.total[kFemale][g] > 0) write_one_pyramid(s, file, c, g);
  }
}

}  // namespace tamrel
