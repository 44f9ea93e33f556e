// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/upload/sftpclient.h"

#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/upload/puttykey.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kNotRead("Err_Lecture");
constexpr TextKey kHostKeyChanged("Up_CleChangee");
} // namespace Texts
} // namespace

namespace Sftp {

// The connection values as the caller gave them. Uploader keeps one copy for its whole life and
// each Session copies it again. A port of 0 makes open() leave the SSH library's default port.
struct Settings {
    QString host;
    QString login;
    QString password;
    QByteArray privateKey;
    QString directory;
    int port = 0;
};

namespace {

// The known-hosts path for the whole process, kept in a function-local static. setKnownHostsFile
// writes it and each Session::open reads it while setting its options, so a change reaches only
// the sessions opened after it.
QString &knownHostsPath() {
    static QString path;
    return path;
}

} // namespace

// One SSH session with its SFTP channel, closed however the call ends.
class Session {
public:
    // Only allocates the libssh session; nothing goes on the network until open(). A null from
    // ssh_new is turned into a KorvelloError, so every Session that exists has a non-null m_ssh,
    // which the destructor relies on.
    explicit Session(const Settings &s) : m_settings(s) {
        m_ssh = ssh_new();
        if (!m_ssh)
            throw KorvelloError(QStringLiteral("The SSH client cannot be created."));
    }
    // Frees the SFTP channel and the key before the SSH session they were made on. ssh_disconnect
    // is called whether or not open() got as far as connecting.
    ~Session() {
        if (m_sftp)
            sftp_free(m_sftp);
        if (m_key)
            ssh_key_free(m_key);
        ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
    }
    // Copying is deleted because two copies would free the same libssh handles twice.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Options are set before ssh_connect, which uses them. m_step is then moved forward before
    // each step, so a throw leaves step() naming the step that failed. For example, a refused
    // password throws from authenticate() with m_step at LogIn.
    void open() {
        // The byte array is kept in a named local so that constData() stays valid for the duration
        // of the call.
        const QByteArray host = m_settings.host.toUtf8();
        ssh_options_set(m_ssh, SSH_OPTIONS_HOST, host.constData());
        // A login made only of spaces counts as blank and sets no user, which leaves the choice to
        // the library.
        if (!TextUtil::trimmed(m_settings.login).isEmpty()) {
            const QByteArray user = m_settings.login.toUtf8();
            ssh_options_set(m_ssh, SSH_OPTIONS_USER, user.constData());
        }
        // SSH_OPTIONS_PORT takes an int by address, so the value is copied into a local first.
        if (m_settings.port != 0) {
            const int port = m_settings.port;
            ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &port);
        }
        // SSH_OPTIONS_TIMEOUT takes a long, in seconds, by address.
        const long timeout = 30;
        ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout);
        // Turns off the processing of the OpenSSH configuration files, so only the values set here
        // apply.
        const int noConfig = 0;
        ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        if (!knownHostsPath().isEmpty()) {
            // The SSH library expands "%" sequences in this path: a folder name holding "%"
            // must reach it as written.
            QString escaped = knownHostsPath();
            // For example, "/data/50%/known_hosts" is passed on as "/data/50%%/known_hosts".
            escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
            const QByteArray store = escaped.toUtf8();
            ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, store.constData());
        }

        m_step = Step::Connection;
        // fail() adds the libssh error text of the session to the message.
        if (ssh_connect(m_ssh) != SSH_OK)
            fail(QStringLiteral("Cannot connect to %1").arg(m_settings.host));
        m_step = Step::HostKey;
        // The host key is checked before any key or password is sent, so a refused host never
        // reaches authenticate().
        checkHostKey();
        m_step = Step::LogIn;
        authenticate();

        m_step = Step::Subsystem;
        m_sftp = sftp_new(m_ssh);
        // A null channel and a failed sftp_init give the same message. When m_sftp was created but
        // init failed, the destructor still frees it.
        if (!m_sftp || sftp_init(m_sftp) != SSH_OK)
            fail(QStringLiteral("The server refuses SFTP"));
        // Folder is set here, before enter() and list() run, so their failures are reported at
        // this step.
        m_step = Step::Folder;
    }

    // The step reached: where open() or a later call failed.
    Step step() const { return m_step; }

    // Opens the directory entered (the log-in directory when none was) and reads its first
    // entry, as a listing would.
    void list() {
        const QByteArray path =
            m_directory.isEmpty() ? QByteArrayLiteral(".") : m_directory.toUtf8();
        sftp_dir dir = sftp_opendir(m_sftp, path.constData());
        if (!dir)
            sftpFail(QStringLiteral("Cannot open the directory %1").arg(QString::fromUtf8(path)));
        // Only the first entry is read. A null entry counts as a failure only when the listing is
        // not at its end, so an empty directory passes.
        sftp_attributes entry = sftp_readdir(m_sftp, dir);
        const bool failed = !entry && !sftp_dir_eof(dir);
        if (entry)
            sftp_attributes_free(entry);
        // The handle is closed before sftpFail throws.
        sftp_closedir(dir);
        if (failed)
            sftpFail(QStringLiteral("Cannot list the directory %1").arg(QString::fromUtf8(path)));
    }

    // Enters the directory: SFTP has no current directory, so the remote paths of the
    // session are made under it. A missing directory is made (one level).
    void enter(const QString &directory) {
        // An empty name leaves m_directory empty, so upload() writes into the log-in directory.
        if (directory.isEmpty())
            return;
        const QByteArray path = directory.toUtf8();
        if (!isDirectory(path)) {
            // The directory counts as made only when a new stat sees a directory. A failed mkdir
            // throws, for example when a file holds that name or when more than one level is
            // missing.
            if (sftp_mkdir(m_sftp, path.constData(), 0755) != SSH_OK || !isDirectory(path))
                sftpFail(QStringLiteral("Cannot enter or make the directory %1").arg(directory));
        }
        // The slash lets upload() append the file name directly: "in" becomes "in/", and "in/"
        // stays as it is.
        m_directory =
            directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
    }

    // Reads the local file through a descriptor, writes it in 32768-byte chunks to m_directory
    // plus its base name, then sets the remote times. Every failure throws KorvelloError.
    void upload(const QString &localFile) {
        QString why;
        // A negative descriptor means failure, with the reason in why.
        const int fd = FileOps::openRegular(localFile, &why);
        QFile local;
        // AutoCloseHandle hands fd to the QFile once open succeeds. When QFile::open fails, fd is
        // still the caller's to close, which the next line does.
        if (fd < 0 || !local.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            throw KorvelloError(
                Translation::message(Texts::kNotRead)
                    .arg(localFile, fd < 0 ? why : SystemReason::translated(local.errorString())));
        }
        // The file as opened (not its name, which a link could take meanwhile).
        struct stat opened {};
        ::fstat(fd, &opened);
        // Only whole seconds of the modification time are kept.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(opened.st_mtim.tv_sec);
        // Only the base name is used: "/tmp/out/count.txt" with m_directory "in/" gives
        // "in/count.txt".
        const QByteArray remote = (m_directory + QFileInfo(localFile).fileName()).toUtf8();
        // O_TRUNC overwrites a remote file of the same name; 0644 applies only when the file is
        // created.
        sftp_file file = sftp_open(m_sftp, remote.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!file)
            sftpFail(
                QStringLiteral("Cannot create %1 on the server").arg(QString::fromUtf8(remote)));
        bool ok = true;
        // Stops at the first empty read or short write. An empty read before atEnd counts as a
        // failure.
        while (ok && !local.atEnd()) {
            const QByteArray chunk = local.read(32768);
            ok = !chunk.isEmpty() &&
                 sftp_write(file, chunk.constData(), size_t(chunk.size())) == ssize_t(chunk.size());
        }
        // sftp_close is evaluated first, so it runs even after a failed write, and a failed close
        // alone also makes the upload fail.
        ok = (sftp_close(file) == SSH_OK) && ok;
        if (!ok)
            sftpFail(QStringLiteral("Sending %1 failed").arg(localFile));
        // times[0] is the access time (now) and times[1] is the modification time taken from the
        // opened file, in the order utimes uses.
        timeval times[2];
        times[0].tv_sec = QDateTime::currentSecsSinceEpoch();
        times[0].tv_usec = 0;
        times[1].tv_sec = modified.toSecsSinceEpoch();
        times[1].tv_usec = 0;
        if (sftp_utimes(m_sftp, remote.constData(), times) != SSH_OK)
            sftpFail(QStringLiteral("Cannot set the time of %1").arg(QString::fromUtf8(remote)));
    }

