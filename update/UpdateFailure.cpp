#include "update/UpdateFailure.h"

namespace pravel {

const char* FailureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::Network: return "network";
        case FailureKind::Server: return "server";
        case FailureKind::Storage: return "storage";
        case FailureKind::Verification: return "verification";
    }
    return "unknown";
}

FailureKind RequestFailureKind(long httpStatus) {
    return httpStatus >= 400 ? FailureKind::Server : FailureKind::Network;
}

bool IsConnectFailure(const std::string& error) {
    for (const char* start : {"connection refused", "cannot connect", "name not resolved"})
        if (error.rfind(start, 0) == 0) return true;
    return false;
}

std::string VersionFailurePromptText(FailureKind kind) {
    switch (kind) {
        case FailureKind::Server: return "获取服务器版本失败：服务器返回错误，请稍后重试";
        case FailureKind::Storage: return "获取服务器版本失败：存储空间不足或无法写入，请清理空间后重试";
        case FailureKind::Verification: return "获取服务器版本失败：版本文件校验不通过，请稍后重试";
        case FailureKind::Network: break;
    }
    return "获取服务器版本失败：网络连接异常，请检查网络后重试";
}

std::string FailurePromptText(const UpdateFailure& failure) {
    const std::string& f = failure.file;
    switch (failure.kind) {
        case FailureKind::Network: return "下载“" + f + "”失败：网络连接异常，请检查网络后重试";
        case FailureKind::Server: return "下载“" + f + "”失败：服务器返回错误，请稍后重试";
        case FailureKind::Storage: return "保存“" + f + "”失败：存储空间不足或无法写入，请清理空间后重试";
        case FailureKind::Verification: return "下载“" + f + "”失败：文件校验不通过，请稍后重试";
    }
    return "下载“" + f + "”失败，请稍后重试";
}

}  // namespace pravel
