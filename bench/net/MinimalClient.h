#pragma once
// The least a client can do for an acknowledged emit, as the floor the
// benchmark measures against: one thread, blocking socket calls, frames
// made by hand, no JSON library, no event loop. Its round trip through the
// peer is the transport's (the loopback and the server's own work), which no
// client of that server can beat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Quillan::Bench {

class MinimalClient {
public:
    // Connects to the peer on 127.0.0.1:`port`, upgrades to a WebSocket and
    // waits until the server has connected the default namespace.
    MinimalClient(int port, int revision) : revision_(revision) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
        const std::string request = "GET /socket.io/?EIO=" + std::to_string(revision) +
                                    "&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        WriteAll(request);
        std::size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos) Fill();
        if (in_.compare(0, 12, "HTTP/1.1 101") != 0) throw std::runtime_error("no upgrade: " + in_.substr(0, end));
        in_.erase(0, end + 4);
        if (NextText().rfind("0{", 0) != 0) throw std::runtime_error("no open packet");
        if (revision == 4) SendText("40");
        while (NextText().rfind("40", 0) != 0) {
        }
    }
    ~MinimalClient() { ::close(fd_); }
    MinimalClient(const MinimalClient&) = delete;
    MinimalClient& operator=(const MinimalClient&) = delete;

    // One acknowledged echo of the benchmark's payload: sends it and returns
    // when the acknowledgement has arrived.
    void Echo(int seq) {
        const std::string id = std::to_string(++lastId_);
        SendText("42" + id + R"(["echo",{"seq":)" + std::to_string(seq) + R"(,"text":"hello"}])");
        const std::string ack = "43" + id + "[";
        while (NextText().rfind(ack, 0) != 0) {
        }
    }

private:
    void WriteAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            done += static_cast<std::size_t>(n);
        }
    }
    void Fill() {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) throw std::runtime_error("the server closed the connection");
        in_.append(buf, static_cast<std::size_t>(n));
    }
    // A masked text frame, as a client must send.
    void SendText(const std::string& text) {
        std::string frame;
        frame += static_cast<char>(0x81);
        if (text.size() < 126) {
            frame += static_cast<char>(0x80 | text.size());
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(text.size() >> 8);
            frame += static_cast<char>(text.size() & 0xff);
        }
        mask_ = mask_ * 1103515245u + 12345u;
        char key[4];
        std::memcpy(key, &mask_, 4);
        frame.append(key, 4);
        for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ key[i % 4]);
        WriteAll(frame);
    }
    // The next text frame's payload; a revision 4 server's ping is answered.
    std::string NextText() {
        for (;;) {
            while (in_.size() < 2) Fill();
            const auto opcode = static_cast<unsigned char>(in_[0]) & 0x0f;
            std::size_t length = static_cast<unsigned char>(in_[1]) & 0x7f;
            std::size_t head = 2;
            if (length == 126) {
                while (in_.size() < 4) Fill();
                length = (static_cast<unsigned char>(in_[2]) << 8) | static_cast<unsigned char>(in_[3]);
                head = 4;
            } else if (length == 127) {
                while (in_.size() < 10) Fill();
                length = 0;
                for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(in_[i]);
                head = 10;
            }
            while (in_.size() < head + length) Fill();
            std::string payload = in_.substr(head, length);
            in_.erase(0, head + length);
            if (opcode != 1) continue;
            if (revision_ == 4 && payload == "2") {
                SendText("3");
                continue;
            }
            return payload;
        }
    }

    int fd_ = -1;
    int revision_;
    int lastId_ = 0;
    std::uint32_t mask_ = 0x12345678u;
    std::string in_;
};

}  // namespace Quillan::Bench
