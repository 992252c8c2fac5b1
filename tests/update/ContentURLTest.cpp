// The URLs the client asks content servers and caches for.

#include <gtest/gtest.h>

#include <set>

#include "update/ContentURL.h"

namespace pravel {
namespace {

TEST(ContentURL, AnObjectURLNamesItsChecksumAsOneCacheKeyWhateverItsLetterCase) {
    struct Case {
        const char* file;
        const char* hash;
        const char* url;
    } cases[] = {
        {"http://cdn/DLC/Android/a.bundle", "1a2b3c4d", "http://cdn/DLC/Android/a.bundle?h=1a2b3c4d"},
        {"http://cdn/DLC/Android/a.bundle", "1A2B3C4D", "http://cdn/DLC/Android/a.bundle?h=1a2b3c4d"},
        // A base URL that already carries a query (an access token) keeps it.
        {"http://cdn/DLC/Android/a.bundle?token=x", "00ff", "http://cdn/DLC/Android/a.bundle?token=x&h=00ff"},
        // A checksum text that is not plain hexadecimal cannot break the query.
        {"http://cdn/a", "a b&c=d#e", "http://cdn/a?h=a%20b%26c%3Dd%23e"},
        {"http://cdn/a", "", "http://cdn/a?h="},
    };
    for (const auto& c : cases) EXPECT_EQ(ObjectURL(c.file, c.hash), c.url) << c.file << " " << c.hash;
}

TEST(ContentURL, AFreshURLIsNeverRepeatedAndNamesItsFile) {
    const std::string file = "http://cdn/DLC/Android/ver";
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string url = FreshURL(file);
        EXPECT_EQ(url.rfind(file + "?t=", 0), 0u) << url;
        EXPECT_EQ(WithoutQuery(url), file);
        seen.insert(url);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(FreshURL(file + "?token=x").rfind(file + "?token=x&t=", 0), 0u);
}

}  // namespace
}  // namespace pravel
