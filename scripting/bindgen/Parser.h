// Reads the binding list into the model (syntax: the comment in main.cpp).
#pragma once

#include <istream>
#include <stdexcept>
#include <string>

#include "scripting/bindgen/Model.h"

namespace Quillan::Bindgen {

// A fault in the list, at its line.
struct ListError : std::runtime_error {
    int line;
    ListError(int l, const std::string& what) : std::runtime_error(what), line(l) {}
};

// Throws ListError on the first bad entry.
Model ParseList(std::istream& in, const std::string& listPath);

}  // namespace Quillan::Bindgen
