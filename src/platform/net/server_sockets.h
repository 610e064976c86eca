#pragma once

namespace qh::platform::net {

// The sockets a loopback server of this process holds for its connections, found by port.
// An embedded HTTP library keeps them to itself; a server still needs to notice a client that
// hung up, and to end kept-alive connections when it stops.

// The server-side socket of the connection from remotePort to localPort, or -1.
int connectionSocket(int localPort, int remotePort);
// Shuts down the connected sockets on localPort (only the one from remotePort when given).
// Their owner later closes them; shutting down wakes whatever blocks on them.
void shutdownConnections(int localPort, int remotePort = -1);
// The client of a connection socket hung up (false for -1).
bool peerHungUp(int fd);

} // namespace qh::platform::net
