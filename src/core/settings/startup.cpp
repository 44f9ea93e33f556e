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
    // Missing, or not a whole number; completed under the file's lock, so that a value the
    // other program writes meanwhile (the settings saved) is never written over.
    context.config().update([](IniEdit &config) {
        for (const NumberSetting &key : {ConfigKeys::serverShown, ConfigKeys::serverCopy})
            if (config.read(key, -1) == -1)
                config.write(key, 0);
    });
    Sftp::setKnownHostsFile(context.programFolder() + QStringLiteral("/known_hosts"));
    TlsTrust::setStoreFile(context.programFolder() + QStringLiteral("/known_hosts_tls"));
}

} // namespace Startup
