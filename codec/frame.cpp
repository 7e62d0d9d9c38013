/*
 * Builds and checks the protocol's binary frames: a clear header and, for every kind but hello, an
 * encrypted body followed by its authentication tag. Sealing writes the header first, because the
 * cipher takes its nonce and associated data from those bytes. On the way in, inspectFrame checks
 * the framing and fills the Header that openSealed relies on. Keys are SHA-256 hashes of a label
 * and a key text. cryptoInit has to succeed before anything is hashed, sealed or opened.
 */
#include "frame.h"

#include "os_random.h"

#include <gcrypt.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace morv {

namespace {

// Different labels keep the two derivations apart: the same text gives different keys. The callers
// subtract 1 from sizeof so that the closing NUL is not hashed.
const char kInitLabel[] = "zmquro-kx-v1";          // 12 bytes
const char kSessionLabel[] = "zmquro-session-v1";  // 17 bytes
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Integers are big-endian: the request number at byte 4, the body length (without the tag) at byte
// 8, the nonce from byte 12. inspectFrame compares the same three leading bytes.
void writeHeader(std::uint8_t* out, Kind kind, std::uint32_t requestNo, std::uint32_t bodyLen,
                 const std::uint8_t nonce[kNonceSize]) {
    out[0] = 0x4D;
    out[1] = 0x56;
    out[2] = 1;
    out[3] = kind;
    put32(out + 4, requestNo);
    put32(out + 8, bodyLen);
    if (nonce != nullptr) {
        std::memcpy(out + 12, nonce, kNonceSize);
    } else {
        std::memset(out + 12, 0, kNonceSize);
    }
}

void labelledHash(const char* label, std::size_t labelLen, const void* text, std::size_t len,
                  std::uint8_t out[kKeySize]) {
    std::uint8_t buf[256];
    std::size_t n = labelLen + len;
    // Beside the 12-byte label 244 bytes of text fit. The label itself must fit whole, or the
    // subtraction below would wrap.
    if (n > sizeof(buf)) n = sizeof(buf);  // key texts are far shorter
    std::memcpy(buf, label, labelLen);
    std::memcpy(buf + labelLen, text, n - labelLen);
    gcry_md_hash_buffer(GCRY_MD_SHA256, out, buf, n);
}

// gcry_cipher_open also feeds the random pool a fast poll (getrusage, the
// clocks and a hash) on every call: several microseconds and three system
// calls a frame. So one opened handle is kept and reused; every operation
// resets it and sets key and nonce afresh, so nothing of one frame reaches
// the next. A second user at the same moment (the lab's thread beside a
// client in one test process) opens a handle of its own.
class CipherCache {
public:
    // Ownership passes to the caller. Null means that no handle is kept at the moment, and aead
    // then opens one.
    gcry_cipher_hd_t take() {
        std::lock_guard<std::mutex> g(mu_);
        gcry_cipher_hd_t h = kept_;
        kept_ = nullptr;
        return h;
    }
    void give(gcry_cipher_hd_t h) {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (kept_ == nullptr) {
                kept_ = h;
                return;
            }
        }
        // The slot was already filled, so this surplus handle is closed, outside the lock.
        gcry_cipher_close(h);
    }

private:
    std::mutex mu_;
    gcry_cipher_hd_t kept_ = nullptr;  // kept for the life of the process
};

CipherCache& cipherCache() {
    static CipherCache* cache = new CipherCache;  // never destroyed: see above
    return *cache;
}

// One ChaCha20-Poly1305 operation over the 24-byte header as associated data.
bool aead(bool encrypt, const std::uint8_t key[kKeySize], const std::uint8_t* header,
          const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::uint8_t tag[kTagSize]) {
    gcry_cipher_hd_t h = cipherCache().take();
    if (h == nullptr &&
        gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0) {
        return false;
    }
    // The order matters: the nonce follows the key, and the associated data must go in before any
    // body byte.
    bool ok = gcry_cipher_reset(h) == 0 && gcry_cipher_setkey(h, key, kKeySize) == 0 &&
              gcry_cipher_setiv(h, header + 12, kNonceSize) == 0 &&
              gcry_cipher_authenticate(h, header, kHeaderSize) == 0;
    if (ok && encrypt) {
        ok = gcry_cipher_encrypt(h, out, len, in, len) == 0 &&
             gcry_cipher_gettag(h, tag, kTagSize) == 0;
    } else if (ok) {
        // The output is written before the tag is compared, so its contents count only when the
        // result is true.
        ok = gcry_cipher_decrypt(h, out, len, in, len) == 0 &&
             gcry_cipher_checktag(h, tag, kTagSize) == 0;
    }
    cipherCache().give(h);
    return ok;
}

}  // namespace

