// Reading and writing the person (.opop), union (.omar) and transition (.otx)
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "population/extra_vars.h"
#include "population/id_index.h"
#include "population/popfiles.h"
#include "random/rng.h"
#include "support/test_support.h"
#include "types/records.h"

namespace tamrel {
namespace {

using testing::fixture;
using testing::make_sim;
using testing::read_file;
using testing::take_log;
using testing::TempDir;
using testing::write_file;

// Person lines in the writer's layout, built from the fields that matter.
std::string man(int id, int group = 1, int birth = 100) {
  // Fourteen numbers: sex 0, marital status 1, no links, deathdate 0 and multiplier 0. A man with
  // multiplier 0 causes no random draw, so these lines leave the generator alone.
  char b[200];
  std::snprintf(b, sizeof b, "%d 0 %d 0 %d 0 0 0 0 0 0 1 0 0.000000\n", id, group, birth);
  return b;
}

// The helpers write a text to a file and pass it to the real reader, so a test can state its input
// inline. Persons are read before unions and histories that refer to them, and the id index stays
// usable until a test calls delete_hash_table.
class PopFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log level is shared by the whole process and not kept in the Sim, so TearDown must
    // restore it.
    saved_level_ = tamrel_file_log_level();
    tamrel_set_file_log_level(10);
    s = make_sim();
    // The readers are given only an open stream; these names are what their error messages quote.
    // A test that makes a new Sim has to set the name again if it checks for it.
    s->files.pop_file_name = "in.opop";
    s->files.mar_file_name = "in.omar";
    s->files.otx_file_name = "in.otx";
    s->files.xtra_file_name = "in.opox";
  }
  void TearDown() override { tamrel_set_file_log_level(saved_level_); }

  // Returns the number of persons read. A second call replaces the earlier population instead of
  // adding to it.
  int read_pop(const std::string& text) {
    write_file("in.opop", text);
    FilePtr f = open_file("in.opop", "r");
    return read_initial_pop(*s, f.get());
  }
  // Wives and husbands are looked up among the persons already loaded; an id that is not found
  // leaves a null link.
  void read_mar(const std::string& text) {
    write_file("in.omar", text);
    FilePtr f = open_file("in.omar", "r");
    read_marlist(*s, f.get());
  }
  // Histories are attached to loaded persons, so read_pop has to come first unless the input is
  // meant to fail earlier.
  void read_tx(const std::string& text) {
    write_file("in.otx", text);
    FilePtr f = open_file("in.otx", "r");
    read_otx(*s, f.get());
  }
  // The stop's message, or "" when the call does not stop.
  static std::string stop_of(const std::function<void()>& f) {
    // Exceptions other than Stop are not caught and fail the test.
    try {
      f();
    } catch (const Stop& e) {
      return e.what();
    }
    return "";
  }
  // Starts a new log so that a test sees only what follows.
  void restart_log() {
    // take_log comes first, so that the old log is dealt with before the same file name is opened
    // anew.
    take_log(*s);
    s->log.file = open_file("test.log", "w");
  }
  // Segment 0 stands for the final files and other numbers for a segment's, each with its own set
  // of handles. Both sets use the same names on disk, so the comparisons need no case of their
  // own.
  void open_outputs(int segment) {
    RunFiles& f = s->files;
    if (segment == 0) {
      f.fd_out_pop = open_file("out.opop", "w");
      f.fd_out_mar = open_file("out.omar", "w");
      f.fd_out_xtra = open_file("out.opox", "w");
      f.fd_out_otx = open_file("out.otx", "w");
    } else {
      f.fd_out_pop_seg = open_file("out.opop", "w");
      f.fd_out_mar_seg = open_file("out.omar", "w");
      f.fd_out_xtra_seg = open_file("out.opox", "w");
      f.fd_out_otx_seg = open_file("out.otx", "w");
    }
  }
  // Looks at both sets, so a handle of the set that was not opened would be noticed too.
  static bool all_closed(const RunFiles& f) {
    return !f.fd_out_pop && !f.fd_out_mar && !f.fd_out_xtra && !f.fd_out_otx && !f.fd_out_pop_seg &&
           !f.fd_out_mar_seg && !f.fd_out_xtra_seg && !f.fd_out_otx_seg;
  }
  // The id must be loaded and the index still present, since the result is used without a null
  // check.
  person& person_with(int id) { return *static_cast<person*>(lookup_data(*s, 0, id)); }

