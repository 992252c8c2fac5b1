#pragma once
// An output folder replaced whole: the new content is written into a
// staging folder beside it and swapped in only when complete, so a build
// that fails or is killed half way leaves the old output as it was.
//
//   StagedOutput out(dir);
//   ... write files into out.dir() ...
//   out.Commit(made);   // the new output; without it the staging goes away

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace pravel::tools {

class StagedOutput {
public:
    // Creates the staging folder ("." + the output's name + ".building-" +
    // the process id and a unique suffix, beside it; the output itself need
    // not exist yet).
    explicit StagedOutput(const std::filesystem::path& out);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    const std::filesystem::path& dir() const { return staging_; }
    // Staging folders of earlier builds whose process is gone, removed on
    // the way in.
    const std::vector<std::string>& removed() const { return removed_; }
    const std::filesystem::path& out() const { return out_; }

    // Makes the staging folder the output. `made` are the names written into
    // it; everything else the old output holds (other content files, say)
    // is carried over as it is, and a made file whose bytes equal the old
    // one keeps the old file, so unchanged bundles keep their times. The
    // files are flushed before the swap; the swap itself is one rename.
    // Answers the names carried over.
    // `reused` are names of the old output that stay as they are, unlike
    // other carried files not answered (it is an error when one is gone).
    std::vector<std::string> Commit(const std::set<std::string>& made, const std::set<std::string>& reused = {});

private:
    std::filesystem::path out_;
    std::filesystem::path staging_;
    bool committed_ = false;
    std::vector<std::string> removed_;
};

// Removes the staging folders beside `out` of builds whose process is gone
// (a killed build leaves one as big as the output); answers their paths.
std::vector<std::string> RemoveStaleStaging(const std::filesystem::path& out);

// Whether two files hold the same bytes (read in pieces).
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pravel::tools
