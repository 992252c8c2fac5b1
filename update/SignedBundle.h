#pragma once
// Whether a bundle on the device is the one the signed list names: the bytes
// it would be opened from (a loose file, or its body inside "res") against
// the SHA-256 in the device's trusted "ver.sig". The script start-up asks
// this of the bundle that carries the script assembly before running it.

#include <string>

namespace pravel {

class ContentTrust;

// Empty when the bundle `bundleName`, opened from `url`, matches the signed
// list in `contentDir` ("<dir>/"); otherwise what is wrong.
std::string CheckSignedBundle(const ContentTrust& trust, const std::string& contentDir, const std::string& bundleName,
                              const std::string& url);

}  // namespace pravel
