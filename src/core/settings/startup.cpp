#include "core/settings/startup.h"

#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/upload/sftpclient.h"
#include "core/upload/tlstrust.h"

#include <sys/stat.h>

namespace Startup {

void usePrivateFileModes() {
    ::umask(077);
}

void prepare(AppContext &context) {
    Bridge::provisionTools(context);
    IniFile config = context.config();
    if (config.readInteger(QStringLiteral("CONF"), QStringLiteral("FTP_AVAILABLE"), -1) == -1)
        config.writeInteger(QStringLiteral("CONF"), QStringLiteral("FTP_AVAILABLE"), 0);
    if (config.readInteger(QStringLiteral("FTP"), QStringLiteral("CHECK"), -1) == -1)
        config.writeInteger(QStringLiteral("FTP"), QStringLiteral("CHECK"), 0);
    context.uploadKeyName.clear();
    Sftp::setKnownHostsFile(context.programFolder() + QStringLiteral("/known_hosts"));
    TlsTrust::setStoreFile(context.programFolder() + QStringLiteral("/known_hosts_tls"));
}

} // namespace Startup
