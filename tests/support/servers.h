// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Ends a process the test started (terminate, then kill).
void stopProcess(QProcess &process);
// Waits until something accepts connections on 127.0.0.1:port (at most timeoutMs).
bool waitForPort(int port, int timeoutMs);
// A port on 127.0.0.1 that nothing listens on right now.
int freePort();

// The FTP test server (pyftpdlib, run with /usr/bin/python3) on 127.0.0.1:21, which is where
// the program's FTP client goes. Plain or with explicit TLS; it can be told to drop the
// connection when a given file is sent.
class FtpServer {
public:
    static constexpr const char *kUser = "shop";
    static constexpr const char *kPassword = "Qv-ftp-2026";

    ~FtpServer() { stop(); }
    // With TLS, the server presents certificate (certificate and key, PEM) when given, else a
    // self-signed certificate for 127.0.0.1 with a new key made at each start.
    bool start(bool tls, const QString &dropFile, QString *error,
               const QString &certificate = QString());
    void stop();
    // The folder the account sees as its root.
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    // Every command the server received since it started, one a line, as sent.
    QByteArray commands() const;
    // Commands the server answers, from its next start on, as one that does not know them.
    QStringList refused;
    // From its next start on, the server's listings never end.
    bool endlessListing = false;
    // From its next start on: its data connections present this certificate (and key, PEM)
    // instead of the control connection's; it answers SIZE with 999999999999; its RETR
    // streams without end.
    QString dataCertificate;
    bool lyingSize = false;
    bool endlessRetr = false;
    // From its next start on, the server's passive mode answers name a port nobody listens
    // on: every data connection fails.
    bool deadPassive = false;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// An OpenSSH server of the test's own on a free loopback port: its own configuration, host
// key and authorised keys, and a test account ("korvellotest") made for it, whose SFTP root
// is a folder of the test.
class SshServer {
public:
    static constexpr const char *kUser = "korvellotest";
    static constexpr const char *kPassword = "Kv-sftp-7391";

    ~SshServer() { stop(); }
    // Watched: each SFTP session passes through tests/fixtures/sftpwatch.py, which counts the
    // sessions and can drop them.
    bool start(QString *error, bool watched = false);
    void stop();
    // Watched only: the SFTP sessions opened since the server started.
    int sessions() const;
    // Watched only: the session is dropped as the client opens its n-th file from now on
    // (0: never); with stayDown, every later session is refused until comeBackUp().
    void dropAtOpen(int n, bool stayDown);
    void comeBackUp();
    // Starts again on the same port with a new host key.
    bool restartWithNewHostKey(QString *error);
    // Lets the public key (OpenSSH one-line form) log in.
    bool authorize(const QByteArray &publicKeyLine);

    int port() const { return m_port; }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString folder() const { return m_dir.path(); }

private:
    bool makeHostKey(QString *error);
    QString watchFile(const char *name) const;
    bool launch(QString *error);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Runs a tool and waits; false with its output in error when it fails.
bool runTool(const QString &program, const QStringList &args, QString *error,
             const QByteArray &input = {});
