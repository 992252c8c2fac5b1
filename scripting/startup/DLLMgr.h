#pragma once
// File helpers of the development mode and the development tooling.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillan::Core {

class DLLMgr {
public:
    static std::string DllPath;  // initially InitQuillan::DLLPath

    // The whole file, or nothing on any failure (missing, unreadable, over 2147483647 bytes).
    static std::optional<std::vector<std::uint8_t>> FileToByte(const std::string& fileUrl);
    // Creates or truncates the file and writes the array; false on any failure.
    static bool ByteToFile(const std::vector<std::uint8_t>& byteArray, const std::string& fileName);
    // Deletes a file, or a directory with everything below it.
    static void Delete(const std::string& path);
    // Encrypts the assembly at DllPath under the development key into
    // "Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes".
    static void MakeBytes();
};

}  // namespace Quillan::Core
