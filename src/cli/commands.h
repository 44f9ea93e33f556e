// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QTextStream>

class AppContext;
class DataModule;
class UserInteraction;

namespace CliCommands {

// Exit statuses of korvello-cli. UploadNotCompleted: a dump ran to its end, but the automatic
// upload after it did not send every waiting count file (no server set, the server not
// reached or the log-in refused, a file that failed, the upload's question not answered Yes).
enum Exit {
    Done = 0,
    Error = 1,
    Usage = 2,
    Cancelled = 3,
    NothingToDo = 4,
    UploadNotCompleted = 5
};

// Asks the tool for the handheld and puts what it found into the context; true when one is
// ready.
bool detect(AppContext &context);

// Prints the handheld state, the count folder and the number of waiting count files; with
// a handheld, also its dump mode and its zones with their quantities.
int status(AppContext &context, DataModule &data, QTextStream &out);

// The handhelds a command (dump, transfer) is aimed at: the one of that serial, or all (in
// serial order); neither, the one connected.
struct HandheldChoice {
    QString serial;
    bool all = false;
};

// What the dump window does: activation (detection, pull, zone summary, dump mode) and then
// "Vidage", with the automatic upload when configured. 0 the dump ran to its end (and its
// upload, when one followed, sent every waiting file), 5 the dump ran to its end but its
// upload did not, 3 ended at a question, 4 nothing to dump (reason on standard error), 1 an
// error. With several handhelds ready and no choice: 1, the serials listed. Aimed at one or
// all, each handheld is dumped in turn (serial order), the report naming it, and the upload
// follows the last: 1 when any failed (after trying the rest), else 5 when the upload did
// not complete, else 3 when any ended at a question, 4 when none had anything to dump, 0
// otherwise.
int dump(AppContext &context, DataModule &data, UserInteraction &ui, QTextStream &out,
         QTextStream &err, const HandheldChoice &choice = {});

// Sends the waiting count files to the server, as the upload button does. 0 when the upload
// ran to its end (SFTP files that failed are listed) or no file was waiting (then nothing is
// asked), 3 cancelled at the confirmation, 1 an error (no server set, connection, change of
// directory, a failed FTP transfer).
int upload(AppContext &context, UserInteraction &ui, QTextStream &out, QTextStream &err);
// The sectors' progress, a line a sector and a total line; with zonesOf set, that sector's
// zones instead. In columns, or semicolon-separated values with csv. 1 when the sector
// database cannot be read.
int progress(AppContext &context, DataModule &data, const std::optional<int> &zonesOf, bool csv,
             QTextStream &out, QTextStream &err);
// Declares a waiting zone empty, as the progress window does. 0 declared, 1 when the zone
// does not exist or is not waiting (nothing changed then).
int emptyZone(AppContext &context, DataModule &data, const QString &zone, QTextStream &out,
              QTextStream &err);
// Writes the campaign report, as the progress window's PDF button does, to file: 0 written,
// 1 with the reason when the sector database cannot be read or the file cannot be written
// (nothing is left at file then). Needs a QGuiApplication.
int report(AppContext &context, DataModule &data, const QString &file, QTextStream &out,
           QTextStream &err);

// The campaign reset of the settings window, after its question: 0 done (files that could not
// be archived are listed), 3 not answered Yes, 1 an error (a dump or upload running, an
// unsettled dump, the sector database).
int reset(AppContext &context, DataModule &data, UserInteraction &ui, QTextStream &out,
          QTextStream &err);
// The settings window's "Test FTP" with the stored settings: 0 passed, 1 failed (the
// outcome on standard error then).
int testServer(AppContext &context, QTextStream &out, QTextStream &err);
// Looks shop code up in the customer directory and saves what it found with the server copy
// ticked. 1 with the reason when the directory cannot be asked or does not know the shop
// (nothing written then).
int fetchSettings(AppContext &context, DataModule &data, const QString &code, QTextStream &out,
                  QTextStream &err);

struct ArticleOptions {
    bool fromText = false; // else from the store database
    QString textFile;
    QString storeDatabase;
    QStringList families; // empty: all products
    QString reportFile;
};
// Builds the article code database: 0 built, 1 failed (the previous database kept), 2 an
// unknown family.
int buildArticles(AppContext &context, DataModule &data, const ArticleOptions &options,
                  QTextStream &out, QTextStream &err);
// Copies the article code database onto the handheld, or the handhelds chosen: 0 copied
// (onto each one aimed at), 1 not (why on standard error; with several, each handheld's
// result; with several ready and no choice, the handhelds listed).
int transfer(AppContext &context, UserInteraction &ui, QTextStream &out, QTextStream &err,
             const HandheldChoice &choice = {});

} // namespace CliCommands
