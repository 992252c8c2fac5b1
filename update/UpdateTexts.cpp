#include "update/UpdateTexts.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace pravel {

namespace {

TextTable& InUse() {
    static TextTable table = UpdateTexts::Chinese();
    return table;
}

// The placeholders a text uses, as "{0}{1}..." in order of number.
std::string Placeholders(const std::string& text) {
    std::string out;
    for (int i = 0; i < 10; ++i)
        if (text.find("{" + std::to_string(i) + "}") != std::string::npos) out += "{" + std::to_string(i) + "}";
    return out;
}

}  // namespace

const TextTable& UpdateTexts::Chinese() {
    static const TextTable table = {
        {"title", "提示"},
        {"title.offline", "提示！"},
        {"button.retry", "重试"},
        {"button.offline", "离线进入"},
        {"button.quit", "退出"},
        {"button.download", "下载"},
        {"button.ok", "确定"},
        {"button.clear", "清除"},
        {"button.cancel", "取消"},
        {"status.copying", "正在复制文件"},
        {"status.copying.count", "正在复制文件：{0}/{1}"},
        {"status.fetching", "正在获取版本信息..."},
        {"status.checking", "正在检查版本信息..."},
        {"status.downloading", "下载中...{0}/{1}, 速度：{2}"},
        {"status.remaining", "，剩余：{0}"},
        {"status.merging", "更新本地版本信息"},
        {"status.done", "更新完成"},
        {"status.cleared", "数据清除完毕"},
        {"status.version", "资源版本号: v{0}res{1}"},
        {"status.initial", "初始版本"},
        {"prompt.download", "发现内容更新，总计需要下载 {0} 内容"},
        {"prompt.no-network", "请检查网络连接状态"},
        {"prompt.offline", "{0}，也可离线进入，使用设备上已有的内容"},
        {"prompt.offline-missing", "{0}，设备上的游戏内容不完整，无法离线进入，请联网后重试"},
        {"prompt.network-lost", "找不到网络，请确保手机已经联网"},
        {"prompt.clear", "清除数据后所有数据需要重新下载，请确认！"},
        {"prompt.list-unreadable", "版本文件加载失败"},
        {"prompt.no-space", "存储空间不足：需要 {0}，可用 {1}，请清理空间后重试"},
        {"prompt.content-damaged", "游戏内容已损坏，将在下次启动时自动修复，请重新启动游戏"},
        {"list.network", "获取服务器版本失败：网络连接异常，请检查网络后重试"},
        {"list.server", "获取服务器版本失败：服务器返回错误，请稍后重试"},
        {"list.storage", "获取服务器版本失败：存储空间不足或无法写入，请清理空间后重试"},
        {"list.verification", "获取服务器版本失败：版本文件校验不通过，请稍后重试"},
        {"file.network", "下载“{0}”失败：网络连接异常，请检查网络后重试"},
        {"file.server", "下载“{0}”失败：服务器返回错误，请稍后重试"},
        {"file.storage", "保存“{0}”失败：存储空间不足或无法写入，请清理空间后重试"},
        {"file.verification", "下载“{0}”失败：文件校验不通过，请稍后重试"},
        {"file.other", "下载“{0}”失败，请稍后重试"},
        {"trust.expired", "服务器内容列表已过期，请稍后重试"},
        {"trust.downgrade", "服务器内容列表比本机内容旧，请稍后重试"},
        {"trust.file-mismatch", "文件与签名列表不符：{0}，请稍后重试"},
        {"trust.untrusted", "服务器内容列表未通过签名校验，请稍后重试"},
        {"time.hours", "{0}小时{1}分"},
        {"time.minutes", "{0}分{1}秒"},
        {"time.seconds", "{0}秒"},
    };
    return table;
}

