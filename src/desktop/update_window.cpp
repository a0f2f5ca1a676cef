/*
 * Shows a modal update dialog that asks the service for the latest version on a worker thread as
 * soon as it is built, and shows the answer in ShowCheck. Update goes through StartUpdate, which
 * may defer to the before-update hook, then StartDownload, which runs the download and installer
 * start on another worker thread. That thread and the dialog share one DownloadState: the thread
 * writes byte counts that a timer polls into the progress bar, and the dialog sets its abandoned
 * flag when it is closed, rejected or destroyed. DownloadDone then either emits InstallerStarted
 * and accepts, or shows why the download failed and re-enables Update.
 */
#include "desktop/update_window.h"

#include "web/http_client.h"
#include "web/service_client.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace tallybird {
namespace {

// How often the progress timer copies the shared byte counts into the bar.
constexpr int kProgressInterval = 100; // ms

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

UpdateWindow::UpdateWindow(std::string serviceBaseUrl, std::filesystem::path dataFolder,
                           Dialogs& dialogs, QWidget* parent, bool selfUpdate,
                           InstallerStarter start)
    : QDialog(parent), serviceBaseUrl_(std::move(serviceBaseUrl)),
      dataFolder_(std::move(dataFolder)), dialogs_(dialogs), selfUpdate_(selfUpdate),
      start_(std::move(start)) {
    setObjectName(QStringLiteral("FrmUpdate"));
    setWindowTitle(QStringLiteral("Check for Updates"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    // A first text until ShowCheck replaces it with the service's current-version line.
    versionLabel_ = new QLabel(ToQ("Current Version: " + RunningVersion().Text()), this);
    versionLabel_->setObjectName(QStringLiteral("VersionLabel"));
    availableLabel_ = new QLabel(QStringLiteral("Latest Version: "), this);
    availableLabel_->setObjectName(QStringLiteral("AvailableLabel"));
    noteLabel_ = new QLabel(QString::fromUtf8(kPackageManagerNote), this);
    noteLabel_->setObjectName(QStringLiteral("PackageManagerNote"));
    noteLabel_->setWordWrap(true);
    // Builds that do not update themselves show this note and hide the Update button below.
    noteLabel_->setVisible(!selfUpdate_);
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("DownloadError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setVisible(false);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("DownloadProgress"));
    progress_->setVisible(false);
    layout->addWidget(versionLabel_);
    layout->addWidget(availableLabel_);
    layout->addWidget(noteLabel_);
    layout->addWidget(errorLabel_);
    layout->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    updateButton_ = new QPushButton(QStringLiteral("Update"), this);
    updateButton_->setObjectName(QStringLiteral("UpdateButton"));
    // Stays disabled until ShowCheck learns of a newer version.
    updateButton_->setEnabled(false);
    updateButton_->setVisible(selfUpdate_);
    cancelButton_ = new QPushButton(QStringLiteral("Exit"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    buttons->addStretch(1);
    buttons->addWidget(updateButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    connect(updateButton_, &QPushButton::clicked, this, &UpdateWindow::StartUpdate);
    // Exit goes through the reject override, so a running download is marked abandoned.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressInterval);
    connect(progressTimer_, &QTimer::timeout, this, &UpdateWindow::ShowDownloadProgress);

    // The watchers belong to the dialog, so their finished signals reach ShowCheck and
    // DownloadDone on the dialog's thread, where the widgets may be touched.
    checkWatcher_ = new QFutureWatcher<UpdateCheck>(this);
    connect(checkWatcher_, &QFutureWatcher<UpdateCheck>::finished, this, &UpdateWindow::ShowCheck);
    downloadWatcher_ = new QFutureWatcher<InstallOutcome>(this);
    connect(downloadWatcher_, &QFutureWatcher<InstallOutcome>::finished, this,
            &UpdateWindow::DownloadDone);

    // Wide enough for its title in the window's frame and for its lines.
    setMinimumWidth(std::max(360, fontMetrics().horizontalAdvance(windowTitle()) + 160));

    // The worker gets its own copy of the URL and builds its own HTTP client, so it reads no
    // member of the dialog.
    checkWatcher_->setFuture(QtConcurrent::run([url = serviceBaseUrl_] {
        CurlHttpClient http;
        ServiceClient service(url, http);
        return CheckForUpdate(service, RunningVersion());
    }));
}

// A download under way is abandoned; its thread removes what it wrote.
UpdateWindow::~UpdateWindow() {
    if (download_) {
        download_->abandoned = true;
    }
}

void UpdateWindow::ShowCheck() {
    const UpdateCheck check = checkWatcher_->result();
    versionLabel_->setText(ToQ(check.currentLine));
    availableLabel_->setText(ToQ(check.latestLine));
    newerVersion_ = check.newerVersion;
    // Update is enabled only in a self-updating build with a newer version to fetch.
    updateButton_->setEnabled(selfUpdate_ && newerVersion_.has_value());
    Q_EMIT Checked();
}

bool UpdateWindow::Downloading() const {
    return downloadWatcher_->isRunning();
}

void UpdateWindow::StartUpdate() {
    // Ignores clicks with nothing to fetch or while a download still runs.
    if (!selfUpdate_ || !newerVersion_ || Downloading()) {
        return;
    }
    if (beforeUpdate_) {
        // The deferred call may come after the dialog is gone; the QPointer then turns it into
        // nothing.
        QPointer<UpdateWindow> self(this);
        const bool now = beforeUpdate_([self] {
            if (self) {
                self->StartDownload();
            }
        });
        // False means the hook will call back later or has called the update off, so nothing
        // starts now.
        if (!now) {
            return;
        }
    }
    StartDownload();
}

void UpdateWindow::StartDownload() {
    // The same checks again, because a deferred call can arrive after the state has changed.
    if (!selfUpdate_ || !newerVersion_ || Downloading()) {
        return;
    }
    errorLabel_->setVisible(false);
    updateButton_->setText(QStringLiteral("Please Wait"));
    updateButton_->setEnabled(false);
    progress_->setRange(0, 0); // busy until the size is known
    progress_->setVisible(true);
    // A new state for each download, so an earlier abandoned flag never stops this one; the
    // worker's copy of the pointer keeps it alive after the dialog is gone.
    download_ = std::make_shared<DownloadState>();
    progressTimer_->start();
    downloadWatcher_->setFuture(
        QtConcurrent::run([url = serviceBaseUrl_, folder = dataFolder_, version = *newerVersion_,
                           start = start_, shared = download_] {
            CurlHttpClient http;
            ServiceClient service(url, http);
            return DownloadAndStartInstaller(
                service, version, folder,
                [shared](std::uint64_t received, std::uint64_t total) {
                    shared->received = received;
                    shared->total = total;
                    return !shared->abandoned.load();
                },
                start);
        }));
}

void UpdateWindow::ShowDownloadProgress() {
    if (!download_) {
        return;
    }
    const std::uint64_t total = download_->total;
    // A total of zero means the size is not known yet, and the bar stays busy.
    if (total == 0) {
        return;
    }
    // Kilobytes keep the bar's int range for any installer size.
    progress_->setRange(0, static_cast<int>(total / 1024 + 1));
    // For example, a total of 5,000,000 bytes gives a range of 0 to 4883, and 2,500,000 received
    // gives 2441; the +1 keeps the maximum above zero for totals under 1024 bytes.
    progress_->setValue(static_cast<int>(download_->received / 1024));
}

void UpdateWindow::DownloadDone() {
    // No more polling once the worker has returned.
    progressTimer_->stop();
    const InstallOutcome outcome = downloadWatcher_->result();
    // The signal goes out before the dialog closes as accepted.
    if (outcome.started) {
        Q_EMIT InstallerStarted();
        accept();
        return;
    }
    progress_->setVisible(false);
    // The box keeps its fixed words; the window says why, and what to try.
    errorLabel_->setText(ToQ("The download failed: " + outcome.error +
                             ". Check the internet connection and try again."));
    errorLabel_->setVisible(true);
    dialogs_.Message(this, "Error", "Unable to download new version", DialogIcon::Critical,
                     DialogButtons::Ok);
    updateButton_->setText(QStringLiteral("Update"));
    // A retry is possible, because newerVersion_ is still set.
    updateButton_->setEnabled(true);
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // Closing the window by its frame stops a running download just as Exit does.
    if (download_) {
        download_->abandoned = true;
    }
    QDialog::closeEvent(event);
}

void UpdateWindow::reject() {
    // Escape and Exit both end here.
    if (download_) {
        download_->abandoned = true;
    }
    QDialog::reject();
}

} // namespace tallybird
