#pragma once
// The program's licence notice registry: the notices of the outside data, code and fonts the
// libraries carry, for a licence page to list.
//
// A library registers a collector once; collectors run only when the registry is read, so a
// registration costs nothing until someone asks for the notices:
//
//   support::addLicenseCollector([] { return QList<support::LicenseEntry>{{{"orin_latex"}, text}}; });
//   for (const support::LicenseEntry& e : support::collectLicenses()) …
//
// Interface thread only; nothing here can fail.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace support {

// One notice: the packages it belongs to and its text, line breaks kept.
struct LicenseEntry {
    QStringList packages;
    QString text;
    bool operator==(const LicenseEntry&) const = default;
};

using LicenseCollector = std::function<QList<LicenseEntry>()>;

// Adds a collector; it runs at every later read, in the order collectors were added.
void addLicenseCollector(LicenseCollector collector);
// The entries of every collector, collector by collector.
QList<LicenseEntry> collectLicenses();
// How many collectors are registered.
int licenseCollectorCount();

} // namespace support
