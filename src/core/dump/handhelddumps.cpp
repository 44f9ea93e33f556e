// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/handhelddumps.h"

#include "core/data/datamodule.h"
#include "core/device/handheldtexts.h"
#include "core/dump/countdatabase.h"
#include "core/dump/handheldcopy.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/languagechoice.h"
#include "core/platform/logfile.h"
#include "core/platform/textkey.h"
#include "core/platform/userinteraction.h"
#include "core/sectors/sectordatabase.h"

#include <QSqlQuery>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kDumpLogged("Dump_LogVidage");
constexpr TextKey kNotDumpedLogged("Dump_LogNonVide");
constexpr TextKey kStoppedAtQuestion("Cli_VidageArrete");
constexpr TextKey kHandheldGone("Dump_PortableParti");
constexpr TextKey kHandheldNotAuthorised("Dump_NonAutorise");
constexpr TextKey kHandheldNotReady("Dump_NonPret");
constexpr TextKey kHandheldHeading("Dump_PortableEntete");
constexpr TextKey kNothingToDump("FVidage_Pasfichier");
constexpr TextKey kNoZone("Cli_AucuneZone");
} // namespace Texts
} // namespace

namespace HandheldDumps {

namespace {

// Every message of one handheld's dump says which handheld it is about: with several on the
// desk, a question about zone 3001 must name the handheld whose lines it would add.
class NamedInteraction : public UserInteraction {
public:
    // Keeps a reference to inner, not a copy, so inner must outlive the wrapper; dumpOne builds it
    // on its stack around one handheld's activate() and run() only.
    NamedInteraction(UserInteraction &inner, QString heading)
        : m_inner(inner), m_heading(std::move(heading)) {}

    void notice(const QString &text) override { m_inner.notice(named(text)); }
    Answer question(const QString &text) override { return m_inner.question(named(text)); }
    Answer confirm(const QString &text, const QString &title, const QString &yesCaption,
                   const QString &cancelCaption) override {
        return m_inner.confirm(named(text), title, yesCaption, cancelCaption);
    }
    Answer alreadyDumped(const QString &text, const QString &yesCaption) override {
        return m_inner.alreadyDumped(named(text), yesCaption);
    }
    // Progress calls carry no text, so they pass through unchanged; only the texts the user reads
    // get the heading.
    void progressStart(int maximum) override { m_inner.progressStart(maximum); }
    void progressStep() override { m_inner.progressStep(); }
    void progressEnd() override { m_inner.progressEnd(); }

private:
    // The heading goes on its own line before the text: a heading "Handheld 2" and a text "Add
    // zone 3001?" become "Handheld 2\rAdd zone 3001?".
    QString named(const QString &text) const { return m_heading + QLatin1Char('\r') + text; }

