// Extra per-person variables: storage by position and the .opox file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/errors.h"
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
using testing::take_log;
using testing::TempDir;
using testing::write_file;

// Only a Stop is caught; another exception goes on to the test framework and fails the test.
std::string stop_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& e) {
    return e.what();
  }
  return "";
}

// Each test starts with three loaded persons and two extras per person. Tests that go through
// several cases call fresh again, which replaces the whole run, so no values or log lines carry
// over.
class ExtraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The level is set without naming a run, so it outlives the Sim and TearDown has to put it
    // back for later tests.
    saved_level_ = tamrel_file_log_level();
    tamrel_set_file_log_level(10);
    fresh(2);
  }
  void TearDown() override { tamrel_set_file_log_level(saved_level_); }

  // A run with persons 1, 2 and 3 loaded and still indexed.
  void fresh(int size_of_extra) {
    s = make_sim();
    s->opt.size_of_extra = size_of_extra;
    write_file("in.opop",
               "1 0 1 0 100 0 0 0 0 0 0 1 0 0\n"
               "2 1 1 0 100 0 0 0 0 0 0 1 0 1\n"
               "3 0 1 0 100 0 0 0 0 0 0 1 0 0\n");
    FilePtr f = open_file("in.opop", "r");
    count = read_initial_pop(*s, f.get());
    fix_pop_pointers(*s);
    // Opened after the load, so the exact log comparisons see only what the test itself causes.
    s->log.file = open_file("test.log", "w");
  }
  // n is the number of person entries to ask for. It is separate from the population size so that
  // a test can ask for more than the file holds.
  int read(const std::string& text, int n) {
    write_file("in.opox", text);
    FilePtr f = open_file("in.opox", "r");
    return read_xtra(*s, f.get(), n);
  }
  // Needs the index and an id that is loaded, since the looked-up pointer is used unchecked. The
  // copy into a vector allows comparison with a plain list.
  std::vector<float> extra_of(int id) {
    const ExtraValues& extra = static_cast<person*>(lookup_data(*s, 0, id))->extra;
    return std::vector<float>(extra.begin(), extra.end());
  }

  TempDir dir;
  std::unique_ptr<Sim> s;
  int count = 0;
  int saved_level_ = 20;
};

TEST_F(ExtraTest, PutGrowsWithZerosAndGetReadsBack) {
  s->opt.size_of_extra = 4;
  person p;
  // Writing position 2 of an empty store makes it three long, with zeros at 0 and 1. It does not
  // grow to the full limit of 4.
  put_extra(*s, p, 2, 2.5f);
  EXPECT_EQ(std::vector<float>(p.extra.begin(), p.extra.end()),
            (std::vector<float>{0.0f, 0.0f, 2.5f}));
  // A write inside the present length changes that one value and leaves the others alone.
  put_extra(*s, p, 0, -1.0f);
  EXPECT_EQ(get_extra(*s, &p, 0), -1.0f);
  EXPECT_EQ(get_extra(*s, &p, 1), 0.0f);
  EXPECT_EQ(get_extra(*s, &p, 2), 2.5f);
}

TEST_F(ExtraTest, PositionsAndPersonsOutsideTheStoreStop) {
  // The limit is 3 but person two holds 2 values, which separates two errors: position 3 is
  // outside the limit, while position 2 is allowed but was not filled.
  s->opt.size_of_extra = 3;
  person empty;
  empty.id = 12;
  person two;
  two.extra = {1.0f, 2.0f};
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { put_extra(*s, two, 3, 1.0f); }, "Attempt to write stupid number of extra vars 3"},
      {[&] { put_extra(*s, two, -1, 1.0f); }, "Attempt to write stupid number of extra vars -1"},
      {[&] { get_extra(*s, &two, 3); }, "Attempt to read stupid position in extra vars: 3"},
      {[&] { get_extra(*s, &two, -2); }, "Attempt to read stupid position in extra vars: -2"},
      {[&] { get_extra(*s, nullptr, 0); },
       "Attempt to reference extra variable of nonexistant person\n"},
      {[&] { get_extra(*s, &empty, 0); },
       "Attempt to reference uninitialized extra variable personid:12\n"},
      {[&] { get_extra(*s, &two, 2); }, "Attempt to read uninitialized value in get_extra\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(stop_of(c.call), c.message);
}

TEST_F(ExtraTest, FileWithAsManyLinesAsThePopulation) {
  // Blanks and tabs may surround the numbers. The third line gives person 3 the values 4 and 5,
  // and the rest of it is dropped.
  EXPECT_EQ(read("1 1.5 2\n  2\t0.25   -3 \n3 4 5 6 7\n", count), 3);
  EXPECT_EQ(extra_of(1), (std::vector<float>{1.5f, 2.0f}));
  EXPECT_EQ(extra_of(2), (std::vector<float>{0.25f, -3.0f}));
  EXPECT_EQ(extra_of(3), (std::vector<float>{4.0f, 5.0f}));  // surplus ignored
  EXPECT_EQ(take_log(*s), "");
}