  // Declared before s and therefore destroyed after it, when the files held by the run have been
  // closed.
  TempDir dir;
  std::unique_ptr<Sim> s;
  int saved_level_ = 20;
};

// The whole load of a run start, then the writers: every file comes back
// byte for byte, whether written as the final files or as a segment's.
TEST_F(PopFilesTest, FilesWrittenBackAreIdentical) {
  // The two routes log different text: only the final one reports closing the extra and transition
  // files. Both texts are compared exactly, including their order.
  const char* final_log =
      "writing population (.opop) ..\n"
      "before  g4 writing write_marriages..\n"
      "writing marriages (.omar)..\n"
      "writing marriages is done (.omar)..\n"
      "writing marriages is done 2 - file is closed(.omar)..\n"
      "before writing write_extra..\n"
      "writing extra (.opox) \n"
      "after writing write_extra..\n"
      "close extra file (.opox) ..\n"
      "writing transition hist (.otx)..\n"
      "closing transition history file (.otx) ..\n"
      "end of write_popfiles...\n";
  const char* segment_log =
      "writing population (.opop) ..\n"
      "writing marriage list (.omar) ..\n"
      "writing marriages (.omar)..\n"
      "writing marriages is done (.omar)..\n"
      "writing marriages is done 2 - file is closed(.omar)..\n"
      "writing extra file (.opox) ..\n"
      "writing extra (.opox) \n"
      "writing transition history file (.otx) ..\n"
      "end of write_popfiles...\n";
  for (int segment : {0, 3}) {
    s = make_sim();
    s->opt.size_of_extra = 2;
    s->rates.numgroups = 3;
    // A known seed makes an unwanted draw visible: a woman read with multiplier 0 would move it
    // away from 4242.
    s->rng.ceed = 4242;
    FilePtr pop = open_file(fixture("population/roundtrip.opop"), "r");
    FilePtr mar = open_file(fixture("population/roundtrip.omar"), "r");
    FilePtr otx = open_file(fixture("population/roundtrip.otx"), "r");
    FilePtr xtra = open_file(fixture("population/roundtrip.opox"), "r");
    // Persons, unions, histories, links, extras is the order of a real load. read_xtra still finds
    // persons by id, so the index is deleted last.
    int count = read_initial_pop(*s, pop.get());
    read_marlist(*s, mar.get());
    read_otx(*s, otx.get());
    fix_pop_pointers(*s);
    EXPECT_EQ(read_xtra(*s, xtra.get(), count), 6);
    // The writers run without the index; they get the ids they print from the linked records.
    delete_hash_table(*s);
    EXPECT_EQ(s->rng.ceed, 4242) << "no woman needed a multiplier";
    EXPECT_EQ(s->pop.last_event_date, 950);
    EXPECT_EQ(s->pop.numgroups_in_ipop, 3);
    EXPECT_EQ(s->pop.size_of_pop[0], 4);

    restart_log();
    open_outputs(segment);
    write_popfiles(*s, segment);
    // write_popfiles closes what it was given, which also means the text is complete on disk
    // before the comparison.
    EXPECT_TRUE(all_closed(s->files));
    for (const char* ext : {"opop", "omar", "otx", "opox"}) {
      EXPECT_EQ(read_file(std::string("out.") + ext),
                read_file(fixture(std::string("population/roundtrip.") + ext)))
          << ext << " segment " << segment;
    }
    EXPECT_EQ(take_log(*s), segment == 0 ? final_log : segment_log);
  }
}

