/*
 * Turns the words of the supervisory file into codes, all from one table of spellings.
 * l_process_line looks up the first word of a line, refuses it if it is an argument word or
 * unknown, and in the latter case asks for the nearest directive to suggest. Argument words take a
 * second step: their keyword code goes through keyword_to_integer, which gives the small number
 * used to index the rate tables. Nothing here keeps state between calls.
 */
#include "ratefile/keywords.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ratefile/reader.h"

namespace tamrel {

namespace {

// One spelling and its code. Two spellings may share a code, as sex_ratio and proportion_male do.
// The words are string literals, so a pointer to one stays valid for the whole run.
struct KeywordEntry {
  const char* word;
  l_keyword code;
};

// Order matters only for duplicates; the lookup returns the first match.
constexpr KeywordEntry kKeywords[] = {
    {"birth", kw_birth},
    {"death", kw_death},
    {"divorce", kw_divorce},
    {"marriage", kw_marriage},
    {"cohab_prob", kw_cohab_prob},
    {"birthtarget", kw_birthtarget},
    {"transittarget", kw_transittarget},
    {"take_census", kw_take_census},
    {"sex_ratio", kw_sex_ratio},
    {"proportion_male", kw_sex_ratio},
    {"input_file", kw_input_file},
    {"output_file", kw_output_file},
    {"execute", kw_execute},
    {"include", kw_include},
    {"end", kw_end},
    {"single", kw_single},
    {"married", kw_married},
    {"divorced", kw_divorced},
    {"widowed", kw_widowed},
    {"cohabiting", kw_cohabiting},
    {"F", kw_F},
    {"M", kw_M},
    {"segments", kw_segments},
    {"done", kw_done},
    {"run", kw_run},
    {"read_xtra", kw_read_xtra},
    {"size_of_xtra", kw_size_of_xtra},
    {"float", kw_float},
    {"lc_init", kw_lc_init},
    {"lc_ax", kw_lc_ax},
    {"lc_bx", kw_lc_bx},
    {"lc_k_val", kw_lc_k_val},
    {"lc_k_mean", kw_lc_k_mean},
    {"lc_k_std_dev", kw_lc_k_std_dev},
    {"lc_k_start_list", kw_lc_k_start_list},
    {"lc_epsilon", kw_lc_epsilon},
    {"fix_epsilon", kw_fix_epsilon},
    {"random_epsilon", kw_random_epsilon},
    {"random_father", kw_random_father},
    {"random_father_min_age", kw_random_father_min_age},
    {"integer", kw_integer},
    {"double", kw_double},
    {"string", kw_string},
    {"alpha", kw_alpha},
    {"betaT", kw_betaT},
    {"bint", kw_bint},
    {"duration_specific", kw_duration_specific},
    {"factor", kw_factor},
    {"hhmigration", kw_hhmigration},
    {"hetfert", kw_hetfert},
    {"endogamy", kw_endogamy},
    {"write_output", kw_write_output},
    {"child_inherits_group", kw_child_inherits_group},
    {"duration", kw_duration},
    {"firstyear", kw_firstyear},
    {"transit", kw_transit},
    {"hettrans", kw_hettrans},
    {"agedif_marriage_mean", kw_agedif_marriage_mean},
    {"agedif_marriage_sd", kw_agedif_marriage_sd},
    {"marriage_eval", kw_marriage_eval},
    {"marriage_queues", kw_marriage_queues},
    {"marriage_sample_size", kw_marriage_sample_size},
    {"marriage_after_childbirth", kw_marriage_after_childbirth},
    {"marriage_peak_age", kw_marriage_peak_age},
    {"marriage_slope_ratio", kw_marriage_slope_ratio},
    {"marriage_agedif_max", kw_marriage_agedif_max},
    {"marriage_agedif_min", kw_marriage_agedif_min},
    {"parameter0", static_cast<l_keyword>(67)},
    {"parameter1", static_cast<l_keyword>(68)},
    {"parameter2", static_cast<l_keyword>(69)},
    {"parameter3", static_cast<l_keyword>(70)},
    {"parameter4", static_cast<l_keyword>(71)},
    {"parameter5", static_cast<l_keyword>(72)},
    {"parameter6", static_cast<l_keyword>(73)},
    {"parameter7", static_cast<l_keyword>(74)},
    {"parameter8", static_cast<l_keyword>(75)},
    {"parameter9", static_cast<l_keyword>(76)},
    {"parameter10", static_cast<l_keyword>(77)},
};

}  // namespace

l_keyword l_lookup_keyword(const char* word) {
  for (const KeywordEntry& e : kKeywords) {
    // Comparing the first letters spares most calls of strcmp. An empty word matches nothing,
    // since no table entry is empty.
    if (e.word[0] == word[0] && std::strcmp(e.word, word) == 0) return e.code;
  }
  return kw_not_a_keyword;
}

// Unknown words count as argument words too, so a caller that wants to tell the two apart must
// compare the code with kw_not_a_keyword.
bool is_argument_word(l_keyword code) {
  switch (code) {
    case kw_single:
    case kw_married:
    case kw_divorced:
    case kw_widowed:
    case kw_cohabiting:
    case kw_F:
    case kw_M:
    case kw_float:
    case kw_integer:
    case kw_double:
    case kw_string:
    case kw_not_a_keyword:
      return true;
    default:
      return false;
  }
}

namespace {

// Letters to add, drop or change to turn one word into the other.
size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough. After round i, row[j] is the distance between the
  // first i letters of a and the first j of b; at the start it is j, the letters to add to an
  // empty word.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal. Two swapped letters count as two changes: brith is 2 away from birth.
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

const char* nearest_directive(const char* word) {
  const std::string typed = word;
  const char* best = nullptr;
  // Starting at 3 with a strict comparison admits distances up to 2 and, among equals, keeps the
  // entry that comes first in the table.
  size_t best_distance = 3;
  for (const KeywordEntry& e : kKeywords) {
    if (is_argument_word(e.code)) continue;
    const size_t d = edit_distance(typed, e.word);
    // The distance must also be less than the length of the typed word, or a short word could
    // match by being replaced entirely: xn is 2 away from run, but has only two letters, so
    // nothing is suggested.
    if (d < best_distance && d < typed.size()) {
      best = e.word;
      best_distance = d;
    }
  }
  return best;
}

// Events, sexes and marital statuses have separate numberings that overlap: death and widowed are
// both 3, marriage, single and F all 1. The result therefore has a meaning only together with the
// place of the word in the line.
int keyword_to_integer(Sim& s, const l_context& ctx, l_keyword code) {
  switch (code) {
    case kw_birth:
    case kw_M:
      return 0;
    case kw_marriage:
    case kw_single:
    case kw_F:
      return 1;
    case kw_divorce:
    case kw_divorced:
      return 2;
    case kw_death:
    case kw_widowed:
    // Transit shares the 3 of death as a base; duration_specific adds the destination group to it,
    // so destination 1 becomes event 4.
    case kw_transit:
      return 3;
    case kw_married:
      return 4;
    case kw_cohabiting:
      return 5;
    default:
      l_error(s, ctx, "Syntax error");
      return -1;
  }
}

}  // namespace tamrel
