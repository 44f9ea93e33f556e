// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/upload/upload.h"

#include "core/countfiles/countfiles.h"
#include "core/countfiles/crashpoints.h"
#include "core/countfiles/dumpjournal.h"
#include "core/platform/appcontext.h"
#include "core/platform/countfolderlock.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/folderproblem.h"
#include "core/platform/interruption.h"
#include "core/platform/languagechoice.h"
#include "core/platform/logfile.h"
#include "core/platform/operationlock.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/platform/userinteraction.h"
#include "core/platform/workfolders.h"
#include "core/upload/ftpclient.h"
#include "core/upload/sftpclient.h"
#include "core/upload/uploadkey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <utility>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLinkNotSent("Up_FichierLien");
constexpr TextKey kNotWritten("Err_Ecriture");
constexpr TextKey kNotRead("Err_Lecture");
constexpr TextKey kResumedFileGone("Up_RepriseDisparu");
constexpr TextKey kResumeImpossible("Up_RepriseImpossible");
constexpr TextKey kResumeTooLong("Up_RepriseTropLongue");
constexpr TextKey kConnectionFailed("Up_ConnexionKo");
constexpr TextKey kServerFolderNotOpened("Up_DossierKo");
constexpr TextKey kResumeToCheck("Up_NonEnvoyeReprise");
constexpr TextKey kSendFailed("Up_EnvoiKo");
constexpr TextKey kCountFileNotRead("Up_FichierIllisible");
constexpr TextKey kNotPutAway("Up_RangementKo");
constexpr TextKey kFolderRefusesFiles("Up_DossierNonInscriptible");
constexpr TextKey kNoServer("Up_PasDeServeur");
constexpr TextKey kSendQuestion("Button2_Msg1");
constexpr TextKey kTransferTitle("Transfert");
constexpr TextKey kConfirm("Confirmer");
constexpr TextKey kCancel("Annuler");
constexpr TextKey kSaveFolderIsCountFolder("Up_MemeDossier");
constexpr TextKey kSendFinished("SAUVEOK");
constexpr TextKey kSendLogged("Envoi_Journal");
} // namespace Texts
} // namespace

