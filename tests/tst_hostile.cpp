// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0

// Shared folders and servers as another account, or a hostile server, would use them against
// the real korvello-cli: nothing outside the shop's folders is touched, nothing is sent or
// remembered that should not be, every read from outside stays bounded.

#include "support/cli.h"
#include "support/dumpbench.h"
#include "support/files.h"
#include "support/servers.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList names(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Every file below folder (relative paths) with its content, links left out.
QMap<QString, QByteArray> tree(const QString &folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

QByteArray ftpSection(const QByteArray &extra = {}) {
    return QByteArray("[FTP]\nHOST=127.0.0.1\nLOGIN=") + FtpServer::kUser +
           "\nMDP=" + FtpServer::kPassword + "\n" + extra;
}

// The bench's numeric handheld with no save folder set (the count folder's "Save/" taken)
// and the test's FTP server.
void deriveSaveFolder(DumpBench &b) {
    b.setMode("Numérique");
    QByteArray conf = readFile(b.context.configPath());
    conf.replace("EDITCHEMINSECU=" + b.save.toUtf8(), "EDITCHEMINSECU=");
    writeFile(b.context.configPath(), conf + ftpSection());
}

// A certificate authority and certificates, as PEM files with their keys: one it signed for
// 127.0.0.1, and a self-signed one with another key.
struct Certificates {
    QTemporaryDir dir;
    QString ca = dir.filePath("ca.pem");
    QString signedPem = dir.filePath("signed.pem");
    QString otherPem = dir.filePath("other.pem");

    Certificates() {
        const QString d = dir.path();
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out", ca,
             "-days", "2", "-subj", "/CN=Korvello test authority"});
        writeFile(d + "/leaf.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/leaf.key", "-out",
             d + "/leaf.csr", "-subj", "/CN=server"});
        run({"x509", "-req", "-in", d + "/leaf.csr", "-CA", ca, "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", d + "/leaf.ext", "-out",
             d + "/leaf.crt"});
        writeFile(signedPem, readFile(d + "/leaf.key") + readFile(d + "/leaf.crt"));
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/other.key", "-out",
             d + "/other.crt", "-days", "2", "-subj", "/CN=127.0.0.1"});
        writeFile(otherPem, readFile(d + "/other.key") + readFile(d + "/other.crt"));
    }
    static void run(const QStringList &args) {
        QString error;
        if (!runTool("openssl", args, &error))
            qWarning("%s", qPrintable(error));
    }
};

// Two accounts of one group, made for the test when it runs as root, removed at its end.
struct TwoAccounts {
    QString group = QStringLiteral("kvg%1").arg(::getpid());
    QString user = QStringLiteral("kvu%1").arg(::getpid());   // the shop's user
    QString other = QStringLiteral("kvo%1").arg(::getpid()); // another account of the group
    bool made = false;

    TwoAccounts() {
        if (::geteuid() != 0)
            return;
        QString error;
        made = runTool("groupadd", {group}, &error) &&
               runTool("useradd", {"-M", "-N", "-g", group, "-s", "/usr/sbin/nologin", user},
                       &error) &&
               runTool("useradd", {"-M", "-N", "-g", group, "-s", "/usr/sbin/nologin", other},
                       &error);
        if (!made)
            qWarning("%s", qPrintable(error));
    }
    ~TwoAccounts() {
        QString ignored;
        runTool("userdel", {user}, &ignored);
        runTool("userdel", {other}, &ignored);
        runTool("groupdel", {group}, &ignored);
    }
    uid_t uid(const QString &name) const {
        const passwd *entry = ::getpwnam(name.toUtf8().constData());
        return entry ? entry->pw_uid : uid_t(-1);
    }
    gid_t gid() const {
        const struct group *entry = ::getgrnam(group.toUtf8().constData());
        return entry ? entry->gr_gid : gid_t(-1);
    }
    // Gives path to the account and the group, with mode.
    void give(const QString &path, const QString &account, mode_t mode) const {
        QVERIFY(::lchown(QFile::encodeName(path).constData(), uid(account), gid()) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
    }
    // The command line that runs program as the account.
    QStringList as(const QString &account, const QStringList &command) const {
        return QStringList{"--reuid=" + account, "--regid=" + group, "--init-groups", "--"} +
               command;
    }
};

} // namespace

