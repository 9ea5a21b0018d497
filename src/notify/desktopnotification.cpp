#include "desktopnotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace {

// libdbus would start a bus of its own ("autolaunch") where the session has none: only a bus that is there is
// used, named in the environment or at its usual place.
bool sessionBusExpected()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

bool sendDesktopNotification(const QString& summary, const QString& body)
{
    if (!sessionBusExpected())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    const QString desktopEntry =
        QCoreApplication::instance() ? QCoreApplication::instance()->property("desktopFileName").toString() : QString();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    call << QCoreApplication::applicationName() << quint32(0) << QStringLiteral("marovex360") << summary << body
         << QStringList() << hints << qint32(-1);
    // No reply is waited for: a missing service answers with an error nobody needs to read.
    return bus.send(call);
}
