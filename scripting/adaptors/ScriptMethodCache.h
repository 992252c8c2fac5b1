#pragma once
// A script method looked up once by name and parameter count (in the script
// class, then its script bases) and remembered, found or not.

#include <initializer_list>

#include "scripting/runtime/ScriptObject.h"
#include "scripting/runtime/ScriptType.h"

struct ScriptMethodCache {
    Quillan::Interp::ScriptMethod method;
    bool got = false;

    // The first of `names` that the script class has.
    Quillan::Interp::ScriptMethod Get(const Quillan::Interp::ScriptObject& instance,
                                      std::initializer_list<const char*> names, int parameters) {
        if (!got && !instance.IsNull()) {
            for (const char* n : names)
                if ((method = instance.type().FindMethod(n, parameters))) break;
            got = true;
        }
        return method;
    }
    void Reset() { *this = {}; }
};
