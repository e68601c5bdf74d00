// The command-line program: runs one simulation like the R entry does.
//
//   tamrel [options] SUPFILE SEED [COMPAT [SUFFIX]]
//
// Exit status: 0 after a complete run, 1 after a fatal stop (message on
// stderr), 2 for a usage error, 130 after an interrupt (Ctrl-C is honoured
// between months).

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/host.h"
#include "base/log.h"
#include "driver/main1.h"
#include "output/output_names.h"

namespace {

constexpr const char* kVersion = "tamrel 0.1.0";

// Written by the signal handler and read by the run's interrupt hook; volatile sig_atomic_t is a
// type that a handler may set without undefined behaviour.
volatile std::sig_atomic_t interrupt_requested = 0;

// Only sets the flag: a signal can arrive in the middle of other code, where throwing or using
// stdio would be undefined. run_months polls the flag through interrupt_pending after each month
// and ends by throwing Interrupted.
void on_sigint(int) {
  interrupt_requested = 1;
}

void console_write(bool is_error, const char* text) {
  std::fputs(text, is_error ? stderr : stdout);
}
void console_flush(bool is_error) {
  std::fflush(is_error ? stderr : stdout);
}
bool interrupt_pending() {
  return interrupt_requested != 0;
}

void print_usage(std::FILE* out) {
  std::fputs(
      "Usage: tamrel [options] SUPFILE SEED [COMPAT [SUFFIX]]\n"
      "\n"
      "Runs one TAMREL simulation of the supervisory file SUPFILE with the random\n"
      "seed SEED (0 to 2147483647). COMPAT is the compatibility mode, 0 (default) or\n"
      "1, and SUFFIX the result suffix (default empty; no / or \\ or ..). Results go\n"
      "to sim_results_<SUPFILE>_<SEED>_<SUFFIX>/.\n"
      "\n"
      "Options:\n"
      "  -C DIR                   run in DIR (file names are relative to it)\n"
      "  --console-log-level N    smallest level shown on the console (default 20;\n"
      "                           10 debug, 20 info, 30 warning, 40 error, 50 none)\n"
      "  --file-log-level N       smallest level written to logfile.log (default 20)\n"
      "  --no-execute             refuse the supervisory file's `execute` lines: a\n"
      "                           file holding one stops before anything runs\n"
      "  --threads N              threads of the kin census, 1 to 64 (default 2, or 1\n"
      "                           on a single core); results do not depend on it\n"
      "  --help                   show this help\n"
      "  --version                show the version\n",
      out);
}

// Accepts a whole decimal number within lo..hi and leaves `out` untouched on failure. "12x" fails
// because *end is x, "" because end equals text, and a number too big for long because strtol sets
// errno, which is why errno is cleared first.
bool parse_int(const char* text, long lo, long hi, int& out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < lo || value > hi) return false;
  out = static_cast<int>(value);
  return true;
}

// Decimal digits only, at most `max`: the engine itself would read "abc" as 0
// and wrap numbers beyond 32 bits.
bool whole_number_up_to(const std::string& text, long long max) {
  // Ten digits are enough for 2147483647 and keep stoll from overflowing: "9999999999" still
  // converts and is then refused as too large, while "00000000001" with its eleven digits is
  // refused by length.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoll(text) <= max;
}

bool parse_level(const char* text, int& level) {
  return parse_int(text, 0, 1000, level);
}

// At most two threads unless asked, as is usual for a package on a shared machine.
int default_threads() {
  // hardware_concurrency may return 0 when the number is unknown; that case gets 2, like a
  // multi-core machine.
  return std::thread::hardware_concurrency() == 1 ? 1 : 2;
}

