// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// A system library loaded when the program first needs it rather than at every start:
// libcurl and libssh serve the upload and the connection test only, and linking them would
// make every start, "korvello-cli status" too, map them and the dozens of libraries they
// bring. The library stays loaded for the rest of the process.
class RuntimeLibrary {
public:
    // Loads file (its name with the version, "libcurl.so.4") from the system's library
    // folders. Raises KorvelloError, in the staff's language, naming the library and the
    // Debian package that brings it, then the loader's reason, when it cannot be loaded.
    RuntimeLibrary(const char *file, const char *package);

    // Points function at the library's function of that name; raises as above when the
    // library has none.
    template <typename Function>
    void resolve(Function *&function, const char *name) const {
        function = reinterpret_cast<Function *>(address(name));
    }

private:
    void *address(const char *name) const;
    [[noreturn]] void fail(const QString &reason) const;

    const char *m_file;
    const char *m_package;
    void *m_handle = nullptr;
};
