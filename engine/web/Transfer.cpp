/*
 * Sets up a curl easy handle for one request and receives its response on the network thread.
 * Configure installs the callbacks; OnHeader collects each response's headers, OnBody sends the
 * bytes to a file, to memory or to a receiver's queue, and Conclude settles the outcome once curl
 * is done. The working fields belong to the network thread, and what other threads read is copied
 * under t.mutex by Publish, OnBody and Conclude.
 */
#include "engine/web/Transfer.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "engine/web/Network.h"
#include "engine/web/TransferErrors.h"
#include "engine/web/WebText.h"

namespace virel::web {

namespace {

// Body bytes a receiver may have waiting before the transfer is paused, so a
// slow main thread never makes memory grow without bound.
constexpr std::size_t kReceiverHighWater = 8u << 20;
// Error pages are kept (in memory) up to this size, for diagnostics.
constexpr std::size_t kErrorBodyLimit = 64u << 10;

// Hands the final response's status, headers and announced length over,
// once. Runs at the end of the headers, or at the first body byte for
// schemes without headers (file://).
void Publish(Transfer& t) {
    if (t.published) return;
    t.published = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // Schemes without a response code report 0, which leaves status as it was.
    if (code) t.status = code;
    t.errorStatus = t.status >= 400;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    {
        std::lock_guard lock(t.mutex);
        t.headersReady = true;
        t.sharedStatus = t.status;
        t.sharedHeaders = t.headers;
        // The length of an error page is withheld, because its body never reaches the receiver.
        t.contentLength = t.errorStatus ? -1 : static_cast<std::int64_t>(length);
    }
    // Only a receiver has something to do before the end.
    if (t.body == WebRequest::Body::Receiver) Net().Signal();
}

// libcurl passes one whole header line per call, without a terminating null, so the length must
// come from size * count.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (the first, or after a redirect or 100 Continue).
        t.headers.clear();
        // Each new response must be publishable again, or the final one after a redirect could be
        // missed.
        t.published = false;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // For "HTTP/1.1 404 Not Found" the first space is at 8, so the code is read from 9 to
            // 11 and the reason is "Not Found". HTTP/2 sends no reason, which leaves it empty.
            t.status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
            auto sp2 = line.find(' ', sp + 1);
            t.reason = sp2 == std::string_view::npos ? "" : Trim(line.substr(sp2 + 1));
        }
        return n;
    }
    std::string text = Trim(line);
    if (text.empty()) {
        // The blank line ends a header block. An interim response or a redirect with a Location is
        // followed by another response, so it is not published; a 304 without Location is final.
        bool interim = t.status / 100 == 1;
        bool redirect = t.status / 100 == 3 &&
                        std::any_of(t.headers.begin(), t.headers.end(),
                                    [](const WebHeader& h) { return EqualsIgnoreCase(h.name, "Location"); });
        if (!interim && !redirect) Publish(t);
        return n;
    }
    // Split at the first colon only, so values may contain colons themselves; a line without one
    // is ignored.
    auto colon = text.find(':');
    if (colon != std::string::npos)
        t.headers.push_back({text.substr(0, colon), Trim(std::string_view(text).substr(colon + 1))});
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    // Returning fewer bytes than were offered makes libcurl abort the transfer with a write error.
    if (t.cancelled) return 0;
    Publish(t);
    if (t.errorStatus) {
        // With 60 KiB kept and 10 KiB arriving, only 4 KiB are added. The inner min keeps the
        // unsigned subtraction from wrapping. All n bytes are still reported as taken, so the
        // transfer runs to its end and Conclude can report the HTTP status.
        size_t keep = std::min(n, kErrorBodyLimit - std::min(kErrorBodyLimit, t.memory.size()));
        t.memory.insert(t.memory.end(), data, data + keep);
        return n;
    }
    switch (t.body) {
        case WebRequest::Body::File:
            try {
                // Opened at the first body byte of a response without an error status, so an error
                // page never gets as far as the file.
                if (!t.file) t.file.emplace(t.filePath, t.fileDurability);
                t.file->Write(data, n);
            } catch (const FileWriteError& e) {
                // The exception must not travel through libcurl's C code, so its text is stored
                // and the abort is signalled by the return value.
                t.writeError = e.what();
                t.file.reset();
                return 0;
            }
            break;
        case WebRequest::Body::Memory:
            t.memory.insert(t.memory.end(), data, data + n);
            break;
        case WebRequest::Body::Receiver: {
            {
                std::lock_guard lock(t.mutex);
                // Tested before adding, so the queue can pass the mark by at most one block. A
                // paused block is not consumed: libcurl delivers it again after Resume.
                if (t.queued >= kReceiverHighWater) {
                    t.paused = true;
                    Net().Signal();
                    return CURL_WRITEFUNC_PAUSE;
                }
                t.chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data),
                                      reinterpret_cast<std::uint8_t*>(data) + n);
                t.queued += n;
            }
            Net().Signal();
            break;
        }
    }
    t.received.fetch_add(n, std::memory_order_relaxed);
    return n;
}

