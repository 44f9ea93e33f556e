// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMap>
#include <QString>

#include <memory>

// SFTP for the upload of count files and for the connection test (libssh).
namespace Sftp {

struct Settings;
class Session;

// Where the host keys of the servers met are kept (the program folder's "known_hosts", set
// at start-up); empty leaves the SSH library's own place.
void setKnownHostsFile(const QString &path);
QString knownHostsFile();

// name=value texts owned by the caller; sendFile puts the reason of a failure in "Error".
using ErrorList = QMap<QString, QString>;

// Sends count files one after the other through one session, opened at the first file and
// closed when the uploader goes. Each file is sent as sendFile sends it; a failure raises
// KorvelloError with the reason and closes the session (whatever went wrong may have left
// it unusable): the next file opens a new one.
class Uploader {
public:
    Uploader(const QString &host, const QString &login, const QString &password,
             const QByteArray &privateKey, const QString &directory, int port);
    ~Uploader();
    Uploader(const Uploader &) = delete;
    Uploader &operator=(const Uploader &) = delete;

    void send(const QString &localFile);
    // Whether the last send failed before any file could go: no session could be opened,
    // the host key was refused, or the directory could not be entered or made.
    bool failedOpening() const { return m_failedOpening; }

private:
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Session> m_session;
    bool m_failedOpening = false;
};

// Sends localFile, in a session of its own, into directory (entered, or made and entered)
// under its own file name, replacing a remote file of that name and giving it the local
// file's modification time. privateKey holds a private key (PuTTY, OpenSSH or PEM form,
// without passphrase), handed to the SSH library from memory; empty, only the password is
// tried. Login and password are used only when not blank; a port of 0 leaves the standard
// one. A host key seen for the first time is stored; a host key that differs from the stored
// one is refused. False on any failure, with the reason in errors["Error"] when errors is
// given.
bool sendFile(const QString &host, const QString &login, const QString &password,
              const QByteArray &privateKey, const QString &directory, int port,
              const QString &localFile, ErrorList *errors);

// The steps of a session, in order: what a failed connection test had reached.
enum class Step {
    Connection, // reaching the server
    HostKey,    // the server's key checked against the one stored
    LogIn,      // the key or password of the settings
    Subsystem,  // the SFTP channel
    Folder,     // the directory entered (or made) and listed
};

// True when a session opens and the directory (the log-in directory when none is given) can
// be entered or made, then opened and read, as the upload will use it; the reason of a
// failure in errors["Error"] when errors is given, the step it failed at in failedAt.
bool testConnection(const QString &host, const QString &login, const QString &password,
                    const QByteArray &privateKey, const QString &directory, int port,
                    ErrorList *errors = nullptr, Step *failedAt = nullptr);

} // namespace Sftp
