// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/operationlock.h"

#include "core/platform/appcontext.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLockNotOpened("Dump_VerrouKo");
constexpr TextKey kLockHeld("Dump_Verrou");
} // namespace Texts
} // namespace

OperationLock::OperationLock(const AppContext &context) {
    const QByteArray path =
        QFile::encodeName(context.programFolder() + QStringLiteral("/Korvello.lock"));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = SystemReason::of(errno);
        return;
    }
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    m_held = locked == 0;
    if (!m_held) {
        char text[512];
        const ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
        m_holder = QString::fromUtf8(text, n > 0 ? n : 0).simplified();
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Who holds it, for the message of a program turned away; nothing depends on it.
    const QByteArray holder = QStringLiteral("%1 %2 %3\n")
                                  .arg(QCoreApplication::applicationName())
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QSysInfo::machineHostName())
                                  .toUtf8();
    const bool noted =
        ::ftruncate(m_fd, 0) == 0 &&
        ::pwrite(m_fd, holder.constData(), size_t(holder.size()), 0) == ssize_t(holder.size());
    Q_UNUSED(noted) // the lock holds all the same
}

OperationLock::~OperationLock() {
    // Closing the file lets go of the lock; the file stays, since removing it would let a
    // third program lock a new file while a second one still waits on the old.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString OperationLock::refusal(const AppContext &context) const {
    if (!m_error.isEmpty())
        return context.tr(Texts::kLockNotOpened)
            .arg(context.programFolder() + QStringLiteral("/Korvello.lock"), m_error);
    const QStringList words = m_holder.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return context.tr(Texts::kLockHeld).arg(QStringLiteral("?"), QStringLiteral("?"));
    return context.tr(Texts::kLockHeld).arg(words.at(0), words.at(1));
}
