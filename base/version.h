// SPDX-License-Identifier: MIT
// The project's version number, given by the build (one place: the project
// declaration of the build files), for --version and the start-up banner.
#pragma once

#ifndef VELVANE_VERSION
#error "VELVANE_VERSION comes from the build"
#endif

constexpr const char* kVelvaneVersion = VELVANE_VERSION;
