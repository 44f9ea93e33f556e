// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

// The keys of the configuration file "Korvello.conf", each with its section, its type and
// what it reads as when it is missing. The program reads and writes its settings only
// through these (IniFile::read and IniFile::write), so each key is spelled in one place.
// Sections and keys are matched without regard to case; a key written into a file that lacks
// it is spelled as here, as every earlier version spelled it.

struct TextSetting {
    const char *section;
    const char *name;
    const char *fallback = ""; // what a missing key reads as, unless the reader says otherwise
};

// A whole number; a value that is not one reads as the fallback.
struct NumberSetting {
    const char *section;
    const char *name;
    int fallback = 0;
};

namespace ConfigKeys {

// Section "CONF": the workstation.
inline constexpr TextSetting language{"CONF", "LNG", "NL"}; // read by programLanguage()
// Missing or empty: the program folder's "Files/" (AppContext::countFolder()).
inline constexpr TextSetting countFolder{"CONF", "EDITCHEMIN"};
// Missing: the program folder's "Files/Save/"; empty or a lone separator: the count folder's
// "Save/" (AppContext::saveFolder()).
inline constexpr TextSetting saveFolder{"CONF", "EDITCHEMINSECU"};
// "V": a dump takes the validated zones only; anything else: every line.
inline constexpr TextSetting validatedZonesOnly{"CONF", "VIDAGE", "T"};
// "V": the dump is followed by the upload. A missing key is "V" for the dump and for the
// settings window's box alike (each reader says so); the settings write "V" or "T".
inline constexpr TextSetting autoUpload{"CONF", "TRANSAUTO", "T"};
inline constexpr TextSetting shopCode{"CONF", "CODELIB"};
inline constexpr TextSetting storeDatabase{"CONF", "DBLIB"}; // "host/port:path"
// The folder of the handheld tool, ending with a separator; empty: the tool that comes with
// the program. Written empty at start-up when missing.
inline constexpr TextSetting toolsFolder{"CONF", "ADB"};
// 1: the settings window offers the server settings. Written 0 at start-up when missing.
inline constexpr NumberSetting serverShown{"CONF", "FTP_AVAILABLE"};
// Kept for earlier versions: the settings write it empty.
inline constexpr TextSetting externalProgram{"CONF", "PROGEXT"};

// Section "FTP": the head office's server.
// 1: the count files are sent ("Copie sur FTP"). Written 0 at start-up when missing.
inline constexpr NumberSetting serverCopy{"FTP", "CHECK"};
inline constexpr TextSetting host{"FTP", "HOST"};
inline constexpr TextSetting login{"FTP", "LOGIN"};
inline constexpr TextSetting password{"FTP", "MDP"};
inline constexpr TextSetting directory{"FTP", "DIR"};
inline constexpr NumberSetting port{"FTP", "PORT"}; // 0: the protocol's own
// 1, 11 or 12: FTP over TLS. Set by hand only.
inline constexpr NumberSetting tls{"FTP", "SSL"};
// A plain file name: SFTP with that key (the shop's own file of that name in the program
// folder, else the embedded key).
inline constexpr TextSetting sshKey{"FTP", "SSHKEY"};
// 1: SFTP even without a key name. Set by hand only.
inline constexpr NumberSetting ssh{"FTP", "SSH"};

// Section "DEPLOY": the maker's customer directory and its two upload servers; missing, the
// values given at configure time (their readers say which).
inline constexpr TextSetting customerDatabase{"DEPLOY", "CUSTOMERDB"};
inline constexpr TextSetting inventoryHost{"DEPLOY", "FTPHOST1"}; // inventory paths with ZODODOVOVOZ
inline constexpr TextSetting otherHost{"DEPLOY", "FTPHOST2"};     // the other inventory paths

} // namespace ConfigKeys
