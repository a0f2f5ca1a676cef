/*
 * Builds the modal About dialog and the System Info dialog it opens. The About dialog fills its
 * labels from the registration record and the shared state. It then runs a service probe on a pool
 * thread to ask whether the database answers. A QFutureWatcher brings the answer back to the
 * dialog's thread, where the database label and the ProbeAnswered signal are updated. The System
 * Info dialog lists the serial ports present and when each scanner's list was last brought up to
 * date.
 */
#include "desktop/about_window.h"

#include "desktop/scanner_lists.h"
#include "link/port_directory.h"
#include "link/probe.h"
#include "model/country_table.h"
#include "model/list_dates.h"
#include "model/registration_record.h"
#include "platform/log_file.h"
#include "runtime/about_info.h"
#include "web/http_client.h"
#include "web/service_client.h"

#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

namespace tallybird {
namespace {

using namespace std::chrono_literals;

// The probe is a glance at the service: it gives up well before a session
// would, so closing the program never waits long for it.
constexpr HttpTimeouts kProbeTimeouts{3s, 8s, 8s};

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// Labels carry the object names given here and show the design text until Fill replaces it; their
// text can be selected with the mouse.
QLabel* AddLabel(QVBoxLayout* layout, const char* name, const char* designText) {
    auto* label = new QLabel(QString::fromUtf8(designText));
    label->setObjectName(QString::fromUtf8(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    return label;
}

QPushButton* AddButton(QDialogButtonBox* box, const char* name, const char* caption,
                       QDialogButtonBox::ButtonRole role) {
    QPushButton* button = box->addButton(QString::fromUtf8(caption), role);
    button->setObjectName(QString::fromUtf8(name));
    return button;
}

} // namespace

// A probe passed in is used as given; an empty one is replaced by a real request to the service.
AboutWindow::AboutWindow(const SharedState& state, const Settings& settings, Dialogs& dialogs,
                         QWidget* parent, ServiceProbe probe)
    : QDialog(parent), state_(state), settings_(settings), dialogs_(dialogs),
      probe_(std::move(probe)) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Tallybird"));
    setModal(true);
    if (!probe_) {
        // The URL is captured by value, so the probe running on a pool thread reads nothing of the
        // shared state.
        probe_ = [url = state.serverBaseUrl] {
            CurlHttpClient http(kProbeTimeouts);
            ServiceClient service(url, http);
            return ServiceAnswers(service);
        };
    }

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("<b>Tallybird</b><br>Kivo Scanner companion"));
    heading->setObjectName(QStringLiteral("Image1"));
    layout->addWidget(heading);
    versionLabel_ = AddLabel(layout, "lblVersion", "Version");
    nameLabel_ = AddLabel(layout, "RegNameLabel", "Registered Name: Not Registered");
    serialLabel_ = AddLabel(layout, "lblSerialNumber", "Scanner S/N: Not Connected");
    scannerVersionLabel_ =
        AddLabel(layout, "lblScannerVersionLabel", "Scanner Version: Not Connected");
    countryLabel_ = AddLabel(layout, "CountryLabel", "Registration Country: United Kingdom");
    databaseLabel_ = AddLabel(layout, "lblDatabaseLabel", "Tallybird Database Offline");
    // How the keyboard wedge types, once it has run.
    const std::string keystrokes = state_.KeystrokePath();
    AddLabel(layout, "lblKeystrokes", "")
        ->setText(ToQ("Keyboard wedge keystrokes: " +
                      (keystrokes.empty() ? std::string("not used yet") : keystrokes)));
    // Where support finds what happened.
    AddLabel(layout, "lblLogFile", "")
        ->setText(QStringLiteral("Log: ") + ToQ(LogFile::DefaultFile().string()));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = AddButton(buttons, "cmdOK", "OK", QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(AddButton(buttons, "cmdSysInfo", "&System Info...", QDialogButtonBox::ActionRole),
            &QPushButton::clicked, this, &AboutWindow::ShowSystemInfo);
    connect(AddButton(buttons, "RegistrationButton", "Change Registration",
                      QDialogButtonBox::ActionRole),
            &QPushButton::clicked, this, &AboutWindow::ChangeRegistration);
    layout->addWidget(buttons);

    // Parented to the dialog, so it is deleted with it; its finished signal is handled on the
    // dialog's thread.
    probeWatcher_ = new QFutureWatcher<bool>(this);
    connect(probeWatcher_, &QFutureWatcher<bool>::finished, this, &AboutWindow::ProbeDone);
    // Fill also starts the first probe, so the database line is answered soon after the dialog
    // opens.
    Fill();
}

// A probe still under way finishes on its pool thread; nothing it returns
// reaches this window any more.
AboutWindow::~AboutWindow() = default;

// Reads the registration record afresh on each call and turns it, with the state and the last
// probe answer, into the top lines; line i goes to label i in the order of the array below.
void AboutWindow::Fill() {
    RegistrationRecord record = ReadRegistrationRecord(state_.dataFolder);
    ApplyRegistrationDefaults(record);
    AboutFacts facts = CollectAboutFacts(state_, record);
    // online_ holds the last probe answer, so a refill keeps Online until the next probe says
    // otherwise.
    facts.databaseOnline = online_;
    const AboutLines lines = AboutLinesFor(facts, BuildCountryTable());
    QLabel* const labels[] = {versionLabel_,        nameLabel_,    serialLabel_,
                              scannerVersionLabel_, countryLabel_, databaseLabel_};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        labels[i]->setText(ToQ(lines[i]));
    }
    StartProbe();
}

// Every resize refills the labels and asks for another probe; StartProbe folds the requests that
// come while one runs into a single follow-up.
void AboutWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Fill();
}

