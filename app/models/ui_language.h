#pragma once
// Whether record labels with a Russian and an English text show the Russian one:
// follows the interface language of the settings.
bool labelsInRussian();
// Set by the settings whenever the interface language changes.
void setLabelsInRussian(bool ru);
