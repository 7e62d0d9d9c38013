// Request and answer records: one line of text, fields separated by one
// separator byte ("|" on the wire; "," ":" "#" inside a field), numbered from
// 0. There is no quoting: a separator inside a value splits it.
//
// Nothing here fails: text that does not fit a buffer is cut, a field that
// does not exist reads as nothing. All buffers belong to the caller.
#pragma once

#include "text/cursor.h"

namespace zmq {

// Copies field n of the NUL-terminated `record` into `out` (outSize bytes):
// all outSize bytes are cleared and at most outSize-1 characters copied. A
// field that does not exist leaves `out` untouched; that is every n past the
// last field, the empty field after a final separator, every n of an empty
// record, and every negative n. Callers clear `out` first, so such a field
// reads as the empty text. A null `out` or `record`, or outSize < 1, does
// nothing.
void getField(const char* record, int n, char* out, int outSize, char sep);

// Sequential reader over the fields of one record, for lists of many tokens:
// next() gives exactly what getField gives for field 0, 1, 2 ... in turn, in
// one pass over the record instead of one pass per field, copied out of a
// TextCursor's takes. The record must outlive the cursor.
class FieldCursor {
public:
    FieldCursor(const char* record, char sep);
    // Clears all outSize bytes of `out` and copies the next field into it
    // (at most outSize-1 characters); returns false, leaving `out` cleared,
    // once no field is left. A null `out` or outSize < 1 reads nothing.
    bool next(char* out, int outSize);
    // Moves past the next field without reading it; false once none is left.
    bool skip();

private:
    TextCursor rest_;  // the fields not yet read
    char sep_;
};

// Replaces field n of the record held in `record` (a buffer of recordSize
// bytes) with the first valueLen characters of `value` (fewer when `value`
// ends earlier; a null value is the empty text). When the record has fewer
// than n+1 fields, empty fields are added so that the value lands as field n,
// followed by a separator; any text after the record's last separator is
// dropped then. The result is cut to recordSize-1 characters, the bytes after
// it up to recordSize-2 are zeroed and the buffer's last byte is never
// written, so a caller that cleared the buffer always has a NUL there.
// The record is read only up to its NUL or recordSize-1 bytes, whichever
// comes first. A null record, recordSize < 1 or a negative n does nothing;
// so does running out of memory for the work area.
void setField(const char* value, int valueLen, int n, char* record, int recordSize, char sep);

}  // namespace zmq
