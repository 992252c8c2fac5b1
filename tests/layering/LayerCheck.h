#pragma once
// The layering check: reads the layer graph CMake writes (build/layers.txt)
// and every `#include "..."` under the recorded folders, and reports each
// include of a folder the including library may not use, and each link that
// points up against the folder order without being a stated exception.
#include <filesystem>
#include <string>
#include <vector>

namespace quillan::layering {

struct Finding {
    std::string where;   // "engine/Log.cpp:12", or the library for a link
    std::string message;
};

// Parses the graph; a malformed line is reported as a finding too.
std::vector<Finding> Check(const std::filesystem::path& sourceRoot, const std::string& layersText);

}  // namespace quillan::layering
