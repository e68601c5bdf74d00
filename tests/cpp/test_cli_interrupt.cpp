// Ctrl-C during a run of the command-line program: the month in progress is
// finished, the program exits with 130, the log is complete up to the
// interruption and no final population file pretends to be a result.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Starts the program in the current directory; its output goes to files.
pid_t start_cli(const std::string& sup) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::freopen("cli.out", "w", stdout);
    FILE* err = std::freopen("cli.err", "w", stderr);
    if (out == nullptr || err == nullptr) _exit(99);
    execl(TAMREL_CLI, TAMREL_CLI, "--console-log-level", "20", sup.c_str(), "3", nullptr);
    _exit(98);
  }
  return pid;
}

TEST(CliInterrupt, SigintEndsTheRunAfterTheCurrentMonthWithStatus130) {
  TempDir dir;
  const std::string src = TAMREL_SOURCE_DIR "/inst/extdata/";
  for (const char* name : {"example.opop", "example.omar"}) fs::copy_file(src + name, name);
  // The example with segments long enough that the signal always arrives mid-run.
  std::string sup = read_file(src + "example.sup");
  for (size_t at = sup.find("\nduration "); at != std::string::npos;
       at = sup.find("\nduration ", at + 1)) {
    sup.replace(at, sup.find('\n', at + 1) - at, "\nduration 60000");
  }
  write_file("long.sup", sup);

  pid_t pid = start_cli("long.sup");
  ASSERT_GT(pid, 0);
  const std::string out = "sim_results_long.sup_3_/";
  // Wait until months are being simulated (a progress line every 100 months).
  bool running = false;
  for (int i = 0; i < 600 && !running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    running = read_file(out + "logfile.log").find("month:") != std::string::npos;
  }
  ASSERT_TRUE(running) << read_file("cli.err");
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  EXPECT_NE(read_file("cli.err").find("tamrel: interrupted"), std::string::npos);

  std::string log = read_file(out + "logfile.log");
  size_t at = log.find("Interrupted after month ");
  ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(log.find('\n', at), log.size() - 1) << "the interruption is the log's last line";
  int month = std::stoi(log.substr(at + 24));
  EXPECT_GT(month, 1200);

  // No final file under its own name; the partial ones say what they are.
  for (const char* name : {"result.opop", "result.omar", "result.opox", "result.otx"}) {
    EXPECT_FALSE(fs::exists(out + name)) << name;
    EXPECT_TRUE(fs::exists(out + name + ".part")) << name;
  }
}

}  // namespace
}  // namespace tamrel
