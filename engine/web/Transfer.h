#pragma once
// One transfer: the state a request shares with the network thread, and the
// curl side of it (the handle's options, the callbacks that fill the state,
// the end). Internal to engine/web.

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/AtomicFile.h"
#include "engine/web/WebRequest.h"

namespace virel {

struct WebRequest::Transfer {
    // Fixed before the transfer is handed to the network thread.
    std::string url;
    Body body = Body::Memory;
    std::string filePath;
    Durability fileDurability = Durability::Fast;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    // Network thread only. The body file is opened at the first body byte
    // (or at the end, for an empty body).
    std::optional<AtomicFile> file;
    bool published = false;      // headers of the final response handed over
    bool errorStatus = false;    // status >= 400: the body is not delivered
    bool excess = false;         // more body than announced
    long status = 0;
    std::string reason;
    std::vector<WebHeader> headers;
    std::vector<std::uint8_t> memory;
    std::string writeError;

    // Shared, under `mutex`.
    std::mutex mutex;
    bool headersReady = false;
    long sharedStatus = 0;
    std::vector<WebHeader> sharedHeaders;
    std::int64_t contentLength = -1;
    std::deque<std::vector<std::uint8_t>> chunks;
    std::size_t queued = 0;
    bool paused = false;
    bool finished = false;
    std::string error;
    std::vector<std::uint8_t> finalMemory;

    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> cancelled{false};

    ~Transfer() {
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }
};

namespace web {

using Transfer = WebRequest::Transfer;

// The receive buffer of an easy handle.
constexpr long kBufferSize = 256L << 10;

// Sets the options of `t.easy` for a GET of `url` with `options` and
// `headers`, its callbacks writing into `t`.
void Configure(Transfer& t, const WebRequestDefaults& options, const std::vector<WebHeader>& headers);

// Network thread, when curl is done with `t`: the final status, the error
// (empty when none) and the body file put in place, handed to the main
// thread under the transfer's lock.
void Conclude(Transfer& t, CURLcode rc);

}  // namespace web

}  // namespace virel
