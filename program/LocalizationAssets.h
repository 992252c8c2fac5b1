#pragma once
// Connects the localization table to the asset manager: the table can load
// once an "Assets" component exists among the loaded scene objects, and
// "Localization.csv" is then loaded synchronously as a text resource. The
// client calls this once at start-up, before anything asks for a phrase.

namespace Quillan::Core {

void UseAssetsForLocalization();

}  // namespace Quillan::Core
