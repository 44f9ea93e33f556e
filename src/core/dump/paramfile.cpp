// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/paramfile.h"

#include "core/device/bridge.h"
#include "core/device/runners.h"
#include "core/dump/handheldcopy.h"
#include "core/platform/appcontext.h"
#include "core/platform/cp1252.h"
#include "core/platform/fileops.h"

#include <QFile>
#include <QStringDecoder>

namespace ParamFile {

namespace {
// The numeric mode's name, as "Param.txt" writes it.
const QString &numericName() {
    // Built once on first use; this exact spelling is both what modeOf() compares against and the
    // label setDumpMode() falls back to.
    static const QString name = QStringLiteral("Numérique");
    return name;
}
} // namespace

// The comparison is exact and case-sensitive: a line such as "numérique" or "Numérique " with a
// trailing space selects the alphanumeric mode.
DumpMode modeOf(const QString &line) {
    return line == numericName() ? DumpMode::Numeric : DumpMode::Alphanumeric;
}

void setDumpMode(AppContext &context, const std::optional<QString> &line) {
    // A line that is present, even an empty one, is kept as the label and judged by modeOf(): an
    // empty first line gives the alphanumeric mode with an empty label, while no line at all gives
    // the numeric mode under its own name.
    context.dumpMode = line ? modeOf(*line) : DumpMode::Numeric;
    context.dumpModeLabel = line.value_or(numericName());
}

std::optional<QString> firstLine(const QByteArray &content) {
    QString text;
    // The two byte-order marks choose little- or big-endian UTF-16. The NUL check below is skipped
    // on this branch, so UTF-16 text is never refused.
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(content.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        text = utf16.decode(content.mid(2));
    } else if (content.contains('\0')) {
        return std::nullopt;
    } else {
        QByteArray bytes = content;
        // Strips the UTF-8 byte-order mark so that it does not end up at the start of the first
        // line and spoil an exact match in modeOf().
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        text = Cp1252::decodeUtf8OrCp1252(bytes);
    }
    // Stops at the first CR or LF, so both LF and CRLF endings work. Text without a line break is
    // returned whole, and empty content gives an empty line rather than nothing.
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != QLatin1Char('\n') &&
           text.at(end) != QLatin1Char('\r'))
        ++end;
    return text.left(end);
}

Content read(const QString &prefix, const QString &ownFolder, const QString &serial) {
    // A folder of its own, absent before the pull, so that nothing earlier is read.
    const QString folder =
        joinPath(CountDatabase::tempFolder(ownFolder), QStringLiteral("Param"));
    // Clears any copy left by an earlier pull. If the temporary folder cannot be made, a default
    // Content with found false is returned.
    FileOps::removeTree(folder);
    if (!FileOps::makeFolder(CountDatabase::tempFolder(ownFolder)))
        return {};
    // The pull's outcome is not checked here. A failed pull leaves no file, so both candidates
    // fail to open and found stays false.
    HiddenRunner::run(Bridge::pullHandheldTempFolder(prefix, folder, serial));
    Content param;
    // Older tools copy the folder's content, newer ones the folder itself.
    for (const QString &candidate : {joinPath(folder, QStringLiteral("Param.txt")),
                                     joinPath(folder, QStringLiteral("tmp/Param.txt"))}) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first candidate that opens decides the result. A file with NUL bytes is still found,
        // but readable stays false.
        const std::optional<QString> line = firstLine(file.readAll());
        param.found = true;
        param.readable = line.has_value();
        param.mode = line.value_or(QString());
        break;
    }
    FileOps::removeTree(folder);
    return param;
}

std::optional<QString> readModeLine(const QString &prefix, const QString &ownFolder,
                                    const QString &serial) {
    // A missing file and an unreadable one both give nothing, which setDumpMode() treats as the
    // numeric mode.
    const Content param = read(prefix, ownFolder, serial);
    if (!param.found || !param.readable)
        return std::nullopt;
    return param.mode;
}

} // namespace ParamFile