    UserInteraction &m_inner;
    QString m_heading;
};

// A query that fails or returns no row gives 0, so in the survey an unreadable table shows as zero
// lines rather than as an error.
qint64 lineCount(const QSqlDatabase &db) {
    QSqlQuery count(db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM GCD")) || !count.next())
        return 0;
    return count.value(0).toLongLong();
}

// simplified() folds whitespace, including the '\r' that joins a heading or a handheld-gone text
// to a problem, into single spaces, so each entry stays on one log line; a log that cannot be
// written is passed over.
void appendToLog(const AppContext &context, const QString &line) {
    try {
        LogFile::append(context, line.simplified());
    } catch (const KorvelloError &) {
    }
}

// The log says what became of each handheld; a log that cannot be written does not undo a
// dump that stands.
void logResult(const AppContext &context, const Result &result) {
    // A dump that stands is logged with the files it wrote. Any other end gets the not-dumped
    // line, whose reason is the stopped-at-question text for Cancelled and the result's problem
    // otherwise.
    if (result.end == Result::End::Dumped) {
        logDumped(context, result.handheld, result.written);
        return;
    }
    appendToLog(context, context.tr(Texts::kNotDumpedLogged)
                             .arg(HandheldTexts::name(result.handheld),
                                  result.end == Result::End::Cancelled
                                      ? context.tr(Texts::kStoppedAtQuestion)
                                      : result.problem));
}

// Why a handheld listed cannot be dumped now; empty when it is ready.
QString notReady(const AppContext &context, const std::optional<Bridge::Handheld> &handheld) {
    // The checks run in this order, so an unauthorised handheld is reported as such and not as
    // merely not ready; the not-ready text carries the state the listing gave.
    if (!handheld)
        return context.tr(Texts::kHandheldGone);
    if (handheld->isUnauthorised())
        return context.tr(Texts::kHandheldNotAuthorised);
    if (!handheld->isReady())
        return context.tr(Texts::kHandheldNotReady).arg(handheld->state);
    return QString();
}

// Whether the handheld is still listed as ready: a count database that cannot be read from
// a handheld gone meanwhile is a failure, not a handheld with nothing to dump.
bool stillThere(const QString &adbPath, const QString &serial) {
    // This takes a fresh listing rather than the one the dump began with, so a handheld unplugged
    // since then is seen as gone.
    const auto now = Bridge::find(Bridge::listHandhelds(adbPath), serial);
    return now && now->isReady();
}

Result dumpOne(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
               const Dump::Hooks &hooks, const QList<Bridge::Handheld> &listed,
               const QString &serial) {
    Result result;
    const std::optional<Bridge::Handheld> handheld = Bridge::find(listed, serial);
    // A serial missing from the listing still gets a handheld holding that serial, so the result
    // and the log can name it.
    result.handheld = handheld.value_or(Bridge::Handheld{serial, QString(), QString()});
    result.problem = notReady(context, handheld);
    if (!result.problem.isEmpty()) {
        result.end = Result::End::Failed;
        return result;
    }
    NamedInteraction named(ui, context.tr(Texts::kHandheldHeading)
                                   .arg(HandheldTexts::name(result.handheld)));
    // The target pairs the serial with the name the tool needs, taken from the same listing.
    const Dump::Target target{serial, Bridge::serialToName(listed, serial)};
    try {
        const Dump::Activation activation =
            Dump::activate(context, data, named, adbPath, target);
        switch (activation.state) {
        // Finding no handheld or several both mean the one asked for cannot be reached, and both
        // are reported as gone.
        case Dump::Activation::State::NoHandheld:
        case Dump::Activation::State::SeveralHandhelds:
            result.end = Result::End::Failed;
            result.problem = context.tr(Texts::kHandheldGone);
            return result;
        case Dump::Activation::State::CopyFailed:
            result.end = Result::End::Failed;
            result.problem = activation.problem;
            return result;
        // With no count table, the end is left as it stands unless the handheld has also vanished;
        // then the failure is put down to the handheld being gone, with the activation's words
        // kept after it.
        case Dump::Activation::State::NoTable:
            result.problem = activation.problem;
            if (!stillThere(adbPath, serial)) {
                result.end = Result::End::Failed;
                result.problem = context.tr(Texts::kHandheldGone) +
                                 QLatin1Char('\r') + activation.problem;
            }
            return result;
        // An empty table is not a failure. The end is left unchanged, and the problem only says
        // there is nothing to dump.
        case Dump::Activation::State::EmptyTable:
            result.problem = context.tr(Texts::kNothingToDump);
            return result;
        case Dump::Activation::State::Zones:
            break;
        }
        // run() works only on the zones that activate() found.
        const Dump::Outcome outcome =
            Dump::run(context, data, named, adbPath, hooks, target, &activation.zones);
        switch (outcome.end) {
        // No zone chosen leaves the end unchanged, with a note in the problem.
        case Dump::Outcome::End::NothingToDo:
            result.problem = context.tr(Texts::kNoZone);
            break;
        case Dump::Outcome::End::Cancelled:
            result.end = Result::End::Cancelled;
            break;
        case Dump::Outcome::End::Completed:
            result.end = Result::End::Dumped;
            result.written = outcome.written;
            break;
        }
    } catch (const KorvelloError &error) {
        result.end = Result::End::Failed;
        result.problem = error.message();
    }
    return result;
}

} // namespace

void logDumped(const AppContext &context, const Bridge::Handheld &handheld,
               const QStringList &written) {
    // countText picks the wording by the number of files. Written {"A.TXT", "B.TXT"} fills in the
    // handheld's name, then 2, then "A.TXT, B.TXT".
    appendToLog(context, Translation::countText(context, Texts::kDumpLogged, written.size())
                             .arg(HandheldTexts::name(handheld))
                             .arg(written.size())
                             .arg(written.join(QStringLiteral(", "))));
}

// Takes the first ready serial in the listing. When none is ready, value(0) gives an empty serial,
// and the fallback handheld carries that empty serial.
Bridge::Handheld readyOne(const QString &listing) {
    const QString serial = Bridge::readySerials(listing).value(0);
    return Bridge::find(Bridge::handhelds(listing), serial)
        .value_or(Bridge::Handheld{serial, QString(), QString()});
}

// Every listed handheld, ready or not, in Bridge::bySerial order.
QStringList serials(const QList<Bridge::Handheld> &listed) {
    QStringList all;
    for (const Bridge::Handheld &handheld : Bridge::bySerial(listed))
        all << handheld.serial;
    return all;
}

QStringList readySerials(const QList<Bridge::Handheld> &listed) {
    QStringList serials;
    for (const Bridge::Handheld &handheld : Bridge::bySerial(listed))
        if (handheld.isReady())
            serials << handheld.serial;
    return serials;
}

// Each row's working copy is pulled into the program folder's Temp. Each pull empties that folder
// first, so every row reads its own handheld's database. A handheld that is not ready keeps only
// its problem, with no zones or lines counted.
QList<Summary> survey(AppContext &context, DataModule &data, const QString &adbPath,
                      const QList<Bridge::Handheld> &listed) {
    QList<Summary> rows;
    const QString ownFolder = context.programFolder();
    for (const QString &serial : serials(listed)) {
        Summary row;
        row.handheld = Bridge::find(listed, serial).value_or(Bridge::Handheld{serial, {}, {}});
        row.problem = notReady(context, row.handheld);
        if (!row.problem.isEmpty()) {
            rows.append(row);
            continue;
        }
        const CountDatabase::WorkingCopy copy = CountDatabase::loadWorkingCopy(
            data, adbPath, ownFolder, Bridge::serialToName(listed, serial));
        row.readable = copy.ready;
        row.problem = copy.problem;
        if (copy.ready) {
            // The number of zones is the size of the zone summary taken over all lines.
            row.zones = int(
                CountDatabase::zoneSummary(data.sqlite(), CountDatabase::Lines::All).size());
            row.lines = lineCount(data.sqlite());
        }
        rows.append(row);
    }
    // The temporary folder is removed once, after the loop; this also closes the SQLite connection
    // that the last copy left open.
    CountDatabase::removeTempFolder(data, ownFolder);
    return rows;
}

QList<Result> dumpEach(AppContext &context, DataModule &data, UserInteraction &ui,
                       const QString &adbPath, const Dump::Hooks &hooks,
                       const QList<Bridge::Handheld> &listed, const QStringList &serials) {
    // The upload waits for the last handheld.
    Dump::Hooks each = hooks;
    // Each handheld's dump runs without the upload hook, so no dump starts an upload while other
    // handhelds are still waiting.
    each.startUpload = nullptr;
    QList<Result> results;
    bool dumped = false;
    // The serials are dumped in the caller's order, one result each. A handheld that fails does
    // not stop the ones after it.
    for (const QString &serial : serials) {
        const Result result = dumpOne(context, data, ui, adbPath, each, listed, serial);
        logResult(context, result);
        dumped = dumped || result.end == Result::End::Dumped;
        results.append(result);
    }
    // If three serials are given and only the second is dumped, dumped becomes true, and the
    // upload starts once after the third, provided the setting allows it.
    if (dumped && hooks.startUpload && Dump::uploadAfterDump(context))
        hooks.startUpload();
    return results;
}

} // namespace HandheldDumps
