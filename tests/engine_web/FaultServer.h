#pragma once
// A raw TCP server on 127.0.0.1 that answers every connection with a scripted
// byte sequence: for responses no well-behaved HTTP server sends (a reset or
// an early close mid-body, more body than announced, silence).

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillan_test {

class FaultServer {
public:
    // `answer` runs on the server thread with the connected socket, after the
    // request headers have been read; the server closes the socket after it.
    explicit FaultServer(std::function<void(int fd)> answer);
    ~FaultServer();
    int port() const { return port_; }
    std::string url(const std::string& path = "/file") const;

    static void SendAll(int fd, const std::string& bytes);
    // Returns when the client has closed the connection or `ms` have passed.
    static void WaitForClose(int fd, int ms);
    // Closes with a TCP reset instead of an orderly close.
    static void Reset(int fd);

private:
    std::function<void(int)> answer_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;  // one per accepted connection
};

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

}  // namespace quillan_test
