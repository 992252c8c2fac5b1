#include "scripting/bindgen/Parser.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace Quillan::Bindgen {
namespace {

class Parser {
public:
    // The unnamed section at index 0 exists from the start, so back() and size() - 1 are valid
    // before any section entry.
    explicit Parser(Model& model) : m_(model) { m_.sections.push_back(Section{}); }

    // `doc`: the comment lines right above the entry (no blank line between).
    void Entry(const std::string& line, int n, const std::string& doc = {}) {
        line_ = n;
        doc_ = doc;
        std::istringstream ss(line);
        std::string kind;
        ss >> kind;
        if (kind == "include") m_.sections.back().includes.push_back(Trim(line.substr(7)));
        else if (kind == "section") SectionEntry(ss);
        else if (kind == "delegate") DelegateEntry(ss);
        else if (kind == "class" || kind == "struct" || kind == "handle" || kind == "enum") TypeEntry(kind, line);
        else if (kind == "member") MemberEntry(line);
        else Fail("unknown entry '" + kind + "'");
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { throw ListError(line_, what); }
    std::string doc_;

    void SectionEntry(std::istringstream& ss) {
        Section s;
        s.line = line_;
        ss >> s.name >> s.layer;
        if (s.name.empty() || s.layer.empty()) Fail("section needs a name and a layer: section NAME LAYER");
        auto word = [](const std::string& w) {
            return std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
        };
        if (!word(s.name) || !word(s.layer)) Fail("section name and layer are letters, digits and '_'");
        for (const Section& other : m_.sections)
            if (other.name == s.name) Fail("section " + s.name + " named twice");
        m_.sections.push_back(s);
    }

    void DelegateEntry(std::istringstream& ss) {
        std::string name;
        ss >> name;
        if (name.empty()) Fail("delegate without a name");
        m_.delegates.insert(name);
    }

    void TypeEntry(const std::string& kind, const std::string& line) {
        TypeDecl t;
        t.isStruct = kind == "struct";
        t.isHandle = kind == "handle";
        t.isEnum = kind == "enum";
        t.line = line_;
        t.section = m_.sections.size() - 1;
        std::string head = line.substr(kind.size());
        auto eq = head.find('=');
        if (eq != std::string::npos) {
            t.cpp = Trim(head.substr(eq + 1));
            head = head.substr(0, eq);
        }
        std::istringstream hs(head);
        hs >> t.cs;
        std::string w;
        while (hs >> w) {
            if (w == ":") hs >> t.base;
            else t.modifiers += (t.modifiers.empty() ? "" : " ") + w;
        }
        if (t.cs.empty()) Fail("type without a name");
        if (t.isEnum && t.cpp.empty()) Fail("enum without '= <C++ enum>'");
        if (!m_.types.count(t.cs)) m_.typeOrder.push_back(t.cs);
        t.doc = doc_;
        // A type declared again (in another section) keeps its description.
        if (t.doc.empty() && m_.types.count(t.cs)) t.doc = m_.types.at(t.cs).doc;
        m_.types[t.cs] = t;
    }

    void MemberEntry(const std::string& line) {
        Member m;
        m.line = line_;
        m.section = m_.sections.size() - 1;
        std::string rest = Trim(line.substr(6));
        auto eq = rest.find(") =");
        if (eq == std::string::npos) Fail("member without '= <C++>'");
        m.body = Trim(rest.substr(eq + 3));
        std::istringstream ms(rest.substr(0, eq + 1));
        std::string storage;
        ms >> m.owner >> storage >> m.ret;
        if (storage != "static" && storage != "instance") Fail("expected static or instance");
        m.isStatic = storage == "static";
        std::string tail;
        std::getline(ms, tail);
        tail = Trim(tail);
        auto open = tail.find('(');
        if (open == std::string::npos) Fail("member without a parameter list");
        m.name = Trim(tail.substr(0, open));
        Params(tail.substr(open + 1, tail.size() - open - 2), m);
        if (!m_.types.count(m.owner)) Fail("member of an undeclared type " + m.owner);
        if (m_.types.at(m.owner).isEnum) Fail("members of an enum are written by hand: " + m.owner);
        m.doc = doc_;
        m_.members.push_back(m);
    }

    // "Type name, Type? name, ..." split on commas outside <>.
    void Params(const std::string& list, Member& m) const {
        // Counts open angle brackets, so "System.Action<int, string> cb, int n" splits into two
        // parameters, not three.
        int depth = 0;
        std::string cur;
        auto flush = [&] {
            cur = Trim(cur);
            if (cur.empty()) return;
            // The last space separates type from name, which lets a type contain spaces itself.
            auto sp = cur.rfind(' ');
            if (sp == std::string::npos) Fail("parameter without a name: " + cur);
            Param p{Trim(cur.substr(0, sp)), Trim(cur.substr(sp + 1))};
            if (!p.type.empty() && p.type.back() == '?') {
                p.type.pop_back();
                p.nullable = true;
            }
            m.params.push_back(p);
            cur.clear();
        };
        for (char c : list) {
            if (c == '<') ++depth;
            if (c == '>') --depth;
            if (c == ',' && depth == 0) flush();
            else cur += c;
        }
        flush();
    }

    Model& m_;
    int line_ = 0;
};

}  // namespace

Model ParseList(std::istream& in, const std::string& listPath) {
    Model model;
    model.listPath = listPath;
    Parser parser(model);
    std::string line;
    int n = 0;
    std::string doc;  // comment lines since the last entry or blank line
    while (std::getline(in, line)) {
        ++n;
        std::string trimmed = Trim(line);
        if (trimmed.empty()) {
            doc.clear();
            continue;
        }
        if (trimmed.front() == '#') {
            std::string text = Trim(trimmed.substr(1));
            if (!text.empty()) doc += (doc.empty() ? "" : " ") + text;
            continue;
        }
        auto hash = line.find('#');
        // A # ends the entry unless the entry quotes text.
        if (hash != std::string::npos && line.find('"') == std::string::npos) line = line.substr(0, hash);
        line = Trim(line);
        if (!line.empty()) parser.Entry(line, n, doc);
        doc.clear();
    }
    return model;
}

}  // namespace Quillan::Bindgen
