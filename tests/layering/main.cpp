// layering_check SOURCE_DIR LAYERS_FILE: fails (exit 1) on an include of a
// folder the including library may not use, or an upward link, printing each
// with its file:line.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/layering/LayerCheck.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "Usage: layering_check SOURCE_DIR LAYERS_FILE\n"
                     "Checks every #include \"...\" under the folders of LAYERS_FILE (written by CMake as\n"
                     "build/layers.txt) against what each library links; exit 1 on any finding.\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "layering_check: expected SOURCE_DIR LAYERS_FILE (see --help)\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "layering_check: cannot read " << argv[2] << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto findings = quillan::layering::Check(argv[1], text.str());
    for (const auto& f : findings) std::cout << f.where << ": " << f.message << "\n";
    if (!findings.empty()) {
        std::cout << findings.size() << " layering finding(s)\n";
        return 1;
    }
    std::cout << "layering: no upward include\n";
    return 0;
}
