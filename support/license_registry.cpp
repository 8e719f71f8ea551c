#include "support/license_registry.h"

namespace support {

namespace {

QList<LicenseCollector>& licenseCollectors()
{
    static QList<LicenseCollector> all;
    return all;
}

} // namespace

void addLicenseCollector(LicenseCollector collector) { licenseCollectors().append(std::move(collector)); }

QList<LicenseEntry> collectLicenses()
{
    QList<LicenseEntry> out;
    // A copy: a collector may register another while it runs.
    const QList<LicenseCollector> all = licenseCollectors();
    for (const LicenseCollector& collect : all)
        out += collect();
    return out;
}

int licenseCollectorCount() { return int(licenseCollectors().size()); }

} // namespace support
