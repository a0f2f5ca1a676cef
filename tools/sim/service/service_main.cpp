// tallybird-sim service: the Tallybird online service on 127.0.0.1, for the
// tests, the demo and the benchmarks.

#include "service/service_state.h"
#include "sim_commands.h"

#include "sim_codecs.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace tallybird::sim {
namespace {

// Used when --port is not given; --port 0 asks the system for a free port instead of this one.
constexpr int kDefaultPort = 8642;

// The largest request body taken: far above an upload of a full scan log
// (3,100 chips of up to 16 digits, about 53 KB) and a state holding a full
// list (250,001 chips, about 12 MB of JSON).
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// Printed by --help. It is the reference for the state-file keys, the fault modes and the control
// endpoints that ParseState and Reply act on.
constexpr const char* kHelp =
    R"(usage: tallybird-sim service [--port N] [--state FILE] [--record FILE]

The Tallybird online service on 127.0.0.1. Endpoints under /alpha/:
  scanreg.php            registration; every query parameter is recorded
  upscan.php             upload (POST); body and headers are recorded
  getlost.php?d=&c=&v=   changes of country c after time d as 8-byte records;
                         d=0, or d before the country's log starts, gives the
                         whole current list as additions (operation 1)
  getscannertime.php     the service time in decimal seconds
  getorganisations.php?c=  the country's organisation fields, each
                         URL-encoded, joined by "|"
  softwareversion.php    the version text
and /download/setup<version>.run, the installer of the current version.

Options:
  --port N       listen on port N (default 8642); 0 picks a free port. The
                 first line on stdout is "listening on 127.0.0.1:PORT".
  --state FILE   load the state from FILE (JSON); it is written back when the
                 set-up changes (control endpoints) and, with what was
                 received, when the simulator stops. A missing FILE is created.
  --record FILE  write what was received (requests, registrations, uploads)
                 as JSON to FILE after every change.
  --help         this text.

State file (every key optional):
  {
    "time": 1700000000,          // fixed service time; absent or null: real clock
    "version": "2.6",            // reply of softwareversion.php, sent as it is
    "installer": "#!/bin/sh\n",  // body of /download/setup<version>.run
    "countries": {
      "1": {
        "lost": [{"chip": "826000000000001", "attribute": 0}],   // current list
        "log":  [{"time": 1700000100, "operation": 102,         // 1/2 add,
                  "chip": "826000000000001", "attribute": 0}],  // 100/102 remove
        "logStart": 1700000000,  // the log is complete after this time
                                 // (default: its earliest entry)
        "organisations": ["Vets North", "01632 960001"]  // name, number, ...
      }
    },
    "faults": {                  // per endpoint name, or "download"
      "getlost.php": {"mode": "html", "delay": 0, "hex": ""}
    },
    "requests": [], "registrations": [], "uploads": []   // what was received
  }
A chip is its 15-digit text: the country code (0..1019) and a 12-digit
national number (below 2^38).

Fault modes: none; html (an HTML error page, status 200); 500 (status 500);
slow (the normal reply after "delay" seconds; a delay holds back any mode);
truncated (the connection closes after half of the announced body);
partial (4 bytes after the normal body, so a record list is not a multiple
of 8); raw (status 200, the bytes of "hex" as the body); endless (status
200, a chunked body of the normal reply repeated without end, stopped only
after 64 MiB); unannounced (status 200, half the body with no length
announced, then the connection closes); 206 (status 206 with the first half
of the body and its Content-Range); redirect (status 302 to the address
given as the bytes of "hex").

Control endpoints:
  GET  /sim/state        the whole state with what was received, as JSON
  POST /sim/state        replace the whole state with the JSON body
  POST /sim/fault?endpoint=NAME&mode=MODE[&delay=SECONDS][&hex=BYTES]
)";

// Filled by ParseOptions. An empty stateFile or recordFile means that file is never read or
// written.
struct Options {
    int port = kDefaultPort;
    std::string stateFile;
    std::string recordFile;
};

// What one endpoint answers when nothing goes wrong.
struct NormalReply {
    // Answer only sets body and contentType, so every normal reply goes out with this status.
    int status = 200;
    std::string body;
    std::string contentType = "text/html";
};

