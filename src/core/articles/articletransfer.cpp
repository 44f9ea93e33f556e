// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/articles/articletransfer.h"

#include "core/articles/articlebuild.h"
#include "core/device/handheldtexts.h"
#include "core/platform/appcontext.h"
#include "core/platform/filelock.h"
#include "core/platform/logfile.h"
#include "core/platform/textkey.h"
#include "core/platform/userinteraction.h"

#include <QFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kCopyStarted("FTransfer_DebCopie");
constexpr TextKey kCopyFailed("Transfer_Echec");
constexpr TextKey kCopyFinished("FTransfer_FinDB");
constexpr TextKey kUnplugHandheld("FTransfer_FinDB2");
constexpr TextKey kUnplugHandhelds("FTransfer_Debrancher");
constexpr TextKey kHandheldCopied("Transfer_PortableOk");
constexpr TextKey kHandheldCopyFailed("Transfer_PortableKo");
constexpr TextKey kHandheldNotReached("Transfer_PortableNonAtteint");
constexpr TextKey kDisconnected("AppDeConnecte");
constexpr TextKey kArticlesBusy("Art_Occupe");
constexpr TextKey kNoArticles("FTransfer_DbInexist");
constexpr TextKey kSomeCopiesFailed("Transfer_EchecCertains");
} // namespace Texts
} // namespace

