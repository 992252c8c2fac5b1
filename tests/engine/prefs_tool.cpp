// Small helper for the cross-process preferences test:
//   prefs_tool DIR set-int KEY VALUE | set-float KEY VALUE | set-string KEY VALUE
//   prefs_tool DIR get KEY        prints "int:V", "float:V", "string:V" or "none"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Application.h"
#include "engine/Prefs.h"
#include "engine/Runtime.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: prefs_tool DIR set-int|set-float|set-string KEY VALUE | get KEY\n");
        return 2;
    }
    virel::Runtime::Reset();
    virel::Application::setPersistentDataPath(argv[1]);
    std::string op = argv[2], key = argv[3];
    if (op == "get") {
        using P = virel::PlayerPrefs;
        if (!P::HasKey(key)) std::printf("none\n");
        else if (P::GetString(key, "\x01") != "\x01") std::printf("string:%s\n", P::GetString(key).c_str());
        else if (P::GetInt(key, 1) == P::GetInt(key, 2)) std::printf("int:%d\n", P::GetInt(key));
        else std::printf("float:%.9g\n", static_cast<double>(P::GetFloat(key)));
        return 0;
    }
    if (argc < 5) return 2;
    std::string value = argv[4];
    if (op == "set-int") virel::PlayerPrefs::SetInt(key, std::atoi(value.c_str()));
    else if (op == "set-float") virel::PlayerPrefs::SetFloat(key, std::strtof(value.c_str(), nullptr));
    else if (op == "set-string") virel::PlayerPrefs::SetString(key, value);
    else return 2;
    return 0;
}