// Copies the bytes one to one, with no decoding, so a record list or "raw" fault bytes pass
// through unchanged.
std::string Text(ByteView bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The query of a request target as it came, split at "&" in order.
std::vector<std::pair<std::string, std::string>> RawQuery(const std::string& target) {
    // Keys and values stay URL-encoded as received, unlike httplib's decoded params. Registrations
    // can then record both the raw and the decoded value.
    std::vector<std::pair<std::string, std::string>> params;
    const std::size_t question = target.find('?');
    if (question == std::string::npos) {
        return params;
    }
    // Only the text after the first "?" is split; a later "?" stays inside a value.
    const std::string query = target.substr(question + 1);
    std::size_t start = 0;
    // The "<=" lets the last item, which has no "&" after it, be read. Empty items from "&&" or a
    // trailing "&" are skipped. Example: "?a=1&&b&=c" gives (a,"1"), (b,""), ("","c").
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string item = query.substr(start, end - start);
        // Without "=", substr(0, npos) takes the whole item as the key and the value is empty.
        const std::size_t equals = item.find('=');
        if (!item.empty()) {
            params.emplace_back(item.substr(0, equals),
                                equals == std::string::npos ? "" : item.substr(equals + 1));
        }
        start = end + 1;
    }
    return params;
}

// Returns the first occurrence of the name. An absent parameter and an empty one both give "", so
// callers cannot tell them apart.
std::string RawParam(const std::string& target, const std::string& name) {
    for (const auto& [key, value] : RawQuery(target)) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Used only for the "value" field of a registration record, next to the untouched "raw" text.
QString Decoded(const std::string& raw) {
    return QString::fromStdString(Utf8FromWindows1252(QueryValueBytes(raw)));
}

// The body of a POST, read by the handler itself: cpp-httplib's own reading
// turns away a form body over 8 KB (an upload of about 500 chips). Nothing
// when the body did not arrive (status 400) or is over kMaxBodyBytes (413;
// the server checks an announced length, this a chunked body).
std::optional<std::string> ReadBody(const httplib::ContentReader& reader, httplib::Response& res) {
    std::string body;
    bool tooLarge = false;
    // The reader calls this once per received piece. Returning false makes it stop reading, so an
    // oversized chunked body is never held whole.
    const bool whole = reader([&](const char* data, std::size_t length) {
        // Written as a subtraction so the sum cannot overflow. body.size() never exceeds
        // kMaxBodyBytes, because a piece is appended only when it fits.
        tooLarge = length > kMaxBodyBytes - body.size();
        if (!tooLarge) {
            body.append(data, length);
        }
        return !tooLarge;
    });
    if (!whole || tooLarge) {
        // A 413 that the server already set for an announced length is kept; any other incomplete
        // read becomes 400.
        res.status = tooLarge || res.status == 413 ? 413 : 400;
        return std::nullopt;
    }
    return body;
}

// Holds the whole service state behind one mutex. Every handler records what it received and
// answers from it, and held-back replies wait on wake_ so Stop can release them.
class Simulator {
public:
    Simulator(ServiceState state, Options options)
        : state_(std::move(state)), options_(std::move(options)) {}

    void Install(httplib::Server& server) {
        // The server itself rejects a body whose announced length is above the limit; ReadBody
        // enforces the same limit for chunked bodies.
        server.set_payload_max_length(kMaxBodyBytes);
        server.Get(R"(/alpha/([^/]*))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       // The captured path segment selects the endpoint in Answer. A name it does
                       // not know gets 404.
                       Serve(req.matches[1].str(), req, {}, res);
                   });
        server.Post(R"(/alpha/([^/]*))", [this](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& reader) {
            // When ReadBody fails it has already set the 400 or 413 status, and nothing is
            // recorded for the request.
            if (const std::optional<std::string> body = ReadBody(reader, res)) {
                Serve(req.matches[1].str(), req, *body, res);
            }
        });
        // All setup*.run paths reach Serve under the fault name "download". Answer then checks
        // that the file name matches the current version.
        server.Get(R"(/download/(setup[^/]*\.run))",
                   [this](const auto& req, auto& res) { Serve("download", req, {}, res); });
        server.Get("/sim/state", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Includes the records (requests, registrations, uploads), since StateToJson
            // serialises the whole ServiceState.
            res.set_content(StateToJson(state_).toStdString(), "application/json");
        });
        server.Post("/sim/state", [this](const httplib::Request&, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
            const std::optional<std::string> body = ReadBody(reader, res);
            ServiceState replacement;
            std::string error;
            if (!body) {
                return;
            }
            // The body is parsed into a fresh state before the lock is taken. A bad body leaves
            // the running state untouched, and the keys it omits get the defaults, not the old
            // values.
            if (!ParseState(QByteArray::fromStdString(*body), replacement, error)) {
                res.status = 400;
                res.set_content(error + "\n", "text/plain");
                return;
            }
            // The replacement also clears the recorded requests unless the body carries them.
            std::lock_guard lock(mutex_);
            state_ = std::move(replacement);
            SaveLocked();
            res.set_content("ok\n", "text/plain");
        });
        server.Post("/sim/fault", [this](const httplib::Request& req, httplib::Response& res) {
            SetFault(req, res);
        });
    }

    // Wakes every reply that is held back, so the server can stop at once.
    void Stop() {
        // stopping_ is set under the mutex, so a waiting Serve cannot miss it between checking the
        // predicate and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }

    // Called once before listening, which creates a missing state or record file and proves both
    // are writable, and once after the server stops.
    bool Save() {
        std::lock_guard lock(mutex_);
        return SaveLocked();
    }

private:
    // The state file gets the set-up when it changes and everything at the
    // end; the record file follows every request. A list of many chips is
    // not rewritten for each request that way.
    bool SaveLocked() {
        // An empty file name counts as success, so only a failed write of a configured file makes
        // this false.
        bool ok = true;
        if (!options_.stateFile.empty()) {
            ok = WriteWhole(options_.stateFile, StateToJson(state_));
        }
        // The records are written even when the state file failed; the order of the && operands
        // ensures that.
        return SaveRecordsLocked() && ok;
    }

    bool SaveRecordsLocked() {
        if (options_.recordFile.empty()) {
            return true;
        }
        return WriteWhole(options_.recordFile, RecordsToJson(state_));
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // never sees a half-written file.
    static bool WriteWhole(const std::string& file, const QByteArray& contents) {
        QSaveFile out(QString::fromStdString(file));
        if (!out.open(QIODevice::WriteOnly)) {
            return false;
        }
        out.write(contents);
        return out.commit();
    }

    // With no fixed time in the state, each call reads the wall clock in whole seconds.
    double ServiceTimeLocked() const {
        return state_.time ? *state_.time : static_cast<double>(std::time(nullptr));
    }

    // Records the request and works out the normal reply, under the lock.
    std::optional<NormalReply> Answer(const std::string& name, const httplib::Request& req,
                                      const std::string& body) {
        // Every request is recorded, including ones that end as 404, before its name is checked.
        state_.requests.append(QJsonObject{{"method", QString::fromStdString(req.method)},
                                           {"target", QString::fromStdString(req.target)}});
        NormalReply reply;
        if (name == "scanreg.php") {
            QJsonArray params;
            for (const auto& [key, raw] : RawQuery(req.target)) {
                params.append(QJsonObject{{"name", QString::fromStdString(key)},
                                          {"raw", QString::fromStdString(raw)},
                                          {"value", Decoded(raw)}});
            }
            state_.registrations.append(
                QJsonObject{{"target", QString::fromStdString(req.target)}, {"params", params}});
            reply.body = "OK";
        } else if (name == "upscan.php" && req.method == "POST") {
            QJsonObject headers;
            for (const auto& [key, value] : req.headers) {
                // httplib puts the connection's address and port into the header map; they are
                // left out so the record holds only the headers the client sent.
                if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" &&
                    key != "LOCAL_PORT") {
                    headers[QString::fromStdString(key)] = QString::fromStdString(value);
                }
            }
            const Bytes bytes(body.begin(), body.end());
            state_.uploads.append(
                QJsonObject{{"body", QString::fromStdString(Utf8FromWindows1252(bytes))},
                            {"headers", headers}});
            reply.body = "OK";
        } else if (name == "getlost.php") {
            // NumberIn reads the still-encoded parameter.
            const int country = static_cast<int>(NumberIn(RawParam(req.target, "c")));
            const double since = NumberIn(RawParam(req.target, "d"));
            // An unknown country gives an empty 200 body, which holds zero 8-byte records, instead
            // of a 404.
            const auto found = state_.countries.find(country);
            if (found != state_.countries.end()) {
                reply.body = Text(LostListBody(found->second, since));
            }
            // Set even for an unknown country, so the client always sees the binary type.
            reply.contentType = "application/octet-stream";
        } else if (name == "getscannertime.php") {
            reply.body = NumberText(ServiceTimeLocked());
        } else if (name == "getorganisations.php") {
            const int country = static_cast<int>(NumberIn(RawParam(req.target, "c")));
            const auto found = state_.countries.find(country);
            if (found != state_.countries.end()) {
                reply.body = OrganisationsBody(found->second);
            }
        } else if (name == "softwareversion.php") {
            reply.body = state_.version;
        } else if (name == "download") {
            // The installer is served only under the exact name built from the version, e.g.
            // setup<plain>.run. Any other name, or a version with no plain form, gives 404.
            const std::optional<std::string> plain = PlainVersionOf(state_.version);
            if (!plain || req.matches[1].str() != "setup" + *plain + ".run") {
                return std::nullopt;
            }
            reply.body = state_.installer;
            reply.contentType = "application/octet-stream";
        } else {
            return std::nullopt;
        }
        // Only the record file is rewritten here. The state file, which may hold a large list,
        // waits for a set-up change or shutdown.
        SaveRecordsLocked();
        return reply;
    }

    void Serve(const std::string& name, const httplib::Request& req, const std::string& body,
               httplib::Response& res) {
        std::optional<NormalReply> normal;
        Fault fault;
        {
            std::lock_guard lock(mutex_);
            // The reply and the fault are read under one lock, so a fault set concurrently applies
            // to whole requests only.
            normal = Answer(name, req, body);
            const auto found = state_.faults.find(name);
            if (found != state_.faults.end()) {
                fault = found->second;
            }
        }
        // Answer returned before saving the records, so they are saved here, and no fault applies
        // to a 404.
        if (!normal) {
            std::lock_guard lock(mutex_);
            SaveRecordsLocked();
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        // The delay runs before any mode is applied, so "slow" with a delay and "html" with a
        // delay are both held back.
        if (fault.delay > 0) {
            std::unique_lock lock(mutex_);
            // The wait releases the mutex, so other requests go on meanwhile. It ends early once
            // Stop sets stopping_, and the reply is then sent at once.
            wake_.wait_for(lock, std::chrono::duration<double>(fault.delay),
                           [this] { return stopping_; });
        }
        Reply(*normal, fault, res);
    }

    // Modes "none" and "slow", and any mode not listed here, fall through to the normal reply.
    // "html" and "raw" keep the default status 200.
    static void Reply(const NormalReply& normal, const Fault& fault, httplib::Response& res) {
        if (fault.mode == "html") {
            res.set_content("<HTML><HEAD><TITLE>Service Unavailable</TITLE></HEAD><BODY>"
                            "<H1>Service Unavailable</H1></BODY></HTML>\n",
                            "text/html");
        } else if (fault.mode == "500") {
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>\n", "text/html");
        } else if (fault.mode == "raw") {
            res.set_content(Text(fault.raw), "application/octet-stream");
        } else if (fault.mode == "partial") {
            // Four zero bytes after the body. For getlost.php this makes the length 4 more than a
            // multiple of 8.
            res.set_content(normal.body + std::string(4, '\0'), normal.contentType);
        } else if (fault.mode == "endless") {
            constexpr std::size_t kEnough = std::size_t{64} << 20;
            // An empty body would never grow by doubling, so "0" stands in. Example: "OK" (2
            // bytes) doubles eleven times to 4096 bytes.
            std::string block = normal.body.empty() ? std::string("0") : normal.body;
            while (block.size() < 4096) {
                block += block;
            }
            // offset is the number of bytes sent so far. Each call adds one block until 64 MiB
            // have gone out.
            res.set_chunked_content_provider(normal.contentType,
                                             [block](std::size_t offset, httplib::DataSink& sink) {
                                                 // A false return from sink.write, for a client that
                                                 // went away, ends the reply at once.
                                                 if (offset >= kEnough) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(block.data(), block.size());
                                             });
        } else if (fault.mode == "unannounced") {
            // Half the body, no length announced, then the connection closes:
            // to the client it looks like a whole reply.
            const std::string sent = normal.body.substr(0, normal.body.size() / 2);
            // With no length given, httplib can only mark the end by closing the connection.
            res.set_content_provider(normal.contentType,
                                     [sent](std::size_t offset, httplib::DataSink& sink) {
                                         // Only the first call writes anything; done() then ends
                                         // the body, so an empty half still gives a valid empty
                                         // reply.
                                         if (offset == 0 && !sent.empty()) {
                                             sink.write(sent.data(), sent.size());
                                         }
                                         sink.done();
                                         return true;
                                     });
        } else if (fault.mode == "206") {
            // The first half as a partial reply (a range nobody asked for).
            const std::size_t half = normal.body.size() / 2;
            // Example: a 5-byte body gives half 2, the header "bytes 0-1/5" and the body of the
            // first 2 bytes. An empty body gives "bytes 0-0/0" and nothing sent.
            res.status = 206;
            res.set_header("Content-Range", "bytes 0-" + std::to_string(half == 0 ? 0 : half - 1) +
                                                "/" + std::to_string(normal.body.size()));
            res.set_content(normal.body.substr(0, half), normal.contentType);
        } else if (fault.mode == "redirect") {
            res.set_redirect(Text(fault.raw), 302);
        } else if (fault.mode == "truncated") {
            // Announces the whole body, sends half of it, then drops the line.
            const std::string sent = normal.body.substr(0, normal.body.size() / 2);
            // The announced length is always at least one byte more than is sent. Example: a
            // 1-byte body sends nothing but announces 1, so even a tiny reply comes out short.
            const std::size_t announced = std::max(normal.body.size(), sent.size() + 1);
            res.set_content_provider(
                announced, normal.contentType,
                [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The first call sends the half and returns true. The next call, at offset
                    // sent.size(), returns false, and httplib drops the connection.
                    if (offset == 0 && !sent.empty()) {
                        sink.write(sent.data(), sent.size());
                        return true;
                    }
                    // An empty half returns false on the first call, so the connection closes
                    // before any body byte.
                    return false;
                });
        } else {
            res.status = normal.status;
            res.set_content(normal.body, normal.contentType);
        }
    }

    void SetFault(const httplib::Request& req, httplib::Response& res) {
        // Query values here are decoded by httplib, unlike the /alpha/ endpoints.
        const std::string endpoint = req.get_param_value("endpoint");
        ServiceState probe;
        std::string error;
        // The fault is packed into a one-fault state document so that ParseState checks mode,
        // delay and hex by the same rules as the state file.
        QJsonObject fault{{"mode", QString::fromStdString(req.get_param_value("mode"))},
                          {"delay", NumberIn(req.get_param_value("delay"))},
                          {"hex", QString::fromStdString(req.get_param_value("hex"))}};
        const QJsonObject faults{{QString::fromStdString(endpoint), fault}};
        const QByteArray json = QJsonDocument(QJsonObject{{"faults", faults}}).toJson();
        // The check runs before the lock, so a bad mode or hex string leaves every fault as it
        // was.
        if (endpoint.empty() || !ParseState(json, probe, error)) {
            res.status = 400;
            res.set_content((endpoint.empty() ? "no endpoint" : error) + "\n", "text/plain");
            return;
        }
        std::lock_guard lock(mutex_);
        // Only this endpoint's fault is replaced, and the others stay. The state file is rewritten
        // because the set-up changed.
        state_.faults[endpoint] = probe.faults[endpoint];
        SaveLocked();
        res.set_content("ok\n", "text/plain");
    }

    // Guards state_ and stopping_, and is taken by every handler and by Save and Stop.
    std::mutex mutex_;
    // Waited on only by delayed replies; notified only by Stop.
    std::condition_variable wake_;
    // Once set it stays set, so replies that start their delay later do not wait either.
    bool stopping_ = false;
    ServiceState state_;
    Options options_;
};

// 0: options read; 1: help shown; -1: usage error.
int ParseOptions(int argc, char** argv, Options& options) {
    // Options are read left to right, so a repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given as the last argument, with no value after it, falls to the
        // unknown-option branch below.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::cout << kHelp;
            return 1;
        }
        if (arg == "--port" && hasValue) {
            // Only a whole number in 0..65535 is taken, so "80.5" or "-1" is refused.
            const std::optional<double> port = WholeNumberIn(argv[++i]);
            if (!port || *port < 0 || *port > 65535) {
                std::cerr << "tallybird-sim service: bad port \"" << argv[i] << "\"\n";
                return -1;
            }
            options.port = static_cast<int>(*port);
        } else if (arg == "--state" && hasValue) {
            options.stateFile = argv[++i];
        } else if (arg == "--record" && hasValue) {
            options.recordFile = argv[++i];
        } else {
            std::cerr << "tallybird-sim service: unknown option \"" << arg << "\"\n"
                      << "usage: tallybird-sim service [--port N] [--state FILE] [--record FILE]\n";
            return -1;
        }
    }
    return 0;
}

} // namespace

