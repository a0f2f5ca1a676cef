/*
 * Keeps the tray icon, its menu, its tooltip and the window icon in step with the scanner and
 * session state, and passes desktop notices on. Tray stores the connection, a TrayState, the
 * last-session line and the list lines. Show rebuilds the picture and the tooltip from these after
 * any change, and always applies them to the window icon, but to the tray icon only when one
 * exists. EnsureIcon creates the tray icon the first time the tray is available, and Remove drops
 * it for good. Clicking the icon, choosing a notice or choosing "&Restore" emits RestoreRequested.
 */
#include "desktop/tray.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace tallybird {
namespace {

constexpr const char* kConnectedTip = "Kivo Scanner connected";
constexpr const char* kOfflineTip = "Kivo Scanner";
// Shown only until the first SetConnected; after that an offline scanner shows kOfflineTip.
constexpr const char* kFirstTip = "Kivo Scanner offline";

// Drawn on a 64 x 64 grid and scaled to each size the desktop asks for.
QPixmap PaintScanner(int size, bool connected, TrayState state) {
    // A transparent pixmap, so only the shapes drawn show.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the 64-unit grid to the pixmap; at 16 px each grid unit is 0.25 px.
    p.scale(size / 64.0, size / 64.0);

    // The body follows only the connection and the badge only the state, so a failed session while
    // connected keeps the connected body under the failed badge.
    const QColor body = connected ? QColor(0x1b, 0x7f, 0x3a) : QColor(0x6b, 0x6b, 0x6b);
    const QColor screen = connected ? QColor(0xd9, 0xf7, 0xe1) : QColor(0xe4, 0xe4, 0xe4);

    // The reader's head (a ring) on top of its handle.
    p.setPen(QPen(body, 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(14, 4, 28, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(20, 28, 16, 32), 5, 5);
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(23, 34, 10, 8), 2, 2);

    // The badge: a tick on green, a cross on red, two arrows on blue, or an
    // exclamation mark on orange.
    QColor badge;
    switch (state) {
    case TrayState::Connected:
        badge = QColor(0x2e, 0xb8, 0x52);
        break;
    case TrayState::Offline:
        badge = QColor(0xc6, 0x28, 0x28);
        break;
    case TrayState::Working:
        badge = QColor(0x1e, 0x6f, 0xd9);
        break;
    case TrayState::Failed:
        badge = QColor(0xe8, 0x6a, 0x10);
        break;
    }
    p.setBrush(badge);
    p.setPen(QPen(Qt::white, 3));
    // The badge circle covers grid units 38 to 62 in both directions, the lower right corner.
    p.drawEllipse(QRectF(38, 38, 24, 24));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    switch (state) {
    case TrayState::Connected:
        mark.moveTo(43, 50);
        mark.lineTo(48, 55);
        mark.lineTo(57, 44);
        break;
    case TrayState::Offline:
        mark.moveTo(44, 44);
        mark.lineTo(56, 56);
        mark.moveTo(56, 44);
        mark.lineTo(44, 56);
        break;
    // The Working and Failed cases draw and return here; Connected and Offline leave their path in
    // mark for the drawPath at the end.
    case TrayState::Working: {
        // Two arcs chasing each other round the badge's centre, each with
        // its arrow head.
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF ring(43, 43, 14, 14);
        // Angles are in degrees, counter-clockwise from the 3 o'clock position: one arc runs from
        // 110 to 250, the other from 290 to 430, which is 70.
        mark.arcMoveTo(ring, 110);
        mark.arcTo(ring, 110, 140);
        mark.arcMoveTo(ring, 290);
        mark.arcTo(ring, 290, 140);
        p.drawPath(mark);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Heads at the arcs' ends (250 and 70 degrees), pointing onwards.
        p.drawPolygon(QPolygonF{QPointF(44.5, 53.5), QPointF(50.5, 57.5), QPointF(43.0, 59.0)});
        p.drawPolygon(QPolygonF{QPointF(55.5, 46.5), QPointF(49.5, 42.5), QPointF(57.0, 41.0)});
        return pixmap;
    }
    case TrayState::Failed:
        mark.moveTo(50, 43);
        mark.lineTo(50, 51);
        p.drawPath(mark);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The dot under the bar completes the exclamation mark.
        p.drawEllipse(QPointF(50, 56.5), 2.5, 2.5);
        return pixmap;
    }
    p.drawPath(mark);
    return pixmap;
}

// Critical, and any value the switch does not name, maps to the Critical balloon icon.
QSystemTrayIcon::MessageIcon BalloonIcon(NoticeLevel level) {
    switch (level) {
    case NoticeLevel::Information:
        return QSystemTrayIcon::Information;
    case NoticeLevel::Warning:
        return QSystemTrayIcon::Warning;
    case NoticeLevel::Critical:
        break;
    }
    return QSystemTrayIcon::Critical;
}

// For example, 0 gives "no chips read", 1 gives "1 chip read" and 12 gives "12 chips read".
QString ChipsRead(std::size_t chips) {
    if (chips == 0) {
        return QStringLiteral("no chips read");
    }
    if (chips == 1) {
        return QStringLiteral("1 chip read");
    }
    return QStringLiteral("%1 chips read").arg(chips);
}

} // namespace

QIcon ScannerIcon(bool connected) {
    // Derives the state from the connection only; the session states need the two-argument form.
    return ScannerIcon(connected ? TrayState::Connected : TrayState::Offline, connected);
}

QIcon ScannerIcon(TrayState state, bool connected) {
    QIcon icon;
    // Each size is painted separately rather than scaled down from one, and QIcon picks the pixmap
    // nearest the size asked for.
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        icon.addPixmap(PaintScanner(size, connected, state));
    }
    return icon;
}

