#include "session/session.h"

#include "base/chip_format.h"
#include "link/commands.h"
#include "model/list_record.h"
#include "model/lost_list.h"
#include "model/scan_log.h"
#include "model/scanner_files.h"
#include "model/scanner_memory.h"
#include "model/scanner_serial.h"
#include "model/session_file.h"
#include "session/list_merge.h"
#include "session/organisation_update.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcSession, "tallybird.session")

namespace tallybird {

std::string MarkerForStep(const std::string& step) {
    if (step == "WC1" || step == "SE" || step == "WC2" || step == "WC3") {
        return "ReWrite";
    }
    if (step == "CC" || step == "SE1" || step == "SE2" || step == "SE3" || step == "SE4") {
        return "ClearScan";
    }
    return "ok";
}

std::string StepInWords(const std::string& step) {
    struct Words {
        const char* step;
        const char* words;
    };
    static constexpr Words kWords[] = {
        {"SN", "reading its serial number"},
        {"VR", "reading its version"},
        {"VY", "acknowledging its version"},
        {"SC", "reading the scanned chips"},
        {"TN", "reading its time stamp"},
        {"UP", "reading back its list of missing animals"},
        {"DL", "preparing it for writing"},
        {"WE", "preparing it for writing"},
        {"CE", "erasing its memory"},
        {"TW", "writing its time stamp"},
        {"WC1", "removing numbers from its list"},
        {"SE", "erasing part of its list"},
        {"WC2", "rewriting its list"},
        {"WC3", "adding numbers to its list"},
        {"CO", "writing the organisations"},
        {"CC", "clearing the scan log"},
        {"SE1", "clearing the scan log"},
        {"SE2", "clearing the scan log"},
        {"SE3", "clearing the scan log"},
        {"SE4", "clearing the scan log"},
        {"KW", "switching it to keyboard mode"},
        {"EF", "putting it to sleep"},
    };
    for (const Words& entry : kWords) {
        if (step == entry.step) {
            return entry.words;
        }
    }
    return "talking to it";
}

int ResetPercent(int second) {
    return static_cast<int>(std::lround(second * 3.333));
}

std::string ResetCaption(int second) {
    char text[64];
    std::snprintf(text, sizeof text, "Progress: Resetting Scanner %02d%%", ResetPercent(second));
    return text;
}

namespace {

// The time stamp a reset leaves on the scanner (bytes 70 188 70 134): older
// than any copy the service sends, so the next list update is a whole one.
constexpr std::uint32_t kResetStamp = 1186743942;
constexpr const char* kRewriteMarker = "ReWrite";
constexpr const char* kDiskWriteStep = "Failed to write to disk";
// The scanner's stamp is four bytes of whole seconds.
constexpr double kLatestScannerStamp = 4294967295.0;
// A service clock further ahead of this computer's is not taken as the
// list's stamp: a stamp in the future would hide every later change.
constexpr double kLargestClockLead = 86400;
// The step names of the erases of the four scan-log sectors.
constexpr const char* kScanLogSteps[4] = {"SE1", "SE2", "SE3", "SE4"};

// Why the steps stopped before the orderly end.
enum class Stop { Failure, SoftwareError, NotRun };

// The scanner's link, counting the commands sent for the session's log line.
class CountingLink final : public SessionLink {
public:
    explicit CountingLink(SessionLink& link) : link_(link) {}

    bool Open() override { return link_.Open(); }
    void Close() override { link_.Close(); }
    bool IsOpen() const override { return link_.IsOpen(); }
    std::string OpenFailureText() const override { return link_.OpenFailureText(); }
    [[nodiscard]] bool SendCommand(ByteView commandText) override {
        ++commands_;
        return link_.SendCommand(commandText);
    }
    ByteView Reply() const override { return link_.Reply(); }
    int Commands() const { return commands_; }

private:
    SessionLink& link_;
    int commands_ = 0;
};

// The session's sequence of steps. Each step returns nothing to go on, or
// how the session stops.
class Session {
public:
    explicit Session(SessionContext& context)
        : c_(context), observer_(context.observer), counted_(context.link), link_(counted_) {}

    SessionEnd Run() {
        qCInfo(lcSession) << "session start on port" << c_.portNumber;
        const std::int64_t started = Now();
        const SessionEnd end = RunSteps();
        LogEnd(end);
        if (c_.historyRecord != nullptr) {
            FillRecord(end, started, *c_.historyRecord);
        }
        return end;
    }

private:
    using Result = std::optional<Stop>;

    bool ShowProgress() const { return c_.state.showProgress; }
    void Caption(const std::string& text) { observer_.ShowCaption(text); }
    void ProgressCaption(const std::string& text) {
        if (ShowProgress()) {
            observer_.ShowCaption(text);
        }
    }

