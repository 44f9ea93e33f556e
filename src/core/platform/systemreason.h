// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// The system's reasons for a failure (the C library's words for an error number) in the
// program's language: a Dutch message never carries a French reason because the session's
// locale is French. The language file holds the common reasons; the others are given in the
// C library's own English words, whatever the locale.
namespace SystemReason {

// Makes the C library's messages, and Qt's that take them, those of the neutral locale:
// called once the application object has set the session's locale.
void useNeutralMessages();

// The reason for error number code, in the language of messages (Translation::message()).
QString of(int code);

// A reason as Qt gives it (QFileDevice::errorString() is the C library's text for the error
// number): in the language of messages when it is a common one, else as it is.
QString translated(const QString &reason);

} // namespace SystemReason
