// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/earlierfolders.h"

#include "core/countfiles/countfiles.h"
#include "core/countfiles/dumpjournal.h"
#include "core/platform/appcontext.h"
#include "core/platform/countfolderlock.h"
#include "core/platform/fileops.h"
#include "core/platform/logfile.h"
#include "core/platform/operationlock.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/platform/workfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kTargetNotAPlainFile("Depl_Cible");
constexpr TextKey kMoved("Depl_Fait");
} // namespace Texts
} // namespace

namespace EarlierFolders {

namespace {

// The move in progress: its target, the target's length before (-1: it did not exist) and
// its source. Written before the target is touched, removed once the source is gone.
QString journalPath(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/Korvello.adopt");
}

// A move cut short: while its source is still there, the target goes back to what it was,
// through its folder's handle. False when its folder cannot be opened as what it is (a
// derived one replaced by a link): the record stays for a later start.
bool undoCutMove(const AppContext &context) {
    const QString journal = journalPath(context);
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QStringList fields = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    if (fields.size() >= 3 && QFileInfo::exists(fields.at(2))) {
        const QString target = fields.at(0);
        const qint64 length = fields.at(1).toLongLong();
        const FolderHandle folder = WorkFolders::open(context, QFileInfo(target).absolutePath());
        if (!folder.isOpen())
            return false;
        const QString name = QFileInfo(target).fileName();
        const QByteArray entry = QFile::encodeName(name);
        qint64 size = -1;
        // The entry itself: a link put in the target's place is never written through.
        if (folder.entryOf(name, &size) == FileOps::Entry::File) {
            if (length < 0) {
                ::unlinkat(folder.fd(), entry.constData(), 0);
            } else if (size > length) {
                const int fd =
                    ::openat(folder.fd(), entry.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    if (::ftruncate(fd, length) == 0)
                        ::fsync(fd);
                    ::close(fd);
                }
            }
        }
        folder.sync();
    }
    QFile::remove(journal);
    FileOps::flushToDisk(context.programFolder());
    return true;
}

// Moves source into the folder held as to, under name.
bool moveOne(const AppContext &context, const QString &source,
             const std::shared_ptr<const FolderHandle> &to, const QString &name, QString *error) {
    const QString target = to->pathOf(name);
    qint64 size = -1;
    const FileOps::Entry existing = to->entryOf(name, &size);
    if (existing != FileOps::Entry::Missing && existing != FileOps::Entry::File) {
        *error = Translation::message(Texts::kTargetNotAPlainFile);
        return false;
    }
    // A new name on the same file system: one atomic step, never over a file come meanwhile.
    if (existing == FileOps::Entry::Missing &&
        ::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), to->fd(),
                    QFile::encodeName(name).constData(), RENAME_NOREPLACE) == 0) {
        to->sync();
        FileOps::flushToDisk(QFileInfo(source).absolutePath());
        return true;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = SystemReason::translated(in.errorString());
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    const qint64 length = existing == FileOps::Entry::File ? size : -1;
    const QString journal = journalPath(context);
    if (!FileOps::writeDurably(journal,
                               (target + QLatin1Char('\n') + QString::number(length) +
                                QLatin1Char('\n') + source + QLatin1Char('\n'))
                                   .toUtf8(),
                               error))
        return false;
    if (!FileOps::appendAllDurably({{target, bytes, length, to}}, error)) {
        undoCutMove(context);
        return false;
    }
    QFile moved(source);
    if (!moved.remove()) {
        // Both copies would be sent: the appended lines go again.
        *error = SystemReason::translated(moved.errorString());
        undoCutMove(context);
        return false;
    }
    FileOps::flushToDisk(QFileInfo(source).absolutePath());
    QFile::remove(journal);
    FileOps::flushToDisk(context.programFolder());
    return true;
}

} // namespace

Outcome adopt(const AppContext &context) {
    Outcome outcome;
    const QString earlierCount = context.programFolder() + QStringLiteral("/Fichiers/");
    const QString earlierSave = earlierCount + QStringLiteral("Sauve/");
    const bool journal = QFileInfo::exists(journalPath(context));
    if (!journal && CountFiles::waiting(earlierCount).isEmpty() &&
        CountFiles::waiting(earlierSave).isEmpty())
        return outcome;
    const OperationLock lock(context);
    if (!lock.held() || DumpJournal::pending(context))
        return outcome;
    // Nor while another workstation writes the count folder: the next start adopts them.
    const CountFolderLock shared(context, true);
    if (!shared.held())
        return outcome;
    if (!undoCutMove(context))
        return outcome;
    const QString count = context.countFolder();
    const QString save = context.saveFolder();
    for (const auto &[from, to] : {std::pair{earlierCount, count}, std::pair{earlierSave, save}}) {
        if (sameFolder(from, to))
            continue;
        const QStringList names = CountFiles::waiting(from);
        if (names.isEmpty())
            continue;
        QString problem;
        std::shared_ptr<const FolderHandle> folder;
        if (QDir().mkpath(to))
            folder = std::make_shared<FolderHandle>(WorkFolders::open(context, to, &problem));
        if (!folder || !folder->isOpen()) {
            outcome.failed << (problem.isEmpty()
                                   ? QStringLiteral("%1: %2").arg(
                                         to, Translation::message(Texts::kTargetNotAPlainFile))
                                   : problem);
            continue;
        }
        for (const QString &name : names) {
            QString error;
            if (moveOne(context, from + name, folder, name, &error)) {
                outcome.moved << to + name;
                LogFile::append(context,
                                Translation::message(Texts::kMoved).arg(from + name, to + name));
            } else {
                outcome.failed << QStringLiteral("%1: %2").arg(from + name, error);
            }
        }
    }
    return outcome;
}

} // namespace EarlierFolders
