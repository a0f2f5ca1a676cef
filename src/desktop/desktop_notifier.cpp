#include "desktop/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariantMap>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcNotices, "tallybird.desktop")

// The desktop's notification service, as freedesktop.org names it.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The service answers Notify at once; a hung one must not hold notices back
// for long before the fallback shows them.
constexpr int kNotifyTimeoutMs = 5000;
// Let the service choose how long a notice stays (critical ones stay until
// dismissed).
constexpr int kServerDefaultExpiry = -1;

// The "urgency" hint is a byte: 0 low, 1 normal, 2 critical.
uchar UrgencyOf(NoticeLevel level) {
    return level == NoticeLevel::Critical ? uchar{2} : uchar{1};
}

} // namespace

DesktopNotifier::DesktopNotifier(Fallback fallback, QObject* parent)
    : QObject(parent), fallback_(std::move(fallback)) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::UseBus(const QDBusConnection& bus) {
    if (bus_) {
        bus_->disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(OnActionInvoked(uint, QString)));
        bus_->disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(OnClosed(uint, uint)));
    }
    bus_ = bus;
    kinds_.clear();
    if (bus_->isConnected()) {
        bus_->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
        bus_->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(OnClosed(uint, uint)));
    }
}

QDBusConnection& DesktopNotifier::Bus() {
    if (!bus_) {
        UseBus(QDBusConnection::sessionBus());
    }
    return *bus_;
}

void DesktopNotifier::Show(const DesktopNotice& notice) {
    KindState& kind = kinds_[notice.kind];
    if (kind.sending) {
        // The notice before it has no id yet to be replaced by: this one
        // follows once it has (a newer one in the meantime takes its place).
        kind.next = notice;
        return;
    }
    Send(notice);
}

std::optional<std::uint32_t> DesktopNotifier::ShownId(const QString& kind) const {
    const auto found = kinds_.find(kind);
    if (found == kinds_.end() || found->second.shownId == 0) {
        return std::nullopt;
    }
    return found->second.shownId;
}

void DesktopNotifier::Send(const DesktopNotice& notice) {
    QDBusConnection& bus = Bus();
    if (!bus.isConnected()) {
        qCInfo(lcNotices) << "no session bus for notifications:" << bus.lastError().message();
        fallback_(notice);
        return;
    }
    KindState& kind = kinds_[notice.kind];
    kind.sending = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromUtf8(kDesktopEntry)},
        {QStringLiteral("urgency"), QVariant::fromValue(UrgencyOf(notice.level))},
    };
    call << QString::fromUtf8(kAppName) << static_cast<uint>(kind.shownId)
         << QString::fromUtf8(kIconName) << notice.title << notice.text
         << QStringList{QString::fromUtf8(kDefaultAction), QStringLiteral("Open Tallybird")}
         << hints << kServerDefaultExpiry;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kNotifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher* finished) { Answered(notice, finished); });
}

void DesktopNotifier::Answered(const DesktopNotice& notice, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    KindState& kind = kinds_[notice.kind];
    kind.sending = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        qCInfo(lcNotices) << "the notification service did not take a notice:"
                          << reply.error().name() << reply.error().message();
        kind.shownId = 0;
        fallback_(notice);
    } else {
        kind.shownId = reply.value();
    }
    if (kind.next) {
        const DesktopNotice next = *kind.next;
        kind.next.reset();
        Send(next);
    }
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    if (id == 0 || action != QString::fromUtf8(kDefaultAction)) {
        return;
    }
    // Only our own notices: the service tells every client of every action.
    for (const auto& [name, kind] : kinds_) {
        if (kind.shownId == id) {
            Q_EMIT Activated();
            return;
        }
    }
}

void DesktopNotifier::OnClosed(uint id, uint /*reason*/) {
    for (auto& [name, kind] : kinds_) {
        if (kind.shownId == id) {
            kind.shownId = 0; // gone: the next notice of its kind is a new one
        }
    }
}

} // namespace tallybird
