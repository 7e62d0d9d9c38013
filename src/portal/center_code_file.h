// The centre-code file: one small file per customer in the process's working
// directory, named exactly by the customer number (no directory, no
// extension), whose whole content is the customer's trading-centre code
// without a line end. It outlives the process and is never deleted.
//
// A customer number that isUsableCustNo refuses never reaches the file
// system: it could name another directory, a device or nothing at all. A
// usable name that is no regular file in the directory (a FIFO, a device
// link, a directory) is neither read nor written, and no open waits on it:
// it reads as a file that cannot be opened, and a write to it fails.
#pragma once

namespace zmq {

// Reads the code into `out` (size bytes; 32 in every use): at most size-2
// (and at most 256) characters of the file's first line, without its line
// end (LF, CR or CR LF, whichever the file holds). `out` is not cleared first, so an empty file
// leaves it as the caller cleared it. Returns true when the file could be
// opened (an empty file included); otherwise, for a refused customer
// number, and for a code that isUsableCenterCode refuses (the code is then
// resolved afresh, as without a file), false with `out` cleared.
bool readCenterCode(const char* CustNo, char* out, int size);

// Creates or empties the customer's file and writes `code` into it, without a
// line end. A null code does nothing at all (no file is created or emptied).
// Returns true when the code was written and the file closed without error;
// false for a null code, a refused customer number or a failed write, which
// leave the caller nothing to do but log it.
bool writeCenterCode(const char* CustNo, const char* code);

// Cuts the line end (any run of CR and LF) off the end of `code`, as a
// file's code loses the line end it was written with; a gateway's answer
// may end its last field with one too.
void cutLineEnd(char* code);

// A centre code that may go into the file and into the gateway-list
// request: no control byte (below 0x20, or 0x7F) and no "|", which would
// end the code's line in the file or open another field of the request.
// The code comes from a gateway's answer, or from a file anybody may edit.
// Null is not usable; the empty code is.
bool isUsableCenterCode(const char* code);

}  // namespace zmq
