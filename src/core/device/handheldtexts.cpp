#include "core/device/handheldtexts.h"

#include "core/platform/appcontext.h"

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
        text = context.tr(QStringLiteral("AppConnectes")).arg(ready.size());
    else
        text = context.tr(ready.isEmpty() ? QStringLiteral("AppDeConnecte")
                                          : QStringLiteral("AppConnecte"));
    if (!unauthorised.isEmpty())
        text +=
            QLatin1Char('\n') + context
                                    .tr(unauthorised.size() > 1 ? QStringLiteral("AppNonAutorises")
                                                                : QStringLiteral("AppNonAutorise"))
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
        return context.tr(QStringLiteral("Portable_Pret"));
    if (handheld.isUnauthorised())
        return context.tr(QStringLiteral("Portable_NonAutorise"));
    if (handheld.state == QLatin1String("offline"))
        return context.tr(QStringLiteral("Portable_HorsLigne"));
    if (handheld.state == QLatin1String("no permissions"))
        return context.tr(QStringLiteral("Portable_SansDroits"));
    return handheld.state;
}

QString listing(const AppContext &context, const QList<Bridge::Handheld> &handhelds) {
    QStringList lines;
    for (const Bridge::Handheld &handheld : Bridge::bySerial(handhelds))
        lines << context.tr(QStringLiteral("Portable_Ligne"))
                     .arg(name(handheld), stateWord(context, handheld));
    return lines.join(QLatin1Char('\n'));
}

QString notThere(const AppContext &context, const QString &serial,
                 const QList<Bridge::Handheld> &handhelds) {
    QString text = context.tr(QStringLiteral("Portable_Absent")).arg(serial);
    if (!handhelds.isEmpty())
        text += QLatin1Char('\n') + context.tr(QStringLiteral("Portable_Branches")) +
                QLatin1Char('\n') + listing(context, handhelds);
    return text;
}

} // namespace HandheldTexts