// Checks the pointers that the ids in the files turn into, which a byte comparison alone would not
// show.
TEST_F(PopFilesTest, LinksAndTransitsAreRebuilt) {
  FilePtr pop = open_file(fixture("population/roundtrip.opop"), "r");
  FilePtr mar = open_file(fixture("population/roundtrip.omar"), "r");
  FilePtr otx = open_file(fixture("population/roundtrip.otx"), "r");
  read_initial_pop(*s, pop.get());
  read_marlist(*s, mar.get());
  read_otx(*s, otx.get());
  fix_pop_pointers(*s);
  person& dad = person_with(1);
  person& girl = person_with(3);
  person& boy = person_with(4);
  // The chain of children starts at the last one: dad leads to person 4, and from there the
  // father's sibling link leads to person 3.
  EXPECT_EQ(dad.last_child, &boy);
  EXPECT_EQ(boy.elder_sib_father, &girl);
  EXPECT_EQ(parity_of(person_with(2)), 2);
  EXPECT_EQ(dad.last_marriage->husband, &dad);
  const marriage& third = s->pop.marriages[2];
  EXPECT_EQ(third.husband_prior, &s->pop.marriages[0]);
  // Each union has a separate prior link for husband and wife, so one can be set while the other
  // is null.
  EXPECT_EQ(third.wife_prior, nullptr);
  EXPECT_EQ(s->pop.marriages[0].wife, nullptr);
  int months[3] = {};
  int n = 0;
  for (const transit_record* t = girl.transit_history; t != nullptr; t = t->next) {
    // Guards the three-element array: a longer or circular chain fails here before it writes past
    // the end.
    ASSERT_LT(n, 3);
    months[n++] = t->month;
  }
  EXPECT_EQ(n, 3);
  // The history runs from the newest month to the oldest, 800 first and 500 last.
  EXPECT_EQ(months[0], 800);
  EXPECT_EQ(months[2], 500);
}

// A multiplier is drawn only for a woman whose line has none or has 0. A man without one gets 0,
// and a nonzero value in the file is kept for either sex.
TEST_F(PopFilesTest, FertilityMultiplierByLayoutAndSex) {
  struct Case {
    const char* line;
    bool draws;
    double fmult;  // when no draw
    bool warns;
  };
  const Case cases[] = {
      {"5 0 1 0 100 0 0 0 0 0 0 1 0\n", false, 0.0, false},              // short, man
      {"5 1 1 0 100 0 0 0 0 0 0 1 0\n", true, 0, false},                 // short, woman
      {"5 1 1 0 100 0 0 0 0 0 0 1 0 0\n", true, 0, false},               // full, woman, 0
      {"5 0 1 0 100 0 0 0 0 0 0 1 0 0\n", false, 0.0, false},            // full, man, 0
      {"5 0 1 0 100 0 0 0 0 0 0 1 0 1.25\n", false, 1.25, false},        // full, man
      {"5 1 1 0 100 0 0 0 0 0 0 1 0 150\n", false, 150.0, true},         // full, woman, large
      {"5 1 1 0 100 0 0 0 0 0 0 1 0 0.75 99 98\n", false, 0.75, false},  // extra numbers ignored
      {"5 1 1 0 100 0 0 0 0 0 0 1 0 abc\n", true, 0, false},             // a word: short line
  };
  for (const Case& c : cases) {
    s = make_sim();
    s->rng.ceed = 77;
    // A second generator with the same seed predicts the draw. Its seed after one fertmult call is
    // also where the run's seed must stand, so an additional draw would be caught as well.
    Rng expected{77};
    double drawn = fertmult(expected);
    EXPECT_EQ(read_pop(c.line), 1) << c.line;
    const person& p = s->pop.persons.front();
    EXPECT_DOUBLE_EQ(p.fmult, c.draws ? drawn : c.fmult) << c.line;
    EXPECT_EQ(s->rng.ceed, c.draws ? expected.ceed : 77) << c.line;
    std::string log = take_log(*s);
    // The value 150 is kept as read, but being over 100 it must produce exactly this log text; the
    // other cases must not.
    EXPECT_EQ(log == "warning--fmult > 100. Is the format correct?\n", c.warns) << log;
  }
}

