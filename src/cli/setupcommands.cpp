// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The commands that set a workstation up for a campaign: reset, server test, settings from
// the customer directory, the article code database and its copy onto the handheld.
#include "cli/commands.h"

#include "core/articles/articlebuild.h"
#include "core/articles/articletransfer.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/device/handheldtexts.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/userinteraction.h"
#include "core/settings/campaignreset.h"
#include "core/settings/settings.h"

#include <QDate>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
// Keys for the texts shown by these commands; each is looked up through context.tr where it is
// used, and some take arguments filled in by arg.
constexpr TextKey kNoStoreDatabase("FChargeDB_ChoixDB");
constexpr TextKey kNoTextFile("Art_TexteManquant");
constexpr TextKey kArticlesBusy("Art_Occupe");
constexpr TextKey kNoFamily("FChargeDB_ChoixProduit");
constexpr TextKey kResetCancelled("Cli_ReinitAnnulee");
constexpr TextKey kNotArchived("FParam_NonArchives");
constexpr TextKey kNotArchivedLine("Cli_NonArchive");
constexpr TextKey kResetDone("Cli_ReinitFaite");
constexpr TextKey kLeftInPlace("FParam_Restes");
constexpr TextKey kLeftInPlaceLine("Cli_Reste");
constexpr TextKey kDirectoryFailed("Cli_AnnuaireKo");
constexpr TextKey kUnknownStore("Cli_MagasinInconnu");
constexpr TextKey kDumpFolderEmpty("FParam_Vide");
constexpr TextKey kStoreDatabaseLine("Cli_BaseMagasin");
constexpr TextKey kHostLine("Cli_Hote");
constexpr TextKey kFolderLine("Cli_Repertoire");
constexpr TextKey kUserLine("Cli_Identifiant");
constexpr TextKey kPasswordLine("Cli_MotDePasse");
constexpr TextKey kPortLine("Cli_Port");
constexpr TextKey kSshKeyLine("Cli_CleSsh");
constexpr TextKey kSettingsSaved("Cli_Enregistre");
constexpr TextKey kCodesLine("Cli_Codes");
constexpr TextKey kSuspectCodesLine("Cli_Suspects");
constexpr TextKey kReportWritten("Cli_RapportEcrit");
constexpr TextKey kArticlesCopied("Cli_Transfere");
} // namespace Texts
} // namespace

