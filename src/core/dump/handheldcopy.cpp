// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/handheldcopy.h"

#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/device/runners.h"
#include "core/platform/appcontext.h"
#include "core/platform/fileops.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kFolderNotMade("Dump_DossierKo");
constexpr TextKey kCopyNotTaken("Dump_CopieLocaleKo");
constexpr TextKey kPullFailed("Dump_LectureKo");
constexpr TextKey kDamagedCopy("Dump_BaseAbimee");
constexpr TextKey kNoCountTable("Cli_PasDeTable");
} // namespace Texts
} // namespace

namespace CountDatabase {

namespace {
Transfer transfer(const ToolCommand &command) {
    const RunResult result = HiddenRunner::run(command);
    Transfer outcome;
    outcome.ok = result.started && result.finished && result.exitCode == 0;
    outcome.message = TextUtil::trimmed(QString::fromLocal8Bit(result.output));
    if (!result.started && outcome.message.isEmpty())
        outcome.message = command.program;
    return outcome;
}

constexpr int kSpaceCheckBlock = 64 * 1024;

// Why folder cannot take a file of `bytes` bytes, in the system's words; empty when it can.
// The handheld tool's own words do not tell a full disk here from a handheld gone.
QString localWriteProblem(const QString &folder, qint64 bytes) {
    const QByteArray path = QFile::encodeName(joinPath(folder, QStringLiteral(".space-check")));
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return SystemReason::of(errno);
    const QByteArray block(kSpaceCheckBlock, '\0');
    QString problem;
    for (qint64 left = qMax<qint64>(bytes, block.size()); left > 0 && problem.isEmpty();) {
        const ssize_t n = ::write(fd, block.constData(), size_t(qMin<qint64>(left, block.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            problem = SystemReason::of(n < 0 ? errno : ENOSPC);
        else
            left -= n;
    }
    ::close(fd);
    ::unlink(path.constData());
    return problem;
}
} // namespace

QString tempFolder(const QString &ownFolder) {
    return joinPath(ownFolder, QStringLiteral("Temp"));
}

QString workingCopy(const QString &ownFolder) {
    return joinPath(tempFolder(ownFolder), QStringLiteral("Inventaire.s3db"));
}

Transfer pullFresh(const QString &prefix, const QString &folder, qint64 expectedSize,
                   const QString &serial) {
    QString error;
    if (!FileOps::freshFolder(folder, &error))
        // The system's reason alone: the caller's message says what could not be done.
        return {false, Translation::message(Texts::kFolderNotMade).arg(error), error};
    Transfer outcome = transfer(Bridge::pullCountDatabase(prefix, folder, serial));
    // A tool that says it copied but left no file has not copied.
    if (outcome.ok && !QFile::exists(joinPath(folder, QStringLiteral("Inventaire.s3db"))))
        outcome.ok = false;
    if (!outcome.ok) {
        // A copy cut short by a full disk has filled it; else the folder is tried with a
        // file of the size expected, once what the failed copy left is gone.
        struct statvfs space {};
        if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0 &&
            qint64(space.f_bavail) * qint64(space.f_frsize) < kSpaceCheckBlock) {
            outcome.localProblem = SystemReason::of(ENOSPC);
        } else {
            QFile::remove(joinPath(folder, QStringLiteral("Inventaire.s3db")));
            outcome.localProblem = localWriteProblem(folder, expectedSize);
        }
    }
    return outcome;
}

Transfer push(const QString &prefix, const QString &folder, const QString &serial) {
    return transfer(Bridge::pushCountDatabase(prefix, folder, serial));
}

WorkingCopy loadWorkingCopy(DataModule &data, const QString &prefix, const QString &ownFolder,
                            const QString &serial) {
    data.closeSqlite();
    const Transfer pull = pullFresh(prefix, tempFolder(ownFolder), 0, serial);
    if (!pull.ok && !pull.localProblem.isEmpty())
        return {false,
                Translation::message(Texts::kCopyNotTaken)
                    .arg(tempFolder(ownFolder), pull.localProblem),
                true};
    if (!pull.ok)
        return {false, Translation::message(Texts::kPullFailed) + QLatin1Char('\r') + pull.message};
    if (!data.openSqlite(workingCopy(ownFolder)))
        return {false, Translation::message(Texts::kDamagedCopy)};
    QSqlQuery check(data.sqlite());
    if (!check.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name = 'GCD'")))
        return {false, Translation::message(Texts::kDamagedCopy) + QLatin1Char('\r') +
                           check.lastError().text()};
    if (!check.next())
        return {false, Translation::message(Texts::kNoCountTable)};
    return {true, QString()};
}

bool refreshWorkingCopy(DataModule &data, const QString &prefix, const QString &ownFolder,
                        const QString &serial) {
    return loadWorkingCopy(data, prefix, ownFolder, serial).ready;
}

void removeTempFolder(DataModule &data, const QString &ownFolder) {
    data.closeSqlite();
    FileOps::removeTree(tempFolder(ownFolder));
}

} // namespace CountDatabase
