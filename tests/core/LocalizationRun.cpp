// One run of a program that uses the localization table, for tests across
// runs: localization_run --data DIR --csv FILE --key KEY [--change LANG]
// prints "language=<current>" and "text=<phrase>" lines; errors go to the
// engine log (standard error).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/Localization.h"
#include "engine/Application.h"

using Quillan::Core::Localization;

int main(int argc, char** argv) {
    std::string data, csvPath, key, change;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--data") data = argv[i + 1];
        else if (a == "--csv") csvPath = argv[i + 1];
        else if (a == "--key") key = argv[i + 1];
        else if (a == "--change") change = argv[i + 1];
    }
    if (data.empty() || csvPath.empty()) {
        std::fprintf(stderr, "usage: localization_run --data DIR --csv FILE --key KEY [--change LANG]\n");
        return 2;
    }
    virel::Application::setPersistentDataPath(data);
    Localization::SetTableSource({[] { return true; },
                                  [csvPath](std::string_view, std::string& error) -> std::optional<std::string> {
                                      std::ifstream in(csvPath, std::ios::binary);
                                      if (!in) {
                                          error = "cannot open " + csvPath;
                                          return std::nullopt;
                                      }
                                      return std::string(std::istreambuf_iterator<char>(in), {});
                                  }});
    std::string text = Localization::GetString(key);
    if (!change.empty()) {
        Localization::ChangeLanguage(change);
        text = Localization::GetString(key);
    }
    std::printf("language=%s\ntext=%s\n", Localization::CurrentLanguage().c_str(), text.c_str());
    return 0;
}
