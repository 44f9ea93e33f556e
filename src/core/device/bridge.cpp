// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/device/bridge.h"

#include "core/platform/appcontext.h"
#include "core/platform/programfolder.h"
#include "core/platform/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace Bridge {

QStringList toolFiles() {
#ifdef Q_OS_WIN
    return {QStringLiteral("adb.exe"), QStringLiteral("AdbWinApi.dll"),
            QStringLiteral("AdbWinUsbApi.dll"), QStringLiteral("fastboot.exe")};
#else
    return {QStringLiteral("adb"), QStringLiteral("fastboot")};
#endif
}

QString defaultTool() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\adb\\adb.exe");
#else
    // The tool that comes with the program (beside it, or in its share folder), else
    // Debian's: by full path, never looked up on the search path, where anything could
    // stand in for it.
    const QFileInfo packaged(ProgramFolder::sharedFile(QStringLiteral("adb/adb")));
    if (packaged.isFile() && packaged.isExecutable())
        return packaged.absoluteFilePath();
    return QStringLiteral("/usr/bin/adb");
#endif
}

namespace {

// Whether the folder is one of the search path's: an executable put there would stand in
// for a command of that name in every program the user runs.
bool onSearchPath(const QString &folder) {
    const QString target = QFileInfo(folder).canonicalFilePath();
    const QStringList path = qEnvironmentVariable("PATH").split(QDir::listSeparator());
    for (const QString &entry : path)
        if (!entry.isEmpty() && !target.isEmpty() && QFileInfo(entry).canonicalFilePath() == target)
            return true;
    return false;
}

} // namespace

void provisionTools(AppContext &context) {
    // Completed under the file's lock: a value another program writes meanwhile stands.
    context.config().update([&](IniEdit &config) {
        if (config.has(ConfigKeys::toolsFolder)) {
            context.toolsPrefix = TextUtil::trimmed(config.read(ConfigKeys::toolsFolder));
        } else {
            context.toolsPrefix.clear();
            config.write(ConfigKeys::toolsFolder, QString());
        }
    });

    // Without a tools folder the tool is run where it lies (defaultTool()): nothing is
    // copied. Spares go only into the folder the settings name, and never into one of the
    // search path.
    const QString toolsFolder = context.toolsPrefix;
    if (toolsFolder.isEmpty() || onSearchPath(toolsFolder))
        return;
    for (const QString &name : toolFiles()) {
        const QString target = toolsFolder + name;
        if (QFile::exists(target))
            continue;
        // The spare tools: in the program folder's "adb" folder, else in the one that comes
        // with the program.
        QString spare = context.programFolder() + QStringLiteral("/adb/") + name;
        if (!QFile::exists(spare))
            spare = ProgramFolder::sharedFile(QStringLiteral("adb/") + name);
        if (QFile::copy(spare, target)) {
            // A copy keeps the spare's permissions; make sure its owner can run it.
            QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
        }
    }
}

namespace {
QString adb(const QString &prefix) {
    return prefix.isEmpty() ? defaultTool() : prefix + QStringLiteral("adb");
}

// The tool with the handheld named in front of the command, when one is.
ToolCommand aimed(const QString &prefix, const QString &serial, QStringList arguments) {
    if (!serial.isEmpty())
        arguments = QStringList{QStringLiteral("-s"), serial} + arguments;
    return {adb(prefix), arguments};
}

const QLatin1String kNoPermissions("no permissions");

// The states the tool gives a handheld: a line with another word in its place is one of
// the tool's own messages (its server starting or being replaced), no handheld.
bool isState(const QString &word) {
    static const QStringList states{
        QStringLiteral("device"),      QStringLiteral("unauthorized"), QStringLiteral("offline"),
        QStringLiteral("authorizing"), QStringLiteral("connecting"),   QStringLiteral("bootloader"),
        QStringLiteral("recovery"),    QStringLiteral("rescue"),       QStringLiteral("sideload"),
        QStringLiteral("host"),        QStringLiteral("unknown"),      kNoPermissions};
    return states.contains(word);
}
} // namespace

ToolCommand pullCountDatabase(const QString &prefix, const QString &localFolder,
                              const QString &serial) {
    return aimed(prefix, serial,
                 {QStringLiteral("pull"), kCountDatabase,
                  joinPath(localFolder, QStringLiteral("Inventaire.s3db"))});
}

