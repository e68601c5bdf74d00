/*
 * Checks which log messages reach the console and which reach a file, and in exactly what form. A
 * console hook appends to two namespace-level strings, while the file sink writes test.log, which
 * is read back after its handle is released. Levels and hooks are process-wide, so the fixture
 * saves them before each test and restores them afterwards; otherwise one test's settings would
 * leak into the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/host.h"
#include "base/log.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

std::string console_out;
std::string console_err;

void capture(bool is_error, const char* text) {
  (is_error ? console_err : console_out) += text;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_console_ = tamrel_console_log_level();
    saved_file_ = tamrel_file_log_level();
    saved_hooks_ = host_hooks();
    HostHooks hooks;
    hooks.console_write = capture;
    set_host_hooks(hooks);
    console_out.clear();
    console_err.clear();
    log_.file = open_file("test.log", "w");
  }
  void TearDown() override {
    tamrel_set_console_log_level(saved_console_);
    tamrel_set_file_log_level(saved_file_);
    set_host_hooks(saved_hooks_);
  }
  // Releasing the file first closes it, so buffered text is on disk before the read. Afterwards
  // log_ has no file, so a test calls this once, after its last message.
  std::string file_text() {
    log_.file.reset();
    return testing::read_file("test.log");
  }

  testing::TempDir dir_;
  Log log_;
  int saved_console_ = 0;
  int saved_file_ = 0;
  HostHooks saved_hooks_;
};

TEST_F(LogTest, InitialThresholdsWriteInfoToFileOnly) {
  EXPECT_TRUE(tamrel_log_enabled(20));
  EXPECT_FALSE(tamrel_log_enabled(10));
  tamrel_logf(log_, 10, "debug %d", 1);
  tamrel_logf(log_, 20, "x");
  EXPECT_EQ(file_text(), "x\n");
  EXPECT_EQ(console_out + console_err, "");
}

TEST_F(LogTest, PrefixesAndLineFeedRule) {
  struct Case {
    int level;
    const char* message;
    const char* written;
  };
  // Text ending in neither a line feed nor a carriage return gains a line feed, so an empty
  // message becomes a bare line. Level 35 gets no prefix: the prefixes belong to levels 30 and 40,
  // not to ranges between them.
  const Case cases[] = {
      {30, "careful", "WARNING: careful\n"},
      {40, "broken\n", "ERROR: broken\n"},
      {20, "carriage\r", "carriage\r"},
      {20, "", "\n"},
      {30, "", "WARNING: \n"},
      {35, "no prefix", "no prefix\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    tamrel_logf(log_, c.level, "%s", c.message);
    expected += c.written;
  }
  EXPECT_EQ(file_text(), expected);
}

TEST_F(LogTest, ConsoleSinkChoosesStreamByLevel) {
  tamrel_set_console_log_level(20);
  tamrel_logf(log_, 20, "info");
  tamrel_logf(log_, 30, "warn");
  tamrel_logf(log_, 10, "debug");
  EXPECT_EQ(console_out, "info\n");
  EXPECT_EQ(console_err, "WARNING: warn\n");
  EXPECT_EQ(file_text(), "info\nWARNING: warn\n");
}

TEST_F(LogTest, ConsoleLevelFiftyIsOff) {
  tamrel_set_console_log_level(50);
  // A message at 50 would pass a plain at-or-above test against a threshold of 50, so the silence
  // shows that 50 is special.
  tamrel_logf(log_, 50, "loud");
  EXPECT_EQ(console_out + console_err, "");
  EXPECT_FALSE(tamrel_debug_on());
  tamrel_set_console_log_level(10);
  EXPECT_TRUE(tamrel_debug_on());
}

TEST_F(LogTest, LogmsgLevelFromFirstWord) {
  // At 10 the file accepts debug lines, which the mixed-case message needs. An upper-case first
  // word sets the level but stays in the text, hence the doubled WARNING.
  tamrel_set_file_log_level(10);
  logmsg(log_, "WARNING: %s", "upper");
  logmsg(log_, "Warning: %s", "mixed");
  logmsg(log_, "ERROR%s", "!");
  logmsg(log_, "plain");
  EXPECT_EQ(file_text(), "WARNING: WARNING: upper\nWarning: mixed\nERROR: ERROR!\nplain\n");
}

TEST_F(LogTest, LogmsgMixedCaseWarningIsDebug) {
  logmsg(log_, "Warning %s", "hidden");
  EXPECT_EQ(file_text(), "");
}

TEST_F(LogTest, LongMessagesAreCutTo4095Characters) {
  std::string big(5000, 'a');
  // The cut comes before the line feed is added: 5000 characters become 4095 plus one.
  tamrel_logf(log_, 20, "%s", big.c_str());
  EXPECT_EQ(file_text(), std::string(4095, 'a') + "\n");
}

TEST_F(LogTest, ErrnoFormPutsReasonAfterText) {
  errno = ENOENT;
  tamrel_log_errno(log_, 40, "length of segment not specified\n");
  EXPECT_EQ(file_text(), std::string("ERROR: length of segment not specified\n: ") +
                             std::strerror(ENOENT) + "\n");
}

TEST_F(LogTest, NoFileMeansConsoleOnly) {
  Log closed;
  tamrel_set_console_log_level(20);
  tamrel_logf(closed, 20, "early");
  EXPECT_EQ(console_out, "early\n");
}

}  // namespace
}  // namespace tamrel
