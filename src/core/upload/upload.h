// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

class AppContext;
class FtpClient;
class IniFile;
class UserInteraction;

namespace Upload {

// The head office's server as section "FTP" of the configuration file holds it: where the
// upload sends, and what the settings window shows.
struct ServerAccount {
    QString host;
    QString login;
    QString password;
    QString directory;
    int port = 0;   // 0: the protocol's own
    int tls = 0;    // "SSL": 1, 11 or 12 for FTP over TLS
    QString sshKey; // a key name: SFTP with that key
    int ssh = 0;    // 1: SFTP even without a key name
};
ServerAccount serverAccount(const IniFile &config);

// The texts that tell which step of an FTP upload failed.
inline const QString kConnectStep = QStringLiteral("FTP : Connect error  host , id or password");
inline const QString kChangeDirStep = QStringLiteral("FTP : Changedir error  directory ERROR");

struct Outcome {
    enum class End {
        Cancelled,    // at the confirmation
        Completed,    // the loop ran to its end (SFTP files may have failed)
        NotConnected, // no server set while files wait, or the FTP log-in or change of
                      // directory failed; nothing was touched
    };
    End end = End::Cancelled;
    QStringList sent;
    QStringList failed;   // files left in the count folder: SFTP failures, links refused
    QStringList failures; // their reasons, in the same order
    QString error;        // NotConnected: what failed, the library's reason and the step text
};

// Sends every count file of the count folder to the head office's server, by SFTP (when
// "SSHKEY" is set or "SSH" is 1) or FTP, and moves each sent file into the save folder;
// asks for confirmation first (unless files wait and no server is set: NotConnected then)
// and ends with the "SAUVEOK" notice. The SFTP key is the one UploadKey gives for the key
// name. Raises KorvelloError when an FTP transfer fails (the files sent before stay moved,
// the others stay) or the key name is not a plain file name (nothing is sent then).
Outcome run(AppContext &context, UserInteraction &ui, FtpClient &ftp);

} // namespace Upload
