#pragma once
namespace models {

// Whether record labels with a Russian and an English text show the Russian one:
// follows the interface language of the settings.
bool labelsInRussian();

} // namespace models
