// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// A stand-in for a system library the program loads only when it needs it (libcurl,
// libssh, the Firebird client): it has none of the library's functions, and says on
// standard error that it was loaded. First on LD_LIBRARY_PATH, it shows what a run loads
// and stands for a library that cannot be used.
#include <cstdio>

namespace {
__attribute__((constructor)) void announce() {
    std::fprintf(stderr, "stand-in loaded: %s\n", KORVELLO_STANDIN);
}
} // namespace
