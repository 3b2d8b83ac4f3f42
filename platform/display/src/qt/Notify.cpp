// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "Display.h"

namespace display::notify {

namespace {

QDBusMessage Call(const char* method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"),
                                          QString::fromLatin1(method));
}

void Notify(QDBusConnection& bus, const Notification& n, bool markup) {
    QDBusMessage call = Call("Notify");
    QVariantMap hints;
    if (!n.desktopEntry.empty()) {
        hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(n.desktopEntry));
    }
    // A server that takes markup would read a file name such as "a<b>.wav" as markup.
    const QString body = QString::fromStdString(n.body);
    call << QString::fromStdString(n.appName) << uint(0) << QString::fromStdString(n.icon)
         << QString::fromStdString(n.summary) << (markup ? body.toHtmlEscaped() : body)
         << QStringList() << hints << int(-1);
    bus.asyncCall(call);
}

} // namespace

void Send(Notification notification) {
    loop::Post([n = std::move(notification)] {
        // Qt's D-Bus connections end with the first Qt application that used them, and asking
        // for one after that waits forever. A process that opens the display again (tests, a
        // tool that runs the window more than once) goes without notifications instead.
        static const QCoreApplication* firstUser = QCoreApplication::instance();
        if (QCoreApplication::instance() != firstUser) {
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return; // no session bus: nobody to tell
        }
        // Nothing here waits: where no service runs the first call fails on its own, and nothing
        // else happens.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(Call("GetCapabilities")),
                                                    QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [n](QDBusPendingCallWatcher* done) {
                             done->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *done;
                             if (reply.isError()) {
                                 return;
                             }
                             QDBusConnection session = QDBusConnection::sessionBus();
                             Notify(session, n,
                                    reply.value().contains(QStringLiteral("body-markup")));
                         });
    });
}

} // namespace display::notify
