#pragma once
// A WebSocket client over Boost.Beast: ws:// and wss:// (the server
// certificate and host name are verified), text and binary frames.
//
// Threads: each client owns one I/O thread. Every event (open, error, close,
// message) is raised on it, one at a time and in order: open before the
// first message, close last. Connect blocks the calling thread until the
// opening handshake has finished. Send, SendAsync, Close and the queries may
// be called from any thread, including from inside an event handler.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Quillan::Net {

class WebSocket {
public:
    using OpenHandler = std::function<void(WebSocket& sender)>;
    using ErrorHandler = std::function<void(WebSocket& sender, const std::string& message)>;
    using CloseHandler = std::function<void(WebSocket& sender, int code, const std::string& reason)>;
    using MessageHandler = std::function<void(WebSocket& sender, const std::string& text)>;
    using BinaryHandler = std::function<void(WebSocket& sender, const std::string& bytes)>;

    // Raises std::invalid_argument for anything but ws://host[:port][/path]
    // or wss://host[:port][/path] (a host in brackets for IPv6).
    explicit WebSocket(std::string url);
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Event handlers; set them before the first Connect.
    OpenHandler OnOpen;
    ErrorHandler OnError;
    CloseHandler OnClose;
    MessageHandler OnMessage;
    BinaryHandler OnBinary;  // binary frames; without it they are dropped

    const std::string& url() const;

    // An extra header of the opening handshake, used from the next Connect.
    void SetHeader(const std::string& name, const std::string& value);
    // Trust this PEM file of certificates for wss:// in addition to the
    // system's (a private certificate authority).
    void SetCaFile(const std::string& path);
    // Bound on resolving, connecting and both handshakes (default 10 s).
    void SetConnectTimeout(std::chrono::milliseconds timeout);
    // Longest message kept (default 16 MiB). A longer one is read to its end
    // and discarded, reported through OnError; the connection goes on.
    void SetMaxMessageSize(std::size_t bytes);

    // Opens the connection, blocking until it is open or has failed. Raises
    // OnOpen, or OnError with a message naming the URL and the failed step.
    // Returns whether it is open. Must not be called from an event handler.
    bool Connect();
    // Sends a close frame after the frames already queued; the connection
    // is torn down when the server answers or after two seconds. Waits for
    // that unless called from an event handler.
    void Close();
    // The same without waiting: returns at once, also while a Connect is in
    // progress on another thread (which then fails promptly).
    void CloseAsync();
    // Queues one text frame (a small one on an idle plain connection is
    // written by the calling thread at once). True when the connection is
    // open and the frame was queued; a later write failure is raised
    // through OnError.
    bool Send(std::string text);
    // The same as a binary frame (in order with the text frames).
    bool SendBinary(std::string bytes);
    // Queues one text frame; `completed` (on the I/O thread) receives whether
    // it was written. Called with false at once when the connection is not open.
    void SendAsync(std::string text, std::function<void(bool)> completed);
    bool IsConnected() const;

    // Closes, and returns once no event handler runs or will run again
    // (unless called from an event handler). The destructor does this.
    void Shutdown();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Quillan::Net
