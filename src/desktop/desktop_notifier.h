#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QDBusPendingCallWatcher;

namespace tallybird {

// How a desktop notification presents itself.
enum class NoticeLevel {
    Information, // a result: normal urgency
    Warning,     // something failed or needs the user: normal urgency
    Critical,    // a missing animal: critical urgency, shown until dismissed
};

// One notification: `kind` groups notices that replace each other (a new
// session's end replaces the last one's rather than stacking beside it).
struct DesktopNotice {
    QString kind;
    QString title;
    QString text;
    NoticeLevel level = NoticeLevel::Information;
};

// Desktop notifications through org.freedesktop.Notifications on the session
// bus: the program's name and icon, its desktop entry, an urgency by level
// and a default action that brings the program up. A notice still shown is
// replaced by the next one of its kind. Where no notification service
// answers, the notice goes to the fallback (the tray icon's own balloon).
// Every call is made on the window's thread and never waits for the bus.
class DesktopNotifier final : public QObject {
    Q_OBJECT

public:
    using Fallback = std::function<void(const DesktopNotice&)>;

    // The names the notifications go out with: the packaged icon and the
    // desktop entry (org.tallybird.Tallybird.desktop).
    static constexpr const char* kAppName = "Tallybird";
    static constexpr const char* kIconName = "tallybird";
    static constexpr const char* kDesktopEntry = "org.tallybird.Tallybird";
    static constexpr const char* kDefaultAction = "default";

    explicit DesktopNotifier(Fallback fallback, QObject* parent = nullptr);
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // The bus the notifications go to; without a call, the session bus at
    // the first notice.
    void UseBus(const QDBusConnection& bus);

    void Show(const DesktopNotice& notice);

    // The id the notification service gave the shown notice of `kind`.
    std::optional<std::uint32_t> ShownId(const QString& kind) const;

Q_SIGNALS:
    // The user chose a notice (its default action): the program comes up.
    void Activated();

public Q_SLOTS:
    // The notification service's signals, connected by name on the bus.
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    // What one kind of notice has on the bus.
    struct KindState {
        std::uint32_t shownId = 0;         // 0: none shown
        bool sending = false;              // a Notify call is on its way
        std::optional<DesktopNotice> next; // waits for that call's answer
    };

    QDBusConnection& Bus();
    void Send(const DesktopNotice& notice);
    void Answered(const DesktopNotice& notice, QDBusPendingCallWatcher* watcher);

    Fallback fallback_;
    std::optional<QDBusConnection> bus_;
    std::map<QString, KindState> kinds_;
};

} // namespace tallybird