namespace CliCommands {

namespace {
// Writes the program's name as a prefix on the first line of a failure and hands the stream back,
// so the caller can chain the message and Qt::endl onto it.
QTextStream &fail(QTextStream &err) {
    return err << "korvello-cli: ";
}
} // namespace

// Checks that no dump is pending and that the count and save folders are usable before asking
// anything, so a refused precondition never reaches the question. Returns Cancelled, Error or
// Done; any KorvelloError thrown along the way becomes Error.
int reset(AppContext &context, DataModule &data, UserInteraction &ui, QTextStream &out,
          QTextStream &err) {
    try {
        CampaignReset::checkNoDumpPending(context);
        CampaignReset::checkFolders(context, context.countFolder(), context.saveFolder());
        const int unsent = CampaignReset::unsentCountFiles(context.countFolder());
        // The question includes the number of unsent count files; any answer other than Yes stops
        // here, before CampaignReset::run is called.
        if (ui.question(CampaignReset::question(context, unsent)) != UserInteraction::Answer::Yes) {
            fail(err) << context.tr(Texts::kResetCancelled) << Qt::endl;
            return Cancelled;
        }
        const CampaignReset::Outcome outcome =
            CampaignReset::run(context, data, QDate::currentDate());
        // When archiving failed, the heading is followed by one line per file not archived, and
        // the reset ends as Error.
        if (!outcome.archived()) {
            fail(err) << context.tr(Texts::kNotArchived) << Qt::endl;
            for (const QString &file : outcome.notArchived)
                err << context.tr(Texts::kNotArchivedLine).arg(file) << Qt::endl;
            return Error;
        }
        // Success is reported on out first. Files left in place still turn the exit into Error, so
        // a script sees both the archive folder and the list of files that stayed.
        out << context.tr(Texts::kResetDone).arg(outcome.archiveFolder) << Qt::endl;
        if (!outcome.stayed.isEmpty()) {
            fail(err) << context.tr(Texts::kLeftInPlace) << Qt::endl;
            for (const QString &file : outcome.stayed)
                err << context.tr(Texts::kLeftInPlaceLine).arg(file) << Qt::endl;
            return Error;
        }
    } catch (const KorvelloError &error) {
        fail(err) << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

// Tests the server with the stored settings. The result text goes to out when the test passed and
// to err, with the prefix, when it did not.
int testServer(AppContext &context, QTextStream &out, QTextStream &err) {
    const Settings::ServerTest test = Settings::testServer(context, Settings::stored(context));
    // Only \r\n pairs become \n here; a lone \r is kept, unlike the local asLines further down.
    const QString text = QString(test.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (test.passed) {
        out << text << Qt::endl;
        return Done;
    }
    fail(err) << text << Qt::endl;
    return Error;
}

// Starts from the stored settings and replaces only the shop code, so fields the directory does
// not fill keep their stored values. A directory error and an unknown store are told apart, and
// both end as Error.
int fetchSettings(AppContext &context, DataModule &data, const QString &code, QTextStream &out,
                  QTextStream &err) {
    try {
        SettingsForm form = Settings::stored(context);
        form.shopCode = code;
        const CustomerDirectory::Lookup lookup = Settings::fetchFromDirectory(context, data, form);
        if (!lookup.error.isEmpty()) {
            fail(err) << context.tr(Texts::kDirectoryFailed).arg(lookup.error) << Qt::endl;
            return Error;
        }
        if (!lookup.found) {
            fail(err) << context.tr(Texts::kUnknownStore).arg(code) << Qt::endl;
            return Error;
        }
        // Settings taken from the directory are saved with serverCopy switched on.
        form.serverCopy = true;
        // A false from save is reported with the empty-dump-folder text, the only reason this
        // command gives for it.
        if (!Settings::save(context, form)) {
            fail(err) << context.tr(Texts::kDumpFolderEmpty) << Qt::endl;
            return Error;
        }
        // Echoes what was saved. The password shows as eight asterisks whatever its length, or as
        // nothing when none is set.
        out << context.tr(Texts::kStoreDatabaseLine).arg(form.storeDatabase) << Qt::endl
            << context.tr(Texts::kHostLine).arg(form.host) << Qt::endl
            << context.tr(Texts::kFolderLine).arg(form.directory) << Qt::endl
            << context.tr(Texts::kUserLine).arg(form.login) << Qt::endl
            << context.tr(Texts::kPasswordLine)
                   .arg(form.password.isEmpty() ? QString() : QStringLiteral("********"))
            << Qt::endl
            << context.tr(Texts::kPortLine).arg(form.port) << Qt::endl
            << context.tr(Texts::kSshKeyLine).arg(form.sshKey) << Qt::endl
            << context.tr(Texts::kSettingsSaved).arg(context.configPath()) << Qt::endl;
    } catch (const KorvelloError &error) {
        fail(err) << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

// Turns the command-line options into a build request: either a text file or the store database
// with the configured shop code and chosen families. An unknown family returns Usage before
// anything is built.
int buildArticles(AppContext &context, DataModule &data, const ArticleOptions &options,
                  QTextStream &out, QTextStream &err) {
    ArticleBuild::Request request;
    request.reportFile = options.reportFile;
    if (options.fromText) {
        request.source = ArticleBuild::Request::Source::TextFile;
        request.textFile = options.textFile;
    } else {
        request.storeDatabase = options.storeDatabase;
        request.shopCode = context.config().read(ConfigKeys::shopCode);
        // No family given means all of them: every known code is parsed, unknown ones are not
        // reported, and allProducts is set.
        if (options.families.isEmpty()) {
            ArticleBuild::parseFamilies(ArticleBuild::familyCodes(), request.families, nullptr);
            request.families.allProducts = true;
        } else {
            QString unknown;
            // The unknown family is named, followed by the comma-joined list of valid codes, so
            // the user can correct the command.
            if (!ArticleBuild::parseFamilies(options.families, request.families, &unknown)) {
                fail(err) << "unknown family '" << unknown << "'; families are "
                          << ArticleBuild::familyCodes().join(QLatin1Char(',')) << Qt::endl;
                return Usage;
            }
        }
    }
    // A bar on a terminal; scripts get only the result.
    ArticleBuild::Progress progress;
    // Captured by reference, so start's total is shown by each step. The \r rewrites one line in
    // place, for example 250/1000, and end adds the newline so later output starts on a fresh
    // line. Left unset when stderr is not a terminal.
    qint64 maximum = 0;
    if (isatty(STDERR_FILENO)) {
        progress.start = [&](qint64 n) { maximum = n; };
        progress.step = [&](qint64 done) {
            std::fprintf(stderr, "\r%lld/%lld", static_cast<long long>(done),
                         static_cast<long long>(maximum));
        };
        progress.end = [] { std::fprintf(stderr, "\n"); };
    }
    try {
        const ArticleBuild::Outcome outcome = ArticleBuild::build(context, data, request, progress);
        // For any end other than Built, the outcome's own error text is the default; the table
        // below replaces it with a translated text for its four ends.
        if (outcome.end != ArticleBuild::Outcome::End::Built) {
            QString why = outcome.error;
            using End = ArticleBuild::Outcome::End;
            // Ends that built nothing and touched nothing, and what the user is told.
            const std::pair<End, TextKey> messages[] = {{End::NoSource, Texts::kNoStoreDatabase},
                                                        {End::NoTextFile, Texts::kNoTextFile},
                                                        {End::Busy, Texts::kArticlesBusy},
                                                        {End::NoFamily, Texts::kNoFamily}};
            for (const auto &[end, key] : messages)
                if (outcome.end == end)
                    why = context.tr(key);
            fail(err) << TextUtil::asLines(why) << Qt::endl;
            return Error;
        }
        // Counts of expected and suspicious codes go to out, where a script can read them.
        out << context.tr(Texts::kCodesLine).arg(outcome.expected) << Qt::endl;
        out << context.tr(Texts::kSuspectCodesLine).arg(outcome.suspicious) << Qt::endl;
        if (!options.reportFile.isEmpty())
            out << context.tr(Texts::kReportWritten).arg(options.reportFile) << Qt::endl;
        // Built and in place: what went wrong after is told, and the build still succeeded.
        if (!outcome.warning.isEmpty())
            fail(err) << outcome.warning << Qt::endl;
    } catch (const KorvelloError &error) {
        fail(err) << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

namespace {
// Keeps what an operation tells until its outcome says whether it is news or an error.
class HeldNotices : public UserInteraction {
public:
    // Stores each notice in order and forwards every other call to the wrapped interaction
    // unchanged. The held texts are then written to out or err once the outcome is known.
    explicit HeldNotices(UserInteraction &ui) : m_ui(ui) {}
    QStringList notices;

    void notice(const QString &text) override { notices << text; }
    Answer question(const QString &text) override { return m_ui.question(text); }
    Answer confirm(const QString &text, const QString &title, const QString &yesCaption,
                   const QString &cancelCaption) override {
        return m_ui.confirm(text, title, yesCaption, cancelCaption);
    }
    Answer alreadyDumped(const QString &text, const QString &yesCaption) override {
        return m_ui.alreadyDumped(text, yesCaption);
    }
    void progressStart(int maximum) override { m_ui.progressStart(maximum); }
    void progressStep() override { m_ui.progressStep(); }
    void progressEnd() override { m_ui.progressEnd(); }

private:
    UserInteraction &m_ui;
};

// Replaces \r\n before lone \r; doing it the other way round would turn each \r\n into two line
// breaks. For example, a\r\nb\rc becomes a\nb\nc.
QString asLines(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
} // namespace

// Detects handhelds first, so readyHandhelds is current when the choice is checked. The copy's
// notices are held and then written to out on success or to err on failure.
int transfer(AppContext &context, UserInteraction &ui, QTextStream &out, QTextStream &err,
             const HandheldChoice &choice) {
    try {
        detect(context);
        // With no serial and not all, two or more ready handhelds is an error that lists them.
        // With one or none, runOn gets the empty serial.
        if (choice.serial.isEmpty() && !choice.all && context.readyHandhelds > 1) {
            // Which one is meant is not for the program to guess.
            fail(err) << context.tr(QStringLiteral("Cli_PlusieursPortables")) << Qt::endl
                      << HandheldTexts::listing(context, Bridge::handhelds(context.handheldListing))
                      << Qt::endl;
            return Error;
        }
        HeldNotices held(ui);
        const ArticleTransfer::Outcome outcome =
            ArticleTransfer::runOn(context, held, choice.serial);
        // As a dump of them all: a handheld listed but not reached (not authorised, offline)
        // is an error, once the others have their copy.
        const bool pushed = outcome.end == ArticleTransfer::End::Pushed &&
                            (!choice.all || outcome.notReached.isEmpty());
        for (const QString &notice : held.notices)
            (pushed ? out : fail(err)) << asLines(notice) << Qt::endl;
        if (!pushed)
            return Error;
        out << context.tr(Texts::kArticlesCopied) << Qt::endl;
    } catch (const KorvelloError &error) {
        // KorvelloError from detection or from the copy is reported as lines on err.
        fail(err) << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

} // namespace CliCommands