TEST_F(PopFilesTest, PersonFieldsAndListOrder) {
  // The Windows line end must not spoil the last number, and marital status 0 is read as single.
  std::string text = "    7  1   2  64   300   0 0 0 0 0  0  0   0  1.5\r\n"  // CRLF, mstatus 0
                     + man(9, 4) + man(8);
  // A long line (far beyond any fixed buffer) is still one person.
  text += "3" + std::string(400, ' ') + "1 1 3 250 0 0 0 0 0 0 5 600";  // no final line end
  // The list keeps the order of the file, 7, 9, 8, 3, and does not sort by id.
  EXPECT_EQ(read_pop(text), 4);
  ASSERT_EQ(s->pop.persons.size(), 4u);
  const person& p = s->pop.persons[0];
  EXPECT_EQ(p.id, 7);
  EXPECT_EQ(p.sex, 1);
  EXPECT_EQ(p.group, 2);
  EXPECT_EQ(p.next_event, 64);
  EXPECT_EQ(p.birthdate, 300);
  EXPECT_EQ(p.mstatus, ms_single);
  EXPECT_EQ(p.fmult, 1.5);
  EXPECT_EQ(s->pop.persons[1].id, 9);
  EXPECT_EQ(s->pop.persons[3].id, 3);
  EXPECT_EQ(s->pop.persons[3].mstatus, ms_cohabiting);
  EXPECT_EQ(s->pop.persons[3].deathdate, 600);
  // The highest group number read: the four persons are in groups 2, 4, 1 and 1.
  EXPECT_EQ(s->pop.numgroups_in_ipop, 4);
  // Empty input is valid. It clears the persons of the previous read and sets the group count back
  // to 1, not 0.
  EXPECT_EQ(read_pop(""), 0);
  EXPECT_TRUE(s->pop.persons.empty());
  EXPECT_EQ(s->pop.numgroups_in_ipop, 1);
}

// A blank line is an error here, while the union reader skips blank lines.
TEST_F(PopFilesTest, BlankPersonLineStopsAfterTheCheckMessages) {
  std::string message = stop_of([&] { read_pop(man(1) + "\n" + man(2)); });
  EXPECT_NE(message.find("in.opop"), std::string::npos) << message;
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
  std::string log = take_log(*s);
  const std::string head = "ERROR: population file: invalid input: ";
  ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
  // Cuts off the first log line, whose wording after the prefix is left open, and compares the
  // rest exactly. All four checks report, so the first failure does not hide the others.
  std::string checks = log.substr(log.find('\n') + 1);
  EXPECT_EQ(checks,
            "\nInvalid person id read: 0\n"
            "\nPerson 0 in init pop file has invalid sex 99\n"
            "\nPerson 0 in init pop file has invalid group 0\n"
            "\nPerson 0 in init pop file has invalid birthdate 0\n");
}

