#pragma once

#include "desktop/desktop_notifier.h"
#include "session/session.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <cstddef>
#include <functional>
#include <memory>

class QDBusConnection;
class QWidget;

namespace tallybird {

// The scanner pictures of window and tray: a hand-held reader, green with a
// tick when a scanner is connected, grey with a cross when none is.
QIcon ScannerIcon(bool connected);

// What the tray icon tells at a glance.
enum class TrayState {
    Offline,   // no scanner: grey, a red cross
    Connected, // a scanner, its last session in order: green, a tick
    Working,   // a session runs: a blue badge with two arrows
    Failed,    // the last session did not finish: an orange badge with "!"
};

// The tray's picture of a state; the reader is green while a scanner is
// connected and grey otherwise.
QIcon ScannerIcon(TrayState state, bool connected);

// The tray icon and its pop-up menu ("&Restore", "&Exit"). Where
// the desktop has no tray the icon is not created; EnsureIcon() creates it
// once a tray appears.
class Tray : public QObject {
    Q_OBJECT

public:
    using Availability = std::function<bool()>;

    explicit Tray(QWidget& window,
                  Availability available = &QSystemTrayIcon::isSystemTrayAvailable);
    ~Tray() override;

    // Adds the icon when a tray is there and the icon is not; true when the
    // icon exists afterwards.
    bool EnsureIcon();
    bool HasIcon() const { return icon_ != nullptr; }

    // Connected: ScannerOnIcon's picture and "Kivo Scanner connected";
    // offline: ScannerOffIcon's picture and "Kivo Scanner". The window's icon
    // follows. A failed last session keeps its badge until the next session
    // starts, plugged in or not.
    void SetConnected(bool connected);
    // A session runs: the working badge until it ends.
    void SessionStarted();
    // A session ended at `at`; `chips` is the number of rows it showed. The
    // tip's second line tells the time and the result.
    void SessionFinished(SessionEnd end, std::size_t chips, const QDateTime& at);

    // Lines the tip ends with: when each scanner's list of missing animals
    // was last brought up to date.
    void SetListLines(const QStringList& lines);

    // The icon goes for good (final unload).
    void Remove();

    // A desktop notification; a still-shown notice with the same title is
    // replaced.
    void Notify(const QString& title, const QString& text, NoticeLevel level);
    // The same, replacing a still-shown notice of the same `kind`.
    void Notify(const QString& kind, const QString& title, const QString& text, NoticeLevel level);
    // Notifications go to `bus` (tests: a private bus) instead of the session
    // bus.
    void UseNotificationBus(const QDBusConnection& bus);

    TrayState State() const { return state_; }
    // The tip: the scanner's state, then the last session (when there was
    // one) on a second line, then the list lines.
    const QString& ToolTip() const { return tip_; }
    // The icon the tray and the window show now.
    const QIcon& Picture() const { return picture_; }
    QMenu& PopupMenu() { return menu_; }
    QSystemTrayIcon* Icon() { return icon_.get(); }

Q_SIGNALS:
    void RestoreRequested();
    void ExitRequested();

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    // Picture and tip from the state, to the icon and the window.
    void Show();
    void ShowMessage(const DesktopNotice& notice);

    QWidget& window_;
    Availability available_;
    QMenu menu_;
    QAction* restore_;
    QAction* exit_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QIcon picture_;
    QString tip_;
    // The tip's first line, which the connection alone decides.
    QString connectionLine_;
    QString lastSession_; // the tip's second line; empty before a session
    QStringList listLines_;
    TrayState state_ = TrayState::Offline;
    bool connected_ = false;
    bool removed_ = false;
    DesktopNotifier notifier_;
};

} // namespace tallybird