ToolCommand pullHandheldTempFolder(const QString &prefix, const QString &localFolder,
                                   const QString &serial) {
    return aimed(prefix, serial,
                 {QStringLiteral("pull"), kHandheldTempFolder, withTrailingSeparator(localFolder)});
}

ToolCommand pushCountDatabase(const QString &prefix, const QString &localFolder,
                              const QString &serial) {
    return aimed(prefix, serial,
                 {QStringLiteral("push"), joinPath(localFolder, QStringLiteral("Inventaire.s3db")),
                  kCountDatabase});
}

ToolCommand pushArticleDatabase(const QString &prefix, const QString &programFolder,
                                const QString &serial) {
    return aimed(prefix, serial,
                 {QStringLiteral("push"), programFolder + QStringLiteral("/GenCodBD.s3db"),
                  kAppFilesFolder});
}

ToolCommand listDevices(const QString &prefix) {
    return {adb(prefix), {QStringLiteral("devices"), QStringLiteral("-l")}};
}

QList<Handheld> handhelds(const QString &output) {
    QList<Handheld> list;
    for (const QString &raw : TextUtil::lines(output)) {
        const QString line = raw.trimmed();
        // The heading, and the tool's notes when it starts its server ("* daemon ...").
        if (line.isEmpty() || line.startsWith(QLatin1String("List of devices")) ||
            line.startsWith(QLatin1Char('*')))
            continue;
        Handheld handheld;
        QString rest;
        const qsizetype tab = raw.indexOf(QLatin1Char('\t'));
        if (tab >= 0) { // short listing: the serial, a tab, the state
            handheld.serial = raw.left(tab).trimmed();
            rest = raw.mid(tab + 1).trimmed();
        } else { // long listing: the serial padded with blanks, the state, then details
            static const QRegularExpression blanks(QStringLiteral("\\s+"));
            handheld.serial = line.section(blanks, 0, 0);
            rest = line.section(blanks, 1).trimmed();
        }
        if (handheld.serial.isEmpty() || rest.isEmpty())
            continue; // not a handheld's line
        // The one state of several words, followed by the tool's advice in brackets.
        if (rest.startsWith(kNoPermissions)) {
            handheld.state = kNoPermissions;
        } else {
            handheld.state = rest.section(QLatin1Char(' '), 0, 0);
            const QStringList details =
                rest.section(QLatin1Char(' '), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &detail : details)
                // The tool writes the model's blanks (and other signs) as underscores:
                // staff know it as "Galaxy XCover 5", not "Galaxy_XCover_5".
                if (detail.startsWith(QLatin1String("model:")))
                    handheld.model = detail.mid(6).replace(QLatin1Char('_'), QLatin1Char(' '));
        }
        if (isState(handheld.state))
            list.append(handheld);
    }
    return list;
}

QList<Handheld> bySerial(QList<Handheld> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Handheld &a, const Handheld &b) { return a.serial < b.serial; });
    return list;
}

std::optional<Handheld> find(const QList<Handheld> &list, const QString &serial) {
    for (const Handheld &handheld : list)
        if (handheld.serial == serial)
            return handheld;
    return std::nullopt;
}

QString serialToName(const QList<Handheld> &listed, const QString &serial) {
    if (listed.size() == 1 && listed.first().serial == serial)
        return QString();
    return serial;
}

QList<Handheld> listHandhelds(const QString &prefix, QString *output, int timeoutMs) {
    QString listing;
    CapturedRunner::run(listDevices(prefix), listing, nullptr, timeoutMs);
    if (output)
        *output = listing;
    return handhelds(listing);
}

bool isConnected(const QString &output) {
    // A handheld ready for use; the long listing's details ("device:a50") and a handheld
    // offline or refused do not make one.
    return readyHandhelds(output) > 0;
}

QStringList readySerials(const QString &output) {
    QStringList serials;
    for (const Handheld &handheld : handhelds(output))
        if (handheld.isReady())
            serials << handheld.serial;
    return serials;
}

int unauthorisedHandhelds(const QString &output) {
    int count = 0;
    for (const Handheld &handheld : handhelds(output))
        if (handheld.isUnauthorised())
            ++count;
    return count;
}

int readyHandhelds(const QString &output) {
    return int(readySerials(output).size());
}

bool detect(const QString &prefix, QString &listing, QTimer *watch, int timeoutMs) {
    listing.clear();
    CapturedRunner::run(listDevices(prefix), listing, watch, timeoutMs);
    return isConnected(listing);
}

} // namespace Bridge
