#include "core/data/firebirdengine.h"

#include "core/platform/runtimefolder.h"
#include "core/platform/systemreason.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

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

} // namespace FirebirdEngine
