// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

class AppContext;

// The private key an SFTP upload, and its connection test, present to the server. The key
// name of the settings ("FTP"/"SSHKEY") may come from the customer directory, so it is
// taken for a plain file name only. The key is handed to the SSH library from memory:
// nothing is written to disk, so no secret is left behind however the program ends.
namespace UploadKey {

// A plain file name: no folder separator, not "." nor "..".
bool isPlainName(const QString &name);

// The shop's own key file of that name in the program folder when there is one, else the
// key embedded in the program. Raises KorvelloError, in the staff's language, for a name
// that is not plain.
QByteArray forName(const AppContext &context, const QString &name);

} // namespace UploadKey
