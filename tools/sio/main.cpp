// quillan-sio: a small command-line Socket.IO client for trying a server.
// It connects through SocketIOComponent on the engine's frame loop, prints
// every received event, acknowledgement, connect, disconnect and error as one
// JSON line on standard output, and reads commands from standard input.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "app/cli/CommandLine.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "net/SocketIOComponent.h"

using namespace Quillan::Net;
using namespace std::chrono_literals;

namespace {

// Connects one SocketIOComponent and drives it from main, which alternates between running queued
// input lines and stepping the engine's runtime. Commands travel from the reader thread through a
// locked queue to Run, while events and acknowledgements come back through callbacks that print
// JSON lines. The phases follow in a fixed order: connect within a deadline, take commands, drain
// what is outstanding, close, exit. Failed emits are counted along the way and decide the exit
// code at the end.
constexpr const char* kUsage = R"(usage: quillan-sio URL [options]

Connects to a Socket.IO server over WebSocket (2.x with EIO=3 in the URL,
3.x and 4.x with EIO=4) and prints one JSON line per happening on standard
output:
  {"event":NAME,"data":DATA}     a received event, connect, disconnect or error
  {"ack":ID,"data":[...]}        the answer to an emit-ack
Reads commands from standard input, one per line:
  emit NAME [JSON]               sends an event, with an optional argument
  emit-ack NAME [JSON]           the same, asking for an acknowledgement
  close                          closes the connection and exits
At the end of its input (and before a close) it waits, at most the
acknowledgement time-out, until every emit kept while not connected is sent
and every acknowledgement is answered or expired. A close by the server is
printed with its code and reason:
  {"event":"close","data":{"code":N,"reason":TEXT}}
URL is used as given, for example
  ws://127.0.0.1:3000/socket.io/?EIO=3&transport=websocket
  ws://127.0.0.1:3000/socket.io/?EIO=4&transport=websocket
(wss:// verifies the server's certificate against the system's store).

options:
  --timeout SECONDS      give up when not connected within this time (default 10)
  --connect-timeout SECONDS
                         bound on one connection attempt: resolve, connect and
                         both handshakes (default 10)
  --ping-interval SECONDS
  --ping-timeout SECONDS the client's ping period and how long it waits for a
                         pong (defaults 25 and 60); the server's own settings
                         from its open packet win when it sends them
  --max-frame BYTES      discard (and report) received frames longer than this
                         (default 16777216)
  --ack-timeout SECONDS  an unanswered acknowledgement fails after this time
                         (default 30); it prints {"ack":ID,"data":{"error":...}}
  --header NAME:VALUE    an extra header of the opening handshake (repeatable)
  --auth JSON            EIO=4: the connect packet's auth payload, a JSON object
                         such as {"token":"..."} (2.x servers read credentials
                         from the URL's query instead)
  --debug                trace the client's frames and packets on standard error
  --version              print the program's version
  -h, --help             show this text

exit codes: 0 after close or the end of input with every emit delivered, 1 when
the connection could not be made in time or an emit failed (one line says
why), 2 usage error (a bad URL among them).
)";

constexpr const char* kProgram = "quillan-sio";

std::mutex outputMutex;

// One output line, its keys in the documented order.
void PrintLine(const nlohmann::ordered_json& line) {
    std::lock_guard lock(outputMutex);
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // default handler would throw. The flush lets a program reading through a pipe see each line
    // at once.
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

// The ordered type keeps the order of insertion, so key "ack" with value 3 gives
// {"ack":3,"data":...}.
nlohmann::ordered_json Line(const char* key, const Json& value, const Json& data) {
    nlohmann::ordered_json line;
    line[key] = value;
    line["data"] = data;
    return line;
}

// Takes outputMutex, which is not recursive, so a caller must not hold it. std::exit does not
// unwind the stack: the lock stays held, and no output line can follow the error message.
[[noreturn]] void Fail(const std::string& message, int code) {
    std::lock_guard lock(outputMutex);
    if (code == Quillan::Cli::kExitUsage) Quillan::Cli::UsageError(kProgram, message);
    else Quillan::Cli::Failure(kProgram, message);
    std::exit(code);
}
[[noreturn]] void UsageError(const std::string& message) { Fail(message, Quillan::Cli::kExitUsage); }

// Standard input, read on its own thread so the frame loop keeps running.
class LineReader {
public:
    // The thread is detached because a blocked getline cannot be interrupted. It uses this object
    // through its captured pointer, so the reader must stay alive as long as the process; main
    // ensures that by leaving through std::_Exit.
    LineReader() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            // Set after the last line is queued, so whoever sees it true knows that no more lines
            // will be added.
            ended_ = true;
        }).detach();
    }
    // Does not wait: an empty result means no line is queued now, not that the input is over.
    // Ended tells the two apart.
    std::optional<std::string> Next() {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    // Stays false while lines are still queued, so commands read just before the end of input are
    // not lost.
    bool Ended() {
        std::lock_guard lock(mutex_);
        return ended_ && lines_.empty();
    }

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::atomic<bool> ended_{false};
};

// The defaults repeat those promised in the usage text and must change with it; 16 * 1024 * 1024
// is its 16777216. An empty url means none was given, and auth stays JSON null without --auth.
struct Options {
    std::string url;
    double timeout = 10;
    double ackTimeout = 30;
    double connectTimeout = 10;
    double pingInterval = 25;
    double pingTimeout = 60;
    std::int64_t maxFrame = 16 * 1024 * 1024;
    bool debug = false;
    std::vector<std::pair<std::string, std::string>> headers;
    Json auth;
};

double Seconds(const std::string& option, const char* text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // Text left over after the number is refused, so "5s" fails and "0.5" passes. Writing the test
    // as !(value > 0) also refuses NaN, which value <= 0 would let through.
    if (!text[0] || *end || !(value > 0)) UsageError(option + " needs a positive number of seconds, not '" + text + "'");
    return value;
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances i past the value, so the loop goes on with the argument after it. The value is
        // taken as it stands, even when it starts with a dash.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) UsageError(a + " needs a value");
            return argv[++i];
        };
        if (auto code = Quillan::Cli::StandardOption(a, kProgram, kUsage)) {
            std::exit(*code);
        } else if (a == "--timeout") {
            o.timeout = Seconds(a, value());
        } else if (a == "--ack-timeout") {
            o.ackTimeout = Seconds(a, value());
        } else if (a == "--connect-timeout") {
            o.connectTimeout = Seconds(a, value());
        } else if (a == "--ping-interval") {
            o.pingInterval = Seconds(a, value());
        } else if (a == "--ping-timeout") {
            o.pingTimeout = Seconds(a, value());
        } else if (a == "--max-frame") {
            const char* text = value();
            char* end = nullptr;
            const long long bytes = std::strtoll(text, &end, 10);
            if (!text[0] || *end || bytes <= 0)
                UsageError("--max-frame needs a positive number of bytes, not '" + std::string(text) + "'");
            o.maxFrame = bytes;
        } else if (a == "--header") {
            std::string h = value();
            // Only the first colon splits, so the value may hold more: "X-Origin: a:80" gives the
            // name "X-Origin" and, with its leading blank dropped, the value "a:80".
            auto colon = h.find(':');
            if (colon == std::string::npos || colon == 0) UsageError("--header needs NAME:VALUE, not '" + h + "'");
            std::string v = h.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            o.headers.emplace_back(h.substr(0, colon), v);
        } else if (a == "--auth") {
            const std::string text = value();
            // With exceptions turned off, bad syntax yields a discarded value, which is not an
            // object either. The one check below therefore covers both broken JSON and valid JSON
            // of another kind, such as [1].
            o.auth = Json::parse(text, nullptr, false);
            if (!o.auth.is_object()) UsageError("--auth needs a JSON object, not '" + text + "'");
        } else if (a == "--debug") {
            o.debug = true;
        } else if (Quillan::Cli::IsOption(a)) {
            UsageError("unknown option " + a);
        } else if (o.url.empty()) {
            o.url = a;
        } else {
            UsageError("only one URL, please");
        }
    }
    if (o.url.empty()) UsageError("no URL given");
    return o;
}

