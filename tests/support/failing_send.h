// A send made to fail on purpose, for the paths a failed send takes, which
// no honest peer can reach every time (a reset races the stream's next
// send).
#pragma once

namespace testsupport {

// The calling thread's send number `n` from now (0: the next one) fails,
// once, without sending a byte, with the error the operating system gives
// a send on no socket; -1 fails none. Installs a socket table whose send
// does that and forwards every other call, and every other thread's send,
// to the operating system's; -1 puts the operating system's table back.
void failSendOnThisThread(int n);

}  // namespace testsupport
