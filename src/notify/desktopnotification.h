#pragma once

#include <QString>

// A notification on the desktop through the session's notification service (org.freedesktop.Notifications over
// D-Bus), under the application's name and icon. It is sent without waiting for an answer; where no session bus
// or no notification service runs, nothing happens. False when there was no session bus to send it on.
bool sendDesktopNotification(const QString& summary, const QString& body);
