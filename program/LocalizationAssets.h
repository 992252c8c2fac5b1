#pragma once
// The localization table read through the asset manager: the table can load
// once an "Assets" component exists among the loaded scene objects, and
// "Localization.csv" is then loaded synchronously as a text resource. The
// program's services install sets it before anything asks for a phrase.

#include "core/Localization.h"

namespace Quillan::Core {

Localization::TableSource AssetsTableSource();

}  // namespace Quillan::Core
