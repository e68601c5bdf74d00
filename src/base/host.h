// The few callbacks through which the core reaches its host. The R entry and
// the command-line program each install their own; the defaults print nothing
// and never interrupt, so library code never touches stdout or stderr.
#pragma once

namespace tamrel {

struct HostHooks {
  // Console sink of the log: `is_error` selects the error stream (levels 30
  // and above). `text` is written as is; `flush` follows every message.
  void (*console_write)(bool is_error, const char* text) = nullptr;
  void (*console_flush)(bool is_error) = nullptr;
  // Asked once per simulated month; true ends the run with Interrupted.
  bool (*interrupt_pending)() = nullptr;
  // Optional progress report once per simulated month (segment, month,
  // first and last month of the segment, living persons).
  void (*progress)(int segment, int month, int first_month, int stop_month, int living) = nullptr;
  // Whether the supervisory file's `execute` lines may run their commands.
  // A host that refuses them stops the run before it reads the first portion
  // when any file it would read holds one.
  bool execute_allowed = true;
};

// Installs the hooks of the current host (called once by the host, not by runs).
void set_host_hooks(const HostHooks& hooks);
const HostHooks& host_hooks();

}  // namespace tamrel
