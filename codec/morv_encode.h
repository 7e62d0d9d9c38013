/* The encoding library's calling contract (MORVEncode64): four entry points,
 * imported by ordinal on Windows (1 Init, 2 Decode, 3 Encode, 4 Cleanup) and
 * by name on Linux. Every frame on the wire is produced and judged here.
 *
 * MORV_Encode: kind 1 writes the 24-byte key-exchange hello (state and key
 *   ignored); kind 3 seals `input` under the session key `requestKey` (needs
 *   codecState MORV_STATE_SESSION and a 32-character key) with request
 *   number `requestNo`. `out` must hold 1024 bytes. Returns the frame
 *   length, or -1.
 * MORV_Decode: judges the `*inputLen` bytes received so far.
 *   MORV_DECODE_NEED_HEADER (-1): fewer than 24 bytes; MORV_DECODE_NEED_BODY
 *   (-2): header complete, body not yet; MORV_DECODE_BAD_FRAME (-3): not a
 *   valid frame (bad magic, version or kind, body too long, extra bytes,
 *   wrong request number, tag that does not verify). A key-exchange answer
 *   (kind 2) is opened with the key text in `answerKey`, replaces it by the
 *   32-character session key, sets *codecState to MORV_STATE_SESSION, writes
 *   the empty text and returns 0. An answer (kind 4) is opened with the
 *   session key in `answerKey`; `out` (2048 bytes) receives the text and a
 *   NUL; returns its length. */
#ifndef MORV_ENCODE_H
#define MORV_ENCODE_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(MORV_BUILDING)
#define MORV_API /* exports come from MORVEncode64.def, by ordinal only */
#else
#define MORV_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MORV_API __attribute__((visibility("default")))
#else
#define MORV_API
#endif

/* The codec state: a stream starts in MORV_STATE_INITIAL; the decoder moves
 * it to MORV_STATE_SESSION when it opens a key-exchange answer. */
#define MORV_STATE_INITIAL 1256
#define MORV_STATE_SESSION 1258
/* MORV_Decode's results below zero. */
#define MORV_DECODE_NEED_HEADER (-1)
#define MORV_DECODE_NEED_BODY (-2)
#define MORV_DECODE_BAD_FRAME (-3)
#define MORV_KIND_HELLO 1
#define MORV_KIND_REQUEST 3

#ifdef __cplusplus
extern "C" {
#endif

MORV_API unsigned char MORV_Init(void);
MORV_API int32_t MORV_Decode(int32_t* codecState, int32_t* requestNo, char* decodeWork,
                             char* answerKey, char* out, const char* input, int32_t* inputLen);
MORV_API int32_t MORV_Encode(int32_t codecState, int32_t requestNo, char kind,
                             const char* requestKey, char* out, const char* input);
MORV_API int32_t MORV_Cleanup(void);

#ifdef __cplusplus
}
#endif

#endif /* MORV_ENCODE_H */