TEST_F(PopFilesTest, BadPersonLinesStopNamingTheLine) {
  struct Case {
    std::string text;
    const char* expect;  // part of the stop's message
  };
  // Thirteen numbers are the least a person line may hold, so twelve stop. Numbers must fit 32
  // bits, ids may not be negative, and groups end at 59, so 60 is refused. The text with the zero
  // byte is built with an explicit length, as it would otherwise end at that byte.
  const Case cases[] = {
      {man(1) + "1 0 1 0 100 0 0 0 0 0 0 1\n", "line 2"},                         // twelve numbers
      {"1 0 1 0 100 0 0 x 0 0 0 1 0 1\n", "line 1"},                              // a word mid-line
      {"99999999999 0 1 0 100 0 0 0 0 0 0 1 0 1\n", "line 1"},                    // id too large
      {man(1) + man(2) + "3 0 1 0 100 0 0 0 0 0 0 1 -2147483649 1\n", "line 3"},  // below int32
      {"1 1 1 0 100 0 0 0 0 0 0 1 0 1e999\n", "line 1"},                          // fmult overflows
      {"1 1 1 0 100 0 0 0 0 0 0 1 0 nan\n", "line 1"},  // fmult not finite
      {"-1 0 1 0 100 0 0 0 0 0 0 1 0 1\n", "negative id -1"},
      {man(1) + "2 0 1 0 100 -1 0 0 0 0 0 1 0 1\n", "line 2: negative id -1"},  // mother
      {"2 0 1 0 100 0 0 0 0 0 -3 1 0 1\n", "negative id -3"},                   // last marriage
      {std::string("1 0 1 0 100\0 0 0 0 0 0 0 1 0 1\n", 32), "line 1"},         // a zero byte
      {"2 0 1 0 100 0 0 0 0 0 0 7 0 1\n", "marital status 7"},
      {"2 0 1 0 100 0 0 0 0 0 0 -1 0 1\n", "marital status -1"},
      {"2 0 60 0 100 0 0 0 0 0 0 1 0 1\n", "line 1: person 2 has invalid group 60"},
      {"2 2 1 0 100 0 0 0 0 0 0 1 0 1\n", "line 1: person 2 has invalid sex 2"},
      {"2 0 1 0 0 0 0 0 0 0 0 1 0 1\n", "line 1: person 2 has invalid birthdate 0"},
  };
  for (const Case& c : cases) {
    // A new run for each case, so nothing read before a stop can affect the next one.
    s = make_sim();
    s->files.pop_file_name = "in.opop";
    std::string message = stop_of([&] { read_pop(c.text); });
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.text << " -> " << message;
    // True when the expected text begins with "line". Only for those cases is the file name looked
    // for as well.
    if (std::string(c.expect).rfind("line", 0) == 0) {
      EXPECT_NE(message.find("in.opop"), std::string::npos) << message;
    }
  }
}

// Damaged copies of good files either load or stop with a message; they
// never crash the reader (run under a sanitizer to see the difference).
TEST_F(PopFilesTest, DamagedFilesLoadOrStopCleanly) {
  const std::string good[3] = {read_file(fixture("population/roundtrip.opop")),
                               read_file(fixture("population/roundtrip.omar")),
                               read_file(fixture("population/roundtrip.otx"))};
  // Characters that occur in or near numbers, so the damage often gives almost valid lines: joined
  // or split numbers, signs in odd places, additional line ends.
  const char noise[] = "0123456789 -+\n\t.xe";
  // A fixed seed repeats the same 300 damaged inputs, so a failure can be run again.
  Rng rng{99};
  int stopped = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text[3] = {good[0], good[1], good[2]};
    // One file is damaged per round, with one to four bytes overwritten. Round 7 takes index 1,
    // the union file, and changes four.
    std::string& victim = text[round % 3];
    for (int k = 0; k < 1 + round % 4; ++k) {
      size_t at = static_cast<size_t>(irandom(rng)) % victim.size();
      // The size of the array less one leaves out its closing zero byte, which is therefore not
      // among the characters used.
      victim[at] = noise[static_cast<size_t>(irandom(rng)) % (sizeof noise - 1)];
    }
    s = make_sim();
    // The readers run in the order of a real load, and the first stop ends the round.
    std::string message = stop_of([&] {
      read_pop(text[0]);
      read_mar(text[1]);
      read_tx(text[2]);
      fix_pop_pointers(*s);
    });
    // Damage can leave a readable file. The persons accepted must then still have a group from 1
    // to 59, sex 0 or 1 and a marital status from 1 to 5.
    if (message.empty()) {
      for (const person& p : s->pop.persons) {
        ASSERT_TRUE(p.group >= 1 && p.group <= 59 && (p.sex == 0 || p.sex == 1)) << text[0];
        ASSERT_TRUE(p.mstatus >= 1 && p.mstatus <= 5) << text[0];
      }
    } else {
      ++stopped;
    }
  }
  // Keeps the test from passing on input that was never refused.
  EXPECT_GT(stopped, 0);
}

