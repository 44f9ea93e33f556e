// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/device/handheldtexts.h"

#include "core/platform/appcontext.h"
#include "core/platform/textkey.h"

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kConnected("AppConnecte");
constexpr TextKey kSeveralConnected("AppConnectes");
constexpr TextKey kDisconnected("AppDeConnecte");
constexpr TextKey kNotAuthorised("AppNonAutorise");
constexpr TextKey kSeveralNotAuthorised("AppNonAutorises");
constexpr TextKey kHandheldLine("Portable_Ligne");
constexpr TextKey kReady("Portable_Pret");
constexpr TextKey kStateNotAuthorised("Portable_NonAutorise");
constexpr TextKey kOffline("Portable_HorsLigne");
constexpr TextKey kNoPermissions("Portable_SansDroits");
constexpr TextKey kNotThere("Portable_Absent");
constexpr TextKey kPluggedIn("Portable_Branches");
} // namespace Texts
} // namespace

namespace HandheldTexts {

QString stateText(const AppContext &context, const QString &listing) {
    const QList<Bridge::Handheld> handhelds = Bridge::handhelds(listing);
    QStringList ready;
    QStringList unauthorised;
    for (const Bridge::Handheld &handheld : handhelds) {
        if (handheld.isReady())
            ready << handheld.serial;
        else if (handheld.isUnauthorised())
            unauthorised << handheld.serial;
    }
    QString text;
    if (ready.size() > 1)
        text = context.tr(Texts::kSeveralConnected).arg(ready.size());
    else
        text = context.tr(ready.isEmpty() ? Texts::kDisconnected : Texts::kConnected);
    if (!unauthorised.isEmpty())
        text += QLatin1Char('\n') + context
                                        .tr(unauthorised.size() > 1 ? Texts::kSeveralNotAuthorised
                                                                    : Texts::kNotAuthorised)
                                        .arg(unauthorised.join(QStringLiteral(", ")));
    return text;
}

QString name(const Bridge::Handheld &handheld) {
    if (handheld.model.isEmpty())
        return handheld.serial;
    return handheld.serial + QStringLiteral(" (") + handheld.model + QLatin1Char(')');
}

QString stateWord(const AppContext &context, const Bridge::Handheld &handheld) {
    if (handheld.isReady())
        return context.tr(Texts::kReady);
    if (handheld.isUnauthorised())
        return context.tr(Texts::kStateNotAuthorised);
    if (handheld.state == QLatin1String("offline"))
        return context.tr(Texts::kOffline);
    if (handheld.state == QLatin1String("no permissions"))
        return context.tr(Texts::kNoPermissions);
    return handheld.state;
}

QString line(const AppContext &context, const Bridge::Handheld &handheld) {
    return context.tr(Texts::kHandheldLine).arg(name(handheld), stateWord(context, handheld));
}

QString listing(const AppContext &context, const QList<Bridge::Handheld> &handhelds) {
    QStringList lines;
    for (const Bridge::Handheld &handheld : Bridge::bySerial(handhelds))
        lines << line(context, handheld);
    return lines.join(QLatin1Char('\n'));
}

QString notThere(const AppContext &context, const QString &serial,
                 const QList<Bridge::Handheld> &handhelds) {
    QString text = context.tr(Texts::kNotThere).arg(serial);
    if (!handhelds.isEmpty())
        text += QLatin1Char('\n') + context.tr(Texts::kPluggedIn) + QLatin1Char('\n') +
                listing(context, handhelds);
    return text;
}

} // namespace HandheldTexts
