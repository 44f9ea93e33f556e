#include "core/upload/upload.h"

#include "core/countfiles/countfiles.h"
#include "core/countfiles/crashpoints.h"
#include "core/countfiles/dumpjournal.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/interruption.h"
#include "core/platform/logfile.h"
#include "core/platform/operationlock.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/platform/userinteraction.h"
#include "core/upload/ftpclient.h"
#include "core/upload/sftpclient.h"
#include "core/upload/uploadkey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLinkNotSent("Up_FichierLien");
constexpr TextKey kNotWritten("Err_Ecriture");
constexpr TextKey kNotRead("Err_Lecture");
constexpr TextKey kResumedFileGone("Up_RepriseDisparu");
constexpr TextKey kResumeImpossible("Up_RepriseImpossible");
constexpr TextKey kConnectionFailed("Up_ConnexionKo");
constexpr TextKey kServerFolderNotOpened("Up_DossierKo");
constexpr TextKey kResumeToCheck("Up_NonEnvoyeReprise");
constexpr TextKey kSendFailed("Up_EnvoiKo");
constexpr TextKey kNoServer("Up_PasDeServeur");
constexpr TextKey kSendQuestion("Button2_Msg1");
constexpr TextKey kTransferTitle("Transfert");
constexpr TextKey kConfirm("Confirmer");
constexpr TextKey kCancel("Annuler");
constexpr TextKey kSaveFolderIsCountFolder("Up_MemeDossier");
constexpr TextKey kSendFinished("SAUVEOK");
} // namespace Texts
} // namespace

