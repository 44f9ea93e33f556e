// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/countfolderlock.h"

#include "core/platform/appcontext.h"
#include "core/platform/folderproblem.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kHeld("Dump_VerrouPartage");
constexpr TextKey kNotMade("Dump_VerrouPartageKo");
} // namespace Texts

const QString kLockName = QStringLiteral(".korvello.lock");
constexpr qsizetype kMaxHolder = 4096;
// An empty lock file is one whose maker died between making it and writing its line, which
// takes it no time: older than this, nobody is writing it any more.
constexpr qint64 kEmptyFileStaleAfterSeconds = 60;

// A line read back from /proc, bounded; empty when it cannot be read.
QByteArray readSmall(const char *path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

QString bootId() {
    return QString::fromLatin1(readSmall("/proc/sys/kernel/random/boot_id")).trimmed();
}

// When a process started, in clock ticks since the machine started: a process number used
// again by a later process is told from the one recorded. Empty when unknown.
QString startOf(qint64 pid) {
    const QByteArray stat = readSmall(QStringLiteral("/proc/%1/stat").arg(pid).toLatin1().constData());
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // The fields after the command's name: state is the 3rd field, start time the 22nd.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

// The holder's line: host, process, its start, the machine's boot, program folder, program.
struct Holder {
    QString host;
    qint64 pid = 0;
    QString start;
    QString boot;
    QString programFolder;
    QString program;
};

QByteArray lineOf(const Holder &holder) {
    return QStringList{holder.host,          QString::number(holder.pid), holder.start,
                       holder.boot,          holder.programFolder,        holder.program}
               .join(QLatin1Char('\t'))
               .toUtf8() +
           '\n';
}

std::optional<Holder> holderOf(const QByteArray &line) {
    const QStringList fields = QString::fromUtf8(line).trimmed().split(QLatin1Char('\t'));
    if (fields.size() != 6)
        return std::nullopt;
    bool ok = false;
    Holder holder{fields.at(0), fields.at(1).toLongLong(&ok), fields.at(2),
                  fields.at(3), fields.at(4),                 fields.at(5)};
    if (!ok || holder.pid <= 0 || holder.host.isEmpty())
        return std::nullopt;
    return holder;
}

Holder me(const AppContext &context) {
    const qint64 pid = QCoreApplication::applicationPid();
    return {QSysInfo::machineHostName(), pid, startOf(pid), bootId(), context.programFolder(),
            QCoreApplication::applicationName()};
}

// Whether a process of this machine recorded in a lock file is surely gone.
bool processGone(const Holder &holder) {
    if (holder.boot.isEmpty() || holder.start.isEmpty())
        return false;
    if (holder.boot != bootId())
        return true; // the machine was started again since
    if (::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH)
        return true;
    const QString start = startOf(holder.pid);
    return !start.isEmpty() && start != holder.start;
}

// Whether a lock file's holder is surely no longer at work in the count folder.
bool provablyStale(const AppContext &context, const Holder &holder) {
    const Holder self = me(context);
    if (holder.host != self.host)
        return false; // another machine: only it can tell
    // This program folder's own: its operation lock, held here, says no process of it runs.
    if (QDir::cleanPath(holder.programFolder) == QDir::cleanPath(self.programFolder))
        return true;
    if (!processGone(holder))
        return false;
    // Its workstation's dump left to settle would cut these files back: the file stays.
    struct stat info {};
    const QByteArray journals = QFile::encodeName(holder.programFolder + QStringLiteral("/DumpJournal"));
    return ::lstat(journals.constData(), &info) != 0 && errno == ENOENT;
}

bool writeWhole(int fd, const QByteArray &bytes) {
    return ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

bool lockRange(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    // Refused only where another process holds it: a share that passes no lock on says
    // nothing, and its file speaks alone.
    return ::fcntl(fd, F_SETLK, &range) == 0 || (errno != EAGAIN && errno != EACCES);
}

} // namespace

CountFolderLock::CountFolderLock(const AppContext &context, bool makeFolder)
    : m_path(joinPath(context.countFolder(), kLockName)), m_programFolder(context.programFolder()) {
    if (makeFolder && !QFileInfo::exists(context.countFolder())) {
        const QString folder = QDir::cleanPath(context.countFolder());
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST) {
            m_error = errno; // why it cannot be made (a share gone, read-only, full)
            return;
        }
    }
    take(context);
}

namespace {

// This process's own name for the lock's file while its line is written.
QString ownName(const QString &lockPath) {
    return lockPath + QStringLiteral("-%1-%2").arg(QSysInfo::machineHostName()).arg(
                          QCoreApplication::applicationPid());
}

// Names of this machine's processes gone, left by a kill or a share lost between the making
// of the lock and its naming.
void removeLeftovers(const QString &lockPath) {
    const QFileInfo lock(lockPath);
    const QString prefix = lock.fileName() + QLatin1Char('-') + QSysInfo::machineHostName() +
                           QLatin1Char('-');
    for (const QString &name :
         QDir(lock.absolutePath()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&ok);
        if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlink(QFile::encodeName(joinPath(lock.absolutePath(), name)).constData());
    }
}

bool noHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
           error == EMLINK || error == EXDEV;
}

} // namespace

