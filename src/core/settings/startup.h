// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

class AppContext;

// What each program does before anything else. It sits above the device and the upload,
// whose set-up it does.
namespace Startup {
// Everything the program creates from here on (settings, log, count files, journal, lock,
// host keys, temporary copies) is its user's alone: count files hold the shop's counts and
// the settings the server password. A file meant for others would say so where it is made.
// First thing in main(), before any file is made.
void usePrivateFileModes();

// What the main window's creation does, and what the command-line program does before any
// command: provision the handheld tools (Bridge::provisionTools), complete the configuration
// file (0 written to "CONF"/"FTP_AVAILABLE" and "FTP"/"CHECK" when they are absent or not
// whole numbers), keep the SFTP servers' host keys and the FTP over TLS servers' keys in the
// program folder. Raises KorvelloError first when the configuration file or the language
// file is larger than IniFile::kLargest (checkFileSizes).
void prepare(AppContext &context);
void checkFileSizes(const AppContext &context);
} // namespace Startup