    // A command's outcome; a failure records `step` for the failure path.
    bool Sent(const std::string& step, bool ok) {
        if (!ok) {
            failedStep_ = step;
        }
        return ok;
    }
    // A reading command's outcome: a failed command stops the session at
    // `step`, a reply too short to decode as a software error.
    template <typename T>
    Result Check(const std::string& step, const ReadResult<T>& read, const char* shortReason) {
        if (read.Failed()) {
            return Failed(step);
        }
        if (read.Short()) {
            return SoftwareError(shortReason);
        }
        return {};
    }
    Result Failed(const std::string& step) {
        failedStep_ = step;
        return Stop::Failure;
    }
    // A software error whose reason goes to the log (the message the user
    // sees keeps its fixed words).
    Result SoftwareError(std::string reason,
                         SessionStop::Cause cause = SessionStop::Cause::Program) {
        stop_.cause = cause;
        stop_.reason = reason;
        softwareErrorReason_ = std::move(reason);
        return Stop::SoftwareError;
    }
    // A request the service refused (a status other than 2xx) or that never
    // reached it; `what` names the request in words ("the upload").
    Result ServiceFailed(const std::string& what, const ServiceStatus& status) {
        const Result stop = SoftwareError(what + ": " + status.error, SessionStop::Cause::Service);
        stop_.reason = status.refused ? "the service refused " + what + " (" + status.error + ")"
                                      : what + " did not reach the service (" + status.error + ")";
        return stop;
    }
    // A file of the data folder that cannot be written (a read-only folder,
    // a full disk): the message names the disk, the log the file.
    Result DiskWriteFailed(const FileFailure& failure, const std::string& why = {}) {
        const std::string file = failure.file.string();
        failedStep_ = kDiskWriteStep;
        const Result stop = SoftwareError("cannot write " + file + why, SessionStop::Cause::Disk);
        stop_.reason =
            "the file " + file + " could not be written (the disk may be full or read-only)";
        return stop;
    }

    // Seconds since 1970 by the session's clock, the one it dates its chip
    // lines by.
    std::int64_t Now() const {
        std::tm local = c_.clock();
        return static_cast<std::int64_t>(std::mktime(&local));
    }

    Result Start();
    Result Identify();
    Result ReadScanLogStep();
    Result HandleMarker();
    Result ClearScanLog();
    Result UploadBeforeReset();
    Result Reset();
    Result LoadOrRebuildSessionFile();
    Result ServerExchange();
    Result RegisterWhenDue();
    Result ReadServiceTime(double reply);
    // The list changes the service sent, as the merge takes them.
    Result TakeListChanges(LostListReply reply);
    Result UploadScansSinceReadOut();
    struct LaterScans;
    Result ReadLaterScans(std::size_t held, LaterScans& later);
    // The reset waits when it would erase chips this session cannot upload.
    bool ResetMustWait() const;
    Result ProgramList();
    Result MarkListBeingRewritten();
    void ListSaved();
    Result WriteListRecordStep(const std::string& step, std::int32_t slot, double value,
                               std::uint8_t attribute);
    Result WriteOrganisationsAndTimeStamp();
    Result ShowSaveAndClear();
    Result OrderlyEnd();
    SessionEnd RunSteps();
    void LogEnd(SessionEnd end) const;
    void FillRecord(SessionEnd end, std::int64_t started, SessionRecord& record) const;
    SessionEnd FailurePath();
    SessionEnd SoftwareErrorStop();
    std::string FailureReason() const;
    // After a stop: the chips read so far, and the user told why.
    void TellStop();
    // The list to the observer, with what the history knew of its chips.
    void ShowChips(ChipList chips);
    void AddSeenBefore(ChipList& chips);

    SessionContext& c_;
    SessionObserver& observer_;
    CountingLink counted_;
    SessionLink& link_;