namespace ArticleTransfer {

namespace {
// The tool's words on a copy that did not end well, or the command when it did not start.
QString failureWords(const RunResult &result, const ToolCommand &command) {
    if (!result.started)
        return command.describe();
    return QString::fromLocal8Bit(result.output).trimmed();
}

bool succeeded(const RunResult &result) {
    return result.started && result.finished && result.exitCode == 0;
}

// The one handheld listed (or none known yet): the copy goes to it as it always did, the
// tool choosing the handheld.
End runOnTheOne(AppContext &context, UserInteraction &ui, const QString &prefix,
                const std::function<void()> &copying, const std::function<void()> &copied) {
    LogFile::append(context, context.tr(Texts::kCopyStarted));
    if (copying)
        copying();
    const ToolCommand command = Bridge::pushArticleDatabase(prefix, context.programFolder());
    const RunResult result = HiddenRunner::run(command);
    if (copied)
        copied();
    // A copy the tool did not finish well leaves the handheld with its old codes, or none:
    // the user is told in the tool's own words.
    if (!succeeded(result)) {
        const QString message = context.tr(Texts::kCopyFailed).arg(failureWords(result, command));
        LogFile::append(context, message);
        ui.notice(message);
        return End::Failed;
    }
    ui.notice(context.tr(Texts::kCopyFinished) + QStringLiteral("\r\n") +
              context.tr(Texts::kUnplugHandheld));
    LogFile::append(context, context.tr(Texts::kCopyFinished));
    return End::Pushed;
}

// The handhelds to copy to among those listed: the one asked for, or every ready one in
// serial order. Tells the user and sets outcome.end when there is none to copy to.
QList<Bridge::Handheld> targets(AppContext &context, UserInteraction &ui,
                                const QList<Bridge::Handheld> &listed, const QString &serial,
                                Outcome &outcome) {
    if (!serial.isEmpty()) {
        const std::optional<Bridge::Handheld> asked = Bridge::find(listed, serial);
        if (!asked) {
            outcome.end = End::NotThere;
            ui.notice(HandheldTexts::notThere(context, serial, listed));
            return {};
        }
        if (!asked->isReady()) {
            outcome.end = End::NotReady;
            ui.notice(HandheldTexts::line(context, *asked));
            return {};
        }
        return {*asked};
    }
    QList<Bridge::Handheld> ready;
    for (const Bridge::Handheld &handheld : Bridge::bySerial(listed)) {
        if (handheld.isReady())
            ready << handheld;
        else
            outcome.notReached << handheld;
    }
    if (ready.isEmpty()) {
        outcome.end = End::NoHandheld;
        ui.notice(HandheldTexts::stateText(context, context.handheldListing));
    }
    return ready;
}

// Copies to each handheld in turn, one's failure not stopping the next; the log names each.
void copyToEach(AppContext &context, const QString &prefix, const QList<Bridge::Handheld> &listed,
                const QList<Bridge::Handheld> &handhelds, Outcome &outcome,
                const std::function<void(const Bridge::Handheld &)> &copying,
                const std::function<void()> &copied) {
    LogFile::append(context, context.tr(Texts::kCopyStarted));
    for (const Bridge::Handheld &handheld : handhelds) {
        if (copying)
            copying(handheld);
        const ToolCommand command = Bridge::pushArticleDatabase(
            prefix, context.programFolder(), Bridge::serialToName(listed, handheld.serial));
        const RunResult result = HiddenRunner::run(command);
        if (copied)
            copied();
        HandheldCopy copy{handheld, succeeded(result), QString()};
        if (copy.pushed) {
            LogFile::append(context,
                            context.tr(Texts::kHandheldCopied).arg(HandheldTexts::name(handheld)));
        } else {
            copy.words = failureWords(result, command);
            LogFile::append(context, context.tr(Texts::kHandheldCopyFailed)
                                         .arg(HandheldTexts::name(handheld), copy.words));
        }
        outcome.copies << copy;
    }
}

// Every handheld's result in one text: those copied, those that failed with the tool's
// words, those listed but not ready.
QString report(const AppContext &context, const Outcome &outcome) {
    QStringList lines;
    for (const HandheldCopy &copy : outcome.copies)
        lines << (copy.pushed
                      ? context.tr(Texts::kHandheldCopied).arg(HandheldTexts::name(copy.handheld))
                      : context.tr(Texts::kHandheldCopyFailed)
                            .arg(HandheldTexts::name(copy.handheld), copy.words));
    for (const Bridge::Handheld &handheld : outcome.notReached)
        lines << context.tr(Texts::kHandheldNotReached)
                     .arg(HandheldTexts::name(handheld),
                          HandheldTexts::stateWord(context, handheld));
    return lines.join(QStringLiteral("\r\n"));
}
} // namespace

End run(AppContext &context, UserInteraction &ui, const std::function<void()> &copying,
        const std::function<void()> &copied) {
    return runOn(
               context, ui, QString(),
               [&](const Bridge::Handheld &) {
                   if (copying)
                       copying();
               },
               copied)
        .end;
}

Outcome runOn(AppContext &context, UserInteraction &ui, const QString &serial,
              const std::function<void(const Bridge::Handheld &)> &copying,
              const std::function<void()> &copied) {
    Outcome outcome;
    if (context.handheldState == HandheldState::Disconnected && serial.isEmpty()) {
        ui.notice(context.tr(Texts::kDisconnected));
        return outcome;
    }
    // Held until the copy has ended: no build replaces the database while the tool reads it.
    const FileLock lock(ArticleBuild::lockPath(context), FileLock::Mode::Shared);
    if (!lock.held() && lock.error().isEmpty()) {
        ui.notice(context.tr(Texts::kArticlesBusy));
        outcome.end = End::Busy;
        return outcome;
    }
    if (!QFile::exists(ArticleBuild::databasePath(context))) {
        ui.notice(context.tr(Texts::kNoArticles));
        outcome.end = End::NoDatabase;
        return outcome;
    }
    const QString prefix = context.config().read(ConfigKeys::toolsFolder);
    if (serial.isEmpty() && Bridge::handhelds(context.handheldListing).size() <= 1) {
        outcome.end = runOnTheOne(
            context, ui, prefix,
            [&] {
                if (copying)
                    copying(Bridge::handhelds(context.handheldListing).value(0));
            },
            copied);
        return outcome;
    }
    // Several handhelds, or one asked for: the listing is taken afresh, so that each copy
    // goes to a handheld plugged in now, named by its serial.
    context.handheldListing.clear();
    const QList<Bridge::Handheld> listed = Bridge::listHandhelds(prefix, &context.handheldListing);
    const QList<Bridge::Handheld> handhelds = targets(context, ui, listed, serial, outcome);
    if (handhelds.isEmpty())
        return outcome;
    copyToEach(context, prefix, listed, handhelds, outcome, copying, copied);
    bool all = true;
    for (const HandheldCopy &copy : outcome.copies)
        all = all && copy.pushed;
    outcome.end = all ? End::Pushed : End::Failed;
    const QString each = report(context, outcome);
    if (all) {
        ui.notice(context.tr(Texts::kCopyFinished) + QStringLiteral("\r\n") + each +
                  QStringLiteral("\r\n") +
                  context.tr(outcome.copies.size() > 1 ? Texts::kUnplugHandhelds
                                                       : Texts::kUnplugHandheld));
        LogFile::append(context, context.tr(Texts::kCopyFinished));
    } else {
        ui.notice(context.tr(Texts::kSomeCopiesFailed) + QStringLiteral("\r\n") + each);
    }
    return outcome;
}

} // namespace ArticleTransfer