namespace Upload {

namespace {

struct ServerSettings : ServerAccount {
    QString countFolder;
    QString saveFolder;
    // The two folders held open once checked (holdFolders()): what the upload keeps in the
    // save folder and takes out of the count folder goes through them.
    std::shared_ptr<const FolderHandle> count;
    std::shared_ptr<const FolderHandle> save;
};

ServerSettings readSettings(const AppContext &context) {
    return {serverAccount(context.config()), context.countFolder(), context.saveFolder(), {}, {}};
}

// Count files that are links or special files: told, left where they are, never read.
void refuseLinks(const ServerSettings &s, Outcome &outcome) {
    for (const QString &name : CountFiles::refused(s.countFolder)) {
        outcome.failed << name;
        outcome.failures << Translation::message(Texts::kLinkNotSent);
    }
}

// The count file an FTP upload is appending, written to disk before its lines go: which
// file it is (its length and a digest of its bytes), what the server held of it before, and
// where its bytes sit in the save copy once it is kept there. An upload cut short (a kill, a
// power cut, a dropped line) is finished by sending only what the server lacks; a record
// whose file was finished and put away since is recognised as such and dropped.
struct InFlight {
    QString name;
    qint64 remoteSizeBefore = -1; // -1: no such remote file then
    qint64 size = -1;             // -1: a record that does not tell which file it is about
    QByteArray digest;            // SHA-256 of those bytes, in hexadecimal
    qint64 saveAt = -1;           // where those bytes begin in the save copy once kept
};

QString inFlightPath(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/Korvello.upload");
}

QByteArray digestOf(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

InFlight entryFrom(const QJsonObject &entry) {
    return {entry.value(QStringLiteral("name")).toString(),
            qint64(entry.value(QStringLiteral("remoteSizeBefore")).toDouble(-1)),
            qint64(entry.value(QStringLiteral("size")).toDouble(-1)),
            entry.value(QStringLiteral("sha256")).toString().toLatin1(),
            qint64(entry.value(QStringLiteral("saveAt")).toDouble(-1))};
}

// The record holds one entry a file of the run in flight; a record of one file alone (one
// object, as earlier versions wrote it) reads as a run of one.
QList<InFlight> readInFlight(const AppContext &context) {
    QFile file(inFlightPath(context));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument record = QJsonDocument::fromJson(file.readAll());
    QList<InFlight> entries;
    if (record.isObject() && !record.object().isEmpty())
        entries << entryFrom(record.object());
    for (const QJsonValue &entry : record.array())
        if (entry.isObject() && !entry.toObject().isEmpty())
            entries << entryFrom(entry.toObject());
    return entries;
}

void writeInFlight(const AppContext &context, const QList<InFlight> &entries) {
    QJsonArray record;
    for (const InFlight &inFlight : entries)
        record.append(QJsonObject{
            {QStringLiteral("name"), inFlight.name},
            {QStringLiteral("remoteSizeBefore"), double(inFlight.remoteSizeBefore)},
            {QStringLiteral("size"), double(inFlight.size)},
            {QStringLiteral("sha256"), QString::fromLatin1(inFlight.digest)},
            {QStringLiteral("saveAt"), double(inFlight.saveAt)}});
    QString error;
    if (!FileOps::writeDurably(inFlightPath(context),
                               QJsonDocument(record).toJson(QJsonDocument::Compact), &error))
        throw KorvelloError(context.tr(Texts::kNotWritten).arg(inFlightPath(context), error));
}

// A file's bytes, never read through a link: a link, or no file, reads as nothing.
QByteArray readAll(const FolderHandle &folder, const QString &name) {
    QByteArray bytes;
    folder.read(name, &bytes);
    return bytes;
}

// Whether the folder held says it has no entry name (a share gone says nothing of its
// files).
bool surelyMissingIn(const FolderHandle &folder, const QString &name) {
    struct stat info {};
    return ::fstatat(folder.fd(), QFile::encodeName(name).constData(), &info,
                     AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT && ::fstat(folder.fd(), &info) == 0;
}

// The reason alone in what a folder handle tells of one of its files.
QString reasonFor(const FolderHandle &folder, const QString &name, const QString &told) {
    const QString where = folder.pathOf(name) + QStringLiteral(": ");
    return told.startsWith(where) ? told.mid(where.size()) : told;
}

// A file's bytes, nothing when there is no such file or a link; raises KorvelloError when it
// is there and cannot be read (a share gone): taken for empty, it would be recorded wrong.
QByteArray readOrNothing(const AppContext &context, const FolderHandle &folder,
                         const QString &name) {
    QByteArray bytes;
    QString why;
    // A link reads as nothing, never through.
    if (!folder.read(name, &bytes, &why) && !surelyMissingIn(folder, name) &&
        folder.entryOf(name) != FileOps::Entry::Link) {
        const QString message =
            context.tr(Texts::kNotRead).arg(folder.pathOf(name), reasonFor(folder, name, why));
        const QString advice = FolderProblem::advice(folder.path());
        throw KorvelloError(advice.isEmpty() ? message : message + QLatin1Char(' ') + advice);
    }
    return bytes;
}

// The record of a file about to be sent.
InFlight inFlightFor(const AppContext &context, const ServerSettings &s, const QString &name,
                     qint64 remoteSize) {
    const QByteArray lines = readOrNothing(context, *s.count, name);
    const QByteArray kept = readOrNothing(context, *s.save, name);
    const qint64 saveAt =
        !kept.isEmpty() && kept.endsWith(lines) ? kept.size() - lines.size() : kept.size();
    return {name, remoteSize, lines.size(), digestOf(lines), saveAt};
}

// Keeps the files of a run in the save folder, with one flush for all of them: each new save
// copy is written beside under a hidden name, the copies are put on disk, and only then do
// they take the old copies' places (a cut leaves each old copy or its whole new one).
// Returns the files whose lines are in their save copies on disk; a copy that could not be
// made is left out. Both folders are gone through by their handles only.
QStringList keepAllInSaveFolder(const ServerSettings &s, const QStringList &names) {
    const FolderHandle &count = *s.count;
    const FolderHandle &save = *s.save;
    QStringList kept;
    QList<FileOps::Append> parts;
    QStringList writtenNames;
    for (const QString &name : names) {
        QByteArray lines;
        if (!count.read(name, &lines))
            continue;
        // A save copy there but unreadable is never replaced by one without its lines.
        QByteArray before;
        if (!save.read(name, &before) && !surelyMissingIn(save, name))
            continue;
        if (!before.isEmpty() && before.endsWith(lines)) {
            kept << name; // a dump kept these lines there already
            continue;
        }
        const QString part = QStringLiteral(".") + name + QStringLiteral(".part");
        // A leftover, or a link left there, is removed as an entry, never followed.
        ::unlinkat(save.fd(), QFile::encodeName(part).constData(), 0);
        parts.append({save.pathOf(part), before + lines, -1, s.save});
        writtenNames << name;
    }
    if (parts.isEmpty())
        return kept;
    // Made new (never through a link put in their place meanwhile), written and put on disk.
    qsizetype touched = 0;
    if (!FileOps::appendAllDurably(parts, nullptr, &touched)) {
        for (qsizetype i = 0; i < touched; ++i)
            ::unlinkat(save.fd(),
                       QFile::encodeName(QFileInfo(parts.at(i).path).fileName()).constData(), 0);
        return kept;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(QFileInfo(parts.at(i).path).fileName());
        if (::renameat(save.fd(), part.constData(), save.fd(),
                       QFile::encodeName(writtenNames.at(i)).constData()) == 0)
            kept << writtenNames.at(i);
        else
            ::unlinkat(save.fd(), part.constData(), 0);
    }
    // The renames: the folder alone, not the whole disk (where a folder cannot be flushed
    // by itself, its whole file system).
    if (!save.sync() && ::syncfs(save.fd()) != 0)
        return {};
    return kept;
}

// The files of a run went to the server whole: they leave the count folder, once their save
// copies are on disk. Their leaving is on disk before the record goes, or before the next
// run's record takes its place, so that a power cut cannot bring them back to be sent again.
// A run that cannot be put away whole (a save copy not made, a file that cannot leave, a
// share gone or full) stops the upload: the files left wait in the count folder, the run's
// record stays, and the next upload, finding on the server what went, puts them away then
// without sending them again. Only the files that left are told sent.
void putAway(const AppContext &context, const ServerSettings &s, const QStringList &names,
             Outcome &outcome) {
    if (names.isEmpty())
        return;
    const QStringList kept = keepAllInSaveFolder(s, names);
    CrashPoints::reach("upload-kept");
    QStringList left;
    int error = 0;
    for (const QString &name : kept) {
        if (::unlinkat(s.count->fd(), QFile::encodeName(name).constData(), 0) == 0 ||
            errno == ENOENT)
            left << name;
        else
            error = errno;
    }
    const bool flushed = s.count->sync();
    if (!flushed)
        error = errno;
    CrashPoints::reach("upload-moved");
    outcome.sent << left;
    if (flushed && left.size() == names.size())
        return;
    QStringList waiting;
    for (const QString &name : names)
        if (!left.contains(name))
            waiting << name;
    const QString folder = kept.size() < names.size() ? s.saveFolder : s.countFolder;
    // A few names are enough to tell which: a run holds up to 200.
    const QStringList named = waiting.isEmpty() ? names : waiting;
    QString list = named.mid(0, 5).join(QStringLiteral(", "));
    if (named.size() > 5)
        list += QStringLiteral(", …");
    const QString message = context.tr(Texts::kNotPutAway).arg(list);
    const QString advice = FolderProblem::advice(folder, error);
    throw KorvelloError(advice.isEmpty() ? message : message + QLatin1Char(' ') + advice);
}

// The same after a failure of the sending: a failure to put the files away is told after it.
void putAwayAfter(const AppContext &context, const ServerSettings &s, const QStringList &names,
                  Outcome &outcome, const KorvelloError &failure) {
    try {
        putAway(context, s, names, outcome);
    } catch (const KorvelloError &notPutAway) {
        throw KorvelloError(failure.message() + QStringLiteral("\r\n") + notPutAway.message());
    }
}

// Whether a folder takes a new file, with a block of bytes: a count or save folder that cannot
// (a share gone, read-only or full) is found before anything is sent. The system's reason
// when it does not.
std::optional<int> refusesFiles(const FolderHandle &folder) {
    // One name, under the count folder's lock: a leftover of a kill is the next one's.
    const char *probe = ".korvello-probe";
    ::unlinkat(folder.fd(), probe, 0); // a leftover, or a link: removed, never followed
    const int fd =
        ::openat(folder.fd(), probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    static const QByteArray block(4096, '\n');
    const bool written = ::write(fd, block.constData(), size_t(block.size())) == block.size();
    const int error = written ? 0 : (errno != 0 ? errno : ENOSPC);
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    ::unlinkat(folder.fd(), probe, 0);
    if (!written)
        return error;
    if (!closed)
        return closeError;
    return std::nullopt;
}

// The count and save folders opened once checked, for what the upload writes and removes
// there: the configured ones through the links in their path, a derived save folder never
// through a link.
void holdFolders(const AppContext &context, ServerSettings &s) {
    QString problem;
    s.count = std::make_shared<FolderHandle>(FolderHandle::openConfigured(s.countFolder, &problem));
    if (s.count->isOpen())
        s.save = std::make_shared<FolderHandle>(
            WorkFolders::openSave(context, s.countFolder, s.saveFolder, &problem));
    if (s.count->isOpen() && s.save->isOpen())
        return;
    const int error = errno;
    const QString folder = s.count->isOpen() ? s.saveFolder : s.countFolder;
    if (problem == WorkFolders::linkRefusal(context, s.saveFolder))
        throw KorvelloError(problem);
    const QString message = context.tr(Texts::kFolderRefusesFiles)
                                .arg(folder, SystemReason::of(error));
    const QString advice = FolderProblem::advice(folder, error);
    throw KorvelloError(advice.isEmpty() ? message : message + QLatin1Char(' ') + advice);
}

void checkFoldersTakeFiles(const AppContext &context, ServerSettings &s) {
    // A save folder not made yet (no dump since it was set) is made now, as a dump makes it.
    if (!QFileInfo(s.saveFolder).isDir())
        QDir().mkpath(s.saveFolder);
    holdFolders(context, s);
    for (const auto &[folder, handle] :
         {std::pair{s.countFolder, s.count}, std::pair{s.saveFolder, s.save}}) {
        if (const std::optional<int> refused = refusesFiles(*handle)) {
            const QString message =
                context.tr(Texts::kFolderRefusesFiles).arg(folder, SystemReason::of(*refused));
            const QString advice = FolderProblem::advice(folder, *refused);
            throw KorvelloError(advice.isEmpty() ? message : message + QLatin1Char(' ') + advice);
        }
    }
}

// A record that cannot be settled is kept beside, under a dated name, for the person the
// message sends to it; the upload goes on without it.
void setAside(const AppContext &context, UserInteraction &ui, const QStringList &messages) {
    const QString aside = inFlightPath(context) + QLatin1Char('.') +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QFile::remove(aside);
    QFile::rename(inFlightPath(context), aside);
    FileOps::flushToDisk(context.programFolder());
    for (const QString &message : messages) {
        try {
            LogFile::append(context, TextUtil::asLines(message).replace(QLatin1Char('\n'),
                                                                        QLatin1Char(' ')));
        } catch (const KorvelloError &) {
            // The message itself is shown all the same.
        }
        ui.notice(message);
    }
}

enum class Standing {
    InFlight, // the file recorded is in the count folder, perhaps with lines added since
    PutAway,  // it was sent whole and left the count folder (a newer one may be there)
    Unknown,  // neither can be told
};

// Where the file a record is about stands now, from the count file and the save copy. The
// save copy tells both cases apart even when a newer file holds the very same lines: the
// one in flight is what the save copy holds from the recorded place on, while one put away
// is followed there by the lines of every dump since, which are the newer file's.
Standing standing(const InFlight &record, bool exists, const QByteArray &content,
                  const QByteArray &kept) {
    if (record.size < 0) // a record that does not say which file it is about
        return exists ? Standing::InFlight : Standing::PutAway;
    auto startsWithRecorded = [&](const QByteArray &bytes) {
        return bytes.size() >= record.size &&
               digestOf(QByteArrayView(bytes).first(record.size)) == record.digest;
    };
    const QByteArray tail =
        record.saveAt >= 0 && record.saveAt <= kept.size() ? kept.mid(record.saveAt) : QByteArray();
    const bool keptRecorded = startsWithRecorded(tail);
    if (exists && (tail == content || (!keptRecorded && startsWithRecorded(content))))
        return Standing::InFlight;
    if (keptRecorded && (!exists || tail.mid(record.size) == content))
        return Standing::PutAway;
    return Standing::Unknown;
}

// An upload cut short last time, file by file of the run it recorded. When a file is still
// in the count folder (perhaps with lines a dump appended since), what reached the server is
// compared, line form aside (an ASCII transfer stores lines in the server's own form), with
// it, and only the rest is sent. A file that left the count folder was sent whole and put
// away; a newer file of the same name is sent as any other, as is one of which nothing
// arrived (the run was cut before it). Returns the files this upload must not send.
QSet<QString> finishInterrupted(const AppContext &context, UserInteraction &ui,
                                const ServerSettings &s, FtpClient &ftp, Outcome &outcome) {
    const QList<InFlight> entries = readInFlight(context);
    if (entries.isEmpty())
        return {};
    QSet<QString> heldBack;
    QStringList asides;
    QStringList sent;
    for (const InFlight &inFlight : entries) {
        // A link in the count folder is not read through, nor taken for a missing file.
        const QString local = s.countFolder + inFlight.name;
        const bool exists = !surelyMissingIn(*s.count, inFlight.name);
        QByteArray content;
        QString why;
        if (exists && !s.count->read(inFlight.name, &content, &why)) {
            const QString advice = FolderProblem::advice(s.countFolder);
            throw KorvelloError(
                context.tr(Texts::kNotRead).arg(local, reasonFor(*s.count, inFlight.name, why)) +
                (advice.isEmpty() ? QString() : QLatin1Char(' ') + advice));
        }
        switch (
            standing(inFlight, exists, content, readOrNothing(context, *s.save, inFlight.name))) {
        case Standing::InFlight:
            break;
        case Standing::PutAway: // finished and put away before the cut
            continue;
        case Standing::Unknown:
            asides << context.tr(Texts::kResumedFileGone).arg(inFlight.name);
            if (exists)
                heldBack << inFlight.name;
            continue;
        }
        const QByteArray lines = QByteArray(content).replace("\r", "");
        const qint64 before = qMax<qint64>(inFlight.remoteSizeBefore, 0);
        if (ftp.remoteSize(inFlight.name) <= before)
            continue; // nothing arrived
        // What arrived of the file is at most what was sent of it: a server that gives more
        // (or never stops) is not believed, nor read any further.
        const qint64 limit =
            inFlight.size >= 0
                ? inFlight.size
                : qMax<qint64>(content.size(), readAll(*s.save, inFlight.name).size());
        bool tooLong = false;
        const QByteArray arrived =
            ftp.readFrom(inFlight.name, before, limit, &tooLong).replace("\r", "");
        if (tooLong)
            throw KorvelloError(context.tr(Texts::kResumeTooLong)
                                    .arg(inFlight.name, s.host, QString::number(limit)));
        if (!lines.startsWith(arrived) && inFlight.size < 0 &&
            QByteArray(readAll(*s.save, inFlight.name))
                .replace("\r", "")
                .endsWith(arrived + lines)) {
            // A record that does not say which file it is about, whose file was sent whole
            // and put away: what arrived is that file, kept in the save copy before the
            // newer one.
            continue;
        }
        if (!lines.startsWith(arrived)) {
            asides << context.tr(Texts::kResumeImpossible).arg(inFlight.name);
            heldBack << inFlight.name;
            continue;
        }
        if (arrived.size() < lines.size())
            ftp.appendBytes(lines.mid(arrived.size()), inFlight.name);
        sent << inFlight.name;
    }
    putAway(context, s, sent, outcome);
    if (asides.isEmpty()) {
        QFile::remove(inFlightPath(context));
        FileOps::flushToDisk(context.programFolder());
    } else {
        setAside(context, ui, asides); // the whole run's record, for whoever looks into it
    }
    return heldBack;
}

// How many files a run holds at most: what a cut inside a run leaves to settle, and how
// long the server's sizes of a run, asked before its first file goes, stand unchecked.
constexpr qsizetype kFilesARun = 200;
// From how many files a run's sizes are asked by one listing of the server's folder rather
// than one question a file.
constexpr qsizetype kListingFrom = 10;

// The next run of files to send from waiting[from]: up to kFilesARun, ended before a name
// the server may take for one of the run already (another case), whose size must be asked
// once the first has gone.
QStringList nextRun(const QStringList &waiting, qsizetype from) {
    QStringList run;
    QSet<QString> folded;
    for (qsizetype i = from; i < waiting.size() && run.size() < kFilesARun; ++i) {
        const QString &name = waiting.at(i);
        if (folded.contains(name.toCaseFolded()))
            break;
        folded.insert(name.toCaseFolded());
        run << name;
    }
    return run;
}

bool isPlainAscii(const QString &name) {
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// The size a listing of the server's folder settles for a name about to go: the listed plain
// file's, or -1 when the name is there in no spelling. Nothing when only the server can tell:
// a name it may spell otherwise (another case, another encoding), or an entry listed without
// a plain file's size.
std::optional<qint64> listedSize(const QHash<QString, qint64> &listed,
                                 const QSet<QString> &listedFolded, const QString &name) {
    if (!isPlainAscii(name))
        return std::nullopt;
    const auto entry = listed.constFind(name);
    if (entry != listed.cend())
        return entry.value() >= 0 ? std::optional<qint64>(entry.value()) : std::nullopt;
    if (listedFolded.contains(name.toCaseFolded()))
        return std::nullopt;
    return -1;
}

// The server's size of each file of a run before it goes (-1: no such file), as the server
// counts the bytes it stores: by one listing for a long run, else (or where the listing
// cannot settle a name, or the server cannot list) asked file by file in binary type.
// first: the first run of a session over TLS is listed however short, so that a data
// connection whose certificate is not the session's is refused before any file is named.
QList<qint64> remoteSizesOf(FtpClient &ftp, const QStringList &run, bool first) {
    const std::optional<QHash<QString, qint64>> listed =
        run.size() >= kListingFrom || (first && ftp.usesTls()) ? ftp.listSizes() : std::nullopt;
    QSet<QString> listedFolded;
    if (listed)
        for (auto name = listed->keyBegin(); name != listed->keyEnd(); ++name)
            listedFolded.insert(name->toCaseFolded());
    QList<qint64> sizes;
    for (const QString &name : run) {
        const std::optional<qint64> size =
            listed ? listedSize(*listed, listedFolded, name) : std::nullopt;
        sizes << (size ? *size : ftp.remoteSize(name));
    }
    return sizes;
}

bool sendByFtp(const AppContext &context, UserInteraction &ui, const ServerSettings &s,
               FtpClient &ftp, Outcome &outcome) {
    ftp.disconnect();
    ftp.setServer(s.host, s.login, s.password);
    ftp.setTls(s.tls);
    // What failed in the staff's words, then the library's reason, then the step's own text.
    const auto attempt = [&](auto step, const QString &what, const QString &stepText) {
        try {
            step();
            return true;
        } catch (const KorvelloError &error) {
            outcome.end = Outcome::End::NotConnected;
            outcome.error =
                what + QStringLiteral("\r\n") + error.message() + QStringLiteral("\r\n") + stepText;
            return false;
        }
    };
    if (!attempt([&] { ftp.login(); }, context.tr(Texts::kConnectionFailed).arg(s.host),
                 kConnectStep) ||
        !attempt([&] { ftp.changeDir(s.directory); },
                 context.tr(Texts::kServerFolderNotOpened).arg(s.directory), kChangeDirStep))
        return false;
    const QSet<QString> heldBack = finishInterrupted(context, ui, s, ftp, outcome);
    QStringList waiting;
    for (const QString &name : CountFiles::waiting(s.countFolder)) {
        if (!heldBack.contains(name)) {
            waiting << name;
            continue;
        }
        outcome.failed << name;
        outcome.failures << context.tr(Texts::kResumeToCheck);
    }
    // Files go by runs: the server's sizes of a run are asked together (by one listing, or
    // in binary type while the lines go in ASCII type, each change of type one more exchange
    // with the server), the run's record is written once, and its files are put away
    // together, with one flush for all their save copies and one for their leaving the count
    // folder.
    qsizetype appended = 0;
    for (qsizetype from = 0; from < waiting.size();) {
        Interruption::checkpoint(); // between two runs: each one sent is put away
        const QStringList run = nextRun(waiting, from);
        from += run.size();
        const QList<qint64> sizes = remoteSizesOf(ftp, run, from == run.size());
        QList<InFlight> entries;
        for (qsizetype i = 0; i < run.size(); ++i)
            entries << inFlightFor(context, s, run.at(i), sizes.at(i));
        writeInFlight(context, entries);
        QStringList sent;
        try {
            for (const QString &name : run) {
                try {
                    ftp.append(s.countFolder + name, name);
                } catch (const KorvelloError &error) {
                    // A count folder gone while its file was read is no fault of the server.
                    const bool folderGone =
                        FolderProblem::of(s.countFolder) == FolderProblem::Kind::Gone;
                    throw KorvelloError(
                        (folderGone ? context.tr(Texts::kCountFileNotRead).arg(name) +
                                          QLatin1Char(' ') + FolderProblem::advice(s.countFolder)
                                    : context.tr(Texts::kSendFailed).arg(name)) +
                        QStringLiteral("\r\n") + error.message());
                }
                sent << name;
                CrashPoints::reach("upload-appended");
                CrashPoints::reach("upload-appended:" + QByteArray::number(++appended));
                if (sent.size() < run.size())
                    Interruption::checkpoint();
            }
        } catch (const Interruption::Interrupted &) {
            // Stopped between two files: what went is put away, nothing of the rest went.
            putAway(context, s, sent, outcome);
            QFile::remove(inFlightPath(context));
            throw;
        } catch (const KorvelloError &failure) {
            // What went whole is put away; the record still tells the next upload about the
            // file cut short.
            putAwayAfter(context, s, sent, outcome, failure);
            throw;
        }
        // The run is put away before the next run's record takes its record's place.
        putAway(context, s, sent, outcome);
    }
    // On disk or not, a record whose files are all put away is recognised as such.
    QFile::remove(inFlightPath(context));
    return true;
}

// The files go one after the other through one session, which a failure closes: the next
// file opens a new one, unless the session could not be opened at all (no server, a key or
// password refused, a host key changed), when each file left is named with that reason. The
// files sent are put away by runs, as on FTP. A file replaces the server's one, so a file sent
// again after a cut is harmless: no record of the run in flight is needed.
void sendBySftp(const AppContext &context, const ServerSettings &s, const QByteArray &key,
                Outcome &outcome) {
    Sftp::Uploader sftp(s.host, s.login, s.password, key, s.directory, s.port);
    const QStringList waiting = CountFiles::waiting(s.countFolder);
    QStringList sent;
    QString refusal; // why no session opens
    qsizetype count = 0;
    try {
        for (const QString &name : waiting) {
            Interruption::checkpoint(); // between two files: each one sent is put away
            if (!refusal.isEmpty()) {
                outcome.failed << name;
                outcome.failures << refusal;
                continue;
            }
            try {
                sftp.send(s.countFolder + name);
            } catch (const KorvelloError &error) {
                outcome.failed << name;
                outcome.failures << error.message();
                if (sftp.failedOpening())
                    refusal = error.message();
                continue;
            }
            sent << name;
            CrashPoints::reach("upload-sent");
            CrashPoints::reach("upload-sent:" + QByteArray::number(++count));
            if (sent.size() == kFilesARun)
                putAway(context, s, std::exchange(sent, {}), outcome);
        }
    } catch (const KorvelloError &failure) {
        putAwayAfter(context, s, sent, outcome, failure);
        throw;
    } catch (const Interruption::Interrupted &) {
        putAway(context, s, sent, outcome);
        throw;
    }
    putAway(context, s, sent, outcome);
}

} // namespace

ServerAccount serverAccount(const IniFile &config) {
    ServerAccount account;
    account.host = config.read(ConfigKeys::host);
    account.login = config.read(ConfigKeys::login);
    account.password = config.read(ConfigKeys::password);
    account.directory = config.read(ConfigKeys::directory);
    account.port = config.read(ConfigKeys::port);
    account.tls = config.read(ConfigKeys::tls);
    account.sshKey = config.read(ConfigKeys::sshKey);
    account.ssh = config.read(ConfigKeys::ssh);
    return account;
}

Outcome run(AppContext &context, UserInteraction &ui, FtpClient &ftp) {
    Outcome outcome;
    // What would stop the upload anyway is said before the question: a dump cut short that
    // is not settled yet (checked again under the lock below), files waiting and no server
    // to send them to.
    DumpJournal::checkNonePending(context);
    if (TextUtil::trimmed(context.config().read(ConfigKeys::host)).isEmpty()) {
        const qsizetype waiting =
            CountFiles::waiting(context.countFolder()).size();
        if (waiting > 0) {
            outcome.end = Outcome::End::NotConnected;
            outcome.error = Translation::countText(context, Texts::kNoServer, waiting).arg(waiting);
            return outcome;
        }
    }
    if (ui.confirm(context.tr(Texts::kSendQuestion), context.tr(Texts::kTransferTitle),
                   context.tr(Texts::kConfirm),
                   context.tr(Texts::kCancel)) != UserInteraction::Answer::Yes)
        return outcome;

    // No upload while a dump writes count files, nor while one cut short has not been
    // settled: its count files may still be undone.
    const OperationLock lock(context);
    if (!lock.held())
        throw KorvelloError(lock.refusal(context));
    // Nor while another workstation sharing the count folder dumps or uploads into it.
    const CountFolderLock shared(context, true);
    if (!shared.held())
        throw KorvelloError(shared.refusal(context));
    DumpJournal::checkNonePending(context);

    ServerSettings s = readSettings(context);
    WorkFolders::checkDerivedSave(context, s.countFolder, s.saveFolder);
    // A save folder that is the count folder would take a sent file's place and leave no
    // copy once the file is removed: nothing is sent.
    if (QFileInfo(s.saveFolder).canonicalFilePath() ==
            QFileInfo(s.countFolder).canonicalFilePath() &&
        QFileInfo::exists(s.countFolder))
        throw KorvelloError(context.tr(Texts::kSaveFolderIsCountFolder));
    checkFoldersTakeFiles(context, s);
    refuseLinks(s, outcome);
    if (!s.sshKey.isEmpty() || s.ssh == 1)
        sendBySftp(context, s, s.sshKey.isEmpty() ? QByteArray() : UploadKey::forName(context, s.sshKey),
                   outcome);
    else if (!sendByFtp(context, ui, s, ftp, outcome))
        return outcome;

    outcome.end = Outcome::End::Completed;
    // The log tells when the last upload ran (the campaign report shows it); the files are
    // sent whether or not the line can be written.
    try {
        LogFile::append(context, context.tr(Texts::kSendLogged).arg(outcome.sent.size()));
    } catch (const KorvelloError &) {
    }
    ui.notice(context.tr(Texts::kSendFinished));
    return outcome;
}

} // namespace Upload