TEST_F(PopFilesTest, BadDeathdateStillPassesTheCheck) {
  // Death before birth is accepted; the latest month counts.
  read_pop("4 0 1 0 500 0 0 0 0 0 0 1 20 0\n");
  fix_pop_pointers(*s);
  // Birth in 500 is later than death in 20, so 500 is the last event.
  EXPECT_EQ(s->pop.last_event_date, 500);
  // The person has a deathdate and is not counted among the living, even though it lies before the
  // birth.
  EXPECT_EQ(s->pop.size_of_pop[0], 0);
}

TEST_F(PopFilesTest, UnionLinesAndTheirLinks) {
  read_pop(man(1) + "2 1 1 0 100 0 0 0 0 0 0 1 0 1\n" + man(3));
  // The log of the person load is dropped, so the exact comparison below covers the union reader
  // alone.
  restart_log();
  read_mar(
      "5 2 1 100 200 2 0 0\n"
      "\n"
      "   \t \n"
      "6 99 3 210 0 16 7 5\n"   // wife names nobody; wife prior stands later
      "7 2 0 300 0 16 5 7\n"    // husband 0; husband prior is itself
      "7 2 3 400 0 16 0 0\n");  // a repeated id: the first keeps it
  // The two blank lines are skipped, and the union with the repeated id is still kept as a record
  // of its own.
  ASSERT_EQ(s->pop.marriages.size(), 4u);
  const marriage& m5 = s->pop.marriages[0];
  const marriage& m6 = s->pop.marriages[1];
  const marriage& m7 = s->pop.marriages[2];
  EXPECT_EQ(m5.wife, &person_with(2));
  EXPECT_EQ(m5.husband, &person_with(1));
  EXPECT_EQ(m5.reason_end, 2);
  EXPECT_EQ(m6.wife, nullptr);
  EXPECT_EQ(m6.husband_prior, &m5);
  // Prior unions are looked up while reading, so an id on a later line is not found and the link
  // stays null.
  EXPECT_EQ(m6.wife_prior, nullptr);
  EXPECT_EQ(m7.wife_prior, &m5);
  // A union cannot be its own prior: the link to 7 on the line of 7 is left null.
  EXPECT_EQ(m7.husband_prior, nullptr);
  EXPECT_EQ(lookup_data(*s, 1, 7), &m7);
  // Comes from the fourth line, so a union with a repeated id still counts towards the last event.
  EXPECT_EQ(s->pop.last_event_date, 400);
  // Only missing spouses are logged; the prior unions that were not found leave no message.
  EXPECT_EQ(take_log(*s),
            "wife id 99 gives null pointer back\n"
            "husband id 0 gives null pointer back\n");

  s->files.fd_out_mar = open_file("out.omar", "w");
  write_marriage(m6, s->files.fd_out_mar.get());
  // Closes the file, so the line is complete before it is read.
  s->files.fd_out_mar.reset();
  // The ids are written from the links, so the unknown wife 99 and the unresolved prior 7 both
  // come out as 0.
  EXPECT_EQ(read_file("out.omar"),
            "      6            0            3     210       0  16       0       5 \n");
}

TEST_F(PopFilesTest, BadUnionLinesStopNamingTheLine) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // A union line has eight numbers. The first case has a good line before the one with seven, to
  // show that the line number is counted; 3000000000 does not fit 32 bits.
  const Case cases[] = {
      {"1 1 2 100 0 16 0 0\n1 1 2 100 0 16 0\n", "line 2"},
      {"1 1 2 100 0 16 0 x\n", "line 1"},
      {"1 1 2 100 0 16 0 3000000000\n", "line 1"},
      {"-1 1 2 100 0 16 0 0\n", "line 1: negative id -1"},
      {"1 -1 2 100 0 16 0 0\n", "negative id -1"},
      {"1 1 2 100 0 16 0 -9\n", "negative id -9"},
  };
  for (const Case& c : cases) {
    s = make_sim();
    s->files.mar_file_name = "in.omar";
    std::string message = stop_of([&] { read_mar(c.text); });
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.text << " -> " << message;
    EXPECT_NE(message.find("in.omar"), std::string::npos) << message;
  }
  s = make_sim();
  // The message is not needed here, only the text that the stop leaves in the log.
  stop_of([&] { read_mar("1 1 2\n"); });
  EXPECT_EQ(take_log(*s).rfind("ERROR: marriage file: invalid input: ", 0), 0u);
}

