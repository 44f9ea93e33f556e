// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/articles/customerdirectory.h"

#include <QString>

class AppContext;
class DataModule;

// What the settings window shows and holds, and what "korvello-cli fetch-settings" fills:
// the shop's folders, its code, its server and the dump option.
struct SettingsForm {
    QString countFolder;             // "CONF"/"EDITCHEMIN"
    QString saveFolder;              // "CONF"/"EDITCHEMINSECU"
    bool validatedZonesOnly = false; // "CONF"/"VIDAGE": "V" validated zones, else everything
    bool autoUpload = true;          // "CONF"/"TRANSAUTO"
    QString shopCode;                // "CONF"/"CODELIB"
    bool serverShown = false;        // the server settings offered at all: "CONF"/"FTP_AVAILABLE"
    bool serverCopy = false;         // " Copie sur FTP": "FTP"/"CHECK"
    QString host;                    // "FTP"/"HOST"
    QString login;                   // "FTP"/"LOGIN"
    QString password;                // "FTP"/"MDP"
    QString directory;               // "FTP"/"DIR"
    // Held, not shown: they come from the configuration file or from the customer directory.
    QString storeDatabase; // "CONF"/"DBLIB"
    int port = 0;          // "FTP"/"PORT"
    QString sshKey;        // "FTP"/"SSHKEY", trimmed
    // Set by hand in the configuration file only; the connection test goes the upload's way.
    int tls = 0; // "FTP"/"SSL"
    int ssh = 0; // "FTP"/"SSH"

    bool operator==(const SettingsForm &) const = default;
};

namespace Settings {

// Fills the form from the configuration file. Without one, only the folders, the dump option
// and the server choice are set (to their defaults); the rest keeps what the form held.
void load(const AppContext &context, SettingsForm &form);

// Writes the form to the configuration file and creates both folders (one level each; a
// folder that cannot be made is no error). A count folder without a final separator gets one
// in the form too. An empty count folder writes nothing and creates nothing: false.
bool save(AppContext &context, SettingsForm &form);

// The save folder that save() stores for the form: the count folder's "Save" folder when the
// field is empty or only a separator.
QString storedSaveFolder(const SettingsForm &form);

// The shop's settings looked up in the customer directory under the form's shop code, put
// into the form: store database, host, directory, login, password, port and key name. When
// the directory names a host and a configuration file exists, "FTP_AVAILABLE" is written at
// once and the server settings are shown. When the directory cannot be asked or does not
// know the shop, the form is left as it was. The lookup is returned (its error says why the
// directory could not be asked). A key name that is not a plain file name raises
// KorvelloError before the form or the file changes.
CustomerDirectory::Lookup fetchFromDirectory(AppContext &context, DataModule &data,
                                             SettingsForm &form);

// The connection test of the form's server settings, over the transport the upload would
// use with them and with its trust rules: SFTP when a key name is held or "SSH" is 1 (the
// key from UploadKey, from memory), else FTP, over TLS when "SSL" asks for it (a server that
// cannot give TLS is refused before the password goes). Like the upload it logs in, enters
// the remote folder and opens a data connection (FTP: passive, over TLS with TLS) by listing
// that folder. The text says, in the staff's language, that all of it worked or which step
// failed (server not reached, TLS or the server's key refused, log-in refused, folder not
// opened, data connection not opened); the library's reason follows, then the fixed text of
// the step where one fits.
struct ServerTest {
    bool passed = false;
    QString text; // what the user is shown
};
ServerTest testServer(const AppContext &context, const SettingsForm &form);

// The form as the configuration file holds it now (for commands working without a window).
SettingsForm stored(const AppContext &context);

} // namespace Settings
