/*
 * Wraps Qt's message, text-input and save-file dialogs behind MessageBoxDialogs. It turns the
 * program's icon and button kinds into Qt ones, and Qt's results back into DialogAnswer values or
 * optional results. Every dialog gets its parent from ParentFor, so it opens over a window the
 * user can actually see. The quit-now-or-after-session box builds its own buttons and is answered
 * by which button was clicked. The other button sets use standard buttons and are answered from
 * exec's return value.
 */
#include "desktop/message_box_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tallybird {
namespace {

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// DialogIcon::None, and any value the switch does not name, falls through to NoIcon.
QMessageBox::Icon BoxIcon(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Information:
        return QMessageBox::Information;
    case DialogIcon::Question:
        return QMessageBox::Question;
    case DialogIcon::Warning:
        return QMessageBox::Warning;
    case DialogIcon::Critical:
        return QMessageBox::Critical;
    case DialogIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Tests the widget's top-level window, not the widget itself; a null widget counts as off screen.
bool OnScreen(const QWidget* widget) {
    return widget != nullptr && widget->window()->isVisible() && !widget->window()->isMinimized();
}

} // namespace

QWidget* MessageBoxDialogs::ParentFor(QWidget* owner) const {
    // A box over a hidden window would open where that window last was (the
    // corner of the screen for one never shown).
    if (OnScreen(owner)) {
        return owner->window();
    }
    if (OnScreen(fallback_)) {
        return fallback_->window();
    }
    // With neither window on screen the dialog is shown without a parent.
    return nullptr;
}

DialogAnswer MessageBoxDialogs::Message(QWidget* owner, const std::string& title,
                                        const std::string& text, DialogIcon icon,
                                        DialogButtons buttons) {
    // The box starts with no buttons; each branch below adds its own.
    QMessageBox box(BoxIcon(icon), ToQ(title), ToQ(text), QMessageBox::NoButton, ParentFor(owner));
    if (buttons == DialogButtons::QuitNowOrAfterSession) {
        // Verbs on the buttons, and the harmless one as the default.
        QPushButton* now = box.addButton(QStringLiteral("Quit &Now"), QMessageBox::DestructiveRole);
        QPushButton* after =
            box.addButton(QStringLiteral("Quit &After the Session"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        // Cancel is also the escape button, so Escape or the close box clicks it; any click other
        // than the two quit buttons reads as Cancel.
        box.exec();
        if (box.clickedButton() == now) {
            return DialogAnswer::QuitNow;
        }
        return box.clickedButton() == after ? DialogAnswer::QuitAfterSession : DialogAnswer::Cancel;
    }
    switch (buttons) {
    case DialogButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case DialogButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case DialogButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case DialogButtons::QuitNowOrAfterSession:
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return DialogAnswer::Ok;
    case QMessageBox::Yes:
        return DialogAnswer::Yes;
    case QMessageBox::No:
        return DialogAnswer::No;
    default:
        break;
    }
    // A box closed without a listed answer gives No for YesNo and Cancel otherwise; for example,
    // Cancel in an OkCancel box reaches this line and returns Cancel.
    return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Cancel;
}

std::optional<std::string> MessageBoxDialogs::InputText(QWidget* owner, const std::string& prompt,
                                                        const std::string& title) {
    bool ok = false;
    const QString text = QInputDialog::getText(ParentFor(owner), ToQ(title), ToQ(prompt),
                                               QLineEdit::Normal, QString(), &ok);
    // ok is false only when the user cancels, so an accepted empty entry returns an empty string
    // rather than nullopt.
    if (!ok) {
        return std::nullopt;
    }
    return text.toStdString();
}

std::optional<std::filesystem::path>
MessageBoxDialogs::SaveFileName(QWidget* owner, const std::string& title,
                                const std::string& proposedName, const std::string& filter) {
    // The proposed name is placed in the user's home folder; QDir::filePath returns an absolute
    // proposedName unchanged.
    const QString proposed = QDir::home().filePath(ToQ(proposedName));
    const QString chosen =
        QFileDialog::getSaveFileName(ParentFor(owner), ToQ(title), proposed, ToQ(filter));
    // getSaveFileName returns an empty string when the user cancels.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.toStdString());
}

} // namespace tallybird
