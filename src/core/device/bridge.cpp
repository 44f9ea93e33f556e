#include "core/device/bridge.h"

#include "core/platform/appcontext.h"
#include "core/platform/programfolder.h"
#include "core/platform/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    IniFile config = context.config();
    if (config.has(ConfigKeys::toolsFolder)) {
        context.toolsPrefix = TextUtil::trimmed(config.read(ConfigKeys::toolsFolder));
    } else {
        context.toolsPrefix.clear();
        config.write(ConfigKeys::toolsFolder, QString());
    }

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
} // namespace

ToolCommand pullCountDatabase(const QString &prefix, const QString &localFolder) {
    return {adb(prefix),
            {QStringLiteral("pull"), kCountDatabase,
             joinPath(localFolder, QStringLiteral("Inventaire.s3db"))}};
}

ToolCommand pullHandheldTempFolder(const QString &prefix, const QString &localFolder) {
    return {adb(prefix),
            {QStringLiteral("pull"), kHandheldTempFolder, withTrailingSeparator(localFolder)}};
}

ToolCommand pushCountDatabase(const QString &prefix, const QString &localFolder) {
    return {adb(prefix),
            {QStringLiteral("push"), joinPath(localFolder, QStringLiteral("Inventaire.s3db")),
             kCountDatabase}};
}

ToolCommand pushArticleDatabase(const QString &prefix, const QString &programFolder) {
    return {adb(prefix),
            {QStringLiteral("push"), programFolder + QStringLiteral("/GenCodBD.s3db"),
             kAppFilesFolder}};
}

ToolCommand listDevices(const QString &prefix) {
    return {adb(prefix), {QStringLiteral("devices")}};
}

int deviceLineCount(const QString &output) {
    int count = 0;
    for (const QString &line : TextUtil::lines(output))
        if (line.contains(QLatin1String("device")))
            ++count;
    return count;
}

bool isConnected(const QString &output) {
    return deviceLineCount(output) >= 2;
}

QStringList readySerials(const QString &output) {
    QStringList serials;
    for (const QString &line : TextUtil::lines(output))
        if (line.section(QLatin1Char('\t'), 1).trimmed() == QLatin1String("device"))
            serials << line.section(QLatin1Char('\t'), 0, 0).trimmed();
    return serials;
}

int unauthorisedHandhelds(const QString &output) {
    int count = 0;
    for (const QString &line : TextUtil::lines(output))
        if (line.section(QLatin1Char('\t'), 1).trimmed() == QLatin1String("unauthorized"))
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
