// quillan-serve: serves a directory over HTTP with byte ranges, for
// development and the demo.

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>
#include <pthread.h>

#include "app/cli/CommandLine.h"

namespace {

// Turns the command line into a directory, a host and a port, mounts the directory on an httplib
// server and then blocks in main until a stop signal ends the listening. Bad arguments leave with
// the usage code before any socket is opened. The order after parsing matters: the stop signals
// are blocked before threads start, and the port is bound before the listening line is printed, so
// whoever reads that line gets the port really in use.
constexpr const char* kUsage =
    "usage: quillan-serve DIR [--host 127.0.0.1] [--port 7888] [--quiet]\n"
    "\n"
    "Serves the files of DIR over HTTP (GET and HEAD, with \"Range: bytes=N-\"\n"
    "answered by 206 Partial Content) until it is stopped with SIGINT or\n"
    "SIGTERM. A client whose base URL is http://HOST:PORT/DLC/ reads\n"
    "DIR/DLC/<platform>/ver and the files it lists.\n"
    "\n"
    "options:\n"
    "  --host ADDR   address to listen on (default 127.0.0.1)\n"
    "  --port N      port to listen on (default 7888; 0 picks a free port)\n"
    "  --quiet       do not log requests\n"
    "  --version     print the program's version\n"
    "  -h, --help    show this text\n"
    "\n"
    "Once listening it prints one line: listening on http://ADDR:PORT/\n"
    "\n"
    "exit codes: 0 stopped by a signal, 1 failed (one line says why), 2 usage error\n";

constexpr const char* kProgram = "quillan-serve";

int UsageError(const std::string& message) { return Quillan::Cli::UsageError(kProgram, message); }
int Fail(const std::string& message) { return Quillan::Cli::Failure(kProgram, message); }

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string host = "127.0.0.1";
    int port = 7888;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the value, so the loop does not read it again as an argument. The
        // exception for a missing value is caught below and becomes a usage error.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(std::string(name) + " needs a value");
            return argv[++i];
        };
        try {
            if (auto code = Quillan::Cli::StandardOption(arg, kProgram, kUsage)) {
                return *code;
            } else if (arg == "--host") {
                host = value("--host");
            } else if (arg == "--port") {
                std::string text = value("--port");
                // The bounds make the later cast to int lossless: 65535 passes, 65536 is refused.
                auto number = Quillan::Cli::ParseInteger(text, 0, 65535);
                if (!number) return UsageError("--port needs a port number from 0 to 65535, not " + text);
                port = static_cast<int>(*number);
            } else if (arg == "--quiet") {
                quiet = true;
            } else if (Quillan::Cli::IsOption(arg)) {
                return UsageError("unknown option " + arg);
            } else if (dir.empty()) {
                dir = arg;
            } else {
                return UsageError("more than one directory given");
            }
        } catch (const std::exception& e) {
            return UsageError(e.what());
        }
    }
    if (dir.empty()) return UsageError("no directory given");
    if (!std::filesystem::is_directory(dir)) return Fail(dir + " is not a directory");

    // Signals are taken by one thread, so stopping the server never runs
    // inside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so it must be set before any is started. Otherwise a signal
    // could reach a thread that does not block it and end the process by its default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a client that has hung up would otherwise kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    if (!server.set_mount_point("/", dir)) return Fail("cannot serve " + dir);
    if (!quiet) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::string range = req.has_header("Range") ? " " + req.get_header_value("Range") : "";
            std::cerr << req.method << " " << req.path << range << " -> " << res.status << "\n";
        });
    }
    // With port 0 the system picks, and bound holds its choice; with 7888 bound is 7888, or -1
    // when binding fails.
    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return Fail("cannot listen on " + host + ":" + std::to_string(port));
    std::cout << "listening on http://" << host << ":" << bound << "/" << std::endl;

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    bool ok = server.listen_after_bind();
    if (stopper.joinable()) {
        // When listening ends by itself no signal has come and the stopper still sits in sigwait,
        // so it is sent one; without it the join would never return.
        if (!ok) pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    return 0;
}
