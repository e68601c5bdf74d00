/*
 * Keeps one process-wide set of callbacks, replaced whole by each install.
 */
#include "base/host.h"

namespace tamrel {

namespace {
HostHooks installed_hooks;
}

void set_host_hooks(const HostHooks& hooks) {
  installed_hooks = hooks;
}

const HostHooks& host_hooks() {
  return installed_hooks;
}

}  // namespace tamrel
