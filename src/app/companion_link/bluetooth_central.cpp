/*
 * Turns a connection state into its lower-case name.
 */
#include "app/companion_link/bluetooth_central.h"

namespace qh {

QString toString(BleConnectionState state) {
    switch (state) {
    case BleConnectionState::disconnected: return QStringLiteral("disconnected");
    case BleConnectionState::connecting: return QStringLiteral("connecting");
    case BleConnectionState::connected: return QStringLiteral("connected");
    case BleConnectionState::disconnecting: return QStringLiteral("disconnecting");
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // about an unhandled new state.
    return QStringLiteral("disconnected");
}

} // namespace qh