private:
    // [[noreturn]] lets callers end a non-void path with fail().
    [[noreturn]] void fail(const QString &what) {
        throw KorvelloError(what + QStringLiteral(": ") + QString::fromUtf8(ssh_get_error(m_ssh)));
    }
    // Reports the numeric SFTP status of the channel, not a text.
    [[noreturn]] void sftpFail(const QString &what) {
        throw KorvelloError(
            QStringLiteral("%1 (SFTP error %2)").arg(what).arg(sftp_get_error(m_sftp)));
    }

    // Any stat failure, such as a missing path or a refused permission, reads as "not a
    // directory". The attributes are freed before returning.
    bool isDirectory(const QByteArray &path) {
        sftp_attributes attributes = sftp_stat(m_sftp, path.constData());
        if (!attributes)
            return false;
        const bool directory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
        sftp_attributes_free(attributes);
        return directory;
    }

    // A host seen for the first time is remembered; a host whose key changed is refused,
    // since accepting it would hand the counts and the password to whoever sits between.
    void checkHostKey() {
        // The path is read back only so messages can name it. The library's string is released
        // with ssh_string_free_char, and "known_hosts" is shown when none is set.
        char *store = nullptr;
        ssh_options_get(m_ssh, SSH_OPTIONS_KNOWNHOSTS, &store);
        const QString storePath = store ? QString::fromUtf8(store) : QStringLiteral("known_hosts");
        ssh_string_free_char(store);
        switch (ssh_session_is_known_server(m_ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        // The cases of a missing store file or a host absent from it both record the server's key,
        // so the first connection is accepted.
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            if (ssh_session_update_known_hosts(m_ssh) != SSH_OK)
                fail(QStringLiteral("Cannot store the host key of %1 in %2")
                         .arg(m_settings.host, storePath));
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        // SSH_KNOWN_HOSTS_OTHER is refused in the same way as a changed key.
        case SSH_KNOWN_HOSTS_OTHER:
            throw KorvelloError(
                Translation::message(Texts::kHostKeyChanged).arg(m_settings.host, storePath));
        // An error, and any value not listed, reaches the generic failure after the switch.
        case SSH_KNOWN_HOSTS_ERROR:
            break;
        }
        fail(QStringLiteral("Cannot check the host key of %1").arg(m_settings.host));
    }

    // Tries the key of the settings first, then the password when the key is absent, unusable or
    // refused. A key that cannot be loaded is not fatal: its message is kept for the final error,
    // as in "Authentication refused by srv (key: not a usable private key)".
    void authenticate() {
        QString keyProblem;
        // Starting at denied lets a session without a key go straight to the password.
        int rc = SSH_AUTH_DENIED;
        if (!m_settings.privateKey.isEmpty()) {
            try {
                loadKey();
                // A null user means the user set in the options (or the library's default).
                rc = ssh_userauth_publickey(m_ssh, nullptr, m_key);
            } catch (const KorvelloError &error) {
                keyProblem = error.message(); // the password may still let us in
            }
        }
        // Only the key and password of the settings: the user's own keys or SSH agent could
        // let a wrong password through.
        if (rc != SSH_AUTH_SUCCESS && !TextUtil::trimmed(m_settings.password).isEmpty()) {
            const QByteArray password = m_settings.password.toUtf8();
            rc = ssh_userauth_password(m_ssh, nullptr, password.constData());
        }
        if (rc == SSH_AUTH_SUCCESS)
            return;
        QString message = QStringLiteral("Authentication refused by %1").arg(m_settings.host);
        if (!keyProblem.isEmpty())
            message += QStringLiteral(" (key: %1)").arg(keyProblem);
        fail(message);
    }

    // m_key is set only when the import succeeds; the destructor frees it.
    void loadKey() {
        QByteArray content = m_settings.privateKey;
        // No passphrase is given: an encrypted key cannot be opened.
        if (PuttyKey::isPuttyKey(content))
            content = PuttyKey::toPem(content, QByteArray());
        // With a null passphrase and no callback, the library is given no way to obtain a
        // passphrase.
        if (ssh_pki_import_privkey_base64(content.constData(), nullptr, nullptr, nullptr, &m_key) !=
            SSH_OK)
            throw KorvelloError(QStringLiteral("not a usable private key"));
    }

    Settings m_settings;
    ssh_session m_ssh = nullptr;
    sftp_session m_sftp = nullptr;
    ssh_key m_key = nullptr;
    // Empty until enter() gets a name; after that it always ends in "/".
    QString m_directory;
    Step m_step = Step::Connection;
};

