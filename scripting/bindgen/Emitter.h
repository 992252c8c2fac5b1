// Text output that knows its own line number, so that code taken from the
// binding list can be marked with #line: the compiler then reports a fault in
// an entry at the entry's line of the list.
#pragma once

#include <sstream>
#include <string>

namespace Quillan::Bindgen {

class Emitter {
public:
    enum class Language { Cpp, CSharp };
    // outPath: the file being written, as its compiler will be given it.
    Emitter(Language language, std::string listPath, std::string outPath)
        : language_(language), list_(Quote(listPath)), out_(Quote(outPath)) {}

    template <class T>
    Emitter& operator<<(const T& v) {
        std::ostringstream s;
        s << v;
        Put(s.str());
        return *this;
    }

    // The following lines come from the list's line `listLine`.
    void At(int listLine) { Put("#line " + std::to_string(listLine) + " " + list_ + "\n"); }
    // The following lines are the generated file's own again.
    void Back() {
        if (language_ == Language::CSharp) Put("#line default\n");
        else Put("#line " + std::to_string(lines_ + 2) + " " + out_ + "\n");
    }

    std::string str() const { return text_.str(); }

private:
    void Put(const std::string& s) {
        for (char c : s) lines_ += c == '\n';
        text_ << s;
    }
    static std::string Quote(const std::string& path) {
        std::string q = "\"";
        for (char c : path) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return q + "\"";
    }

    Language language_;
    std::string list_, out_;
    std::ostringstream text_;
    int lines_ = 0;
};

}  // namespace Quillan::Bindgen