Tray::Tray(QWidget& window, Availability available)
    : window_(window), available_(std::move(available)), menu_(QStringLiteral("&SysTray")),
      picture_(ScannerIcon(false)), tip_(QString::fromUtf8(kFirstTip)), connectionLine_(tip_),
      notifier_([this](const DesktopNotice& notice) { ShowMessage(notice); }) {
    menu_.setObjectName(QStringLiteral("mPopupSys"));
    restore_ = menu_.addAction(QStringLiteral("&Restore"));
    restore_->setObjectName(QStringLiteral("mPopRestore"));
    exit_ = menu_.addAction(QStringLiteral("&Exit"));
    exit_->setObjectName(QStringLiteral("mPopExit"));
    connect(restore_, &QAction::triggered, this, &Tray::RestoreRequested);
    connect(exit_, &QAction::triggered, this, &Tray::ExitRequested);
    // Choosing a notice brings the window up, as the icon does.
    connect(&notifier_, &DesktopNotifier::Activated, this, &Tray::RestoreRequested);
    // The window icon is set at construction, whether or not a tray icon is ever created.
    window_.setWindowIcon(picture_);
}

Tray::~Tray() = default;

bool Tray::EnsureIcon() {
    // Once the icon exists, or once Remove has run, the result is fixed, so no later call brings a
    // removed icon back.
    if (icon_ || removed_) {
        return icon_ != nullptr;
    }
    // Checked again on each call until it succeeds, so a tray that becomes available later is
    // picked up.
    if (!available_()) {
        return false;
    }
    icon_ = std::make_unique<QSystemTrayIcon>(picture_);
    icon_->setToolTip(tip_);
    // The menu belongs to Tray, not to the icon, so it outlives a removed icon.
    icon_->setContextMenu(&menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &Tray::OnActivated);
    icon_->show();
    return true;
}

void Tray::SetConnected(bool connected) {
    connected_ = connected;
    connectionLine_ = QString::fromUtf8(connected ? kConnectedTip : kOfflineTip);
    // Working and Failed survive a change of connection; only SessionStarted and SessionFinished
    // change them.
    if (state_ != TrayState::Working && state_ != TrayState::Failed) {
        state_ = connected ? TrayState::Connected : TrayState::Offline;
    }
    Show();
}

void Tray::SessionStarted() {
    state_ = TrayState::Working;
    Show();
}

void Tray::SessionFinished(SessionEnd end, std::size_t chips, const QDateTime& at) {
    const QString time = at.toString(QStringLiteral("HH:mm"));
    switch (end) {
    case SessionEnd::Orderly:
        state_ = connected_ ? TrayState::Connected : TrayState::Offline;
        // Example: at 14:05 with 3 chips the line reads "Last session 14:05: updated, 3 chips
        // read".
        lastSession_ = QStringLiteral("Last session %1: updated, %2").arg(time, ChipsRead(chips));
        break;
    case SessionEnd::Failure:
    case SessionEnd::SoftwareError:
        state_ = TrayState::Failed;
        lastSession_ = QStringLiteral("Last session %1: did not finish").arg(time);
        break;
    case SessionEnd::NotRun: // nothing happened: the last result stands
        state_ = connected_ ? TrayState::Connected : TrayState::Offline;
        break;
    }
    Show();
}

void Tray::Show() {
    // The tooltip is built in this order: the connection line, then "Updating the scanner" or the
    // last-session line, then one line per list line.
    picture_ = ScannerIcon(state_, connected_);
    tip_ = connectionLine_;
    if (state_ == TrayState::Working) {
        tip_ += QStringLiteral("\nUpdating the scanner");
    } else if (!lastSession_.isEmpty()) {
        tip_ += QStringLiteral("\n") + lastSession_;
    }
    for (const QString& line : listLines_) {
        tip_ += QLatin1Char('\n') + line;
    }
    window_.setWindowIcon(picture_);
    if (icon_) {
        icon_->setIcon(picture_);
        icon_->setToolTip(tip_);
    }
}

void Tray::SetListLines(const QStringList& lines) {
    // Unchanged lines skip the repaint.
    if (lines == listLines_) {
        return;
    }
    listLines_ = lines;
    Show();
}

void Tray::Remove() {
    removed_ = true;
    // The icon is hidden before it is destroyed, then released, so EnsureIcon finds none and,
    // because removed_ is set, never makes another.
    if (icon_) {
        icon_->hide();
        icon_.reset();
    }
}

void Tray::Notify(const QString& title, const QString& text, NoticeLevel level) {
    // The title also serves as the notice's kind.
    Notify(title, title, text, level);
}

void Tray::Notify(const QString& kind, const QString& title, const QString& text,
                  NoticeLevel level) {
    notifier_.Show({kind, title, text, level});
}

void Tray::UseNotificationBus(const QDBusConnection& bus) {
    notifier_.UseBus(bus);
}

void Tray::ShowMessage(const DesktopNotice& notice) {
    // This path shows a balloon only when an icon exists and the platform supports balloon
    // messages; otherwise it shows nothing.
    if (icon_ && QSystemTrayIcon::supportsMessages()) {
        icon_->showMessage(notice.title, notice.text, BalloonIcon(notice.level));
    }
}

void Tray::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    // A single click or a double click on the icon brings the window up.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        Q_EMIT RestoreRequested();
        break;
    case QSystemTrayIcon::Context: // the context menu opens by itself
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

} // namespace tallybird
