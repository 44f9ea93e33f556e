// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/settings/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/files.h"

namespace {} // namespace

// Each test gives Startup::prepare a fresh program folder (a QTemporaryDir) and checks the
// configuration it leaves, the tools prefix it sets and the tools it copies.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_home; // stands for the user's home folder

private slots:
    // Points HOME at the temporary folder before any test runs, so the .local/bin folder made
    // later lies inside it and not in the real home.
    void initTestCase() { qputenv("HOME", m_home.path().toUtf8()); }

    void firstStartCompletesTheConfiguration() {
        QTemporaryDir program;
        AppContext context(program.path());
        Startup::prepare(context);
        // With no configuration file, prepare writes the defaults: an empty ADB, FTP_AVAILABLE=0
        // and CHECK=0, with a blank line before the [FTP] section.
        QCOMPARE(readFile(context.configPath()),
                 QByteArray("[CONF]\nADB=\nFTP_AVAILABLE=0\n\n[FTP]\nCHECK=0\n"));
        QCOMPARE(context.toolsPrefix, QString());
    }

    void secondStartChangesNothing() {
        QTemporaryDir program;
        AppContext context(program.path());
        // Already complete: no blank line between sections and spaces around the ADB value, so any
        // rewrite would change these bytes.
        const QByteArray stored =
            "[CONF]\nADB= /opt/adb/ \nFTP_AVAILABLE=1\nLNG=FR\n[FTP]\nCHECK=1\n";
        writeFile(context.configPath(), stored);
        Startup::prepare(context);
        // The prefix is read trimmed: " /opt/adb/ " gives "/opt/adb/", while the file keeps its
        // spaces.
        QCOMPARE(context.toolsPrefix, QString("/opt/adb/"));
        QCOMPARE(readFile(context.configPath()), stored);
    }

    void valuesThatAreNotNumbersAreReplaced() {
        QTemporaryDir program;
        AppContext context(program.path());
        writeFile(context.configPath(), "[CONF]\nADB=\nFTP_AVAILABLE=yes\n[FTP]\nCHECK=\n");
        Startup::prepare(context);
        // The -1 fallback can only come back when the key is absent, so 0 proves "yes" and the
        // empty CHECK were replaced by 0.
        QCOMPARE(context.config().readInteger("CONF", "FTP_AVAILABLE", -1), 0);
        QCOMPARE(context.config().readInteger("FTP", "CHECK", -1), 0);
    }

    void missingToolsAreCopiedFromTheSpares() {
        QTemporaryDir program;
        QTemporaryDir tools;
        AppContext context(program.path());
        writeFile(context.configPath(), "[CONF]\nADB=" + tools.path().toUtf8() + "/\n");
        writeFile(program.filePath("adb/adb"), "spare adb");
        writeFile(program.filePath("adb/fastboot"), "spare fastboot");
        // fastboot already exists in the tools folder, so only adb is missing there.
        writeFile(tools.filePath("fastboot"), "installed fastboot");

        Startup::prepare(context);
        QCOMPARE(readFile(tools.filePath("adb")), QByteArray("spare adb"));
        QVERIFY(QFileInfo(tools.filePath("adb")).isExecutable());
        // The installed fastboot is kept, not overwritten by its spare.
        QCOMPARE(readFile(tools.filePath("fastboot")), QByteArray("installed fastboot"));
    }

    // Without a tools folder nothing is copied anywhere, not even into a folder of the search
    // path that exists: the tool that comes with the program runs by its full path, else
    // Debian's.
    void emptyPrefixCopiesNothingAndRunsByFullPath() {
        QTemporaryDir program;
        AppContext context(program.path());
        writeFile(program.filePath("adb/adb"), "spare adb");
        writeFile(program.filePath("adb/fastboot"), "spare fastboot");
        QVERIFY(QDir().mkpath(m_home.filePath(".local/bin")));
        const QByteArray path = qgetenv("PATH");
        // PATH is restored right after prepare, before any check, so no later QCOMPARE that fails
        // and returns leaves it changed.
        qputenv("PATH", m_home.filePath(".local/bin").toUtf8() + ":" + path);
        Startup::prepare(context);
        qputenv("PATH", path);
        QCOMPARE(
            QDir(m_home.filePath(".local/bin")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList());
        QCOMPARE(Bridge::listDevices(context.toolsPrefix).program, QString("/usr/bin/adb"));

        // The tool that comes with the program, where the package puts it.
        const QString packaged =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/korvello/adb/adb");
        // The package location must be empty beforehand, since the test creates and then deletes a
        // file there.
        QVERIFY(!QFile::exists(packaged));
        // A small script that passes its arguments on to /usr/bin/adb, so it works as a real tool.
        writeFile(packaged, "#!/bin/sh\nexec /usr/bin/adb \"$@\"\n");
        QVERIFY(QFile::setPermissions(packaged, QFile::permissions(packaged) | QFile::ExeOwner));
        const QString program2 = Bridge::listDevices(context.toolsPrefix).program;
        // Removed before the QCOMPARE, because a failing QCOMPARE returns at once and would leave
        // the file and its folders behind.
        QFile::remove(packaged);
        QDir().rmpath(QFileInfo(packaged).path()); // the folders made for it, when empty
        QCOMPARE(program2, packaged);
    }

    // A tools folder of the search path gets no spares either.
    void toolsFolderOnTheSearchPathGetsNoCopy() {
        QTemporaryDir program;
        QTemporaryDir tools;
        AppContext context(program.path());
        writeFile(context.configPath(), "[CONF]\nADB=" + tools.path().toUtf8() + "/\n");
        writeFile(program.filePath("adb/adb"), "spare adb");
        const QByteArray path = qgetenv("PATH");
        // Appended with a trailing slash, matching the ADB value written to the configuration.
        qputenv("PATH", path + ":" + tools.path().toUtf8() + "/");
        Startup::prepare(context);
        qputenv("PATH", path);
        QVERIFY(QDir(tools.path()).isEmpty());
        // The prefix is used even though the folder holds no adb: "<tools>/" plus "adb".
        QCOMPARE(Bridge::listDevices(context.toolsPrefix).program, tools.path() + "/adb");
    }

    void missingSparesAreNotAnError() {
        QTemporaryDir program;
        QTemporaryDir tools;
        AppContext context(program.path());
        writeFile(context.configPath(), "[CONF]\nADB=" + tools.path().toUtf8() + "/\n");
        // The program folder has no adb sub-folder of spares, so prepare has nothing to copy and
        // must still leave the tools folder empty.
        Startup::prepare(context);
        QVERIFY(QDir(tools.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