class TestHostile : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;
    FtpServer m_ftp;

    void restartFtp(bool tls, const QString &certificate = {}) {
        m_ftp.stop();
        QString error;
        QVERIFY2(m_ftp.start(tls, {}, &error, certificate), qPrintable(error));
    }

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
    }
    void cleanup() {
        m_ftp.stop();
        for (const QString &name : QDir(m_ftp.root()).entryList(QDir::Files))
            QFile::remove(m_ftp.root() + "/" + name);
        m_ftp.dataCertificate.clear();
        m_ftp.lyingSize = m_ftp.endlessRetr = false;
    }

    // The count folder's "Save" (no save folder set) replaced by a link to the user's
    // documents: the dump, the upload and the reset refuse, naming it, and touch nothing.
    void derivedSaveThatIsALinkIsRefused_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("dump") << QStringList{"dump", "--yes"};
        QTest::newRow("upload") << QStringList{"upload", "--yes"};
        QTest::newRow("reset") << QStringList{"reset", "--yes"};
    }
    void derivedSaveThatIsALinkIsRefused() {
        QFETCH(QStringList, command);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        deriveSaveFolder(b);
        const QString documents = b.dir.filePath("Documents");
        writeFile(documents + "/letter.odt", "private");
        writeFile(documents + "/Stk3001.txt", "not a count file of this shop");
        QDir(b.save).removeRecursively();
        QVERIFY(QFile::link(documents, b.dir.filePath("Count/Save")));
        writeFile(b.count + "Stk3002.txt", "3002,C2,00001\r\n");
        const QMap<QString, QByteArray> before = tree(documents);

        const CliRun run = runCli(QStringList{"--home", b.dir.path()} + command);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Fic_DossierLien", {b.dir.filePath("Count/Save")})),
                 qPrintable(run.err));
        QCOMPARE(tree(documents), before);
        QCOMPARE(names(documents), (QStringList{"Stk3001.txt", "letter.odt"}));
        QCOMPARE(readFile(b.count + "Stk3002.txt"), QByteArray("3002,C2,00001\r\n"));
        QCOMPARE(b.onHandheld().size(), 1);
    }

    // The count folder's "Save" (no save folder set) swapped for a link to the user's documents
    // and back, again and again, while dumps and uploads run: nothing reaches the documents, a
    // run that met the link says so, and every counted line ends up once in the count file or
    // on the server, and once in the save copy.
    void derivedSaveSwappedWhileDumpsRun() {
        restartFtp(false);
        DumpBench b({{"3001", "C0", 1, "08:00:00", "O"}});
        deriveSaveFolder(b);
        const QString documents = b.dir.filePath("Documents");
        writeFile(documents + "/letter.odt", "private");
        const QMap<QString, QByteArray> before = tree(documents);
        const QString save = b.dir.filePath("Count/Save");
        const QString link = b.dir.filePath("link");
        QVERIFY(QFile::link(documents, link));
        // Both names swapped in one step: "Save" is the folder or the link, never missing.
        QProcess racer;
        racer.start("/usr/bin/python3",
                    {"-c",
                     "import ctypes,random,sys,time\n"
                     "libc=ctypes.CDLL(None,use_errno=True)\n"
                     "a,b=sys.argv[1].encode(),sys.argv[2].encode()\n"
                     "while True:\n"
                     "  if libc.renameat2(-100,a,-100,b,2)!=0: sys.exit(ctypes.get_errno())\n"
                     "  time.sleep(random.random()*0.02)\n",
                     save, link});
        QVERIFY(racer.waitForStarted());

        const QString refusal = cliText("Fic_DossierLien", {save});
        QStringList counted{"C0"};
        int refused = 0;
        int completed = 0;
        for (int n = 1; n <= 24; ++n) {
            const QString code = QStringLiteral("C%1").arg(n);
            b.onTheHandheld({QStringLiteral("INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) "
                                            "VALUES ('3001', '%1', 1, '08:00:00', 'O')")
                                 .arg(code)});
            counted << code;
            const CliRun run = n % 3 == 0 ? runCli({"--home", b.dir.path(), "upload", "--yes"})
                                          : runDumpCli(b.dir.path());
            QVERIFY2(run.exitCode == 0 || (run.exitCode == 1 && run.err.contains(refusal)),
                     qPrintable(run.err));
            ++(run.exitCode == 0 ? completed : refused);
        }
        QCOMPARE(racer.state(), QProcess::Running); // swapping all along
        stopProcess(racer);
        if (QFileInfo(save).isSymLink())
            QVERIFY(::renameat2(AT_FDCWD, QFile::encodeName(save).constData(), AT_FDCWD,
                                QFile::encodeName(link).constData(), RENAME_EXCHANGE) == 0);
        qDebug("%d runs met the link, %d went through", refused, completed);
        QVERIFY(refused > 0 && completed > 0);
        // The lines still on the handheld, dumped and sent.
        QVERIFY(runDumpCli(b.dir.path()).exitCode == 0);
        QCOMPARE(runCli({"--home", b.dir.path(), "upload", "--yes"}).exitCode, 0);

        QCOMPARE(tree(documents), before);
        QVERIFY(b.onHandheld().isEmpty());
        const auto codes = [](const QByteArray &file) {
            QStringList found;
            for (const QByteArray &line : file.split('\n'))
                if (!line.trimmed().isEmpty())
                    found << QString::fromUtf8(line.split(',').value(1));
            found.sort();
            return found;
        };
        counted.sort();
        QCOMPARE(codes(readFile(m_ftp.root() + "/Stk3001.txt") + readFile(b.count + "Stk3001.txt")),
                 counted);
        QCOMPARE(codes(readFile(save + "/Stk3001.txt")), counted);
    }

    // A dump killed once its files were written, its save folder then replaced by a link to the
    // user's documents holding a file of the same name: the next run's undoing never reaches
    // through the link (the documents stay, the dump waits, naming the folder), and once the
    // folder is back the dump is undone and done again, each line once.
    void undoingNeverGoesThroughALinkedSave() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        deriveSaveFolder(b);
        const QString documents = b.dir.filePath("Documents");
        writeFile(documents + "/Stk3001.txt", "the user's own");
        const QMap<QString, QByteArray> before = tree(documents);
        const QString save = b.dir.filePath("Count/Save");
        QCOMPARE(runDumpCli(b.dir.path(), "file:2").exitCode, -1);
        QVERIFY(QFile::rename(save, save + ".away"));
        QVERIFY(QFile::link(documents, save));

        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Fic_DossierLien", {save})), qPrintable(run.err));
        QCOMPARE(tree(documents), before);

        QVERIFY(QFile::remove(save));
        QVERIFY(QFile::rename(save + ".away", save));
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QCOMPARE(readFile(save + "/Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QVERIFY(b.onHandheld().isEmpty());
        QCOMPARE(tree(documents), before);
    }

    // Another account of the group made the save folder and a world-writable "Archives/", planted
    // a file, and swaps every new date folder for a link to the user's home while resets run:
    // nothing reaches the home, every file of the campaign is found under the save folder, and
    // what the user archived is closed to the others.
    void resetRacedByAnotherAccount() {
        TwoAccounts accounts;
        if (!accounts.made)
            QSKIP("needs root to make two accounts of one group");
        QTemporaryDir base;
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString program = base.filePath("program");
        const QString home = base.filePath("home");
        const QString runtime = base.filePath("runtime");
        const QString shared = base.filePath("shared");
        const QString save = shared + "/Save";
        for (const QString &folder : {program, home, runtime, shared + "/Save/Archives"})
            QVERIFY(QDir().mkpath(folder));
        writeFile(program + "/Korvello.conf", "[CONF]\nLNG=FR\nEDITCHEMIN=" + shared.toUtf8() +
                                                  "/\nEDITCHEMINSECU=\n");
        writeFile(home + "/.profile", "the user's own");
        writeFile(save + "/.bash_profile", "planted by the other account");
        for (const QString &path : {program, program + "/Korvello.conf", home, home + "/.profile",
                                    runtime})
            accounts.give(path, accounts.user, 0700);
        accounts.give(shared, accounts.user, 02770);
        accounts.give(save, accounts.other, 02770);
        accounts.give(save + "/Archives", accounts.other, 02777);
        accounts.give(save + "/.bash_profile", accounts.other, 0644);

        // The other account's loop: each new date folder renamed away, a link to the home put
        // in its place.
        QProcess racer;
        racer.start("setpriv",
                    accounts.as(accounts.other,
                                {"/usr/bin/python3", "-c",
                                 "import os,sys\n"
                                 "a=sys.argv[1]; h=sys.argv[2]; n=0\n"
                                 "while True:\n"
                                 "  for e in os.listdir(a):\n"
                                 "    p=os.path.join(a,e)\n"
                                 "    if '.away' in e or os.path.islink(p): continue\n"
                                 "    n+=1\n"
                                 "    try:\n"
                                 "      os.rename(p,p+'.away%d'%n); os.symlink(h,p)\n"
                                 "    except OSError: pass\n",
                                 save + "/Archives", home}));
        QVERIFY(racer.waitForStarted());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("HOME", runtime);
        QStringList campaign{".bash_profile"};
        for (int n = 1; n <= 12; ++n) {
            const QString name = QStringLiteral("Stk30%1.txt").arg(n, 2, 10, QChar('0'));
            writeFile(shared + "/" + name, "30" + QByteArray::number(n) + ",C1,00001\r\n");
            accounts.give(shared + "/" + name, accounts.user, 0660);
            campaign << name;
            QProcess reset;
            reset.setProcessEnvironment(env);
            reset.start("setpriv", accounts.as(accounts.user,
                                               {KORVELLO_BIN_DIR "/korvello-cli", "--home",
                                                program, "reset", "--yes"}));
            QVERIFY(reset.waitForFinished(120000));
            QVERIFY2(reset.exitCode() == 0 || reset.exitCode() == 1,
                     reset.readAllStandardError().constData());
        }
        stopProcess(racer);

        QCOMPARE(names(home), QStringList{".profile"});
        QCOMPARE(readFile(home + "/.profile"), QByteArray("the user's own"));
        // Every file of the campaign under the save folder or still in place, none lost.
        QStringList found;
        QDirIterator it(shared, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QFileInfo(path).fileName();
            if (name.startsWith("Stk") || name == ".bash_profile") {
                found << name;
                // Archived by the user: in a folder of the user's, closed to the others.
                if (path.contains("/Archives/")) {
                    struct stat info {};
                    QVERIFY(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   &info) == 0);
                    QCOMPARE(info.st_uid, accounts.uid(accounts.user));
                    QCOMPARE(info.st_mode & 0077, 0u);
                }
            }
        }
        for (const QString &name : campaign)
            QVERIFY2(found.contains(name), qPrintable(name));
    }

    // A count folder shared by the accounts of a group (mode 2770): what one account's reset
    // makes there (the save folder, its "Archives/") lets the next account's reset work too,
    // while each archive stays its maker's own.
    void sharedCountFolderWorksForEveryAccount() {
        TwoAccounts accounts;
        if (!accounts.made)
            QSKIP("needs root to make two accounts of one group");
        QTemporaryDir base;
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString shared = base.filePath("shared");
        QVERIFY(QDir().mkpath(shared));
        accounts.give(shared, accounts.user, 02770);
        QStringList archives;
        for (const QString &account : {accounts.user, accounts.other}) {
            const QString program = base.filePath(account);
            QVERIFY(QDir().mkpath(program + "/runtime"));
            writeFile(program + "/Korvello.conf", "[CONF]\nLNG=FR\nEDITCHEMIN=" +
                                                      shared.toUtf8() + "/\nEDITCHEMINSECU=\n");
            for (const QString &path : {program, program + "/runtime", program + "/Korvello.conf"})
                accounts.give(path, account, 0700);
            const QString name = "Stk" + account + ".txt";
            writeFile(shared + "/" + name, "lines\r\n");
            accounts.give(shared + "/" + name, account, 0660);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_RUNTIME_DIR", program + "/runtime");
            env.insert("HOME", program + "/runtime");
            QProcess reset;
            reset.setProcessEnvironment(env);
            reset.start("setpriv", accounts.as(account, {KORVELLO_BIN_DIR "/korvello-cli", "--home",
                                                         program, "reset", "--yes"}));
            QVERIFY(reset.waitForFinished(120000));
            QVERIFY2(reset.exitCode() == 0, reset.readAllStandardError().constData());
            QVERIFY(!QFile::exists(shared + "/" + name));
            const QStringList made = names(shared + "/Save/Archives");
            QCOMPARE(made.size(), archives.size() + 1);
            const QString archive = shared + "/Save/Archives/" + made.last();
            QCOMPARE(readFile(archive + "/" + name), QByteArray("lines\r\n"));
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(archive).constData(), &info) == 0);
            QCOMPARE(info.st_uid, accounts.uid(account));
            QCOMPARE(info.st_mode & 0077, 0u);
            archives = made;
        }
    }

    // Over TLS, a data connection that shows another certificate than the control connection
    // (vouched for by the authorities, or pinned at first contact): refused, nothing stored on
    // the server, no key remembered for it, the file still waiting.
    void dataConnectionWithAnotherKeyIsRefused_data() {
        QTest::addColumn<bool>("vouched");
        QTest::newRow("control vouched for by the authorities") << true;
        QTest::newRow("control pinned at first contact") << false;
    }
    void dataConnectionWithAnotherKeyIsRefused() {
        QFETCH(bool, vouched);
        Certificates certificates;
        m_ftp.dataCertificate = certificates.otherPem;
        restartFtp(true, vouched ? certificates.signedPem : QString());
        QTemporaryDir dir;
        const QString count = dir.filePath("Files/");
        writeFile(count + "Stk3001.txt", "3001,C1,00001\r\n");
        writeFile(dir.filePath("Korvello.conf"),
                  "[CONF]\nLNG=FR\nEDITCHEMIN=" + count.toUtf8() + "\n" + ftpSection("SSL=12\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (vouched)
            env.insert("SSL_CERT_FILE", certificates.ca);
        const CliRun run = runCli({"--home", dir.path(), "upload", "--yes"}, env);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Up_CleDonnees", {"127.0.0.1"}, "FR").left(60)),
                 qPrintable(run.err));
        QVERIFY(!m_ftp.commands().contains("APPE"));
        QCOMPARE(tree(m_ftp.root()), (QMap<QString, QByteArray>{}));
        QCOMPARE(readFile(count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        // The control connection's key only, and only when nobody vouched for it.
        const QByteArray store = readFile(dir.filePath("known_hosts_tls"));
        QCOMPARE(store.count('\n'), vouched ? 0 : 1);
    }

    // A key pinned at first contact wins over the authorities: a certificate they vouch for,
    // with another key, is refused before the user name and the password go.
    void pinnedKeyWinsOverTheAuthorities() {
        Certificates certificates;
        restartFtp(true, certificates.signedPem);
        QTemporaryDir dir;
        const QString count = dir.filePath("Files/");
        writeFile(count + "Stk3001.txt", "3001,C1,00001\r\n");
        writeFile(dir.filePath("Korvello.conf"),
                  "[CONF]\nLNG=FR\nEDITCHEMIN=" + count.toUtf8() + "\n" + ftpSection("SSL=12\n"));
        const QByteArray pinned = "127.0.0.1 21 sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
        writeFile(dir.filePath("known_hosts_tls"), pinned);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SSL_CERT_FILE", certificates.ca);
        const CliRun run = runCli({"--home", dir.path(), "upload", "--yes"}, env);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Up_CleChangee", {"127.0.0.1", dir.filePath("known_hosts_tls")}, "FR").left(60)),
                 qPrintable(run.err));
        const QByteArray commands = m_ftp.commands();
        QVERIFY2(!commands.contains("USER") && !commands.contains("PASS"), commands.constData());
        QCOMPARE(readFile(dir.filePath("known_hosts_tls")), pinned);
        QCOMPARE(readFile(count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
    }

    // An upload left in flight, resumed against a server that claims a huge file and never
    // ends its RETR: under a memory cap, a clear message, the file and its record kept.
    void lyingServerOnResume() {
        m_ftp.lyingSize = m_ftp.endlessRetr = true;
        restartFtp(false);
        QTemporaryDir dir;
        const QString count = dir.filePath("Files/");
        const QByteArray lines = "3001,C1,00001\r\n3001,C2,00002\r\n";
        writeFile(count + "Stk3001.txt", lines);
        QDir().mkpath(count + "Save");
        writeFile(dir.filePath("Korvello.conf"),
                  "[CONF]\nLNG=FR\nEDITCHEMIN=" + count.toUtf8() + "\n" + ftpSection());
        const QByteArray record =
            "[{\"name\":\"Stk3001.txt\",\"remoteSizeBefore\":-1,\"size\":" +
            QByteArray::number(lines.size()) + ",\"sha256\":\"" +
            QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex() +
            "\",\"saveAt\":0}]";
        writeFile(dir.filePath("Korvello.upload"), record);
        QProcess cli;
        cli.start("prlimit", {"--as=1500000000", "--", KORVELLO_BIN_DIR "/korvello-cli", "--home",
                              dir.path(), "upload", "--yes"});
        QVERIFY(cli.waitForFinished(120000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(cliText("Up_RepriseTropLongue",
                                      {"Stk3001.txt", "127.0.0.1", QString::number(lines.size())},
                                      "FR")
                                  .left(40)),
                 qPrintable(err));
        QCOMPARE(readFile(count + "Stk3001.txt"), lines);
        QCOMPARE(readFile(dir.filePath("Korvello.upload")), record);
    }

    // A configuration file grown far beyond any real one: refused with a message, not read.
    void hugeConfigurationFileIsRefused() {
        QTemporaryDir dir;
        QByteArray conf = "[CONF]\nLNG=FR\n";
        const QByteArray filler(1000, 'x');
        while (conf.size() < 60 * 1024 * 1024)
            conf += "; " + filler + "\n";
        writeFile(dir.filePath("Korvello.conf"), conf);
        QProcess cli;
        cli.start("prlimit", {"--as=1500000000", "--", KORVELLO_BIN_DIR "/korvello-cli", "--home",
                              dir.path(), "status"});
        QVERIFY(cli.waitForFinished(120000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(cliText("Err_FichierTropGrand", {dir.filePath("Korvello.conf"), "1"})),
                 qPrintable(err));
        QCOMPARE(QFileInfo(dir.filePath("Korvello.conf")).size(), conf.size());
    }

    // Nothing but links named like count files waiting: they are named, the upload fails.
    void onlyLinksWaiting() {
        QTemporaryDir dir;
        const QString count = dir.filePath("Files/");
        writeFile(dir.filePath("elsewhere.txt"), "3001,C1,00001\r\n");
        QDir().mkpath(count);
        QVERIFY(QFile::link(dir.filePath("elsewhere.txt"), count + "Stk3001.txt"));
        writeFile(dir.filePath("Korvello.conf"),
                  "[CONF]\nEDITCHEMIN=" + count.toUtf8() + "\n" + ftpSection());
        const CliRun run = runCli({"--home", dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Up_LiensSeuls")), qPrintable(run.err));
        QVERIFY2(run.err.contains(cliText("Cli_NonEnvoye",
                                          {"Stk3001.txt", cliText("Up_FichierLien")})),
                 qPrintable(run.err));
        QVERIFY(QFileInfo(count + "Stk3001.txt").isSymLink());
    }
};

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
