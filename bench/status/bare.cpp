// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The reference of the status benchmark: a bare Qt command-line program (Qt Core only)
// that starts, asks the handheld tool given as its argument for "devices -l" and prints
// the answer, as korvello-cli status does at the least.
#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QProcess tool;
    tool.start(QCoreApplication::arguments().value(1),
               {QStringLiteral("devices"), QStringLiteral("-l")});
    tool.waitForFinished(-1);
    QTextStream(stdout) << tool.readAllStandardOutput();
    return tool.exitCode();
}