// One turn of the engine. The waiting loops in main go through it, and the short sleep keeps them
// from using a whole processor core.
void Frame() {
    virel::Runtime::Step();
    std::this_thread::sleep_for(1ms);
}

// Emits that failed: not sent, or an acknowledgement that did not come.
std::atomic<int> failedEmits{0};

// One command line; false when it asks to close.
bool Run(SocketIOComponent& io, const std::string& line, int lineNo) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return true;
    text.erase(0, start);
    std::string command = text.substr(0, text.find(' '));
    // The size check is needed for a command standing alone: for "emit", substr(5) on four
    // characters would throw.
    std::string rest = command.size() < text.size() ? text.substr(command.size() + 1) : "";
    auto complain = [&](const std::string& why) {
        std::lock_guard lock(outputMutex);
        std::cerr << "quillan-sio: line " << lineNo << ": " << why << '\n';
    };
    if (command == "close") return false;
    if (command != "emit" && command != "emit-ack") {
        complain("unknown command '" + command + "' (emit NAME [JSON], emit-ack NAME [JSON], close)");
        return true;
    }
    std::size_t nameStart = rest.find_first_not_of(' ');
    if (nameStart == std::string::npos) {
        complain(command + " needs an event name");
        return true;
    }
    // From here "chat {"a": 1}" splits at its first blank into the name "chat" and the text {"a":
    // 1}. Later blanks stay in the JSON, so an event name cannot contain one.
    rest.erase(0, nameStart);
    std::size_t nameEnd = rest.find(' ');
    std::string name = rest.substr(0, nameEnd);
    std::string jsonText = nameEnd == std::string::npos ? "" : rest.substr(nameEnd + 1);
    // Kept optional so that no argument differs from a null one: "emit x" sends the event alone,
    // "emit x null" sends it with a JSON null.
    std::optional<Json> data;
    if (jsonText.find_first_not_of(' ') != std::string::npos) {
        Json parsed = Json::parse(jsonText, nullptr, false);
        if (parsed.is_discarded()) {
            complain("not valid JSON: " + jsonText);
            return true;
        }
        data = std::move(parsed);
    }
    if (command == "emit") {
        // The outcome is known only later, so it is counted in the completion instead of being
        // returned from here.
        SendCompletion counted{[](bool sent) {
            if (!sent) ++failedEmits;
        }};
        data ? io.EmitAsync(name, *data, counted) : io.EmitAsync(name, counted);
        return true;
    }
    // The callback is built before Emit has assigned a packet id. Both sides share this number,
    // which is filled in right after Emit returns, so an answer arriving in a later frame prints
    // the right id.
    auto id = std::make_shared<std::int32_t>(0);
    AckAction print = [id](const Json& args) {
        // A failed acknowledgement is both counted and printed, so the output still has a line for
        // that id.
        if (IsAckFailure(args)) ++failedEmits;
        PrintLine(Line("ack", *id, args));
    };
    data ? io.Emit(name, *data, print) : io.Emit(name, print);
    *id = io.LastPacketId();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseArguments(argc, argv);

    virel::Runtime::Reset(std::make_unique<virel::RealClock>());
    // Without --debug the engine's log lines go to an empty sink and do not mix with the tool's
    // own messages.
    if (!options.debug) virel::Debug::SetSink([](const virel::LogLine&) {});
    auto object = virel::SceneObject::Create("quillan-sio");
    auto io = object->AddComponent<SocketIOComponent>();

    QSocketConfig config;
    config.debug = options.debug;
    config.ackExpirationTime = static_cast<float>(options.ackTimeout);
    config.connectTimeout = static_cast<float>(options.connectTimeout);
    config.pingInterval = static_cast<float>(options.pingInterval);
    config.pingTimeout = static_cast<float>(options.pingTimeout);
    config.maxFrameSize = options.maxFrame;
    config.auth = options.auth;
    // Whatever Init rejects is treated as a mistake in the arguments and ends with the usage code.
    try {
        io->Init(options.url, config);
    } catch (const std::exception& e) {
        UsageError(e.what());
    }
    std::atomic<bool> connected{false};
    std::mutex errorMutex;
    std::string lastError;
    std::atomic<bool> closed{false};
    std::atomic<bool> closing{false};  // the tool's own close: its close event is expected
    // Registered before Connect so that early events are not missed. It captures locals of main by
    // reference, which holds because main never returns normally after this point.
    io->OnAny([&](const SocketIOEvent& ev) {
        // Recorded before the filters below, because the closing loop waits for this flag even
        // when the event itself is not printed.
        if (ev.name == config.eventCloseName) closed = true;
        if (ev.name == config.eventOpenName) return;
        // A close event is printed only if it carries data and the tool did not ask for the close
        // itself.
        if (ev.name == config.eventCloseName && (closing || !ev.data)) return;
        if (ev.name == config.eventConnectName) connected = true;
        if (ev.name == config.eventErrorName && ev.data) {
            // A text (2.x servers) or an object with a message (3.x and 4.x).
            const Json* text = ev.data->is_object() && ev.data->contains("message") ? &(*ev.data)["message"] : &*ev.data;
            // Remembers the latest error text for the failure messages of the connecting phase:
            // "denied" and {"message":"denied"} both give denied. An error of another shape leaves
            // the earlier text in place.
            if (text->is_string()) {
                std::lock_guard lock(errorMutex);
                lastError = text->get<std::string>();
            }
        }
        // An event without data is printed with "data":null, so both keys are present in every
        // line.
        PrintLine(Line("event", ev.name, ev.data ? *ev.data : Json()));
    });
    // The headers belong to the opening handshake, so they must be set before Connect.
    for (const auto& [name, value] : options.headers) io->SetHeader(name, value);
    // std::invalid_argument is itself a std::exception, so its handler has to come first; in the
    // other order a bad URL would exit with 1 instead of 2.
    try {
        io->Connect();
    } catch (const std::invalid_argument& e) {
        UsageError(e.what());
    } catch (const std::exception& e) {
        Fail(e.what(), Quillan::Cli::kExitFailure);
    }

    // The steady clock keeps the limit right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
    while (!connected) {
        if (!io->IsConnected()) {  // refused by the server: it will not come
            // One more frame lets an error event that is still waiting fill lastError before it is
            // quoted. It must run before the lock is taken, since the event handler locks
            // errorMutex too and would deadlock on this thread.
            Frame();
            std::lock_guard lock(errorMutex);
            Fail("cannot connect to " + options.url + ": refused by the server" +
                     (lastError.empty() ? std::string() : ": " + lastError),
                 Quillan::Cli::kExitFailure);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::lock_guard lock(errorMutex);
            char seconds[32];
            // %g prints 10 as "10" and 2.5 as "2.5", where std::to_string would add trailing
            // zeros.
            std::snprintf(seconds, sizeof seconds, "%g", options.timeout);
            Fail("cannot connect to " + options.url + " within " + seconds + " s" +
                     (lastError.empty() ? std::string() : ": " + lastError),
                 Quillan::Cli::kExitFailure);
        }
        Frame();
    }

    // Created only after the connection stands, so the failure exits above run without an input
    // thread, and commands piped in early wait unread in standard input.
    LineReader input;
    int lineNo = 0;
    bool stop = false;
    std::optional<std::chrono::steady_clock::time_point> drainUntil;
    bool askedToClose = false;
    while (!stop) {
        // Runs every line already queued before the next frame. Lines after a close command are
        // not run.
        while (!askedToClose) {
            auto line = input.Next();
            if (!line) break;
            if (!Run(*io, *line, ++lineNo)) askedToClose = true;
        }
        if (askedToClose || input.Ended()) {
            // Bounded: emits kept for a connection that does not come back
            // fail once the acknowledgement time-out has passed.
            const auto now = std::chrono::steady_clock::now();
            // Set once, on the first pass after the input is done, so later passes do not push the
            // limit back. With the default it falls 30 seconds after that moment.
            if (!drainUntil) drainUntil = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(options.ackTimeout));
            const bool drained = io->BufferedEmits() == 0 && (askedToClose || io->PendingAcks() == 0);
            if (drained || now > *drainUntil) stop = true;
        }
        Frame();
    }
    // A close by the server earlier in the run may have left this true, and the wait below would
    // then end at once. Both flags must be set before Close, so that the handler recognises the
    // coming event as the tool's own.
    closed = false;
    closing = true;
    // After a disconnect or refusal by the server there is nothing to close.
    const bool open = io->IsConnected();
    io->Close();
    // Close returns at once; the close packets are written and the
    // connection closed by the component's workers. Wait for that (bounded)
    // and let the disconnect come through before leaving.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (open && !closed && std::chrono::steady_clock::now() < until) Frame();
    Frame();
    // Read after the last frame, so that failures reported while closing still count.
    const int failed = failedEmits.load();
    if (failed > 0) {
        std::lock_guard lock(outputMutex);
        std::fflush(stdout);
        Quillan::Cli::Failure(kProgram, std::to_string(failed) + (failed == 1 ? " emit" : " emits") +
                                            " failed (not sent, or no acknowledgement)");
    }
    std::fflush(stdout);
    // Called by hand because std::_Exit runs no destructors. Leaving that way also keeps the queue
    // and std::cin from being destroyed under the detached thread.
    io->OnDestroy();
    // The input thread may still wait on standard input.
    std::_Exit(failed > 0 ? Quillan::Cli::kExitFailure : 0);
}
