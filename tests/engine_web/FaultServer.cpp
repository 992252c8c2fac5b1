/*
 * Plays scripted bytes to clients over real loopback sockets. An accept thread polls the listening
 * socket and starts one thread per connection, which reads the request headers, runs answer_ on
 * the socket and closes it. Answers can thus run at the same time, and state they share needs its
 * own locking. Only the accept thread adds to connections_, so the destructor joins it before
 * walking that vector without a lock.
 */
#include "FaultServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace quillan_test {

namespace {

int Listen(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // sin_port stays 0, so the kernel picks a free port; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

FaultServer::FaultServer(std::function<void(int)> answer) : answer_(std::move(answer)) {
    listenFd_ = Listen(port_);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listenFd_, POLLIN, 0};
            // The 50 ms limit bounds how long a set stop_ goes unnoticed.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            connections_.emplace_back([this, fd] {
                std::string request;
                char buf[4096];
                // After 2 s of silence or a closed connection the loop gives up, and the answer
                // still runs.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd q{fd, POLLIN, 0};
                    if (::poll(&q, 1, 2000) <= 0) break;
                    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    request.append(buf, static_cast<size_t>(n));
                }
                answer_(fd);
                ::close(fd);
            });
        }
    });
}

FaultServer::~FaultServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : connections_) t.join();
    ::close(listenFd_);
}

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultServer::SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would
        // end the test process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void FaultServer::WaitForClose(int fd, int ms) {
    char buf[256];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Incoming bytes are dropped; only an end of stream or an error counts as closed.
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

void FaultServer::Reset(int fd) {
    // Lingering for 0 seconds makes the later close, done by the connection thread, send a reset
    // and drop unsent data.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int ClosedPort() {
    int port = 0;
    int fd = Listen(port);
    ::close(fd);
    return port;
}

}  // namespace quillan_test