const TextTable& UpdateTexts::English() {
    static const TextTable table = {
        {"title", "Notice"},
        {"title.offline", "Notice!"},
        {"button.retry", "Retry"},
        {"button.offline", "Play offline"},
        {"button.quit", "Quit"},
        {"button.download", "Download"},
        {"button.ok", "OK"},
        {"button.clear", "Clear"},
        {"button.cancel", "Cancel"},
        {"status.copying", "Copying files"},
        {"status.copying.count", "Copying files: {0}/{1}"},
        {"status.fetching", "Getting the version information..."},
        {"status.checking", "Checking the version information..."},
        {"status.downloading", "Downloading...{0}/{1}, speed: {2}"},
        {"status.remaining", ", {0} left"},
        {"status.merging", "Updating the local content"},
        {"status.done", "Update complete"},
        {"status.cleared", "Data cleared"},
        {"status.version", "Content version: v{0}res{1}"},
        {"status.initial", "Initial version"},
        {"prompt.download", "An update was found: {0} to download"},
        {"prompt.no-network", "Please check your network connection"},
        {"prompt.offline", "{0}. You can also play offline with the content on the device"},
        {"prompt.offline-missing", "{0}. The content on the device is incomplete, so it cannot play offline: connect and retry"},
        {"prompt.network-lost", "No network: please connect the device to the internet"},
        {"prompt.clear", "After clearing, all data must be downloaded again. Are you sure?"},
        {"prompt.list-unreadable", "The version list could not be read"},
        {"prompt.no-space", "Not enough storage: {0} needed, {1} free. Free some space and retry"},
        {"prompt.content-damaged", "The game's content is damaged and is repaired at the next start: please restart the game"},
        {"list.network", "Could not get the server's version: network error, check the network and retry"},
        {"list.server", "Could not get the server's version: the server answered with an error, retry later"},
        {"list.storage", "Could not get the server's version: storage full or not writable, free some space and retry"},
        {"list.verification", "Could not get the server's version: the version list failed its check, retry later"},
        {"file.network", "Downloading \"{0}\" failed: network error, check the network and retry"},
        {"file.server", "Downloading \"{0}\" failed: the server answered with an error, retry later"},
        {"file.storage", "Saving \"{0}\" failed: storage full or not writable, free some space and retry"},
        {"file.verification", "Downloading \"{0}\" failed: the file failed its check, retry later"},
        {"file.other", "Downloading \"{0}\" failed, retry later"},
        {"trust.expired", "The server's content list has expired, retry later"},
        {"trust.downgrade", "The server's content list is older than this device's content, retry later"},
        {"trust.file-mismatch", "A file does not match the signed list: {0}, retry later"},
        {"trust.untrusted", "The server's content list failed its signature check, retry later"},
        {"time.hours", "{0} h {1} min"},
        {"time.minutes", "{0} min {1} s"},
        {"time.seconds", "{0} s"},
    };
    return table;
}

std::string UpdateTexts::Get(std::string_view key, std::initializer_list<std::string> args) {
    auto it = InUse().find(key);
    if (it == InUse().end()) return std::string(key);
    std::string text = it->second;
    int index = 0;
    for (const std::string& value : args) {
        const std::string mark = "{" + std::to_string(index++) + "}";
        if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    }
    return text;
}

void UpdateTexts::Use(const TextTable& table) {
    TextTable merged = Chinese();
    for (const auto& [key, text] : table) merged[key] = text;
    InUse() = std::move(merged);
}

void UpdateTexts::Reset() { InUse() = Chinese(); }

std::string UpdateTexts::Read(const std::filesystem::path& path, TextTable& out) {
    std::ifstream in(path);
    if (!in) return "cannot read the text table " + path.string();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        return path.string() + ": " + e.what();
    }
    if (!doc.is_object()) return path.string() + ": a text table is one JSON object of key and text";
    TextTable table;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        auto known = Chinese().find(it.key());
        if (known == Chinese().end()) return path.string() + ": unknown text \"" + it.key() + "\"";
        if (!it->is_string() || it->get<std::string>().empty())
            return path.string() + ": \"" + it.key() + "\" needs a text";
        std::string text = it->get<std::string>();
        if (Placeholders(text) != Placeholders(known->second))
            return path.string() + ": \"" + it.key() + "\" must use the placeholders " +
                   (Placeholders(known->second).empty() ? std::string("none") : Placeholders(known->second));
        table[it.key()] = std::move(text);
    }
    out = std::move(table);
    return {};
}

std::string UpdateTexts::Choose(const std::string& setting) {
    std::string choice = setting;
    if (choice == "system") {
        choice = "zh";
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (!value || !*value) continue;
            if (std::string(value).rfind("en", 0) == 0) choice = "en";
            break;
        }
    }
    if (choice == "zh") {
        Reset();
    } else if (choice == "en") {
        Use(English());
    } else {
        TextTable table;
        if (std::string error = Read(choice, table); !error.empty()) return error;
        Use(table);
    }
    return {};
}

}  // namespace pravel
