// The keyword table of the supervisory file and the conversion of argument
// words (events, sexes, marital statuses) into their codes.
#pragma once

namespace tamrel {

struct Sim;
struct l_context;

// Keyword codes. The numbers are part of the file format's history and are
// kept as they are (there is no 24).
enum l_keyword : int {
  kw_birth = 0,
  kw_death = 1,
  kw_marriage = 2,
  kw_divorce = 3,
  kw_cohab_prob = 4,
  kw_birthtarget = 5,
  kw_transittarget = 6,
  kw_take_census = 7,
  kw_single = 8,
  kw_married = 9,
  kw_divorced = 10,
  kw_widowed = 11,
  kw_cohabiting = 12,
  kw_input_file = 13,
  kw_output_file = 14,
  kw_execute = 15,
  kw_include = 16,
  kw_done = 17,
  kw_F = 18,
  kw_M = 19,
  kw_run = 20,
  kw_end = 21,
  kw_segments = 22,
  kw_sex_ratio = 23,
  kw_float = 25,
  kw_integer = 26,
  kw_double = 27,
  kw_string = 28,
  kw_read_xtra = 29,
  kw_size_of_xtra = 30,
  kw_lc_init = 31,
  kw_lc_ax = 32,
  kw_lc_bx = 33,
  kw_lc_k_val = 34,
  kw_lc_k_mean = 35,
  kw_lc_k_std_dev = 36,
  kw_lc_k_start_list = 37,
  kw_lc_epsilon = 38,
  kw_fix_epsilon = 39,
  kw_random_epsilon = 40,
  kw_random_father = 41,
  kw_random_father_min_age = 42,
  kw_alpha = 43,
  kw_betaT = 44,
  kw_bint = 45,
  kw_duration_specific = 46,
  kw_factor = 47,
  kw_hhmigration = 48,
  kw_hetfert = 49,
  kw_endogamy = 50,
  kw_duration = 51,
  kw_transit = 52,
  kw_marriage_peak_age = 53,
  kw_marriage_slope_ratio = 54,
  kw_marriage_agedif_max = 55,
  kw_marriage_agedif_min = 56,
  kw_agedif_marriage_mean = 57,
  kw_agedif_marriage_sd = 58,
  kw_marriage_eval = 59,
  kw_marriage_queues = 60,
  kw_marriage_sample_size = 61,
  kw_marriage_after_childbirth = 62,
  kw_firstyear = 63,
  kw_hettrans = 64,
  kw_write_output = 65,
  kw_child_inherits_group = 66,
  kw_parameter0 = 67,  // parameterN is 67 + N, up to parameter10 (77)
  kw_parameter10 = 77,
  kw_not_a_keyword = 78,
};

// The code of the first table entry equal to `word` (case-sensitive), or 78.
l_keyword l_lookup_keyword(const char* word);

// Words that cannot begin a line: the argument words (sexes, marital
// statuses, types) and words that are no keyword.
bool is_argument_word(l_keyword code);

// The directive nearest to a word that is none, for a misspelling: at most
// two letters added, dropped or changed, and fewer than the word has; null
// when there is none.
const char* nearest_directive(const char* word);

// The event, sex or marital-status code of an argument word's keyword, or -1
// after reporting "Syntax error". The position of the word is not checked.
int keyword_to_integer(Sim& s, const l_context& ctx, l_keyword code);

}  // namespace tamrel