int usage_error(const char* message) {
  std::fprintf(stderr, "tamrel: %s\n", message);
  print_usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int console_level = 20;
  int file_level = 20;
  int threads = default_threads();
  std::string workdir;
  bool execute_allowed = true;
  std::vector<std::string> positional;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts(kVersion);
      return 0;
    }
    if (arg == "--no-execute") {
      execute_allowed = false;
      continue;
    }
    if (arg == "-C" || arg == "--console-log-level" || arg == "--file-log-level" ||
        arg == "--threads") {
      if (i + 1 >= argc) return usage_error(("missing value after " + arg).c_str());
      // Takes the next argument whatever it looks like, so `-C --help` names a directory called
      // --help; the ++i keeps the loop from reading the value again as an option.
      const char* value = argv[++i];
      if (arg == "-C") {
        workdir = value;
      } else if (arg == "--threads") {
        if (!parse_int(value, 1, 64, threads)) {
          return usage_error(
              ("bad number of threads for --threads: " + std::string(value) + " (1 to 64)")
                  .c_str());
        }
      } else if (!parse_level(value, arg == "--file-log-level" ? file_level : console_level)) {
        return usage_error(("bad level for " + arg + ": " + value).c_str());
      }
      continue;
    }
    // An argument such as -5 passes on as positional, so a negative seed gets the SEED message
    // below; a lone "-" is positional too.
    if (arg.size() > 1 && arg[0] == '-' && arg != "-" && !(arg[1] >= '0' && arg[1] <= '9')) {
      return usage_error(("unknown option " + arg).c_str());
    }
    positional.push_back(arg);
  }
  if (positional.size() < 2 || positional.size() > 4) {
    return usage_error("expected SUPFILE SEED [COMPAT [SUFFIX]]");
  }
  // Missing COMPAT and SUFFIX become empty strings, so the checks below can index all four
  // entries; `F 42` ends up as F, 42, 0 and an empty suffix.
  positional.resize(4);
  if (positional[2].empty()) positional[2] = "0";
  if (!whole_number_up_to(positional[1], 2147483647)) {
    return usage_error(
        ("bad SEED " + positional[1] + ": expected a whole number from 0 to 2147483647").c_str());
  }
  if (positional[2] != "0" && positional[2] != "1") {
    return usage_error(("bad COMPAT " + positional[2] + ": expected 0 or 1").c_str());
  }
  if (!tamrel::plain_result_suffix(positional[3])) {
    return usage_error(("bad SUFFIX " + positional[3] +
                        ": it ends the output directory's name and may hold no path "
                        "separator (/ or \\) and no \"..\"")
                           .c_str());
  }

  // Has to happen before main1 opens anything, so that SUPFILE and the results are both found
  // relative to DIR.
  if (!workdir.empty() && chdir(workdir.c_str()) != 0) {
    std::fprintf(stderr, "tamrel: cannot change to directory %s: %s\n", workdir.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // Hooks and log levels are set before main1, which logs and asks for execute_allowed while it is
  // still starting up.
  tamrel::HostHooks hooks;
  hooks.console_write = console_write;
  hooks.console_flush = console_flush;
  hooks.interrupt_pending = interrupt_pending;
  hooks.execute_allowed = execute_allowed;
  tamrel::set_host_hooks(hooks);
  tamrel::tamrel_set_console_log_level(console_level);
  tamrel::tamrel_set_file_log_level(file_level);
  std::signal(SIGINT, on_sigint);

  // main1 wants argv-style char pointers. These point into the strings of `positional`, which must
  // therefore not change or go away until main1 returns; the count 5 leaves out the closing null.
  std::vector<char*> args = {const_cast<char*>("zerothArgument")};
  for (std::string& p : positional) args.push_back(p.data());
  args.push_back(nullptr);

  try {
    tamrel::RunSettings settings;
    settings.threads = threads;
    tamrel::main1(5, args.data(), settings);
  } catch (const tamrel::Interrupted&) {
    std::fputs("tamrel: interrupted\n", stderr);
    // 130 follows the shell convention for SIGINT: 128 plus signal number 2.
    return 130;
  } catch (const tamrel::Stop& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamrel: %s\n", e.what());
    return 1;
  }
  return 0;
}
