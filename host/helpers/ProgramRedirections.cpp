/*
 * Collects registrations in one process-wide list, in the order they were added.
 */
#include "host/helpers/RegisterHelpers.h"

namespace Quillan::Helper {
namespace {
// Created on first use, so Add also works during static initialisation.
std::vector<ProgramRedirections::Registration>& List() {
    static std::vector<ProgramRedirections::Registration> list;
    return list;
}
}  // namespace

bool ProgramRedirections::Add(Registration registration) {
    List().push_back(std::move(registration));
    return true;
}

const std::vector<ProgramRedirections::Registration>& ProgramRedirections::All() { return List(); }

}  // namespace Quillan::Helper
