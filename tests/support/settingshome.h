// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/appcontext.h"
#include "support/files.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A program folder in French whose configuration file holds config in its "CONF" section
// (further sections may follow) and names a customer directory and the maker's two
// default servers.
struct SettingsHome {
    QTemporaryDir dir;
    AppContext context{dir.path()};

    explicit SettingsHome(const QString &directory, const QByteArray &config = {}) {
        context.setLanguage("FR");
        writeFile(context.configPath(), "[CONF]\nLNG=FR\n" + config +
                                            "\n[DEPLOY]\nCUSTOMERDB=" + directory.toUtf8() +
                                            "\nFTPHOST1=ftp1.maker.test\n"
                                            "FTPHOST2=ftp2.maker.test\n");
    }
    // A stored value, "<absent>" when there is none.
    QString value(const QString &section, const QString &key) const {
        return context.config().readString(section, key, "<absent>");
    }
};