void setKnownHostsFile(const QString &path) {
    knownHostsPath() = path;
}

QString knownHostsFile() {
    return knownHostsPath();
}

// Only stores the settings; the first send() opens the session.
Uploader::Uploader(const QString &host, const QString &login, const QString &password,
                   const QByteArray &privateKey, const QString &directory, int port)
    : m_settings(std::make_unique<Settings>(
          Settings{host, login, password, privateKey, directory, port})) {}

Uploader::~Uploader() = default;

// m_failedOpening is true only while a session is being opened and entered. A throw there leaves
// it true, while a failed upload on an open session leaves it false.
void Uploader::send(const QString &localFile) {
    m_failedOpening = false;
    try {
        if (!m_session) {
            m_failedOpening = true;
            // The session is held locally until it is fully opened and entered, so m_session never
            // holds a half-opened one; the exception destroys that one instead.
            auto session = std::make_unique<Session>(*m_settings);
            session->open();
            session->enter(m_settings->directory);
            m_session = std::move(session);
            m_failedOpening = false;
        }
        m_session->upload(localFile);
    } catch (const KorvelloError &) {
        // What the failure left of the session (a line dropped, replies still due) is not
        // trusted with the next file.
        m_session.reset();
        throw;
    }
}

// Builds a temporary Uploader, so each call opens and closes a session of its own. Only
// KorvelloError is caught, and QMap::insert replaces any earlier "Error" entry.
bool sendFile(const QString &host, const QString &login, const QString &password,
              const QByteArray &privateKey, const QString &directory, int port,
              const QString &localFile, ErrorList *errors) {
    try {
        Uploader(host, login, password, privateKey, directory, port).send(localFile);
        return true;
    } catch (const KorvelloError &error) {
        if (errors)
            errors->insert(QStringLiteral("Error"), error.message());
    }
    return false;
}

// Uses Session directly so that list() and step() can be reached.
bool testConnection(const QString &host, const QString &login, const QString &password,
                    const QByteArray &privateKey, const QString &directory, int port,
                    ErrorList *errors, Step *failedAt) {
    std::unique_ptr<Session> session;
    try {
        session =
            std::make_unique<Session>(Settings{host, login, password, privateKey, directory, port});
        session->open();
        session->enter(directory);
        session->list();
        return true;
    } catch (const KorvelloError &error) {
        if (errors)
            errors->insert(QStringLiteral("Error"), error.message());
        if (failedAt)
            *failedAt = session ? session->step() : Step::Connection;
    }
    return false;
}

} // namespace Sftp
