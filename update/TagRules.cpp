#include "update/TagRules.h"

#include <fnmatch.h>

#include "update/Sha256.h"
#include "update/SigningKey.h"
#include "update/Versions.h"

namespace pravel {

std::string CheckTagRule(const TagRule& rule) {
    if (std::string why = TagList::CheckTagName(rule.tag); !why.empty()) return why;
    if (rule.glob.empty()) return "tag " + rule.tag + " has no file pattern";
    return {};
}

std::vector<TagRule> ParseTagRules(std::string_view text, const std::string& source) {
    std::vector<TagRule> rules;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line = line.substr(first);
        std::size_t gap = line.find_first_of(" \t");
        TagRule rule;
        rule.where = source + ":" + std::to_string(number);
        rule.tag = std::string(line.substr(0, gap));
        if (gap != std::string_view::npos) {
            std::string_view glob = line.substr(gap);
            glob.remove_prefix(std::min(glob.find_first_not_of(" \t"), glob.size()));
            glob.remove_suffix(glob.size() - (glob.find_last_not_of(" \t") + 1));
            rule.glob = std::string(glob);
        }
        if (std::string why = CheckTagRule(rule); !why.empty())
            throw TagListError(rule.where + ": " + why + " (lines are \"TAG GLOB\")");
        rules.push_back(std::move(rule));
    }
    return rules;
}

TagList BuildTagList(const std::filesystem::path& dir, const std::vector<TagRule>& rules, const SigningKey* key,
                     std::vector<const TagRule*>* unmatched) {
    const std::string ver = ReadWholeFile(dir / Versions::Filename);
    TagList list;
    list.version = Versions::LoadVersion(dir / Versions::Filename);
    list.listLength = static_cast<std::int64_t>(ver.size());
    list.listSha256 = Sha256::Of(ver);
    std::vector<bool> used(rules.size(), false);
    for (const VFile& record : Versions::ReadVersions(dir / Versions::Filename)) {
        if (record.name == Versions::Dataname) continue;
        TaggedFile file{record.name, {}};
        for (std::size_t i = 0; i < rules.size(); ++i)
            if (fnmatch(rules[i].glob.c_str(), record.name.c_str(), 0) == 0) {
                file.tags.insert(rules[i].tag);
                used[i] = true;
            }
        if (!file.tags.empty()) list.files.push_back(std::move(file));
    }
    if (unmatched)
        for (std::size_t i = 0; i < rules.size(); ++i)
            if (!used[i]) unmatched->push_back(&rules[i]);
    if (key) list.Sign(*key);
    return list;
}

}  // namespace pravel
