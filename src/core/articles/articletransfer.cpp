#include "core/articles/articletransfer.h"

#include "core/articles/articlebuild.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/filelock.h"
#include "core/platform/logfile.h"
#include "core/platform/textkey.h"
#include "core/platform/userinteraction.h"

#include <QFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kDisconnected("AppDeConnecte");
constexpr TextKey kArticlesBusy("Art_Occupe");
constexpr TextKey kNoArticles("FTransfer_DbInexist");
constexpr TextKey kSeveralHandhelds("FVidage_Plusieurs");
constexpr TextKey kCopyStarted("FTransfer_DebCopie");
constexpr TextKey kCopyFailed("Transfer_Echec");
constexpr TextKey kCopyFinished("FTransfer_FinDB");
constexpr TextKey kUnplugHandheld("FTransfer_FinDB2");
} // namespace Texts
} // namespace

namespace ArticleTransfer {

End run(AppContext &context, UserInteraction &ui, const std::function<void()> &copying,
        const std::function<void()> &copied) {
    if (context.handheldState == HandheldState::Disconnected) {
        ui.notice(context.tr(Texts::kDisconnected));
        return End::NoHandheld;
    }
    // Held until the copy has ended: no build replaces the database while the tool reads it.
    const FileLock lock(ArticleBuild::lockPath(context), FileLock::Mode::Shared);
    if (!lock.held() && lock.error().isEmpty()) {
        ui.notice(context.tr(Texts::kArticlesBusy));
        return End::Busy;
    }
    if (!QFile::exists(ArticleBuild::databasePath(context))) {
        ui.notice(context.tr(Texts::kNoArticles));
        return End::NoDatabase;
    }
    if (context.readyHandhelds > 1) {
        ui.notice(context.tr(Texts::kSeveralHandhelds));
        return End::SeveralHandhelds;
    }
    const QString prefix = context.config().read(ConfigKeys::toolsFolder);
    LogFile::append(context, context.tr(Texts::kCopyStarted));
    if (copying)
        copying();
    const ToolCommand command = Bridge::pushArticleDatabase(prefix, context.programFolder());
    const RunResult result = HiddenRunner::run(command);
    if (copied)
        copied();
    // A copy the tool did not finish well leaves the handheld with its old codes, or none:
    // the user is told in the tool's own words.
    if (!result.started || !result.finished || result.exitCode != 0) {
        QString words = QString::fromLocal8Bit(result.output).trimmed();
        if (!result.started)
            words = command.describe();
        const QString message = context.tr(Texts::kCopyFailed).arg(words);
        LogFile::append(context, message);
        ui.notice(message);
        return End::Failed;
    }
    ui.notice(context.tr(Texts::kCopyFinished) + QStringLiteral("\r\n") +
              context.tr(Texts::kUnplugHandheld));
    LogFile::append(context, context.tr(Texts::kCopyFinished));
    return End::Pushed;
}

} // namespace ArticleTransfer