// Several calls while a probe runs still lead to one more probe, not one each, since probeAgain_
// is only a flag.
void AboutWindow::StartProbe() {
    if (probeWatcher_->isRunning()) {
        probeAgain_ = true; // one more once this one is back
        return;
    }
    probeWatcher_->setFuture(QtConcurrent::run(probe_));
}

// Runs on the dialog's thread when the future finishes; the follow-up probe, if one was asked for,
// starts only after this answer has been shown and signalled.
void AboutWindow::ProbeDone() {
    online_ = probeWatcher_->result();
    databaseLabel_->setText(online_ ? QStringLiteral("Tallybird Database Online")
                                    : QStringLiteral("Tallybird Database Offline"));
    Q_EMIT ProbeAnswered(online_);
    if (probeAgain_) {
        probeAgain_ = false;
        StartProbe();
    }
}

void AboutWindow::ShowSystemInfo() {
    SystemInfoDialog info(settings_, state_.dataFolder, this);
    info.exec();
}

// On any answer but Yes nothing changes; on Yes the flag is set before accept closes the dialog,
// so it is already set when exec returns to the caller.
void AboutWindow::ChangeRegistration() {
    if (dialogs_.Message(this, kApplicationTitle,
                         "Changing registration country will require the scanner to be reset, do "
                         "you want to continue?",
                         DialogIcon::Question, DialogButtons::YesNo) != DialogAnswer::Yes) {
        return;
    }
    changeRegistration_ = true;
    accept();
}

// Fills both tables once, at construction; neither list is refreshed while the dialog is open.
SystemInfoDialog::SystemInfoDialog(const Settings& settings,
                                   const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SystemInfo"));
    setWindowTitle(QStringLiteral("System Info"));
    auto* layout = new QVBoxLayout(this);
    auto* introduction = new QLabel(
        QStringLiteral("Serial ports of this computer. Detection asks only the ports marked as "
                       "probed whether a Kivo Scanner is there."),
        this);
    introduction->setObjectName(QStringLiteral("SystemInfoIntroduction"));
    introduction->setWordWrap(true); // the window keeps its width
    layout->addWidget(introduction);
    auto* table = new QTreeWidget(this);
    table->setObjectName(QStringLiteral("PortTable"));
    table->setRootIsDecorated(false);
    table->setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Device"),
                            QStringLiteral("Description"), QStringLiteral("Status"),
                            QStringLiteral("Probed")});
    PortDirectory directory = PortDirectory::FromSettings(settings);
    // Refreshed before the loop, so statuses and descriptions reflect the ports as they are now.
    directory.Refresh();
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const PortStatus status = directory.Status(port);
        // Only absent ports are left out.
        if (status == PortStatus::kAbsent) {
            continue;
        }
        const std::string description = directory.Description(port);
        table->addTopLevelItem(new QTreeWidgetItem(
            {QString::number(port), ToQ(directory.Path(port).string()), ToQ(description),
             QString::fromUtf8(PortStatusWord(status)),
             IsProbeCandidate(description) ? QStringLiteral("yes") : QStringLiteral("no")}));
    }
    // The note goes above the empty table, since it is added to the layout first.
    if (table->topLevelItemCount() == 0) {
        layout->addWidget(new QLabel(QStringLiteral("No serial port is present.")));
    }
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(table);

    // Each scanner seen here, seen last first.
    const auto scanners = MostRecentlySeenFirst(ReadScannerListDates(dataFolder));
    auto* listsCaption = new QLabel(tr("Lists of missing animals: when each scanner's list was "
                                       "last brought up to date by a session that ended in order."),
                                    this);
    listsCaption->setWordWrap(true);
    layout->addWidget(listsCaption);
    auto* lists = new QTreeWidget(this);
    lists->setObjectName(QStringLiteral("ListTable"));
    lists->setRootIsDecorated(false);
    lists->setHeaderLabels({tr("Scanner"), tr("Brought up to date")});
    for (const ScannerListDate& scanner : scanners) {
        lists->addTopLevelItem(
            new QTreeWidgetItem({ShownSerial(scanner.wireSerial), ListDateText(scanner.upToDate)}));
    }
    lists->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Likewise the note for no scanner goes between the caption and the empty list.
    if (scanners.empty()) {
        layout->addWidget(new QLabel(tr("No scanner has been updated on this computer yet.")));
    }
    layout->addWidget(lists);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 440);
}

} // namespace tallybird
