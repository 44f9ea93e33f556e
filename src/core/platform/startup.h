#pragma once

class AppContext;

namespace Startup {
// Everything the program creates from here on (settings, log, count files, journal, lock,
// host keys, temporary copies) is its user's alone: count files hold the shop's counts and
// the settings the server password. A file meant for others would say so where it is made.
// First thing in main(), before any file is made.
void usePrivateFileModes();

// What the main window's creation does, and what the command-line program does before any
// command: provision the handheld tools, complete the configuration file, forget any
// upload key name, keep the SFTP servers' host keys and the FTP over TLS servers' keys in
// the program folder.
void prepare(AppContext &context);
} // namespace Startup