bool cryptoInit() {
    static std::once_flag once;
    static bool ok = false;
    // Concurrent first callers wait here for the one set-up; a failure is remembered and not tried
    // again. The version check comes first because it also initialises libgcrypt.
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        ok = true;
    });
    return ok;
}

void deriveInitKey(const char* keyText, std::size_t len, std::uint8_t out[kKeySize]) {
    labelledHash(kInitLabel, sizeof(kInitLabel) - 1, keyText, len, out);
}

// Reads exactly kSessionKeyChars characters and looks for no terminator, so the text must be at
// least that long.
void deriveSessionKey(const char* sessionKeyText, std::uint8_t out[kKeySize]) {
    labelledHash(kSessionLabel, sizeof(kSessionLabel) - 1, sessionKeyText, kSessionKeyChars, out);
}

void randomBytes(void* out, std::size_t n) {
    if (!osRandom(out, n)) std::abort();  // no key or nonce without randomness
}

std::string makeSessionKeyText() {
    // Rejection sampling keeps the 62 characters uniform: bytes of 248 and
    // above (248 = 4 * 62) are drawn again.
    std::string key;
    while (key.size() < kSessionKeyChars) {
        std::uint8_t b[48];
        randomBytes(b, sizeof(b));
        for (std::uint8_t v : b) {
            // Each character comes from exactly four byte values: 247 % 62 = 61 gives '9', while
            // 248 would give 'A' a fifth one.
            if (v < 248 && key.size() < kSessionKeyChars) key.push_back(kAlphabet[v % 62]);
        }
    }
    return key;
}

int writeHello(std::uint8_t* out) {
    writeHeader(out, kHello, 0, 0, nullptr);
    return static_cast<int>(kHeaderSize);
}

// The caller must never repeat a nonce under one key. A 10-byte text gives 24 + 10 + 16 = 50
// bytes, the value returned.
int sealFrameWithNonce(Kind kind, std::uint32_t requestNo, const std::uint8_t key[kKeySize],
                       const std::uint8_t nonce[kNonceSize], const void* plain, std::size_t len,
                       std::uint8_t* out, std::size_t cap, std::size_t maxBody) {
    if (len > maxBody || kHeaderSize + len + kTagSize > cap) return -1;
    writeHeader(out, kind, requestNo, static_cast<std::uint32_t>(len), nonce);
    if (!aead(true, key, out, static_cast<const std::uint8_t*>(plain), len, out + kHeaderSize,
              out + kHeaderSize + len)) {
        return -1;
    }
    return static_cast<int>(kHeaderSize + len + kTagSize);
}

int sealFrame(Kind kind, std::uint32_t requestNo, const std::uint8_t key[kKeySize],
              const void* plain, std::size_t len, std::uint8_t* out, std::size_t cap,
              std::size_t maxBody) {
    std::uint8_t nonce[kNonceSize];
    randomBytes(nonce, sizeof(nonce));
    return sealFrameWithNonce(kind, requestNo, key, nonce, plain, len, out, cap, maxBody);
}

// The two kNeed results ask for more bytes, kBadFrame is final, and h is written only on 0.
int inspectFrame(const std::uint8_t* in, std::size_t len, unsigned kindMask, std::size_t maxBody,
                 Header* h) {
    if (len < kHeaderSize) return kNeedHeader;
    if (in[0] != 0x4D || in[1] != 0x56 || in[2] != 1) return kBadFrame;
    std::uint8_t kind = in[3];
    if (kind > 4 || (kindMask & (1u << kind)) == 0) return kBadFrame;
    std::uint32_t bodyLen = get32(in + 8);
    // Checked before the length test, so an oversized claim is refused at once instead of waiting
    // for its body.
    if (bodyLen > maxBody) return kBadFrame;
    std::size_t total = kHeaderSize + (kind == kHello ? 0 : bodyLen + kTagSize);
    if (kind == kHello && bodyLen != 0) return kBadFrame;
    if (len < total) return kNeedBody;
    // The buffer must hold exactly one frame; bytes beyond it are refused too.
    if (len > total) return kBadFrame;
    h->kind = kind;
    h->requestNo = get32(in + 4);
    h->bodyLen = bodyLen;
    return 0;
}

// Needs a Header that inspectFrame accepted for this same buffer, since bodyLen is used unchecked,
// and room for bodyLen bytes in plainOut. A changed header byte fails the tag check as well.
int openSealed(const std::uint8_t* in, const Header& h, const std::uint8_t key[kKeySize],
               std::uint8_t* plainOut) {
    std::uint8_t tag[kTagSize];
    std::memcpy(tag, in + kHeaderSize + h.bodyLen, kTagSize);
    if (!aead(false, key, in, in + kHeaderSize, h.bodyLen, plainOut, tag)) return kBadFrame;
    return 0;
}

}  // namespace morv
