// SPDX-License-Identifier: MIT
// Runs another program and measures it as a user's shell would: the CPU
// time (user + system) the child process used until it exited.
#pragma once
#include <string>
#include <vector>

// Runs argv[0] with the arguments (found on PATH when it has no slash),
// output discarded. Returns the child's CPU seconds, or -1 when it could not
// be started or did not exit with status 0.
double run_child_cpu_seconds(const std::vector<std::string>& argv);
