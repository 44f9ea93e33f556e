// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/firebirdengine.h"

#include "core/platform/runtimefolder.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kStartLockHeld("Moteur_Bloque");
} // namespace Texts

// How long a start waits for the engine's start-up lock: the engine holds it for the
// moment it takes to map its shared files, so only a hung holder makes it wait that long.
constexpr int kStartLockWaitSeconds = 15;

// Every process of the user writes the same text: ours only, not the machine's
// firebird.conf, whose server settings (database access, providers) are not for us.
const QByteArray kConfiguration =
    "# Written by Korvello for the Firebird engine it embeds (the sector database). Each\n"
    "# process keeps its own page cache and the database is shared between processes.\n"
    "ServerMode = SuperClassic\n";

// Each process writes whole files under names of their own and renames them into place:
// several may start at once. Nothing here needs to outlive a crash of the machine.
bool replace(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, SystemReason::translated(file.errorString()));
    return false;
}

bool writeIfChanged(const QString &path, const QByteArray &bytes, QString *error) {
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    return replace(path, bytes, error);
}

// The character sets module is looked up under the engine's root folder, and only a file
// found there itself (not through a link) is accepted: a copy, refreshed when the installed
// one changes.
bool copyIfChanged(const QString &source, const QString &target, QString *error) {
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (!from.exists()) {
        if (error)
            *error = QStringLiteral("%1 is missing").arg(source);
        return false;
    }
    if (to.exists() && !to.isSymLink() && to.size() == from.size() &&
        to.lastModified() == from.lastModified())
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error =
                QStringLiteral("%1: %2").arg(source, SystemReason::translated(in.errorString()));
        return false;
    }
    if (!replace(target, in.readAll(), error))
        return false;
    QFile copy(target);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
    return true;
}

QString makeRoot() {
    QString error;
    const QString runtime = RuntimeFolder::path(&error);
    if (runtime.isEmpty())
        return error;
    const QString root = runtime + QStringLiteral("/firebird");
    const QString intl = root + QStringLiteral("/intl");
    const QString lock = root + QStringLiteral("/lock");
    if (!RuntimeFolder::makePrivate(root, &error) || !RuntimeFolder::makePrivate(intl, &error) ||
        !RuntimeFolder::makePrivate(lock, &error) ||
        !writeIfChanged(root + QStringLiteral("/firebird.conf"), kConfiguration, &error) ||
        !copyIfChanged(QStringLiteral(KORVELLO_FIREBIRD_DIR "/intl/libfbintl.so"),
                       intl + QStringLiteral("/libfbintl.so"), &error))
        return error;
    qputenv("FIREBIRD", QFile::encodeName(root));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    return QString();
}

} // namespace

namespace FirebirdEngine {

QString prepare() {
    static const QString outcome = makeRoot();
    return outcome;
}

namespace {

// The process holding a lock on the file (device and inode), from the system's list of
// locks; empty when none is listed. Bounded: the list is read up to 1 MB.
QString lockHolder(const struct stat &file) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return QString();
    const QString target = QStringLiteral("%1:%2:%3")
                               .arg(major(file.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(minor(file.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(file.st_ino);
    const QList<QByteArray> lines = locks.read(1 << 20).split('\n');
    for (const QByteArray &line : lines) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:2d:5678 0 EOF"; a waiter's line carries "->".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) != "->" &&
            QString::fromLatin1(fields.at(5)) == target)
            return QString::fromLatin1(fields.at(4));
    }
    return QString();
}

QString programOf(const QString &pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLocal8Bit(comm.read(256)).trimmed();
}

} // namespace

QString waitForStartLock() {
    if (!prepare().isEmpty())
        return QString(); // the engine's own folder: the engine says what fails
    const QString path = qEnvironmentVariable("FIREBIRD_LOCK") + QStringLiteral("/fb_init");
    // Not made here: no file, nobody holds it. No link is followed (the folder is ours).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    const QDeadlineTimer deadline{std::chrono::seconds(kStartLockWaitSeconds)};
    QString refusal;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break; // free: let go at once, the engine takes it itself
        if (errno != EWOULDBLOCK && errno != EINTR)
            break; // a lock that cannot be tried is the engine's to meet
        if (deadline.hasExpired()) {
            struct stat st {};
            const QString pid = ::fstat(fd, &st) == 0 ? lockHolder(st) : QString();
            refusal = Translation::message(Texts::kStartLockHeld)
                          .arg(pid.isEmpty() ? QStringLiteral("?") : pid,
                               pid.isEmpty() ? QStringLiteral("?") : programOf(pid), path)
                          .arg(kStartLockWaitSeconds);
            break;
        }
        QThread::msleep(50);
    }
    ::close(fd);
    return refusal;
}

} // namespace FirebirdEngine
