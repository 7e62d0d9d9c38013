// The one check a customer number passes before it may name a file or key a
// request: it names the customer's centre-code file in the working directory
// and is copied into the store's 64-byte key, so it must be a plain file
// name of 1 to 63 bytes.
#pragma once

namespace zmq {

// Refused: null, empty, 64 bytes or longer, containing "/", "\\", ":", "|"
// (the record format has no escaping) or a control character, ending in a
// dot or a blank (which Windows drops from file names; "." and ".." too),
// and names Windows treats as devices (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM1-9, LPT1-9, also with a superscript digit, with or without an
// extension, any case).
bool isUsableCustNo(const char* CustNo);

}  // namespace zmq
