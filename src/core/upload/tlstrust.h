// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

// Whom the FTP client believes over TLS, as SFTP does with host keys: a key remembered from
// an earlier meeting wins, and another one is refused before anything (user name, password,
// counts) is sent, whoever vouches for it; otherwise a certificate that the system's
// authorities vouch for and that names the host is accepted; otherwise the server's public
// key is remembered at the first meeting. The data connections of a session must show the
// key of its control connection.
namespace TlsTrust {

// The file that keeps the keys of the servers met (in the program folder, beside the SSH
// "known_hosts"; set at start-up). Empty: a server the authorities do not vouch for is
// refused, since there is nowhere to remember it.
void setStoreFile(const QString &path);
QString storeFile();

// The check of one server, handed to the TLS library for every connection of a session.
class Peer {
public:
    Peer(const QString &host, int port) : m_host(host), m_port(port) {}

    // Installs the check on an OpenSSL context (libcurl's CURLOPT_SSL_CTX_FUNCTION).
    static CURLcode installOn(CURL *curl, void *sslContext, void *peer);

    // Why the last connection was refused (in the staff's language), or empty.
    const QString &refusal() const { return m_refusal; }
    void clearRefusal() { m_refusal.clear(); }

    // Whether the session's first connection was accepted: every later one is a data
    // connection of it.
    bool inSession() const { return !m_accepted.isEmpty(); }
    // A data connection: accepted only with the key of the session's first connection.
    bool acceptLater(const QByteArray &publicKey);
    // The session's first connection, with the server's public key (DER) once its chain
    // has been looked at: a stored key wins; else one the authorities vouch for is accepted
    // (and not stored); else the key is stored at the first meeting.
    bool accept(const QByteArray &publicKey, bool vouchedFor);
    const QString &host() const { return m_host; }

private:
    QString m_host;
    int m_port;
    QByteArray m_accepted; // the key of this session's first connection
    QString m_refusal;
};

} // namespace TlsTrust
