// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/appcontext.h"
#include "support/adbdouble.h"
#include "support/files.h"

#include <QByteArray>
#include <QTemporaryDir>

// A program folder whose settings point at a handheld test double; extraConf follows in the
// "CONF" section.
struct HandheldHome {
    QTemporaryDir dir;
    AdbDouble adb{dir.filePath("tools")};
    AppContext context{dir.path()};

    explicit HandheldHome(const QByteArray &extraConf = {}) {
        writeFile(context.configPath(), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n" + extraConf);
    }
};
