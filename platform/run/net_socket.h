// The sockets of a session: listening, accepting, connecting, over IPv6 and
// IPv4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Listens on port (0: any free one) on every address, IPv6 and IPv4. -1 with
// error on failure.
int net_listen(uint16_t port, std::string& error);
uint16_t net_local_port(int fd);
// The host's own addresses, for the message that tells the other player
// where to join.
std::vector<std::string> net_addresses();
// Waits up to timeout_ms for a peer; -1 when none came (or on error).
int net_accept(int listen_fd, int timeout_ms, std::string& peer);
// Splits HOST:PORT ([v6]:PORT for a literal IPv6 address).
bool net_split(const std::string& hostport, std::string& host, uint16_t& port, std::string& error);
// Connects to host:port (every address the name resolves to), waiting up to
// timeout_ms. -1 with error on failure.
int net_connect(const std::string& host, uint16_t port, int timeout_ms, std::string& error);
// Non-blocking, Nagle off.
void net_tune(int fd);
