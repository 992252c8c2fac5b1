/*
 * Reads, writes and deletes whole files, and builds the encrypted script assembly from them.
 * MakeBytes reads DllPath, encrypts the bytes with the development key and writes them to a fixed
 * asset path.
 */
#include "scripting/startup/DLLMgr.h"

#include <filesystem>
#include <fstream>

#include "core/Log.h"
#include "crypto/CryptoHelper.h"
#include "scripting/startup/InitQuillan.h"
#include "crypto/KeySettings.h"

namespace Quillan::Core {

std::string DLLMgr::DllPath = std::string(InitQuillan::DLLPath);

std::optional<std::vector<std::uint8_t>> DLLMgr::FileToByte(const std::string& fileUrl) {
    // Opening at the end lets tellg report the size.
    std::ifstream in(fileUrl, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::streamoff size = in.tellg();
    if (size < 0 || size > 2147483647) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    // An empty file skips the read and returns an empty vector, which differs from the nullopt of
    // a failure.
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

bool DLLMgr::ByteToFile(const std::vector<std::uint8_t>& byteArray, const std::string& fileName) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(byteArray.data()), static_cast<std::streamsize>(byteArray.size()));
    // Closing flushes the buffer, so a late write error still shows in the returned state.
    out.close();
    return static_cast<bool>(out);
}

// The error_code overloads keep filesystem errors from throwing. A missing path does nothing; a
// directory goes with all its contents.
void DLLMgr::Delete(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    else if (std::filesystem::is_directory(path, ec)) std::filesystem::remove_all(path, ec);
}

void DLLMgr::MakeBytes() {
    auto bytes = FileToByte(DllPath);
    bool ok = false;
    if (bytes) {
        try {
            ok = ByteToFile(CryptoHelper::AesEncrypt(*bytes, KeySettings::Current().developmentKey),
                            "Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes");
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) Log::PrintError("DLL转Byte[]出错！");
}

}  // namespace Quillan::Core
