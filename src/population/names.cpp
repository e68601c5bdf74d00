/*
 * Turns the integer codes for events, sexes and marital statuses into text, with "unknown" for a
 * code outside its table, so callers get a printable string for any int.
 */
#include "population/names.h"

#include <array>
#include <string>

namespace tamrel {

namespace {

std::array<std::string, 65> make_event_names() {
  std::array<std::string, 65> names;
  names[0] = "birth";
  names[1] = "marriage";
  names[2] = "divorce";
  names[3] = "death";
  // Codes 4 to 63: event 4 is "transit1" and event 63 is "transit60".
  for (int k = 1; k <= 60; ++k) names[3 + k] = "transit" + std::to_string(k);
  names[64] = "null";
  return names;
}

}  // namespace

const char* index_to_event(int event) {
  // Built on the first call and kept, so a returned pointer stays valid afterwards.
  static const std::array<std::string, 65> names = make_event_names();
  if (event < 0 || event > 64) return "unknown";
  return names[event].c_str();
}

const char* index_to_sex(int sex) {
  if (sex == 0) return "male";
  if (sex == 1) return "female";
  return "unknown";
}

const char* index_to_mstatus(int mstatus) {
  static const char* const names[] = {"null",    "single",  "divorced",
                                      "widowed", "married", "cohabiting"};
  if (mstatus < 0 || mstatus > 5) return "unknown";
  return names[mstatus];
}

}  // namespace tamrel