// The last number of a line is 0 where a history starts and -1 where it continues the line above.
// The lines of one person run from newest to oldest.
TEST_F(PopFilesTest, TransitionHistories) {
  read_pop(man(1) + man(2) + man(3));
  restart_log();
  read_tx(
      "1 50 1 2 0\n"
      "1 40 2 1 -1\n"
      "9 45 1 2 0\n"  // names nobody: this line and its older ones are dropped
      "9 35 2 1 -1\n"
      "2 60 1 3 0\n"
      "3 10 1 2 0\n"
      "3 70 2 1 0\n");  // a second history for 3 replaces the first
  // Writes a history as text, so one comparison covers its length, order and groups; a line "50 1
  // 2" becomes "50:1>2 ".
  auto months = [](const person& p) {
    std::string out;
    for (const transit_record* t = p.transit_history; t != nullptr; t = t->next) {
      out += std::to_string(t->month) + ":" + std::to_string(t->from_group) + ">" +
             std::to_string(t->to_group) + " ";
    }
    return out;
  };
  // Person 1 keeps both lines, although the dropped history of 9 follows directly after.
  EXPECT_EQ(months(person_with(1)), "50:1>2 40:2>1 ");
  EXPECT_EQ(months(person_with(2)), "60:1>3 ");
  EXPECT_EQ(months(person_with(3)), "70:2>1 ");
  std::string log = take_log(*s);
  EXPECT_EQ(log.rfind("WARNING: ", 0), 0u) << log;
  // An unknown person gives a warning with line number and id, not a stop, and the reader goes on
  // with person 2.
  EXPECT_NE(log.find("line 3"), std::string::npos) << log;
  EXPECT_NE(log.find("9"), std::string::npos) << log;
}

TEST_F(PopFilesTest, BadTransitionLinesStop) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // A continuation needs a history before it, so -1 on the first line stops. A blank line stops as
  // well, and the last case has a month too large for 32 bits.
  const Case cases[] = {
      {"1 50 1 2 -1\n", "line 1"},  // continues nothing
      {"1 50 1 2 0\n1 40 2 1\n", "otx file: invalid input"},
      {"\n", "otx file: invalid input"},
      {"-1 50 1 2 0\n", "negative id -1"},
      {"1 50 1 2 0\n1 99999999999 2 1 -1\n", "line 2"},
  };
  for (const Case& c : cases) {
    s = make_sim();
    s->files.otx_file_name = "in.otx";
    // Person 1 is loaded so that the stop comes from the line itself and not from an unknown id.
    read_pop(man(1));
    std::string message = stop_of([&] { read_tx(c.text); });
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.text << " -> " << message;
  }
  s = make_sim();
  s->files.otx_file_name = "in.otx";
  read_pop(man(1));
  // The one case that fixes the full wording: the kind of file, its name, the line and the number
  // count expected.
  EXPECT_EQ(stop_of([&] { read_tx("1 2 3\n"); }),
            "otx file: invalid input: in.otx line 1: not a transition line (5 numbers)");
  EXPECT_EQ(take_log(*s).rfind("ERROR: otx file: invalid input: ", 0), 0u);
}

