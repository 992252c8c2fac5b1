// quillan-components: writes the reference of the components a scene or
// prefab file can name (docs/components.md), from their field tables: every
// field with the form a scene file writes it in, its default and what it
// does. The build runs it into build/sdk/components.md.

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/CommandLine.h"
#include "engine/Component.h"
#include "engine/FieldTable.h"
#include "engine/Runtime.h"
#include "program/Registration.h"

namespace {

// Creates one fresh instance of every registered component and turns its field table, with the
// values that instance writes out, into Markdown. main checks the arguments, resets the runtime
// and registers the components, then Reference builds the whole text in memory and main writes it
// to the single output path. Registration has to come before Reference, because the registry
// supplies both the names and the instances. Cell and Value make table text and JSON values fit
// into one table cell.
constexpr const char* kProgram = "quillan-components";
constexpr const char* kUsage =
    "usage: quillan-components OUT\n"
    "\n"
    "Writes the reference of every component type scene and prefab files can\n"
    "name (Markdown), from the components' own field tables, to OUT.\n"
    "\n"
    "  --version   print the program's version\n"
    "  -h, --help  show this text\n";

// A table cell: no line breaks, no column bars.
std::string Cell(std::string text) {
    // A line break would end the table row early, so each becomes one space.
    for (char& c : text)
        if (c == '\n') c = ' ';
    std::string out;
    for (char c : text) {
        // A bare bar would open a new column: "a|b" leaves here as "a\|b".
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// A value as a scene file writes it, numbers at single precision ("0.1",
// not "0.10000000149011612").
std::string Value(const nlohmann::json& v) {
    if (v.is_number_float()) {
        char buf[32];
        // to_chars gives the shortest text that reads back as the same float. It writes no
        // terminating zero, so the string is built from the returned end.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.get<float>());
        return ec == std::errc() ? std::string(buf, end) : v.dump();
    }
    if (v.is_array()) {
        std::string out = "[";
        // Elements go through Value again, so nested arrays work and [1.0, 0.5] becomes "[1,
        // 0.5]".
        for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + Value(v[i]);
        return out + "]";
    }
    return v.dump();
}

// The tables of the chain, root first.
std::vector<const virel::FieldTable*> Chain(const virel::FieldTable* table) {
    std::vector<const virel::FieldTable*> chain;
    // Inserting at the front turns the derived-to-base walk around: C, its base B and B's base A
    // come out as A, B, C. A null table gives an empty chain.
    for (; table; table = table->base) chain.insert(chain.begin(), table);
    return chain;
}

std::string Reference() {
    std::ostringstream md;
    md << "# Components\n\n"
          "Every component type a scene or prefab file can name (`docs/scene-format.md`),\n"
          "with the fields its `\"fields\"` object takes. Written by the build\n"
          "(`quillan-components`, into `build/sdk/components.md`) from the components' own\n"
          "field tables, so it always names what the reader takes; the test\n"
          "`ComponentsReference` checks that this file is the build's. A field left out\n"
          "keeps its default.\n";
    std::vector<std::string> names = virel::ComponentRegistry::Names();
    std::sort(names.begin(), names.end());
    std::vector<std::string> without;
    for (const std::string& name : names) {
        // The instance is needed twice: it gives access to the field table, and its untouched
        // values are the defaults printed below.
        virel::Ref<virel::Component> component = virel::ComponentRegistry::Create(name);
        const virel::FieldTable* table = component ? component->Fields() : nullptr;
        std::vector<std::string> fieldNames = table ? table->Names() : std::vector<std::string>{};
        // A component that could not be created or has no table also lands here, so table is not
        // null past this point.
        if (fieldNames.empty()) {
            without.push_back(name);
            continue;
        }
        nlohmann::json defaults = nlohmann::json::object();
        table->Write(*component, defaults);
        md << "\n## " << name << "\n\n";
        if (name == "Transform" || name == "RectTransform")
            md << "Given as the object's `\"transform\"` (with `\"type\": \"" << name << "\"`), not among its components.\n\n";
        md << "| field | in a scene file | default | what it does |\n|---|---|---|---|\n";
        for (const virel::FieldTable* t : Chain(table))
            for (const virel::FieldEntry& e : t->entries) {
                if (!e.read) continue;  // copied on clone only
                // A field that Write left out of the object has no default to show.
                std::string value = defaults.contains(e.name) ? "`" + Value(defaults[e.name]) + "`" : "none";
                md << "| `" << e.name << "` | " << Cell(e.kind.empty() ? "see the component" : e.kind) << " | "
                   << Cell(value) << " | " << Cell(e.about) << " |\n";
            }
    }
    md << "\n## Components without fields\n\n";
    for (std::size_t i = 0; i < without.size(); ++i) md << (i ? ", " : "") << "`" << without[i] << "`";
    md << "\n";
    return md.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (auto exit = Quillan::Cli::StandardOption(a, kProgram, kUsage)) return *exit;
    if (args.size() != 1 || Quillan::Cli::IsOption(args[0]))
        return Quillan::Cli::UsageError(kProgram, args.empty() ? "no output file given" : "one output file only");
    virel::Runtime::Reset();
    Quillan::RegisterAll();
    std::string text = Reference();
    // Binary mode keeps the line ends as "\n" on every platform, so the output bytes do not depend
    // on where the tool runs.
    std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings out a failed write before the exit code is chosen; a failed open shows here
    // too.
    if (!out.flush()) return Quillan::Cli::Failure(kProgram, "cannot write " + args[0]);
    return 0;
}
