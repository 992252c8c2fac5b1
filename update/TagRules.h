#pragma once
// The publisher's tag rules: "TAG GLOB" pairs, from a tags file (one pair a
// line, '#' starts a comment) or the command line, matched against the file
// names of a published "ver" to make its sidecar "ver.tags".

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/TagList.h"

namespace pravel {

class SigningKey;

struct TagRule {
    std::string tag;
    std::string glob;  // shell pattern over the file name (fnmatch)
    std::string where;  // "FILE:LINE" or "--tag", for messages
};

// The rules of a tags file's text; TagListError names the bad line.
std::vector<TagRule> ParseTagRules(std::string_view text, const std::string& source);
// Empty when the pair may be a rule, else why not.
std::string CheckTagRule(const TagRule& rule);

// The tag list of the "ver" published in `dir`; `unmatched` receives the
// rules that match no file (a likely typo). Signed with `key` when given.
TagList BuildTagList(const std::filesystem::path& dir, const std::vector<TagRule>& rules, const SigningKey* key,
                     std::vector<const TagRule*>* unmatched);

}  // namespace pravel