TEST_F(ExtraTest, ShortFilesWarnWithBothCounts) {
  // Two entries for three persons, ending with a line end, without one, and with blank lines
  // after; none of these endings changes the count of 2.
  for (const char* text : {"1 1 2\n3 5 6\n", "1 1 2\n3 5 6", "1 1 2\n3 5 6\n\n\n"}) {
    fresh(2);
    EXPECT_EQ(read(text, count), 2) << text;
    EXPECT_TRUE(extra_of(2).empty());
    // The doubled word belongs to the expected text, which is compared exactly.
    EXPECT_EQ(take_log(*s), "WARNING: WARNING: Read 3 from .opop and 2 from .opox\n") << text;
  }
}

TEST_F(ExtraTest, ReadingFollowsTheStreamOfNumbers) {
  // A value may stand on the next line; the rest of the line holding a
  // person's last value is dropped; nothing is read beyond `count` lines; a
  // person listed twice keeps the later values.
  EXPECT_EQ(read("1 1\n 2 9 9\n2 3 4\n1 7 8\n3 5 6\n", 3), 3);
  // Person 1 takes 1 and then 2 from the next line, whose "9 9" is dropped. The entries "2 3 4"
  // and "1 7 8" follow, which makes three, so "3 5 6" is not reached.
  EXPECT_EQ(extra_of(1), (std::vector<float>{7.0f, 8.0f}));
  EXPECT_EQ(extra_of(2), (std::vector<float>{3.0f, 4.0f}));
  EXPECT_TRUE(extra_of(3).empty());
}

TEST_F(ExtraTest, UnknownPersonIsLoggedAndSkipped) {
  // Entries for unknown ids still count. Those for 1, 99 and 0 use up the three asked for, so
  // person 3 gets nothing.
  EXPECT_EQ(read("1 1 2\n99 5 6\n0 1 1\n3 7 8\n", count), 3);
  EXPECT_EQ(extra_of(3), std::vector<float>());
  EXPECT_EQ(take_log(*s),
            "Error reading opox person id 99 gives null pointer back\n"
            "Error reading opox person id 0 gives null pointer back\n");
  fresh(2);
  // With four entries asked for, the file ends after three; the unknown 99 is passed over and
  // person 3 is filled.
  EXPECT_EQ(read("1 1 2\n99 5 6\n3 7 8\n", 4), 3);
  EXPECT_EQ(extra_of(3), (std::vector<float>{7.0f, 8.0f}));
}

TEST_F(ExtraTest, MalformedFilesStop) {
  struct Case {
    int size;
    const char* text;
    const char* message;
    const char* log;
  };
  // Columns are counted from 0 in the message, so the bad second value is the "1'th col". A file
  // that ends inside a person's values stops, unlike one that ends between persons. 1e99 does not
  // fit a float, nor 12345678901 a 32-bit id.
  const Case cases[] = {
      {0, "1 1 2\n",
       "size_of_xtra is 0 yet you want me to read an .opox file.  Set size_of_xtra to number of "
       "xtra variables in .sup or in more likely in enhancement code\n",
       ""},
      {-1, "", "size_of_xtra is -1 yet", ""},
      {2, "1 1 2\nx 1 2\n", "can't find person id in line 2 of .opox file",
       "can't find person id in line 2 of .opox file\n"},
      {2, "1 1 2\n2 1 y\n", "bad input reading  1'th col pid=2 of opox", ""},
      {2, "1 1 2\n2 1", "bad input reading  1'th col pid=2 of opox", ""},
      {2, "1 1 1e99\n", "out of range", ""},
      {2, "12345678901 1 1\n", "out of range", ""},
  };
  for (const Case& c : cases) {
    fresh(c.size);
    std::string message = stop_of([&] { read(c.text, count); });
    // The message need only contain the expected part, but the log must match in full: just the
    // missing person id is logged as well as thrown.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(take_log(*s), c.log) << c.text;
  }
}

TEST_F(ExtraTest, WrittenLinesAndPersonsWithout) {
  s->opt.size_of_extra = 2;
  // Persons 0 and 2 of the list get values and the one between stays without, which accounts for
  // the single skipped row in the log.
  person& a = s->pop.persons[0];
  a.id = 7;
  put_extra(*s, a, 0, 1.5f);
  put_extra(*s, a, 1, 2.0f);
  person& b = s->pop.persons[2];
  b.id = 123456;
  // Position 0 was not set, so it is written as the zero that put_extra filled in.
  put_extra(*s, b, 1, -0.125f);
  FilePtr out = open_file("out.opox", "w");
  write_xtra(*s, out.get());
  // Closes the file so that buffered text has reached it before it is read back.
  out.reset();
  EXPECT_EQ(read_file("out.opox"),
            "     7 1.500000 2.000000 \n"
            "123456 0.000000 -0.125000 \n");
  EXPECT_EQ(take_log(*s),
            "writing extra (.opox) \n"
            "skipping row in .opox for want of data in extra\n");
}

}  // namespace
}  // namespace tamrel
