/*
 * Turns a curl result code and the state of its transfer into one line of error text. Describe
 * picks a short kind from the code, refined by the OS error number or by curl's own message where
 * the code alone is too broad, then appends curl's detail and the URL. It only reads the transfer,
 * but queries its easy handle, which must therefore still be alive.
 */
#include "engine/web/TransferErrors.h"

#include <cerrno>

#include "engine/web/Transfer.h"
#include "engine/web/WebText.h"

namespace virel::web {

std::string Describe(Transfer& t, CURLcode rc) {
    long osErrno = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
    // errbuf is empty when curl had nothing specific to add; its generic text for the code is used
    // then.
    std::string detail = t.errbuf[0] ? Trim(t.errbuf) : curl_easy_strerror(rc);
    std::string kind;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: kind = "name not resolved"; break;
        case CURLE_COULDNT_CONNECT:
            kind = osErrno == ECONNREFUSED ? "connection refused" : "cannot connect";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // A resolver that never answers is a name that did not resolve.
            kind = detail.rfind("Resolving", 0) == 0 ? "name not resolved (timed out)" : "timed out";
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            kind = (osErrno == ECONNRESET || detail.find("reset") != std::string::npos) ? "connection reset"
                                                                                         : "network error";
            break;
        case CURLE_PARTIAL_FILE: kind = "connection closed early"; break;
        case CURLE_GOT_NOTHING: kind = "connection closed before any response"; break;
        case CURLE_PEER_FAILED_VERIFICATION: kind = "certificate not trusted"; break;
        case CURLE_SSL_CONNECT_ERROR: kind = "TLS handshake failed"; break;
        case CURLE_SSL_CACERT_BADFILE: kind = "cannot read the CA file"; break;
        case CURLE_WRITE_ERROR:
            // A message in writeError says more than curl's generic write failure, so it replaces
            // both kind and detail.
            if (!t.writeError.empty()) return t.writeError + " (" + t.url + ")";
            kind = "write failed";
            break;
        case CURLE_FILE_COULDNT_READ_FILE: kind = "cannot read file"; break;
        case CURLE_TOO_MANY_REDIRECTS: kind = "too many redirects"; break;
        case CURLE_UNSUPPORTED_PROTOCOL: kind = "unsupported protocol"; break;
        case CURLE_URL_MALFORMAT: kind = "malformed URL"; break;
        default: kind = curl_easy_strerror(rc); break;
    }
    // In the default case with an empty errbuf both strings hold the same curl text, which is then
    // printed once.
    if (detail == kind) return kind + " (" + t.url + ")";
    return kind + ": " + detail + " (" + t.url + ")";
}

}  // namespace virel::web
