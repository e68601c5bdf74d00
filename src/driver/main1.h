#pragma once

namespace tamrel {

// What the host decides rather than the supervisory file.
struct RunSettings {
  int threads = 1;  // threads of the kin census; the results do not depend on it
};

// Runs one complete simulation. argv: [0] ignored, [1] supervisory file,
// [2] seed, [3] compatibility mode, [4] result suffix. Returns 1 when the run
// completes; every failure leaves by tamrel::Stop or tamrel::Interrupted.
int main1(int argc, char** argv, const RunSettings& settings = RunSettings());

}  // namespace tamrel
