/*
 * Keeps one process-wide, append-only list of redirection registrations. The list is a
 * function-local static built on first use, so Add works even when called while other files'
 * statics are still being initialized.
 */
#include "scripting/glue/helpers/RegisterHelpers.h"

#include "scripting/glue/redirections/Redirections.h"

namespace Quillan::Helper {
namespace {
std::vector<ProgramRedirections::Registration>& List() {
    // The program's own table (scripting/glue/redirections/) comes first.
    static std::vector<ProgramRedirections::Registration> list = {&Redirect::Register};
    return list;
}
}  // namespace

bool ProgramRedirections::Add(Registration registration) {
    List().push_back(std::move(registration));
    return true;
}

const std::vector<ProgramRedirections::Registration>& ProgramRedirections::All() { return List(); }

}  // namespace Quillan::Helper
