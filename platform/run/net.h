// What a session uses of the network: the protocol's messages (net_wire.h),
// the input delay (net_delay.h) and the sockets (net_socket.h).
#pragma once

#include "platform/run/net_delay.h"
#include "platform/run/net_socket.h"
#include "platform/run/net_wire.h"