    std::string failedStep_;
    // The step the session stopped at, as the user was told it.
    std::string stopStep_;
    std::string softwareErrorReason_;
    // What the user is told of a stop, in words.
    SessionStop stop_;
    std::int64_t serial_ = -1;
    // This scanner's files in the data folder, once it gave its serial.
    std::optional<ScannerFiles> files_;
    std::string version_;
    ScannerGeometry geometry_;
    std::optional<ScanLog> scanLog_;
    ResetRequest reset_;
    bool scansUploaded_ = false;
    // The scan log on the scanner was erased (by the closing clear, or by a
    // reset after its chips went up).
    bool scanLogErased_ = false;
    bool chipListShown_ = false;
    // The history could not be asked about the chips: it is not asked again
    // in this session, which never waits for it twice.
    bool seenLookupFailed_ = false;
    bool markerHandled_ = false;
    bool fileCreated_ = false;
    // A "ReWrite" marker is on disk from before the first write into the
    // list until the session file holding the new list is saved.
    bool rewriteMarkerOnDisk_ = false;
    double scannerTimeStamp_ = 0;
    SessionFileData file_;
    // The list changes the service sent, when there are any to program (with
    // the organisations and the time stamp).
    std::optional<ListChanges> changes_;
    double serviceTime_ = 0;
    // The saved stamp cannot be trusted (later than the scanner's or the
    // service's clock): the list is taken whole from the service and
    // compared with what the scanner holds.
    bool stampUnknown_ = false;
    // Numbers of the service's reply that are never written: their record
    // would read as the end of the list (erased flash to the scanner, the
    // read-back's end mark to the program).
    std::int32_t listEndLookingLeftOff_ = 0;
    // The scan log changed during the session in a way this session cannot
    // upload: it is not cleared, and goes up with the next session.
    bool keepScanLog_ = false;
};

// One line for support: which scanner, how the session ended and why, and
// what it moved. No personal registration field is ever logged.
void Session::LogEnd(SessionEnd end) const {
    std::string line = "session end: scanner ";
    line += serial_ >= 0 ? std::to_string(DisplayedSerial(serial_)) : "unknown";
    if (!version_.empty()) {
        line += " (" + version_ + ")";
    }
    line += ", ";
    line += SessionEndName(end);
    if (end == SessionEnd::Failure) {
        line += " at " + stopStep_;
    } else if (end == SessionEnd::SoftwareError) {
        line += " (" + stopStep_ + "): " + softwareErrorReason_;
    }
    const std::size_t read = scanLog_ ? scanLog_->texts.size() : 0;
    line += "; chips read " + std::to_string(read) + ", uploaded " +
            std::to_string(scansUploaded_ ? read : 0);
    if (end != SessionEnd::Orderly && read > 0 && !scanLogErased_) {
        line += ", kept on the scanner for the next session";
    }
    if (changes_) {
        line += "; list +" + std::to_string(changes_->added.size()) + " -" +
                std::to_string(changes_->removed.size());
    }
    line += "; " + std::to_string(counted_.Commands()) + " scanner commands";
    if (end == SessionEnd::Orderly || end == SessionEnd::NotRun) {
        qCInfo(lcSession).noquote() << line.c_str();
    } else {
        qCWarning(lcSession).noquote() << line.c_str();
    }
}

// The chip history's copy of the session: every chip read, uploaded or not,
// with the mark the list gave it at this session.
void Session::FillRecord(SessionEnd end, std::int64_t started, SessionRecord& record) const {
    record = SessionRecord{};
    record.started = started;
    record.ended = Now();
    if (serial_ >= 0) {
        record.scanner = std::to_string(DisplayedSerial(serial_));
    }
    record.version = version_;
    record.end = SessionEndName(end);
    if (end == SessionEnd::Failure || end == SessionEnd::SoftwareError) {
        record.step = stopStep_;
    }
    if (end == SessionEnd::SoftwareError) {
        record.reason = softwareErrorReason_;
    }
    if (!scanLog_) {
        return;
    }
    const LostList& list = file_.list;
    const std::unordered_set<double> listed(list.values.begin(),
                                            list.values.begin() + std::max(list.count, 0));
    record.reads.reserve(scanLog_->texts.size());
    for (const std::string& text : scanLog_->texts) {
        const auto code = ChipCodeOfText(text);
        const bool missing = code && listed.contains(static_cast<double>(code->Key()));
        record.reads.push_back({text, scansUploaded_, missing});
    }
}

SessionEnd Session::RunSteps() {
    // The session, top down; each step returns nothing to go on, or how the
    // session stops.
    using Step = Result (Session::*)();
    static constexpr Step kSteps[] = {
        &Session::Start,                          // open the port
        &Session::Identify,                       // serial number and version
        &Session::ReadScanLogStep,                // the chips scanned since last time
        &Session::HandleMarker,                   // what the last session left
        &Session::UploadBeforeReset,              // nothing is erased before it is uploaded
        &Session::Reset,                          // when one is pending
        &Session::LoadOrRebuildSessionFile,       // the copy of the scanner's list
        &Session::ServerExchange,                 // registration, upload, list changes
        &Session::ProgramList,                    // the changes into the scanner
        &Session::WriteOrganisationsAndTimeStamp, // with the changes
        &Session::ShowSaveAndClear,               // show, save, clear the scan log
        &Session::OrderlyEnd,                     // sleep or keyboard mode
    };
    Result stop;
    try {
        for (const Step step : kSteps) {
            stop = (this->*step)();
            if (stop) {
                break;
            }
        }
        if (!stop) {
            return SessionEnd::Orderly;
        }
        if (*stop == Stop::NotRun) {
            link_.Close();
            return SessionEnd::NotRun;
        }
        if (*stop == Stop::Failure) {
            return FailurePath();
        }
    } catch (const std::exception& error) {
        // Table bounds, memory: the session's one run-time error handler.
        softwareErrorReason_ = error.what();
        stop_ = {SessionStop::Cause::Program, error.what()};
    }
    return SoftwareErrorStop();
}

Session::Result Session::Start() {
    // The reset this session acts on: one requested while it runs waits for
    // the next session, so nothing the user does now skips an upload.
    reset_ = c_.state.resets.Current(c_.settings);
    if (!link_.Open()) {
        const std::string why = link_.OpenFailureText();
        return SoftwareError("the scanner's port could not be opened" +
                             (why.empty() ? std::string() : " (" + why + ")"));
    }
    failedStep_.clear();
    if (c_.portNumber >= 255) {
        return Stop::NotRun;
    }
    return {};
}

Session::Result Session::Identify() {
    const auto serial = ReadSerialNumber(link_);
    if (const Result stop = Check("SN", serial, "the serial number reply is short")) {
        return stop;
    }
    serial_ = *serial;
    files_.emplace(c_.state.dataFolder, serial_);
    c_.state.NoteScannerSerial(serial_);
    if (c_.state.testMode) {
        Caption("Progress: Got Serial number");
        observer_.SetWindowTitle("Tallybird, connected to serial number " +
                                 std::to_string(DisplayedSerial(serial_)));
    }
    const auto version = ReadVersion(link_);
    if (const Result stop = Check("VR", version, "the version reply is short")) {
        return stop;
    }
    version_ = *version;
    c_.state.NoteScannerVersion(version_);
    geometry_ = GeometryForVersion(version_);
    if (version_ != "H1" && !Sent("VY", AcknowledgeVersion(link_, 2))) {
        return Stop::Failure;
    }
    observer_.EnableKeyboardWedgeItem(version_.front() == 'W');
    return {};
}

Session::Result Session::ReadScanLogStep() {
    // Only Reset Scanner, which warned that they are lost, skips the scans; a
    // reset the program decided by itself uploads them first.
    if (reset_.pending && reset_.discardsScans) {
        return {};
    }
    const auto records = ReadScanLogRecords(link_);
    if (!records) {
        return Failed("SC");
    }
    scanLog_ = ReadScanLog(*records, serial_);
    if (!scanLog_) {
        return SoftwareError("the scan log (\"SC\") is not whole 6-byte records, or holds more "
                             "chips than the tables");
    }
    ProgressCaption("Got scanned chips");
    return {};
}

Session::Result Session::HandleMarker() {
    // A session killed while it saved its files left their temporary files;
    // this scanner's files are written by its session alone.
    for (const InterruptedSave& save : files_->RemoveInterruptedSaves()) {
        qCInfo(lcSession) << "removed" << save.removed << "temporary file(s) of"
                          << save.fileName.c_str() << "left by an interrupted session";
    }
    // Only a regular file is a marker; whatever else stands in its place
    // (a folder, a pipe) is left alone and read as no marker.
    if (const auto words = files_->ReadMarker()) {
        const std::string& marker = *words;
        qCInfo(lcSession) << "marker of the last session:" << marker.c_str();
        if (marker == kRewriteMarker) {
            // This session's own request, with the scans it has read kept.
            const ResetRequest request =
                c_.state.resets.Request(c_.settings, ResetKind::KeepsScans);
            reset_ = {true, reset_.pending && reset_.discardsScans, request.number};
        }
        // A "ClearScan" marker needs nothing here: this session clears the
        // scan log at its end, after the chips in it were uploaded. A marker
        // that cannot be removed is read again by the next session.
        files_->ClearMarker();
    }
    markerHandled_ = true;
    return {};
}

// "CC" and the erases of the four scan-log sectors.
Session::Result Session::ClearScanLog() {
    if (!Sent("CC", ClearScanCount(link_))) {
        return Stop::Failure;
    }
    for (int i = 0; i < 4; ++i) {
        if (!Sent(kScanLogSteps[i],
                  EraseSector(link_, ScanLogSectorAddress(geometry_.flashTopByte, i)))) {
            return Stop::Failure;
        }
    }
    return {};
}

// What the scan log holds beyond the chips uploaded, read again with "SC".
struct Session::LaterScans {
    // The log no longer starts with the chips uploaded (that the scanner
    // still holds): `log` is the whole log as it now is.
    bool changed = false;
    std::optional<ScanLog> log;
    // The chips scanned since the read-out, in scan order.
    std::vector<std::string> texts;
    // Their upload body.
    std::string body;
};

Session::Result Session::UploadBeforeReset() {
    if (!reset_.pending || !scanLog_ || c_.state.testMode) {
        return {};
    }
    if (const ServiceStatus upload = c_.service.Upload(scanLog_->scanList); upload.Failed()) {
        return ServiceFailed("the upload before the reset", upload); // nothing is erased
    }
    scansUploaded_ = true;
    // The scanner can scan during the upload: what it logged since the
    // read-out goes up too before the reset erases the log.
    LaterScans later;
    if (const Result stop = ReadLaterScans(scanLog_->texts.size(), later)) {
        return stop;
    }
    if (later.texts.empty() && !later.changed) {
        return {};
    }
    // A log that changed in another way goes up whole: the reset erases it.
    const std::string& body = later.changed ? later.log->scanList : later.body;
    if (const ServiceStatus upload = c_.service.Upload(body); upload.Failed()) {
        return ServiceFailed("the upload before the reset", upload); // nothing is erased
    }
    qCInfo(lcSession) << later.texts.size() << "chip(s) scanned during the session uploaded";
    scanLog_->texts.insert(scanLog_->texts.end(), later.texts.begin(), later.texts.end());
    return {};
}

Session::Result Session::ReadLaterScans(std::size_t held, LaterScans& later) {
    const auto records = ReadScanLogRecords(link_);
    if (!records) {
        return Failed("SC");
    }
    later.log = ReadScanLog(*records, serial_);
    if (!later.log) {
        return SoftwareError("the scan log read again (\"SC\") is not whole 6-byte records, or "
                             "holds more chips than the tables");
    }
    const ScanLog& now = *later.log;
    const bool sameStart =
        now.texts.size() >= held &&
        std::equal(scanLog_->texts.begin(),
                   scanLog_->texts.begin() + static_cast<std::ptrdiff_t>(held), now.texts.begin());
    if (!sameStart) {
        later.changed = true;
        return {};
    }
    later.texts.assign(now.texts.begin() + static_cast<std::ptrdiff_t>(held), now.texts.end());
    later.body = now.scanList.substr(0, now.scanList.find('|') + 1);
    for (const std::string& text : later.texts) {
        later.body += text + "|";
    }
    return {};
}

bool Session::ResetMustWait() const {
    return c_.state.testMode && !reset_.discardsScans && scanLog_ && !scanLog_->texts.empty();
}

Session::Result Session::Reset() {
    if (!reset_.pending) {
        return {};
    }
    if (ResetMustWait()) {
        // Test mode uploads nothing, so the reset would erase chips that never
        // reached the service: it stays pending for the next session.
        qCInfo(lcSession) << "the reset waits for a session outside test mode: the scan log "
                             "holds chips that test mode does not upload";
        reset_ = {false, false, reset_.number};
        return {};
    }
    // The step is named for the file only when its deletion failed: a later
    // failure of another kind must not be reported as this file.
    if (const FileResult failure = files_->DeleteSavedCopy()) {
        failedStep_ = "Can't delete file " + failure->file.string();
        return SoftwareError(failure->reason);
    }
    if (!Sent("DL", EnterDownloadMode(link_)) || !Sent("WE", EnableWrites(link_)) ||
        !Sent("CE", EraseAllMemory(link_)) || !Sent("CC", ClearScanCount(link_)) ||
        !Sent("TW", WriteTimeStamp(link_, kResetStamp))) {
        return Stop::Failure;
    }
    scanLogErased_ = true;
    for (int second = 0; second <= 30; ++second) {
        Caption(ResetCaption(second));
        // The bar shows the caption's own figure.
        observer_.ShowStepProgress(ResetPercent(second), 100);
        c_.sleep(std::chrono::seconds(1));
    }
    observer_.ScannerReset();
    return {};
}

Session::Result Session::LoadOrRebuildSessionFile() {
    const auto stamp = ReadTimeStamp(link_);
    if (const Result stop = Check("TN", stamp, "the time stamp reply is short")) {
        return stop;
    }
    scannerTimeStamp_ = static_cast<double>(*stamp);
    ProgressCaption("Got time stamp");

    file_.timeStamp = 0;
    bool present = false;
    if (files_->SavedCopyPresent()) {
        ProgressCaption("loading file");
        if (auto loaded = files_->ReadSavedCopy()) {
            file_ = std::move(*loaded);
            c_.organisationTable = file_.organisations;
            present = true;
        }
    }
    if (present && file_.timeStamp > scannerTimeStamp_) {
        // A stamp the scanner never had (one garbled reply taken as the
        // stamp): neither can be trusted, so the list is read back and taken
        // whole from the service.
        qCWarning(lcSession) << "the saved copy's stamp" << file_.timeStamp
                             << "is later than the scanner's" << scannerTimeStamp_
                             << "- the list is read back and taken whole from the service";
        stampUnknown_ = true;
        present = false;
    }
    if (present && file_.timeStamp == scannerTimeStamp_) {
        return {};
    }

    ProgressCaption("Progress: Creating new file");
    file_.list = LostList{};
    ProgressCaption("Progress: Creating new file 1");
    const auto records = ReadListRecords(link_);
    if (!records) {
        return Failed("UP");
    }
    auto list = ReadListReply(*records);
    if (!list) {
        return SoftwareError("the list read back (\"UP\") is not whole 7-byte records, or holds "
                             "more than the table");
    }
    file_.list = std::move(*list);
    ProgressCaption("Progress: converting chips finished");
    ProgressCaption("Progress: Creating new file 2");
    file_.timeStamp = scannerTimeStamp_;
    file_.organisations = c_.organisationTable;
    if (scanLog_) {
        file_.scannedValues = scanLog_->values;
    }
    // A new copy of the list means a scanner new to this computer (or reset):
    // its registration is due until the service has accepted it.
    if (!c_.state.testMode) {
        if (const FileResult failure = files_->MarkRegistrationDue()) {
            qCWarning(lcSession) << "cannot note the registration as due in"
                                 << files_->Folder().c_str();
        }
    }
    if (const FileResult failure = files_->SaveCopy(file_)) {
        return DiskWriteFailed(*failure);
    }
    fileCreated_ = true;
    return {};
}

// Registration, upload, and the list changes to program when the service
// has any.
Session::Result Session::ServerExchange() {
    changes_.reset();
    if (const Result stop = RegisterWhenDue()) {
        return stop;
    }
    observer_.SetUpdateLabel("Last Update: " + LastUpdateText(file_.timeStamp));
    if (!reset_.pending && !c_.state.testMode && !scansUploaded_ && scanLog_) {
        if (const ServiceStatus upload = c_.service.Upload(scanLog_->scanList); upload.Failed()) {
            // The log stays on the scanner for the next session.
            return ServiceFailed("the upload", upload);
        }
        scansUploaded_ = true;
    }
    if (reset_.pending && !c_.state.resets.ClearActedOn(c_.settings, reset_)) {
        qCInfo(lcSession) << "a reset requested during this session waits for the next one";
    }

    ProgressCaption("Progress: Getting server database");
    auto reply = c_.service.FetchLostList(stampUnknown_ ? 0 : file_.timeStamp,
                                          c_.record.countryNumber, version_);
    if (reply.Failed()) {
        return ServiceFailed("the request for the list changes", {reply.error});
    }
    ProgressCaption("Progress: Getting server time");
    const auto serviceTime = c_.service.FetchServiceTime();
    if (serviceTime.Failed()) {
        return ServiceFailed("the request for the service's time", {serviceTime.error});
    }
    if (const Result stop = ReadServiceTime(serviceTime.value)) {
        return stop;
    }
    if (serviceTime_ > 0 && !stampUnknown_ && file_.timeStamp > serviceTime_) {
        // A stamp later than the service's own clock: no change would ever
        // reach this scanner again. The whole list puts it right.
        qCWarning(lcSession) << "the list's stamp" << file_.timeStamp
                             << "is later than the service's clock" << serviceTime_
                             << "- the list is taken whole from the service";
        stampUnknown_ = true;
        reply = c_.service.FetchLostList(0, c_.record.countryNumber, version_);
        if (reply.Failed()) {
            return ServiceFailed("the request for the whole list", {reply.error});
        }
    }
    if (serviceTime_ <= 0) {
        return {};
    }
    return TakeListChanges(std::move(reply.value));
}

// Numbers whose record would read as the end of the list are left off (the
// list would end there); a copy that holds such a record has it cleared. With an unknown
// stamp the reply is the whole list: what the scanner holds beyond it goes.
Session::Result Session::TakeListChanges(LostListReply reply) {
    if (reply.outcome == LostListOutcome::Malformed) {
        return SoftwareError("the list changes are not whole 8-byte records");
    }
    ListChanges changes;
    std::unordered_set<double> added;
    if (reply.outcome == LostListOutcome::Changes) {
        for (const AddedChip& chip : reply.addedChips) {
            const auto attribute = static_cast<std::uint8_t>(chip.attribute);
            if (ReadsAsListEnd(ListRecordOf(chip.number, attribute))) {
                ++listEndLookingLeftOff_;
                continue;
            }
            added.insert(chip.number);
            changes.added.push_back(chip.number);
            changes.addedAttributes.push_back(attribute);
        }
        changes.removed = std::move(reply.removedChips);
    }
    const LostList& list = file_.list;
    for (std::int32_t k = 0; k < list.count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double value = list.values[i];
        if (value <= 0) {
            continue;
        }
        const bool looksLikeListEnd =
            ReadsAsListEnd(ListRecordOf(value, static_cast<std::uint8_t>(list.attributes[i])));
        const bool droppedFromWholeList =
            stampUnknown_ && reply.outcome == LostListOutcome::Changes && !added.contains(value);
        if (looksLikeListEnd || droppedFromWholeList) {
            changes.removed.push_back(value);
        }
    }
    if (listEndLookingLeftOff_ > 0) {
        qCWarning(lcSession) << listEndLookingLeftOff_
                             << "number(s) of the list left off: their record reads as the "
                                "list's end";
    }
    if (changes.added.empty() && changes.removed.empty() &&
        reply.outcome != LostListOutcome::Changes) {
        return {}; // nothing to program
    }
    Caption(ShowProgress() ? "Progress: Added/Removed numbers" : "Progress: Updating Scanner");
    changes_ = std::move(changes);
    return {};
}

// The registration goes out when the copy of the list was made anew, and
// again in every later session until the service has accepted it. A refusal
// does not stop the session; a registration lost on the way does.
Session::Result Session::RegisterWhenDue() {
    if (c_.state.testMode) {
        return {};
    }
    if (!fileCreated_ && !files_->RegistrationDue()) {
        return {};
    }
    const ServiceStatus status = c_.service.Register(c_.record, static_cast<double>(serial_));
    if (status.Failed() && !status.refused) {
        return ServiceFailed("the registration", status);
    }
    if (status.refused) {
        qCWarning(lcSession) << "registration:" << status.error.c_str()
                             << "- it is sent again next session";
        return {};
    }
    // A note that cannot be removed only sends the registration once more.
    files_->ClearRegistrationDue();
    return {};
}

// The service's clock becomes the scanner's stamp and the saved copy's
// stamp alike, so both are the same whole number of seconds that four bytes
// can hold; a clock that cannot be one stops the session before anything is
// programmed. A clock of 0 or below only means no list update.
Session::Result Session::ReadServiceTime(double reply) {
    if (!std::isfinite(reply)) {
        return SoftwareError("the service time is not a finite number");
    }
    if (reply <= 0) {
        serviceTime_ = reply;
        return {};
    }
    const double seconds = std::floor(reply);
    if (seconds < 1 || seconds > kLatestScannerStamp) {
        return SoftwareError("the service time " + std::to_string(reply) +
                             " does not fit the scanner's stamp");
    }
    const auto computer = static_cast<double>(Now());
    if (seconds > computer + kLargestClockLead) {
        // Taken as the stamp it would hide every change until that time.
        qCWarning(lcSession) << "the service's clock" << seconds
                             << "is more than a day ahead of this computer's" << computer
                             << "- the list is not updated this session; check the computer's "
                                "date and time";
        serviceTime_ = 0;
        return {};
    }
    serviceTime_ = seconds;
    return {};
}

Session::Result Session::WriteListRecordStep(const std::string& step, std::int32_t slot,
                                             double value, std::uint8_t attribute) {
    bool written = true;
    for (const WriteCommand& write : ListRecordWrites(slot, ListRecordOf(value, attribute))) {
        // Only the last write of a page-crossing pair counts.
        written = WriteBytes(link_, write.address, write.data);
    }
    return written ? Result{} : Failed(step);
}

// From the first write into the list until the session file holding the
// new list is saved, a "ReWrite" marker stays on disk: a stop anywhere in
// between (a failed command, a software error, a kill, a power cut) makes
// the next session rewrite the list from the service instead of trusting a
// copy that no longer matches the scanner.
Session::Result Session::MarkListBeingRewritten() {
    if (const FileResult failure = files_->WriteMarker(kRewriteMarker)) {
        return DiskWriteFailed(*failure, ", which must be on disk before the list is written");
    }
    rewriteMarkerOnDisk_ = true;
    return {};
}

// The saved copy matches the scanner again: the marker has done its work.
void Session::ListSaved() {
    if (!rewriteMarkerOnDisk_) {
        return;
    }
    if (const FileResult failure = files_->ClearMarker()) {
        qCWarning(lcSession) << "cannot remove" << failure->file.c_str() << ":"
                             << failure->reason.c_str() << "- the next session rewrites the list";
    }
    rewriteMarkerOnDisk_ = false;
}

namespace {

// A number added twice in one reply is placed once. Only what the removals
// did not take back counts: a number added, removed and added again is
// listed, and must not vanish with its one removal.
void PlaceEachAdditionOnce(ListChanges& changes) {
    std::unordered_set<double> placed;
    for (double& number : changes.added) {
        if (number > 0 && !placed.insert(number).second) {
            number = 0;
        }
    }
}

} // namespace

Session::Result Session::ProgramList() {
    if (!changes_) {
        return {};
    }
    LostList& list = file_.list;
    ListMerger merger(list, *changes_);
    const ClearingPlan clearing = merger.MergeRemovals();
    PlaceEachAdditionOnce(*changes_);
    const RefillPlan refill = merger.MergeAdditions(geometry_);
    const bool writesList = !clearing.clearedSlots.empty() || !refill.erasedSectors.empty() ||
                            !refill.rewrittenSlots.empty() || !refill.appended.empty();
    if (writesList) {
        if (const Result stop = MarkListBeingRewritten()) {
            return stop;
        }
    }
    Sent("DL", EnterDownloadMode(link_));
    for (std::size_t i = 0; i < clearing.clearedSlots.size(); ++i) {
        if (const Result stop = WriteListRecordStep("WC1", clearing.clearedSlots[i], 0, 0)) {
            return stop;
        }
        ProgressCaption("Progress: Tallybird Writing " + std::to_string(i));
    }

    for (const int sector : refill.erasedSectors) {
        if (!Sent("SE", EraseSector(link_, static_cast<std::uint32_t>(sector) * kSectorBytes))) {
            return Stop::Failure;
        }
    }
    ProgressCaption("Progress: Programming Scanner");
    const auto total = static_cast<int>(refill.rewrittenSlots.size() + refill.appended.size());
    int done = 0;
    for (const std::int32_t slot : refill.rewrittenSlots) {
        const auto k = static_cast<std::size_t>(slot);
        if (const Result stop = WriteListRecordStep(
                "WC2", slot, list.values[k], static_cast<std::uint8_t>(list.attributes[k]))) {
            return stop;
        }
        ProgressCaption("Progress: Tallybird removing " + std::to_string(slot));
        observer_.ShowStepProgress(++done, total);
    }
    for (const Appended& appended : refill.appended) {
        const auto k = static_cast<std::size_t>(appended.slot);
        if (const Result stop =
                WriteListRecordStep("WC3", appended.slot, list.values[k],
                                    static_cast<std::uint8_t>(list.attributes[k]))) {
            return stop;
        }
        if (appended.addedIndex % 100 == 0) {
            Caption("Progress: Tallybird sector " + std::to_string(appended.slot + 1));
        }
        observer_.ShowStepProgress(++done, total);
    }
    if (const std::int32_t leftOff = refill.notAppended + listEndLookingLeftOff_; leftOff > 0) {
        observer_.ShowMessage("Scanner memory full",
                              "The scanner's memory is full: " + std::to_string(leftOff) +
                                  " chip numbers of missing animals could not be stored on it.",
                              MessageIcon::Exclamation);
    }
    return {};
}

Session::Result Session::WriteOrganisationsAndTimeStamp() {
    if (!changes_) {
        return {};
    }
    ProgressCaption("Progress: Writing Organisation");
    auto table = c_.service.FetchOrganisations(c_.record.countryNumber);
    if (table.Failed()) {
        return ServiceFailed("the request for the organisations", {table.error});
    }
    c_.organisationTable = std::move(table.value);
    const OrganisationUpdate update(link_, geometry_.flashTopByte, c_.sleep);
    if (!update.Apply(c_.organisationTable)) {
        return Failed("CO");
    }
    if (serviceTime_ > 0) {
        ProgressCaption("Progress: Writing Time Stamp");
        const auto seconds = ScannerStamp(serviceTime_);
        if (!seconds) {
            return SoftwareError("the service time does not fit the scanner's stamp");
        }
        scannerTimeStamp_ = serviceTime_;
        file_.timeStamp = serviceTime_;
        if (!Sent("TW", WriteTimeStamp(link_, *seconds))) {
            return Stop::Failure;
        }
    }
    file_.list.RecomputeCount();
    return {};
}

Session::Result Session::ShowSaveAndClear() {
    static const std::vector<std::string> kNoScans;
    ShowChips(BuildChipList(scanLog_ ? scanLog_->texts : kNoScans, file_.list, c_.clock));
    chipListShown_ = true;

    if (scanLog_) {
        file_.scannedValues = scanLog_->values;
    }
    file_.organisations = c_.organisationTable;
    ProgressCaption("Progress: Saving File");
    if (const FileResult failure = files_->SaveCopy(file_)) {
        return DiskWriteFailed(*failure);
    }
    ListSaved();

    if (c_.state.testMode) {
        // Test mode uploads nothing, so it clears nothing: the chips go up
        // with the next session.
        keepScanLog_ = true;
    } else if (const Result stop = UploadScansSinceReadOut()) {
        return stop;
    }
    if (!keepScanLog_) {
        ProgressCaption("Progress: Clearing Scanned chips");
        if (const Result stop = ClearScanLog()) {
            return stop;
        }
        scanLogErased_ = true;
    }
    Sent("EF", Sleep(link_));
    return {};
}

// The scanner can scan while it is connected: the log is read again just
// before it is cleared, and chips scanned since the read-out are uploaded
// first. A log that changed in any other way is left for the next session.
Session::Result Session::UploadScansSinceReadOut() {
    if (!scanLog_ || !scansUploaded_) {
        keepScanLog_ = scanLog_.has_value() && !scanLogErased_;
        return {};
    }
    // What the scanner still holds of the chips uploaded: all of them, or
    // none after a reset erased them.
    const std::size_t held = scanLogErased_ ? 0 : scanLog_->texts.size();
    LaterScans scans;
    if (const Result stop = ReadLaterScans(held, scans)) {
        return stop;
    }
    if (scans.changed) {
        qCWarning(lcSession) << "the scan log changed during the session - it is kept for the "
                                "next session";
        keepScanLog_ = true;
        return {};
    }
    if (scans.texts.empty()) {
        return {};
    }
    const std::vector<std::string>& later = scans.texts;
    const std::string& body = scans.body;
    if (const ServiceStatus upload = c_.service.Upload(body); upload.Failed()) {
        qCWarning(lcSession) << "the" << later.size()
                             << "chip(s) scanned during the session could not be uploaded ("
                             << upload.error.c_str() << ") - the scan log is kept";
        keepScanLog_ = true;
        return {};
    }
    qCInfo(lcSession) << later.size() << "chip(s) scanned during the session uploaded";
    scanLog_->texts.insert(scanLog_->texts.end(), later.begin(), later.end());
    // They join the list shown and what Save writes.
    ChipList shown = BuildChipList(scanLog_->texts, file_.list, c_.clock);
    shown.sessionLines = BuildChipList(later, file_.list, c_.clock).sessionLines;
    ShowChips(std::move(shown));
    return {};
}

Session::Result Session::OrderlyEnd() {
    ProgressCaption("Progress: Putting to sleep");
    bool wedge = false;
    if (version_.front() == 'W') {
        wedge = observer_.KeyboardWedgeItemChecked();
    } else {
        observer_.UncheckKeyboardWedgeItem();
    }
    if (wedge && !Sent("KW", SetKeyboardMode(link_, 1))) {
        return Stop::Failure;
    }
    c_.state.keyboard.SetActive(wedge);
    c_.sleep(std::chrono::seconds(2));
    SignalSessionEnd(link_);
    Caption(wedge ? "Progress: Scanner connected, Keyboard mode"
                  : "Progress: Scanner connected, safe to remove");
    link_.Close();
    if (wedge) {
        observer_.StartKeyboardWedge();
    }
    return {};
}

SessionEnd Session::FailurePath() {
    if (link_.IsOpen()) {
        link_.Close();
    }
    observer_.ShowMessage("USB Fail", "Device Unplugged during write: " + failedStep_,
                          MessageIcon::Critical);
    // A list written only in part is rewritten next time, whatever failed.
    const std::string marker = rewriteMarkerOnDisk_ ? kRewriteMarker : MarkerForStep(failedStep_);
    qCWarning(lcSession) << "session failed at" << failedStep_.c_str() << "- marker"
                         << marker.c_str();
    stop_ = {SessionStop::Cause::Scanner, FailureReason()};
    stopStep_ = failedStep_;
    failedStep_ = kDiskWriteStep;
    if (files_) {
        // An older marker whose repair is still due stays as it is.
        const bool olderMarkerDue = !markerHandled_ && files_->MarkerPresent();
        if (!olderMarkerDue) {
            if (const FileResult failure = files_->WriteMarker(marker)) {
                softwareErrorReason_ = "cannot write " + failure->file.string();
                return SoftwareErrorStop();
            }
        }
    }
    TellStop();
    return SessionEnd::Failure;
}

std::string Session::FailureReason() const {
    if (serial_ < 0) {
        return "the scanner did not answer when asked for its serial number";
    }
    return "the scanner stopped answering while " + StepInWords(failedStep_) +
           "; the next session repairs what was left half done";
}

void Session::TellStop() {
    if (scanLog_ && !scanLogErased_) {
        stop_.chipsKept = scanLog_->texts.size();
    }
    // The chips read are shown even though the session stopped; they join
    // what Save writes only with the session that uploads them.
    if (scanLog_ && !chipListShown_) {
        try {
            ChipList chips = BuildChipList(scanLog_->texts, file_.list, c_.clock);
            chips.sessionLines.clear();
            ShowChips(std::move(chips));
            chipListShown_ = true;
        } catch (const std::exception& error) {
            qCWarning(lcSession) << "cannot show the chips read:" << error.what();
        }
    }
    observer_.SessionStopped(stop_);
}

void Session::ShowChips(ChipList chips) {
    AddSeenBefore(chips);
    observer_.ShowChipList(chips);
}

// Each row's chip is asked by its text as received (a hexadecimal row's ten
// characters, a decimal row's fifteen digits, a three-group row's text), the
// text the history keeps its reads under.
void Session::AddSeenBefore(ChipList& chips) {
    if (!c_.seenBefore || seenLookupFailed_ || chips.rowChipNumbers.empty()) {
        return;
    }
    std::optional<std::vector<SeenBefore>> seen;
    try {
        seen = c_.seenBefore(chips.rowChipNumbers);
    } catch (const std::exception& error) {
        qCWarning(lcSession) << "cannot tell which chips were read before:" << error.what();
    }
    if (seen && seen->size() != chips.rowChipNumbers.size()) {
        qCWarning(lcSession) << "the history answered for" << seen->size() << "chips of"
                             << chips.rowChipNumbers.size() << "- the list goes without counts";
        seen.reset();
    }
    if (!seen) {
        // A lookup that failed logged why; the rows go without counts.
        seenLookupFailed_ = true;
        return;
    }
    chips.chipsSeenBefore = static_cast<std::size_t>(
        std::ranges::count_if(*seen, [](const SeenBefore& chip) { return chip.reads > 0; }));
    chips.rowSeen = std::move(*seen);
}

SessionEnd Session::SoftwareErrorStop() {
    stopStep_ = failedStep_;
    qCWarning(lcSession) << "software error:" << failedStep_.c_str()
                         << softwareErrorReason_.c_str();
    link_.Close();
    observer_.ShowMessage(
        "Tallybird", "Software Error - " + failedStep_ + ", please close and restart the program",
        MessageIcon::Critical);
    if (stop_.reason.empty()) {
        stop_.reason = softwareErrorReason_.empty() ? failedStep_ : softwareErrorReason_;
    }
    TellStop();
    return SessionEnd::SoftwareError;
}

} // namespace

const char* SessionEndName(SessionEnd end) {
    switch (end) {
    case SessionEnd::Orderly:
        return "orderly end";
    case SessionEnd::Failure:
        return "failure path";
    case SessionEnd::SoftwareError:
        return "software error";
    case SessionEnd::NotRun:
        break;
    }
    return "not run";
}

SessionEnd RunSession(SessionContext& context) {
    return Session(context).Run();
}

} // namespace tallybird