// Files with nothing to hold are still closed and left empty, for the final set and for a
// segment's alike.
TEST_F(PopFilesTest, OneGroupAndNoExtrasLeaveEmptyClosedFiles) {
  for (int segment : {0, 2}) {
    s = make_sim();
    s->rates.numgroups = 1;
    read_pop(man(1) + man(2));
    // Gives the writer a history it could write, so the empty .otx file results from the single
    // group and not from a lack of data.
    read_tx("1 50 1 2 0\n");  // a history that is not written with one group
    fix_pop_pointers(*s);
    delete_hash_table(*s);
    open_outputs(segment);
    write_popfiles(*s, segment);
    EXPECT_TRUE(all_closed(s->files));
    std::string persons = read_file("out.opop");
    // One line end per person, so the count shows that both were written.
    EXPECT_EQ(std::count(persons.begin(), persons.end(), '\n'), 2) << persons;
    EXPECT_EQ(read_file("out.otx"), "");
    EXPECT_EQ(read_file("out.opox"), "");
    EXPECT_EQ(read_file("out.omar"), "");
  }
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// Values that fill their whole column: the writer must keep them apart from
// the value before, and the reader must get every value back.
TEST_F(PopFilesTest, ValuesFillingTheirColumnsComeBackUnchanged) {
  // Where a value takes up its whole column no padding is left before it. Without a separating
  // blank, deathdate 0 and 150.000000 would run together and be read as one number.
  const std::string people =
      "1 1 1 0 100 0 0 0 0 0 12345678 4 0 150\n"   // living wife, fmult of ten characters
      "2 0 1 0 90 0 0 0 0 0 12345678 4 0 100.5\n"  // husband, fmult of ten characters
      "3 0 1 0 80 0 0 0 0 0 0 1 12345678 0.5\n";   // deathdate of eight digits
  const std::string unions = "12345678 1 2 12345600 0 16 0 0\n";
  // The first pass reads the hand-written lines, the second reads what the first pass wrote. The
  // same checks on both show that writing lost nothing.
  for (int pass = 0; pass < 2; ++pass) {
    // The text is copied into memory here, before open_outputs empties the same file later in the
    // pass.
    const std::string pop_text = pass == 0 ? people : read_file("out.opop");
    const std::string mar_text = pass == 0 ? unions : read_file("out.omar");
    s = make_sim();
    read_pop(pop_text);
    read_mar(mar_text);
    fix_pop_pointers(*s);
    delete_hash_table(*s);

    const person& wife = s->pop.persons[0];
    const person& husband = s->pop.persons[1];
    const person& dead = s->pop.persons[2];
    EXPECT_EQ(wife.deathdate, 0) << "pass " << pass;
    EXPECT_EQ(wife.fmult, 150.0) << "pass " << pass;
    EXPECT_EQ(husband.fmult, 100.5) << "pass " << pass;
    EXPECT_EQ(dead.deathdate, 12345678) << "pass " << pass;
    ASSERT_NE(wife.last_marriage, nullptr) << "pass " << pass;
    EXPECT_EQ(wife.last_marriage->id, 12345678) << "pass " << pass;
    EXPECT_EQ(wife.last_marriage->start_date, 12345600) << "pass " << pass;
    // Person 3 has a deathdate, so two of the three are living.
    EXPECT_EQ(s->pop.size_of_pop[0], 2) << "pass " << pass;

    open_outputs(1);
    write_popfiles(*s, 1);
    // The hand-written lines are laid out differently from the writer's, so byte equality can be
    // asked only from the second pass on.
    if (pass == 1) {
      EXPECT_EQ(read_file("out.opop"), pop_text) << "a second write changes nothing";
      EXPECT_EQ(read_file("out.omar"), mar_text);
    }
  }
  // A blank only where a value fills its column.
  EXPECT_EQ(read_file("out.omar"),
            "12345678            1            2 12345600       0  16       0       0 \n");
  const std::string pop = read_file("out.opop");
  // The ten characters of 150.000000 fill the column, so a single blank sets them off from the
  // deathdate.
  EXPECT_NE(pop.find("       0 150.000000\n"), std::string::npos) << pop;
  // Here 0.500000 has eight characters and the two blanks are plain padding to ten; no further one
  // is added. The blank before 12345678 keeps the full deathdate apart from the number before it.
  EXPECT_NE(pop.find(" 12345678  0.500000\n"), std::string::npos) << pop;
}

}  // namespace
}  // namespace tamrel