int RunServiceSimulator(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, options);
    if (parsed != 0) {
        // --help exits with 0. A usage error exits with 64, distinct from the 1 used for start-up
        // failures.
        return parsed > 0 ? 0 : 64;
    }

    ServiceState state;
    if (!options.stateFile.empty()) {
        QFile file(QString::fromStdString(options.stateFile));
        // A missing state file is not an error. It starts from the defaults and is created by the
        // first Save.
        if (file.exists()) {
            std::string error;
            if (!file.open(QIODevice::ReadOnly) || !ParseState(file.readAll(), state, error)) {
                std::cerr << "tallybird-sim service: " << options.stateFile << ": "
                          << (error.empty() ? "cannot read" : error) << "\n";
                return 1;
            }
        }
    }

    // SIGINT and SIGTERM are taken by one thread of their own; every other
    // thread (the server's workers too) keeps them blocked.
    sigset_t stopSignals;
    // Masking must happen before any thread starts: new threads, httplib's workers included,
    // inherit the mask, so only sigwait below receives these signals.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Without this, SIGINT or SIGTERM would end the process with its default action and the final
    // Save would never run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // options is copied, and the local copy is still used below for the error message with the
    // requested port.
    Simulator simulator(std::move(state), options);
    httplib::Server server;
    simulator.Install(server);

    int port = options.port;
    if (port == 0) {
        // bind_to_any_port returns the chosen port, or a value that is not positive on failure,
        // which the check below catches.
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "tallybird-sim service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // Runs before the "listening" line, so a caller that waits for that line never sees a service
    // that cannot write its files.
    if (!simulator.Save()) {
        std::cerr << "tallybird-sim service: cannot write the state or record file\n";
        return 1;
    }
    // std::endl flushes, so a parent reading stdout gets the port as soon as the server can
    // accept.
    std::cout << "listening on 127.0.0.1:" << port << std::endl;

    // Waits for the first SIGINT or SIGTERM, then releases delayed replies before stopping the
    // server. Otherwise server.stop could wait on a reply held back for many seconds.
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        simulator.Stop();
        server.stop();
    });
    // Blocks until server.stop is called, either by the waiter or from inside the server.
    const bool served = server.listen_after_bind();
    // Ends the waiter when the server stopped by itself.
    simulator.Stop();
    server.stop();
    // Sends the waiter the signal it blocks on, so the join below cannot hang when the server
    // ended without a signal.
    kill(getpid(), SIGTERM);
    signalWaiter.join();
    // The final save writes the state file with everything received, which per-request saves do
    // not.
    const bool saved = simulator.Save();
    // Exits with 0 only when the server stopped without error and the final save succeeded.
    return served && saved ? 0 : 1;
}

} // namespace tallybird::sim