void CountFolderLock::take(const AppContext &context) {
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray own = QFile::encodeName(ownName(m_path));
    removeLeftovers(m_path);
    bool linksWork = true;
    // A few rounds: a file let go of, or taken over, between two looks is looked at again.
    for (int round = 0; round < 5; ++round) {
        // The holder's line is written, and on disk, before the file takes the lock's name,
        // so that no lock file is ever found without it (a power cut, a share lost): under a
        // name of this process, then linked to the lock's name, which fails where a file
        // has it already. A share without hard links has the file made under the lock's
        // name at once, with an exclusive create.
        const QByteArray &made = linksWork ? own : path;
        ::unlink(own.constData());
        const int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0640);
        if (fd < 0 && !(errno == EEXIST && !linksWork)) {
            m_error = errno;
            return;
        }
        if (fd >= 0) {
            // Readable by the group, for the message of another account turned away.
            ::fchmod(fd, 0640);
            if (!writeWhole(fd, lineOf(me(context))) || ::fsync(fd) != 0) {
                m_error = errno != 0 ? errno : ENOSPC;
                ::close(fd);
                ::unlink(made.constData());
                return;
            }
            bool named = !linksWork;
            if (linksWork) {
                const int linked = ::link(own.constData(), path.constData());
                const int error = errno;
                struct stat info {};
                // A link whose answer was lost on the way back has been made all the same.
                named = linked == 0 || (::fstat(fd, &info) == 0 && info.st_nlink == 2);
                if (!named && noHardLinks(error)) {
                    ::close(fd);
                    ::unlink(own.constData());
                    linksWork = false;
                    --round;
                    continue;
                }
                if (!named && error != EEXIST) {
                    ::close(fd);
                    ::unlink(own.constData());
                    m_error = error;
                    return;
                }
            }
            if (named && !linksWork) {
                lockRange(fd);
                m_fd = fd;
                m_held = true;
                return;
            }
            // Held open by the lock's name: a file held open by a name removed would linger
            // on some shares under a hidden name.
            ::close(fd);
            ::unlink(own.constData());
            if (named) {
                // The file under the lock's name holds this process's line (some shares give
                // the two names of one file two numbers).
                m_fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                const QByteArray mine = lineOf(me(context));
                QByteArray found(int(mine.size()) + 1, '\0');
                const ssize_t n = m_fd >= 0 ? ::pread(m_fd, found.data(), size_t(found.size()), 0)
                                            : -1;
                if (n == mine.size() && found.first(n) == mine) {
                    lockRange(m_fd);
                    m_held = true;
                    return;
                }
                m_error = m_fd < 0 ? errno : EEXIST;
                if (m_fd >= 0)
                    ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
        // The name is another's: whose, and whether it is still at work.
        int held = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0 && errno == EACCES)
            held = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) {
            if (errno == ENOENT)
                continue; // let go of meanwhile
            m_error = errno;
            return;
        }
        char text[kMaxHolder];
        const ssize_t n = ::pread(held, text, sizeof text, 0);
        const QByteArray line(text, n > 0 ? n : 0);
        m_holder = QString::fromUtf8(line).trimmed();
        struct stat opened {};
        struct stat named {};
        const bool same = ::fstat(held, &opened) == 0 &&
                          ::lstat(path.constData(), &named) == 0 &&
                          opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
        if (!same) {
            ::close(held);
            continue;
        }
        // A live holder's advisory lock, where the share passes it on, says so at once.
        if (!lockRange(held)) {
            ::close(held);
            return;
        }
        const std::optional<Holder> holder = holderOf(line);
        // A file without a line comes only from a share without hard links, whose maker
        // writes it at once: one left that way for a while has no maker any more.
        const bool stale =
            holder ? provablyStale(context, *holder)
                   : line.isEmpty() && QDateTime::currentSecsSinceEpoch() - opened.st_mtim.tv_sec >
                                           kEmptyFileStaleAfterSeconds;
        if (!stale) {
            ::close(held);
            return;
        }
        // Taken over: the file goes, and a new one is made in the next round. Another taker
        // of this machine waits on the advisory lock held here meanwhile, then finds the name
        // on another file.
        ::unlink(path.constData());
        ::close(held);
    }
}

CountFolderLock::~CountFolderLock() {
    if (m_fd < 0)
        return;
    // A dump of this workstation left to settle keeps the file: other workstations wait for
    // its undoing, which would cut back the files they append to.
    struct stat info {};
    const QByteArray journals = QFile::encodeName(m_programFolder + QStringLiteral("/DumpJournal"));
    const bool unsettled = ::lstat(journals.constData(), &info) == 0;
    // Closed first: a file held open by a name removed would linger on some shares under a
    // hidden name. Meanwhile its line names a live process, which nobody takes over.
    ::close(m_fd);
    if (!unsettled)
        ::unlink(QFile::encodeName(m_path).constData());
}

bool CountFolderLock::leftHere(const AppContext &context) {
    QFile file(joinPath(context.countFolder(), kLockName));
    // Looked at without following a link, and read bounded.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[kMaxHolder];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    ::close(fd);
    const std::optional<Holder> holder = holderOf(QByteArray(text, n > 0 ? n : 0));
    const Holder self = me(context);
    return holder && holder->host == self.host &&
           QDir::cleanPath(holder->programFolder) == QDir::cleanPath(self.programFolder);
}

QString CountFolderLock::refusal(const AppContext &context) const {
    if (m_error != 0) {
        const QString message = context.tr(Texts::kNotMade).arg(m_path, SystemReason::of(m_error));
        const QString advice = FolderProblem::advice(context.countFolder(), m_error);
        return advice.isEmpty() ? message : message + QLatin1Char(' ') + advice;
    }
    const std::optional<Holder> holder = holderOf(m_holder.toUtf8());
    return context.tr(Texts::kHeld).arg(holder ? holder->host : QStringLiteral("?"),
                                        holder ? QString::number(holder->pid) : QStringLiteral("?"),
                                        holder ? holder->programFolder : QStringLiteral("?"),
                                        m_path);
}
