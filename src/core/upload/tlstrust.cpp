// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/upload/tlstrust.h"

#include "core/platform/fileops.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kHostKeyNotSaved("Up_CleNonEnregistree");
constexpr TextKey kHostKeyChanged("Up_CleChangee");
constexpr TextKey kDataKeyDiffers("Up_CleDonnees");
} // namespace Texts
} // namespace

namespace TlsTrust {

namespace {

QString &storePath() {
    static QString path;
    return path;
}

// The key as curl writes a pinned key: "sha256//" and the base64 of the digest of the
// public key's DER form.
QByteArray pinOf(const QByteArray &publicKey) {
    return "sha256//" + QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).toBase64();
}

// One line per server: host, port, key.
QByteArray storedPin(const QByteArray &store, const QByteArray &host, int port) {
    for (const QByteArray &line : store.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields.at(0) == host && fields.at(1).toInt() == port)
            return fields.at(2);
    }
    return {};
}

// Whether the system's authorities vouch for the certificate and it names the host.
bool vouchedFor(X509 *leaf, STACK_OF(X509) * chain, const QString &host) {
    X509_STORE *store = X509_STORE_new();
    X509_STORE_CTX *check = X509_STORE_CTX_new();
    bool vouched = false;
    if (store && check && X509_STORE_set_default_paths(store) == 1 &&
        X509_STORE_CTX_init(check, store, leaf, chain) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(check);
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        const QByteArray name = host.toUtf8();
        // An address is matched against the certificate's addresses, a name against its
        // names.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1)
            X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
        vouched = X509_verify_cert(check) == 1;
    }
    X509_STORE_CTX_free(check);
    X509_STORE_free(store);
    return vouched;
}

// Takes the place of OpenSSL's own chain check for the connections of one server.
int checkServer(X509_STORE_CTX *context, void *argument) {
    auto *peer = static_cast<Peer *>(argument);
    X509 *leaf = X509_STORE_CTX_get0_cert(context);
    unsigned char *der = nullptr;
    const int length = leaf ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(leaf), &der) : -1;
    if (length <= 0) {
        X509_STORE_CTX_set_error(context, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    const QByteArray publicKey(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    // The first connection of a session is its control connection; every later one (its
    // data connections) must show exactly the key it showed, whoever vouches for another,
    // and never teaches the store a key.
    const bool accepted =
        peer->inSession()
            ? peer->acceptLater(publicKey)
            : peer->accept(publicKey,
                           vouchedFor(leaf, X509_STORE_CTX_get0_untrusted(context), peer->host()));
    X509_STORE_CTX_set_error(context, accepted ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
    return accepted ? 1 : 0;
}

} // namespace

void setStoreFile(const QString &path) {
    storePath() = path;
}

QString storeFile() {
    return storePath();
}

CURLcode Peer::installOn(CURL *, void *sslContext, void *peer) {
    auto *context = static_cast<SSL_CTX *>(sslContext);
    // The check must be able to stop the handshake, whatever libcurl set.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, checkServer, peer);
    return CURLE_OK;
}

bool Peer::acceptLater(const QByteArray &publicKey) {
    if (publicKey == m_accepted)
        return true;
    m_refusal = Translation::message(Texts::kDataKeyDiffers).arg(m_host);
    return false;
}

bool Peer::accept(const QByteArray &publicKey, bool vouchedFor) {
    const QString path = storePath();
    QByteArray store;
    if (!path.isEmpty() && FileOps::entryOf(path) != FileOps::Entry::Missing) {
        QString why;
        if (!FileOps::readRegular(path, &store, &why)) {
            m_refusal = Translation::message(Texts::kHostKeyNotSaved).arg(m_host, why);
            return false;
        }
    }
    const QByteArray pin = pinOf(publicKey);
    const QByteArray stored = storedPin(store, m_host.toUtf8(), m_port);
    // A key remembered wins over the authorities: another one is refused, whoever vouches
    // for it.
    if (!stored.isEmpty() && stored != pin) {
        m_refusal = Translation::message(Texts::kHostKeyChanged).arg(m_host, path);
        return false;
    }
    if (stored.isEmpty() && !vouchedFor) {
        if (path.isEmpty()) {
            m_refusal = Translation::message(Texts::kHostKeyNotSaved).arg(m_host, QString());
            return false;
        }
        // First meeting: the key is remembered before anything is sent.
        if (!store.isEmpty() && !store.endsWith('\n'))
            store += '\n';
        store += m_host.toUtf8() + ' ' + QByteArray::number(m_port) + ' ' + pin + '\n';
        QString error;
        if (!FileOps::writeDurably(path, store, &error)) {
            m_refusal = Translation::message(Texts::kHostKeyNotSaved).arg(m_host, error);
            return false;
        }
    }
    m_accepted = publicKey;
    return true;
}

} // namespace TlsTrust