// libcurl reports a body longer than its Content-Length only as an
// informational line; watch for it so such a response counts as an error.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_TEXT && std::string_view(data, size).find("Excess found") != std::string_view::npos)
        static_cast<Transfer*>(user)->excess = true;
    return 0;
}

}  // namespace

// Needs a fresh or reset handle in t.easy. libcurl copies string options, so target may be a
// local, but it keeps pointers to the error buffer, the header list and t itself, which must
// outlive the transfer.
void Configure(Transfer& t, const WebRequestDefaults& options, const std::vector<WebHeader>& headers) {
    CURL* e = t.easy;
    std::string target = NormaliseUrl(t.url);
    curl_easy_setopt(e, CURLOPT_URL, target.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    // Keeps libcurl from using signals for timeouts, which do not mix with a multithreaded
    // program.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // OnDebug is called only in verbose mode, so detecting excess body depends on this.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Narrower than the line above: a file URL can be requested directly, but a redirect cannot
    // lead to one.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
    if (options.connectTimeout > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout * 1000));
    if (options.timeout > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout * 1000));
    if (options.stallTimeout > 0) {
        // Whole seconds only: 0.5 would truncate to 0 and switch the check off, so both values are
        // raised to at least 1.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(options.stallTimeout)));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, options.stallBytesPerSecond));
    }
    for (const WebHeader& h : headers)
        t.headerList = curl_slist_append(t.headerList, (h.name + ": " + h.value).c_str());
    if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
}

// Must run before the handle is recycled, since it still queries t.easy. Publishing first covers
// transfers that failed before any headers arrived. A transport failure takes precedence over an
// HTTP error status, and that over excess body.
void Conclude(Transfer& t, CURLcode rc) {
    Publish(t);
    std::string error;
    if (rc != CURLE_OK) {
        error = Describe(t, rc);
    } else if (t.errorStatus) {
        error = "HTTP " + std::to_string(t.status) + (t.reason.empty() ? "" : " " + t.reason) + " (" + t.url + ")";
    } else if (t.excess) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        error = "server sent more body than the announced " + std::to_string(length) + " bytes (" + t.url + ")";
    }
    if (t.body == WebRequest::Body::File) {
        if (error.empty()) {
            try {
                // An empty body may never reach OnBody, so the file is created here and a
                // successful empty download still yields a file.
                if (!t.file) t.file.emplace(t.filePath, t.fileDurability);
                t.file->Commit();
            } catch (const FileWriteError& e) {
                error = std::string(e.what()) + " (" + t.url + ")";
            }
        }
        t.file.reset();
    }
    {
        // Set under one lock, so a reader that sees finished also sees the error and the body;
        // Network::Loop signals afterwards.
        std::lock_guard lock(t.mutex);
        t.finished = true;
        t.error = std::move(error);
        t.finalMemory = std::move(t.memory);
    }
}

}  // namespace virel::web
