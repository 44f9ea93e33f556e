// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/settings/settings.h"

#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/fileops.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/upload/ftpclient.h"
#include "core/upload/sftpclient.h"
#include "core/upload/upload.h"
#include "core/upload/uploadkey.h"

#include <QDir>
#include <QFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kBadKeyName("Up_NomCleInvalide");
constexpr TextKey kNoServer("Srv_PasDeServeur");
constexpr TextKey kConnectionFailed("Srv_ConnexionKo");
constexpr TextKey kServerFolderNotOpened("Srv_DossierKo");
constexpr TextKey kUnreachable("Srv_Injoignable");
constexpr TextKey kTlsRefused("Srv_TlsKo");
constexpr TextKey kKeyRefused("Srv_CleRefusee");
constexpr TextKey kLoginRefused("Srv_IdentificationKo");
constexpr TextKey kDataConnectionFailed("Srv_DonneesKo");
constexpr TextKey kTestPassed("Srv_TestOk");
} // namespace Texts
} // namespace

namespace Settings {

namespace {
bool endsWithSeparator(const QString &path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}
} // namespace

void load(const AppContext &context, SettingsForm &form) {
    const QString files = context.programFolder() + QStringLiteral("/Files/");
    if (!QFile::exists(context.configPath())) {
        form.countFolder = files;
        form.saveFolder = files + QStringLiteral("Save/");
        form.validatedZonesOnly = false;
        form.autoUpload = true; // what a dump does without the key
        form.serverCopy = false;
        form.serverShown = false;
        return;
    }
    const IniFile config = context.config();
    form.countFolder = config.read(ConfigKeys::countFolder, files);
    form.validatedZonesOnly = config.read(ConfigKeys::validatedZonesOnly) == QLatin1String("V");
    form.saveFolder = config.read(ConfigKeys::saveFolder, files + QStringLiteral("Save/"));
    // A missing key is the dump's "V": the box shows what the program does.
    form.autoUpload =
        config.read(ConfigKeys::autoUpload, QStringLiteral("V")) == QLatin1String("V");
    const Upload::ServerAccount server = Upload::serverAccount(config);
    form.sshKey = TextUtil::trimmed(server.sshKey);
    form.serverShown = config.read(ConfigKeys::serverShown) == 1 || !form.sshKey.isEmpty();
    form.host = server.host;
    form.login = server.login;
    form.password = server.password;
    form.directory = server.directory;
    form.shopCode = config.read(ConfigKeys::shopCode);
    form.port = server.port;
    form.storeDatabase = config.read(ConfigKeys::storeDatabase);
    form.serverCopy = config.read(ConfigKeys::serverCopy) == 1;
    form.tls = server.tls;
    form.ssh = server.ssh;
}

SettingsForm stored(const AppContext &context) {
    SettingsForm form;
    load(context, form);
    return form;
}

QString storedSaveFolder(const SettingsForm &form) {
    return ::storedSaveFolder(form.countFolder, form.saveFolder);
}

bool save(AppContext &context, SettingsForm &form) {
    if (form.countFolder.isEmpty())
        return false;
    if (!endsWithSeparator(form.countFolder))
        form.countFolder += QLatin1Char('/');
    const QString saveFolder = storedSaveFolder(form);
    // One change of the file: another program writing it meanwhile loses nothing.
    context.config().update([&](IniEdit &config) {
        config.write(ConfigKeys::countFolder, form.countFolder);
        config.write(ConfigKeys::validatedZonesOnly,
                     form.validatedZonesOnly ? QStringLiteral("V") : QStringLiteral("T"));
        config.write(ConfigKeys::saveFolder, saveFolder);
        config.write(ConfigKeys::autoUpload,
                     form.autoUpload ? QStringLiteral("V") : QStringLiteral("T"));
        config.write(ConfigKeys::shopCode, form.shopCode);
        config.write(ConfigKeys::storeDatabase, form.storeDatabase);
        config.write(ConfigKeys::serverCopy, form.serverCopy ? 1 : 0);
        config.write(ConfigKeys::serverShown, form.serverShown ? 1 : 0);
        // Unticked, the stored server settings stay as they are for the day it is ticked again.
        if (form.serverCopy) {
            config.write(ConfigKeys::host, form.host);
            config.write(ConfigKeys::login, form.login);
            config.write(ConfigKeys::password, form.password);
            config.write(ConfigKeys::directory, form.directory);
            config.write(ConfigKeys::port, form.port);
            config.write(ConfigKeys::sshKey, form.sshKey);
        }
        config.write(ConfigKeys::externalProgram, QString());
    });
    // One level each; a missing parent is the user's to fix, and no error here. The save
    // folder made is the one stored (a lone separator in the field names no folder).
    FileOps::makeOneFolder(form.countFolder);
    FileOps::makeOneFolder(saveFolder);
    return true;
}

CustomerDirectory::Lookup fetchFromDirectory(AppContext &context, DataModule &data,
                                             SettingsForm &form) {
    const CustomerDirectory::Deployment deployment = CustomerDirectory::deployment(context);
    const CustomerDirectory::Lookup lookup =
        CustomerDirectory::find(data, deployment.customerDatabase, form.shopCode);
    // A directory that could not be asked, or that does not know the shop, changes nothing:
    // the settings held until now are better than empty ones.
    if (!lookup.found)
        return lookup;
    const CustomerDirectory::FtpInfo &ftp = lookup.ftp;
    // The key name comes from afar and names a file here: one that would lead out of the
    // program folder is refused before anything changes.
    const QString keyName = TextUtil::trimmed(ftp.value(QStringLiteral("FTP_SSHKEY")));
    if (!keyName.isEmpty() && !UploadKey::isPlainName(keyName))
        throw KorvelloError(context.tr(Texts::kBadKeyName).arg(keyName));
    form.storeDatabase = lookup.storeDatabase;
    if (QFile::exists(context.configPath()) && !ftp.value(QStringLiteral("FTP_HOST")).isEmpty()) {
        context.config().write(ConfigKeys::serverShown, 1);
        form.serverShown = true;
    }
    const QString inventoryPath =
        form.storeDatabase.isEmpty() ? QString() : data.inventoryFolder(form.storeDatabase);
    const QString host = ftp.value(QStringLiteral("FTP_HOST"));
    form.host = host.isEmpty() ? CustomerDirectory::defaultHost(inventoryPath, deployment) : host;
    const QString directory = ftp.value(QStringLiteral("FTP_DIRECTORY"));
    form.directory =
        directory.isEmpty() ? CustomerDirectory::defaultDirectory(inventoryPath) : directory;
    if (!ftp.value(QStringLiteral("FTP_LOGIN")).isEmpty())
        form.login = ftp.value(QStringLiteral("FTP_LOGIN"));
    if (!ftp.value(QStringLiteral("FTP_PASSWORD")).isEmpty())
        form.password = ftp.value(QStringLiteral("FTP_PASSWORD"));
    form.port = ftp.value(QStringLiteral("FTP_PORT")).toInt(); // 0 when absent or no number
    form.sshKey = keyName;
    return lookup;
}

namespace {
// The fixed texts of the connection test.
const QString kConnectOk = QStringLiteral("Connect OK");
const QString kConnectError = QStringLiteral("Connect error  host , id or password");
const QString kChangeDirError = QStringLiteral("Changedir error  directory ERROR");
const QString kSftpOk = QStringLiteral("SFTP SSH OK");
const QString kSftpError = QStringLiteral("SFTP SSH ERROR");

bool unreachable(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
           code == CURLE_OPERATION_TIMEDOUT;
}

// What failed at the FTP log-in: the server not reached, TLS not given, the user refused.
TextKey ftpLoginFailure(const FtpClient &ftp) {
    if (ftp.lastFailureRefusedKey())
        return Texts::kKeyRefused;
    switch (ftp.lastFailure()) {
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return Texts::kTlsRefused;
    case CURLE_LOGIN_DENIED:
        return Texts::kLoginRefused;
    default:
        return unreachable(ftp.lastFailure()) ? Texts::kUnreachable : Texts::kConnectionFailed;
    }
}
} // namespace

ServerTest testServer(const AppContext &context, const SettingsForm &form) {
    ServerTest test;
    // A failure: what failed in the staff's words, then the library's reason, then the
    // step's fixed text when it says something true.
    const auto failed = [&](const QString &told, const QString &reason, const QString &fixed) {
        test.text = told;
        if (!reason.isEmpty())
            test.text += QStringLiteral("\r\n") + reason;
        if (!fixed.isEmpty())
            test.text += QStringLiteral("\r\n") + fixed;
    };
    const bool sftp = !form.sshKey.isEmpty() || form.ssh == 1;
    if (TextUtil::trimmed(form.host).isEmpty()) {
        failed(context.tr(Texts::kNoServer), QString(), sftp ? kSftpError : kConnectError);
        return test;
    }
    if (sftp) {
        Sftp::ErrorList errors;
        Sftp::Step step = Sftp::Step::Connection;
        try {
            const QByteArray key =
                form.sshKey.isEmpty() ? QByteArray() : UploadKey::forName(context, form.sshKey);
            test.passed = Sftp::testConnection(form.host, TextUtil::trimmed(form.login),
                                               TextUtil::trimmed(form.password), key,
                                               form.directory, form.port, &errors, &step);
        } catch (const KorvelloError &error) {
            errors.insert(QStringLiteral("Error"), error.message());
            step = Sftp::Step::Subsystem; // a refused key name: no step of its own
        }
        if (test.passed) {
            test.text =
                context.tr(Texts::kTestPassed).arg(form.host) + QStringLiteral("\r\n") + kSftpOk;
            return test;
        }
        QString told;
        switch (step) {
        case Sftp::Step::Connection:
            told = context.tr(Texts::kUnreachable).arg(form.host);
            break;
        case Sftp::Step::HostKey:
            told = context.tr(Texts::kKeyRefused).arg(form.host);
            break;
        case Sftp::Step::LogIn:
            told = context.tr(Texts::kLoginRefused).arg(form.host);
            break;
        case Sftp::Step::Subsystem:
            told = context.tr(Texts::kConnectionFailed).arg(form.host);
            break;
        case Sftp::Step::Folder:
            told = context.tr(Texts::kServerFolderNotOpened).arg(form.directory);
            break;
        }
        failed(told, errors.value(QStringLiteral("Error")), kSftpError);
        return test;
    }
    // The upload's own client and settings: passive mode, TLS as "SSL" asks.
    FtpClient ftp;
    ftp.setTls(form.tls);
    ftp.setServer(form.host, TextUtil::trimmed(form.login), TextUtil::trimmed(form.password));
    try {
        ftp.login();
    } catch (const KorvelloError &error) {
        const TextKey what = ftpLoginFailure(ftp);
        // The fixed text names host, id and password: true of those failures only.
        const bool hostOrUser = what == Texts::kUnreachable || what == Texts::kLoginRefused ||
                                what == Texts::kConnectionFailed;
        failed(context.tr(what).arg(form.host), error.message(),
               hostOrUser ? kConnectError : QString());
        return test;
    }
    try {
        ftp.changeDir(form.directory);
    } catch (const KorvelloError &error) {
        failed(context.tr(Texts::kServerFolderNotOpened).arg(form.directory), error.message(),
               kChangeDirError);
        ftp.disconnect();
        return test;
    }
    try {
        ftp.listDirectory();
    } catch (const KorvelloError &error) {
        // A data connection that cannot be opened or carried (or whose key is refused), or a
        // folder the server will not list.
        const CURLcode code = ftp.lastFailure();
        QString told = context.tr(Texts::kDataConnectionFailed).arg(form.host);
        if (ftp.lastFailureRefusedKey())
            told = context.tr(Texts::kKeyRefused).arg(form.host);
        else if (code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_FTP_COULDNT_RETR_FILE ||
                 code == CURLE_REMOTE_FILE_NOT_FOUND)
            told = context.tr(Texts::kServerFolderNotOpened).arg(form.directory);
        failed(told, error.message(), QString());
        ftp.disconnect();
        return test;
    }
    test.passed = true;
    test.text = context.tr(Texts::kTestPassed).arg(form.host) + QStringLiteral("\r\n") + kConnectOk;
    ftp.disconnect();
    return test;
}

} // namespace Settings
