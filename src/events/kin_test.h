// The kin test of the marriage market and the random-father search, with the
// woman's side taken once for many men.
#pragma once

#include "base/prefetch.h"
#include "types/records.h"

namespace tamrel {

// The random-father search tests every man of suitable age in a bucket
// against one mother. Her parents and grandparents are the same for all of
// them, so they are gathered once; a man's own test then reads his record, his
// parents' records and his unions, and `fetch_record` / `fetch_relatives` let
// the search request these a few men ahead, since in a large population each
// is a cache miss.
class KinTest {
 public:
  explicit KinTest(const person* woman) : woman_(woman) {
    const person* m = woman->mother;
    if (m == nullptr) return;  // check_incest refuses nobody then
    const person* f = woman->father;
    const person* kin[] = {f,
                           m,
                           f != nullptr ? f->mother : nullptr,
                           m->mother,
                           f != nullptr ? f->father : nullptr,
                           m->father};
    for (const person* x : kin) {
      if (x != nullptr) kin_[n_kin_++] = x;
    }
    anyone_ = false;
  }

  // True when the man (the husband's side of the pair) may form a union with
  // the woman: no parent or grandparent in common, and no union of his, past
  // or present, with her. A man or woman without a known mother passes.
  bool allows(const person* man) const {
    if (anyone_) return true;
    const person* m = man->mother;
    if (m == nullptr) return true;
    const person* f = man->father;
    if (is_kin(f) || is_kin(m) || is_kin(m->mother) || is_kin(m->father)) return false;
    if (f != nullptr && (is_kin(f->mother) || is_kin(f->father))) return false;
    for (const struct marriage* u = man->last_marriage; u != nullptr; u = u->husband_prior) {
      if (u->wife == woman_) return false;
    }
    return true;
  }

  // True when `allows` reads nothing beyond the man's record: there is nobody
  // to compare with.
  bool allows_anyone() const { return anyone_; }
  // The woman's known parents and grandparents: a man is refused for kin
  // only as a child or grandchild of one of them.
  const person* const* kin_begin() const { return kin_; }
  const person* const* kin_end() const { return kin_ + n_kin_; }
  const person* woman() const { return woman_; }

  // The fields of the man's record that `allows` reads.
  static void fetch_record(const person* man) {
    prefetch(&man->mother);
    prefetch(&man->last_marriage);
  }
  // His parents' links and his latest union; his record must have arrived.
  static void fetch_relatives(const person* man) {
    if (man->father != nullptr) prefetch(&man->father->mother);
    if (man->mother != nullptr) prefetch(&man->mother->mother);
    if (man->last_marriage != nullptr) prefetch(&man->last_marriage->wife);
  }

 private:
  bool is_kin(const person* x) const {
    if (x == nullptr) return false;
    for (int i = 0; i < n_kin_; ++i) {
      if (kin_[i] == x) return true;
    }
    return false;
  }
  const person* woman_;
  bool anyone_ = true;
  const person* kin_[6] = {};
  int n_kin_ = 0;
};

}  // namespace tamrel
