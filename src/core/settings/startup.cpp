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
    // Missing, or not a whole number.
    for (const NumberSetting &key : {ConfigKeys::serverShown, ConfigKeys::serverCopy})
        if (config.read(key, -1) == -1)
            config.write(key, 0);
    Sftp::setKnownHostsFile(context.programFolder() + QStringLiteral("/known_hosts"));
    TlsTrust::setStoreFile(context.programFolder() + QStringLiteral("/known_hosts_tls"));
}

} // namespace Startup
