// One client connection of a listener: hello, key-exchange answer, then
// request frames answered one at a time, each delivered as the listener's
// fault says (lab/fault.h).
#pragma once

#include <asio.hpp>

#include "lab/listener.h"

namespace qurolab {

// Serves `s` on the lab's thread until it closes; refuses it when the
// listener already serves as many connections as it may.
void serveConnection(Listener& l, asio::ip::tcp::socket s);

}  // namespace qurolab
