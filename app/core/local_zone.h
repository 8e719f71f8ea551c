#pragma once
// Local-time conversions at C-library speed.

namespace core {

// Names the system's zone file in TZ when TZ is unset. Without it the C library checks
// /etc/localtime again at every local-time conversion, which made reading a calendar of
// some thousand placements a matter of a quarter second. Call it first in main, before any
// thread starts; a TZ the user set is kept. A zone changed while the program runs is
// then seen at its next start.
void cacheLocalZone();

} // namespace core
