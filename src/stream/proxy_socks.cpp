// Placeholder until the proxy dialogues land.
#include "stream/connect_stream.h"

namespace zmq {

std::int32_t CSConnectStream::connectProxyMachine() {
    close();
    return QURO_ERR_PROXY_CONNECT;
}
std::int32_t CSConnectStream::connectSocks4(std::int32_t*) { return connectProxyMachine(); }
std::int32_t CSConnectStream::connectSocks5(std::int32_t*) { return connectProxyMachine(); }
std::int32_t CSConnectStream::connectHttpProxy(std::int32_t*) { return connectProxyMachine(); }
int CSConnectStream::sendAll(const void*, int) { return -1; }
int CSConnectStream::recvExact(void*, int) { return -1; }

}  // namespace zmq
