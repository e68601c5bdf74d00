#include "reports/census.h"

#include "state/sim.h"

namespace tamrel {

const char* const a_tally_to_string[kAgedCategories] = {
    "SELF",     "SPOU",     "BKID",     "SKID",     "BSONBKID",
    "BDAUBKID", "BSONSKID", "BDAUSKID", "SSONBKID", "SDAUBKID"};

const char* const c_tally_to_string[kChildCategories + 1] = {"SELF",
                                                             "SPOU",
                                                             "BDAD",
                                                             "BMOM",
                                                             "SDAD",
                                                             "SMOM",
                                                             "BPARBKID",
                                                             "BDADBKID",
                                                             "BMOMBKID",
                                                             "BDADBDAD",
                                                             "BDADBMOM",
                                                             "BMOMBDAD",
                                                             "BMOMBMOM",
                                                             "BDADSDAD",
                                                             "BDADSMOM",
                                                             "BMOMSDAD",
                                                             "BMOMSMOM",
                                                             "SDADBDAD",
                                                             "SDADBMOM",
                                                             "SMOMBDAD",
                                                             "SMOMBMOM",
                                                             "BDADBDADBDAD",
                                                             "BDADBDADBMOM",
                                                             "BDADBMOMBDAD",
                                                             "BDADBMOMBMOM",
                                                             "BMOMBDADBDAD",
                                                             "BMOMBDADBMOM",
                                                             "BMOMBMOMBDAD",
                                                             "BMOMBMOMBMOM",
                                                             "BDADBPARBKID",
                                                             "BDADBDADBKID",
                                                             "BDADBMOMBKID",
                                                             "BMOMBPARBKID",
                                                             "BMOMBDADBKID",
                                                             "BMOMBMOMBKID",
                                                             "BDADBDADBPARBKID",
                                                             "BDADBMOMBPARBKID",
                                                             "BMOMBDADBPARBKID",
                                                             "BMOMBMOMBPARBKID",
                                                             "NUMCAT"};

namespace {

constexpr int kMale = 0;
constexpr int kFemale = 1;

}  // namespace

void write_census(Sim& s, std::FILE* file, int year) {
  census(s);
  if (file == nullptr) {
    child_census(s);
    return;
  }
  const auto& a = s.census.a_tally;
  std::fprintf(file, "AGED:MALE %d %s %d", year, a_tally_to_string[0], a[kMale][0]);
  for (int k = 1; k < kAgedCategories; ++k) {
    std::fprintf(file, " %s %d", a_tally_to_string[k], a[kMale][k]);
  }
  std::fputs("\n", file);
  std::fprintf(file, "AGED:FEMALE %d %s %d", year, a_tally_to_string[0], a[kFemale][0]);
  for (int k = 1; k < kAgedCategories; ++k) {
    std::fprintf(file, " %s %d", a_tally_to_string[k], a[kFemale][k]);
  }
  std::fputs("\n", file);

  child_census(s);
  const auto& c = s.census.c_tally;
  std::fprintf(file, "CHILD:MALE %d %s %d", year, c_tally_to_string[0], c[kMale][0]);
  for (int k = 1; k < kChildCategories; ++k) {
    std::fprintf(file, " %s %d", c_tally_to_string[k], c[kMale][k]);
  }
  std::fputs("\n", file);
  std::fprintf(file, "CHILD:FEMALE %d %s %d", year, c_tally_to_string[0], c[kFemale][0]);
  for (int k = 1; k < kChildCategories; ++k) {
    std::fprintf(file, " %s %d", c_tally_to_string[k], c[kFemale][k]);
  }
  std::fputs("\n", file);
}

}  // namespace tamrel
