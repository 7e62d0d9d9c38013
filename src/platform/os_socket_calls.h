// The operating system's socket calls, defined by the socket.cpp of each
// platform: each has the contract of the call of platform.h whose name
// follows "os" (osSend: sockSend, osLastSocketError: lastSocketError).
// socket_calls.cpp makes them the operating system's table.
#pragma once

#include "platform/platform.h"

namespace plat {

int osNetStartup();
void osNetCleanup();
Socket osOpen(Family family);
Socket osOpenForConnect(Family family, bool* blocking);
void osClose(Socket s);
int osSetTimeouts(Socket s, int ms);
int osSetBlocking(Socket s, bool blocking);
int osConnect(Socket s, const SockAddr& addr);
int osWaitConnect(Socket s, int ms, WaitSeen* seen);
int osPendingError(Socket s, int* err);
int osSend(Socket s, const void* data, int len);
int osRecv(Socket s, void* data, int len);
int osRecvWithin(Socket s, void* data, int len, int ms);
int osLastSocketError();
bool osIsTimeoutError(int err);
bool osIsInProgressError(int err);
Socket osListen(const SockAddr& addr, int backlog);
bool osLocalAddr(Socket s, SockAddr* out);
Socket osAccept(Socket listener, int ms);

}  // namespace plat
