#pragma once
// Whether a bundle on the device is the one its record in the device's
// version list names: the bytes it would be opened from (a loose file, or its
// body inside "res") against the record's length and CRC-32. The script
// start-up asks this of the bundle that carries the script assembly before
// any of its bytes reach the script runtime.

#include <string>

namespace pravel {

// Empty when the bundle `bundleName`, opened from `url`, matches its record in
// "<contentDir>ver" (or when the device holds no list to check against);
// otherwise what is wrong.
std::string CheckDeviceRecord(const std::string& contentDir, const std::string& bundleName, const std::string& url);

}  // namespace pravel
