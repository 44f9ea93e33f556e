// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/device/runners.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class AppContext;
class QTimer;

// Everything the program does with a handheld goes through the Android Debug Bridge tool.
namespace Bridge {

// Paths of the counting app's files on the handheld.
inline const QString kAppFilesFolder =
    QStringLiteral("/storage/emulated/0/Android/data/com.korvello.scanner/files/");
inline const QString kCountDatabase = kAppFilesFolder + QStringLiteral("Inventaire.s3db");
inline const QString kHandheldTempFolder = kAppFilesFolder + QStringLiteral("tmp/");
inline const QString kArticleDatabase = kAppFilesFolder + QStringLiteral("GenCodBD.s3db");

// The tool files, in the order they are provisioned.
QStringList toolFiles();
// The tool run when "CONF"/"ADB" is empty, by its full path: the one that comes with the
// program when there is one, else /usr/bin/adb.
QString defaultTool();

// Tool provisioning at start-up: sets context.toolsPrefix from "CONF"/"ADB" (trimmed;
// written empty when absent), then, when "CONF"/"ADB" names a tools folder that is not on the
// search path, copies each tool file missing from it from the program folder's "adb"
// sub-folder. Failed copies are not reported. Nothing is copied without a tools folder.
void provisionTools(AppContext &context);

// The commands, with P the tools prefix (empty: defaultTool()), C the count folder, F the
// program folder.
// The count database and the handheld's temporary folder are copied into, and the count
// database back from, the local folder given (a temporary folder of the count folder).
// A command aimed at one handheld names it with "-s SERIAL" in front when serial is given;
// without one the tool chooses the handheld itself, which it does only when exactly one is
// listed (see serialToName()).
ToolCommand pullCountDatabase(const QString &prefix, const QString &localFolder,
                              const QString &serial = QString());
ToolCommand pullHandheldTempFolder(const QString &prefix, const QString &localFolder,
                                   const QString &serial = QString());
ToolCommand pushCountDatabase(const QString &prefix, const QString &localFolder,
                              const QString &serial = QString());
ToolCommand pushArticleDatabase(const QString &prefix, const QString &programFolder,
                                const QString &serial = QString());
// "adb devices -l": the handhelds with their state and, for those ready, their model.
ToolCommand listDevices(const QString &prefix);

// One handheld as the tool lists it.
struct Handheld {
    QString serial;
    // The tool's word: "device" (ready for use), "unauthorized" (waiting for the user's
    // consent on its screen), "offline", "no permissions" (the system refuses the USB
    // device), "recovery", ...
    QString state;
    QString model; // empty when the tool does not give it (short listing, not ready)

    bool isReady() const { return state == QLatin1String("device"); }
    bool isUnauthorised() const { return state == QLatin1String("unauthorized"); }
    bool operator==(const Handheld &) const = default;
};

// The handhelds of an "adb devices" listing, short ("SERIAL<TAB>STATE") or long
// ("SERIAL   STATE usb:... product:... model:... device:... transport_id:N"), in the
// tool's order. Only lines with one of the tool's handheld states count: the heading, the
// tool's notes about its server and empty lines are no handhelds.
QList<Handheld> handhelds(const QString &output);
// The same handhelds sorted by serial, the order in which several are taken in turn.
QList<Handheld> bySerial(QList<Handheld> list);
// The handheld of that serial in the listing, or nothing.
std::optional<Handheld> find(const QList<Handheld> &list, const QString &serial);
// The serial a command aimed at the handheld serial must name: none when it is the only
// handheld listed, so that one handheld is reached exactly as it always was; the serial
// whenever the tool lists more than one (in any state: the tool would refuse to choose, or
// could choose another).
QString serialToName(const QList<Handheld> &listed, const QString &serial);
// Runs "adb devices -l" (through the captured runner, given up after timeoutMs) and gives
// the handhelds it lists; output, when given, receives the listing itself.
QList<Handheld> listHandhelds(const QString &prefix, QString *output = nullptr,
                              int timeoutMs = CapturedRunner::kDefaultTimeoutMs);

// At least one handheld ready for use.
bool isConnected(const QString &output);
// Handhelds listed as ready for use, and their serial numbers in the tool's order.
int readyHandhelds(const QString &output);
QStringList readySerials(const QString &output);
// Handhelds listed as waiting for the user's authorisation.
int unauthorisedHandhelds(const QString &output);

// Clears listing, runs "adb devices" through the captured runner into it (pausing watch)
// and tells whether a handheld is ready.
bool detect(const QString &prefix, QString &listing, QTimer *watch = nullptr,
            int timeoutMs = CapturedRunner::kDefaultTimeoutMs);

} // namespace Bridge