namespace Upload {

namespace {

struct ServerSettings : ServerAccount {
    QString countFolder;
    QString saveFolder;
};

ServerSettings readSettings(const AppContext &context) {
    return {serverAccount(context.config()), context.countFolder(), context.saveFolder()};
}

// Keeps a sent count file in the save folder. A dump has normally put its lines there
// already (the save copy then ends with them); otherwise they are added after what the save
// copy holds, which is never lost.
// A link put in the save copy's place is not read through: the copy written replaces the
// link itself.
bool keepInSaveFolder(const QString &local, const QString &saveCopy) {
    QByteArray lines;
    if (!FileOps::readRegular(local, &lines))
        return false;
    QByteArray before;
    FileOps::readRegular(saveCopy, &before);
    if (!before.isEmpty() && before.endsWith(lines))
        return true;
    return FileOps::writeDurably(saveCopy, before + lines);
}

// Count files that are links or special files: told, left where they are, never read.
void refuseLinks(const ServerSettings &s, Outcome &outcome) {
    for (const QString &name : CountFiles::refused(s.countFolder)) {
        outcome.failed << name;
        outcome.failures << Translation::message(Texts::kLinkNotSent);
    }
}

void sendBySftp(const ServerSettings &s, const QByteArray &key, Outcome &outcome) {
    for (const QString &name : CountFiles::waiting(s.countFolder)) {
        Interruption::checkpoint(); // between two files: each one sent is put away
        const QString local = s.countFolder + name;
        Sftp::ErrorList errors;
        if (!Sftp::sendFile(s.host, s.login, s.password, key, s.directory, s.port, local,
                            &errors)) {
            outcome.failed << name;
            outcome.failures << errors.value(QStringLiteral("Error"));
            continue;
        }
        outcome.sent << name;
        // Only a file safely kept in the save folder leaves the count folder; another one
        // is sent again (replacing the remote copy) at the next upload.
        if (keepInSaveFolder(local, s.saveFolder + name))
            QFile::remove(local);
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

std::optional<InFlight> readInFlight(const AppContext &context) {
    QFile file(inFlightPath(context));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    if (record.isEmpty())
        return std::nullopt;
    return InFlight{record.value(QStringLiteral("name")).toString(),
                    qint64(record.value(QStringLiteral("remoteSizeBefore")).toDouble(-1)),
                    qint64(record.value(QStringLiteral("size")).toDouble(-1)),
                    record.value(QStringLiteral("sha256")).toString().toLatin1(),
                    qint64(record.value(QStringLiteral("saveAt")).toDouble(-1))};
}

void writeInFlight(const AppContext &context, const InFlight &inFlight) {
    const QJsonObject record{
        {QStringLiteral("name"), inFlight.name},
        {QStringLiteral("remoteSizeBefore"), double(inFlight.remoteSizeBefore)},
        {QStringLiteral("size"), double(inFlight.size)},
        {QStringLiteral("sha256"), QString::fromLatin1(inFlight.digest)},
        {QStringLiteral("saveAt"), double(inFlight.saveAt)}};
    QString error;
    if (!FileOps::writeDurably(inFlightPath(context),
                               QJsonDocument(record).toJson(QJsonDocument::Compact), &error))
        throw KorvelloError(context.tr(Texts::kNotWritten).arg(inFlightPath(context), error));
}

// A file's bytes, never read through a link: a link, or no file, reads as nothing.
QByteArray readAll(const QString &path) {
    QByteArray bytes;
    FileOps::readRegular(path, &bytes);
    return bytes;
}

// The record of a file about to be sent.
InFlight inFlightFor(const ServerSettings &s, const QString &name, qint64 remoteSize) {
    const QByteArray lines = readAll(s.countFolder + name);
    const QByteArray kept = readAll(s.saveFolder + name);
    const qint64 saveAt =
        !kept.isEmpty() && kept.endsWith(lines) ? kept.size() - lines.size() : kept.size();
    return {name, remoteSize, lines.size(), digestOf(lines), saveAt};
}

// The file went to the server whole: it leaves the count folder. Sending it again would
// append its lines twice, so it leaves even when the save copy failed; and its leaving is
// on disk before the record goes, or before the next file's record takes its place, so that
// a power cut cannot bring it back to be sent again.
void finishSent(const AppContext &context, const ServerSettings &s, const QString &name,
                Outcome &outcome) {
    const QString local = s.countFolder + name;
    outcome.sent << name;
    keepInSaveFolder(local, s.saveFolder + name);
    QFile::remove(local);
    FileOps::flushToDisk(s.countFolder);
    CrashPoints::reach("upload-moved");
    QFile::remove(inFlightPath(context));
}

// A record that cannot be settled is kept beside, under a dated name, for the person the
// message sends to it; the upload goes on without it.
void setAside(const AppContext &context, UserInteraction &ui, const QString &message) {
    const QString aside = inFlightPath(context) + QLatin1Char('.') +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QFile::remove(aside);
    QFile::rename(inFlightPath(context), aside);
    FileOps::flushToDisk(context.programFolder());
    try {
        LogFile::append(context,
                        TextUtil::asLines(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } catch (const KorvelloError &) {
        // The message itself is shown all the same.
    }
    ui.notice(message);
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

// An upload cut short last time. When the file recorded is still in the count folder
// (perhaps with lines a dump appended since), what reached the server is compared, line
// form aside (an ASCII transfer stores lines in the server's own form), with it, and only
// the rest is sent. When the file left the count folder, it was sent whole and put away:
// the record is dropped, and a newer file of the same name is sent as any other. Returns
// the name of a file this upload must not send.
QString finishInterrupted(const AppContext &context, UserInteraction &ui, const ServerSettings &s,
                          FtpClient &ftp, Outcome &outcome) {
    const std::optional<InFlight> inFlight = readInFlight(context);
    if (!inFlight)
        return QString();
    // A link in the count folder is not read through, nor taken for a missing file.
    const QString local = s.countFolder + inFlight->name;
    const bool exists = FileOps::entryOf(local) != FileOps::Entry::Missing;
    QByteArray content;
    QString why;
    if (exists && !FileOps::readRegular(local, &content, &why))
        throw KorvelloError(context.tr(Texts::kNotRead).arg(local, why));
    switch (standing(*inFlight, exists, content, readAll(s.saveFolder + inFlight->name))) {
    case Standing::InFlight:
        break;
    case Standing::PutAway:
        QFile::remove(inFlightPath(context)); // finished and put away before the cut
        FileOps::flushToDisk(context.programFolder());
        return QString();
    case Standing::Unknown:
        setAside(context, ui, context.tr(Texts::kResumedFileGone).arg(inFlight->name));
        return exists ? inFlight->name : QString();
    }
    const QByteArray lines = QByteArray(content).replace("\r", "");
    const qint64 before = qMax<qint64>(inFlight->remoteSizeBefore, 0);
    if (ftp.remoteSize(inFlight->name) <= before) {
        QFile::remove(inFlightPath(context)); // nothing arrived: sent as any other
        return QString();
    }
    const QByteArray arrived = ftp.readFrom(inFlight->name, before).replace("\r", "");
    if (!lines.startsWith(arrived) && inFlight->size < 0 &&
        QByteArray(readAll(s.saveFolder + inFlight->name))
            .replace("\r", "")
            .endsWith(arrived + lines)) {
        // A record that does not say which file it is about, whose file was sent whole and
        // put away: what arrived is that file, kept in the save copy before the newer one.
        QFile::remove(inFlightPath(context));
        FileOps::flushToDisk(context.programFolder());
        return QString();
    }
    if (!lines.startsWith(arrived)) {
        setAside(context, ui, context.tr(Texts::kResumeImpossible).arg(inFlight->name));
        return inFlight->name;
    }
    if (arrived.size() < lines.size())
        ftp.appendBytes(lines.mid(arrived.size()), inFlight->name);
    finishSent(context, s, inFlight->name, outcome);
    return QString();
}

// How many files ahead the server's sizes are asked.
constexpr qsizetype kSizesAhead = 50;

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
    const QString heldBack = finishInterrupted(context, ui, s, ftp, outcome);
    const QStringList waiting = CountFiles::waiting(s.countFolder);
    // The server's sizes are asked a run of files ahead: the size is asked in binary type and
    // the lines go in ASCII type, and each change of type is one more exchange with the
    // server. Only this upload appends to these files meanwhile; a name the server may take
    // for one sent already (another case) is asked again just before it goes.
    QHash<QString, qint64> sizesAhead;
    QSet<QString> sentFolded;
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const QString &name = waiting.at(i);
        Interruption::checkpoint(); // between two files: each one sent is put away
        if (name == heldBack) {
            outcome.failed << name;
            outcome.failures << context.tr(Texts::kResumeToCheck);
            continue;
        }
        if (sentFolded.contains(name.toCaseFolded()))
            sizesAhead.remove(name);
        if (!sizesAhead.contains(name)) {
            for (qsizetype j = i; j < qMin(i + kSizesAhead, waiting.size()); ++j)
                sizesAhead.insert(waiting.at(j), ftp.remoteSize(waiting.at(j)));
        }
        sentFolded.insert(name.toCaseFolded());
        writeInFlight(context, inFlightFor(s, name, sizesAhead.take(name)));
        try {
            ftp.append(s.countFolder + name, name);
        } catch (const KorvelloError &error) {
            throw KorvelloError(context.tr(Texts::kSendFailed).arg(name) + QStringLiteral("\r\n") +
                                error.message());
        }
        CrashPoints::reach("upload-appended");
        finishSent(context, s, name, outcome);
    }
    return true;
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
            outcome.error = context.tr(Texts::kNoServer).arg(waiting);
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
    DumpJournal::checkNonePending(context);

    const ServerSettings s = readSettings(context);
    // A save folder that is the count folder would take a sent file's place and leave no
    // copy once the file is removed: nothing is sent.
    if (QFileInfo(s.saveFolder).canonicalFilePath() ==
            QFileInfo(s.countFolder).canonicalFilePath() &&
        QFileInfo::exists(s.countFolder))
        throw KorvelloError(context.tr(Texts::kSaveFolderIsCountFolder));
    refuseLinks(s, outcome);
    if (!s.sshKey.isEmpty() || s.ssh == 1)
        sendBySftp(s, s.sshKey.isEmpty() ? QByteArray() : UploadKey::forName(context, s.sshKey),
                   outcome);
    else if (!sendByFtp(context, ui, s, ftp, outcome))
        return outcome;

    outcome.end = Outcome::End::Completed;
    ui.notice(context.tr(Texts::kSendFinished));
    return outcome;
}

} // namespace Upload
