#pragma once

// A private session bus (dbus-daemon) of the test's own and a recording
// stand-in for the desktop's notification service on it, in the test
// process: every Notify call is written down with its hints, and the test
// can invoke a notice's action or close it, as the desktop does.
#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tallybird::test {

// dbus-daemon --session on an address of its own, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted()) {
            return;
        }
        const int wait = static_cast<int>(Scaled(std::chrono::milliseconds(10'000)).count());
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(wait)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    ~PrivateSessionBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Running() const { return !address_.isEmpty(); }
    // A connection of its own to the bus, named `name` in this process.
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications.
class FakeNotifications final : public QDBusVirtualObject {
public:
    struct Call {
        QString appName;
        std::uint32_t replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        std::uint32_t id = 0; // the id it answered with
    };

    // Owns the service's name on `bus`; false when it could not.
    bool Register(QDBusConnection bus) {
        bus_ = bus;
        return bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
               bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    std::vector<Call> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    // The user chose the notice's `action`.
    void Invoke(std::uint32_t id, const QString& action) {
        Emit(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), action});
    }
    // The user dismissed the notice (reason 2).
    void Dismiss(std::uint32_t id) {
        Emit(QStringLiteral("NotificationClosed"),
             {QVariant::fromValue(id), QVariant::fromValue(std::uint32_t{2})});
    }

    QString introspect(const QString&) const override { return {}; }

    // Called on the bus's own thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify") || message.arguments().size() != 8) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        const QVariantList args = message.arguments();
        Call call;
        call.appName = args[0].toString();
        call.replacesId = args[1].toUInt();
        call.icon = args[2].toString();
        call.summary = args[3].toString();
        call.body = args[4].toString();
        call.actions = args[5].toStringList();
        call.hints = qdbus_cast<QVariantMap>(args[6]);
        call.timeout = args[7].toInt();
        {
            const std::lock_guard lock(mutex_);
            call.id = call.replacesId != 0 ? call.replacesId : ++lastId_;
            calls_.push_back(call);
        }
        connection.send(message.createReply(QVariant::fromValue(call.id)));
        return true;
    }

private:
    void Emit(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        bus_.send(signal);
    }

    QDBusConnection bus_{QString()};
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::uint32_t lastId_ = 0;
};

} // namespace tallybird::test
