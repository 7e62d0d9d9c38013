// The one check a customer number passes before it may name a file or key a
// request: it names the customer's centre-code file in the working directory
// and is copied into the store's 64-byte key, so it must be a plain name of
// 1 to 63 bytes that can name no other file.
#pragma once

#include <cstddef>

namespace zmq {

// Usable: 1 to 63 bytes of ASCII letters, digits, "-" and "_", and not a
// name Windows treats as a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in
// any case). Everything else is refused: null, empty, 64 bytes or longer,
// and any other byte (a dot, a blank, "$", a path or record separator, a
// control character, any byte above 0x7F). Without a dot no number can
// name one of the library's own files (zmquro.dll, MORVEncode64.dll, their
// .so forms, zmqurolog.txt), nor a name Windows would alias to another.
bool isUsableCustNo(const char* CustNo);
// The same check, giving the usable number's length (1 to 63), or 0 for a
// refused one: for a caller that copies the number where it checks it.
std::size_t usableCustNoLength(const char* CustNo);

}  // namespace zmq
