/*
 * Relays TCP connections between clients and a server on loopback, delaying the server's answers
 * to hold them to a total rate. One thread accepts connections and starts a relay thread for each,
 * which copies bytes both ways until either side closes. The relay threads share a single time
 * mark under a mutex, and each chunk of an answer moves it forward by its own sending time.
 * Destruction ends the accepting first, then waits for the relays.
 */
#pragma once
// A slow link in front of a server on 127.0.0.1: a TCP relay whose answers
// (server to client) share one byte budget of `bytesPerSecond` across all
// connections, as a real link does. nginx's own limit_rate works per
// request and lets the first second's bytes through at once, so files
// under that size would not be slowed at all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace pravel::bench {

class ThrottledLink {
public:
    ThrottledLink(int serverPort, double bytesPerSecond) : serverPort_(serverPort), rate_(bytesPerSecond) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back.
        sockaddr_in addr = Loopback(0);
        socklen_t len = sizeof addr;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 16);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        next_ = std::chrono::steady_clock::now();
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~ThrottledLink() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        // The acceptor must end first: it appends to relays_, which the loop below walks without a
        // lock.
        acceptor_.join();
        for (auto& t : relays_) t.join();
    }
    int port() const { return port_; }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        return addr;
    }
    void Accept() {
        while (!stop_) {
            int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) return;
            int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr = Loopback(serverPort_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            relays_.emplace_back([this, client, server] { Relay(client, server); });
        }
    }
    // Waits until `n` more bytes fit in the shared budget.
    void Spend(std::size_t n) {
        std::chrono::steady_clock::time_point at;
        {
            std::lock_guard lock(mutex_);
            auto now = std::chrono::steady_clock::now();
            // Idle time earns no credit, so a pause is not followed by a burst.
            if (next_ < now) next_ = now;
            at = next_;
            next_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(n) / rate_));
        }
        // Sleeping outside the lock lets other connections queue their slots meanwhile.
        std::this_thread::sleep_until(at);
    }
    void Relay(int client, int server) {
        std::vector<char> buffer(16 << 10);
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stop_) {
            // The 200 ms timeout lets an idle relay notice stop_.
            if (::poll(fds, 2, 200) < 0) break;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    closed = true;
                    break;
                }
                // Index 1 is the server's socket; requests from the client pass unthrottled.
                if (i == 1) Spend(static_cast<std::size_t>(got));
                for (ssize_t sent = 0; sent < got;) {
                    ssize_t n = ::send(fds[1 - i].fd, buffer.data() + sent, static_cast<std::size_t>(got - sent),
                                       MSG_NOSIGNAL);
                    if (n <= 0) {
                        closed = true;
                        break;
                    }
                    sent += n;
                }
            }
            if (closed) break;
        }
        ::close(client);
        ::close(server);
    }

    int serverPort_;
    double rate_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point next_;
    std::thread acceptor_;
    std::vector<std::thread> relays_;
};

}  // namespace pravel::bench
