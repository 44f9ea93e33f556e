// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/errors.h"
#include "core/upload/puttykey.h"
#include "support/servers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/files.h"

#include <libssh/libssh.h>

namespace {

// The public key of a PEM private key, as "type base64", through the SSH library.
QByteArray publicOf(const QByteArray &pem) {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(pem.constData(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        return QByteArray("not importable");
    ssh_key pub = nullptr;
    char *text = nullptr;
    QByteArray out;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) == SSH_OK &&
        ssh_pki_export_pubkey_base64(pub, &text) == SSH_OK)
        out = QByteArray(ssh_key_type_to_char(ssh_key_type(pub))) + ' ' + text;
    ssh_string_free_char(text);
    ssh_key_free(pub);
    ssh_key_free(key);
    return out;
}
} // namespace

class TestPuttyKey : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A key made by puttygen in the given format, with its OpenSSH public line.
    QString makeKey(const QString &name, const QString &type, int version,
                    const QString &passphrase) {
        const QString ppk = m_dir.filePath(name + ".ppk");
        const QString pass = m_dir.filePath(name + ".pass");
        QFile file(pass);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(passphrase.toUtf8() + "\n");
        file.close();
        QString error;
        QStringList args{"-q", "-t",          type,
                         "-o", ppk,           "--new-passphrase",
                         pass, "--ppk-param", QString("version=%1").arg(version)};
        if (type == "rsa")
            args << "-b"
                 << "2048";
        if (!runTool("puttygen", args, &error) ||
            !runTool("puttygen", {ppk, "-O", "public-openssh", "-o", ppk + ".pub"}, &error))
            qWarning("%s", qPrintable(error));
        return ppk;
    }

private slots:
    void convertsEachVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("passphrase");
        QTest::newRow("version 2, plain") << 2 << "";
        QTest::newRow("version 2, encrypted") << 2 << "Correct horse";
        QTest::newRow("version 3, plain") << 3 << "";
        QTest::newRow("version 3, encrypted (Argon2)") << 3 << QString::fromUtf8("Schlüssel 7");
    }
    void convertsEachVersion() {
        QFETCH(int, version);
        QFETCH(QString, passphrase);
        const QString ppk = makeKey(QString("k%1%2").arg(version).arg(passphrase.size()), "rsa",
                                    version, passphrase);
        const QByteArray content = readFile(ppk);
        QVERIFY(PuttyKey::isPuttyKey(content));
        QVERIFY(
            content.startsWith(QString("PuTTY-User-Key-File-%1: ssh-rsa").arg(version).toUtf8()));
        const QByteArray pem = PuttyKey::toPem(content, passphrase.toUtf8());
        QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----"));
        const QList<QByteArray> expected = readFile(ppk + ".pub").split(' ');
        QCOMPARE(publicOf(pem), expected[0] + ' ' + expected[1]);
    }

    void refusesWhatItCannotUse() {
        const QString encrypted = makeKey("enc", "rsa", 3, "secret");
        QVERIFY_THROWS_EXCEPTION(KorvelloError, PuttyKey::toPem(readFile(encrypted), "wrong"));
        QVERIFY_THROWS_EXCEPTION(KorvelloError, PuttyKey::toPem(readFile(encrypted), ""));

        QByteArray damaged = readFile(makeKey("plain", "rsa", 3, ""));
        const qsizetype at = damaged.indexOf("Private-Lines: ") + 20;
        damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
        QVERIFY_THROWS_EXCEPTION(KorvelloError, PuttyKey::toPem(damaged, ""));

        const QByteArray ed = readFile(makeKey("ed", "ed25519", 3, ""));
        try {
            PuttyKey::toPem(ed, "");
            QFAIL("an Ed25519 key was taken");
        } catch (const KorvelloError &error) {
            QVERIFY2(error.message().contains("RSA only"), qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(KorvelloError, PuttyKey::toPem("PuTTY-User-Key-File-9: x\n", ""));
    }

    void embeddedUploadKeyIsAVersion3RsaKey() {
        QFile key(":/RSPPK");
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray content = key.readAll();
        QVERIFY(content.startsWith("PuTTY-User-Key-File-3: ssh-rsa"));
        QVERIFY(content.contains("Encryption: aes256-cbc"));
    }
};

QTEST_GUILESS_MAIN(TestPuttyKey)
#include "tst_puttykey.moc"
