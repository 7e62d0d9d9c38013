/*
 * Turns a JSON object into a Fault. faultOf refuses unknown keys, then reads each key that is
 * present through ConfigNode's typed readers, so an absent key leaves its field as a new Fault has
 * it. The first bad value throws ConfigError, which parseFault catches and returns as text.
 */
#include "lab/fault_config.h"

#include <nlohmann/json.hpp>

namespace qurolab {

namespace {

// Enough for every byte of the largest frame to go in a write of its own.
constexpr int kMaxPieces = 4096;

int ms(const ConfigNode& n) { return static_cast<int>(n.integer(0, kMaxFaultDelayMs)); }

}  // namespace

Fault faultOf(const ConfigNode& n) {
    // Runs before any value is read, so a misspelled key fails instead of silently leaving the
    // default. A key read below must also stand in this list, or it is refused as unknown.
    n.requireObject({"listen", "close", "delayKeyMs", "delayAnswerMs", "splitPieces",
                     "splitPauseMs", "splitKey", "keyFrame", "answerFrame", "wrongKey",
                     "onRequest"});
    Fault f;
    using F = Fault;
    if (n.has("listen")) {
        f.listen = n.at("listen").choice<F::Listen>({{"normal", F::Listen::Normal},
                                                     {"refuse", F::Listen::Refuse},
                                                     {"blackhole", F::Listen::Blackhole}});
    }
    if (n.has("close")) {
        f.close = n.at("close").choice<F::Close>({{"none", F::Close::None},
                                                  {"afterAccept", F::Close::AfterAccept},
                                                  {"afterKey", F::Close::AfterKey},
                                                  {"midAnswer", F::Close::MidAnswer}});
    }
    if (n.has("delayKeyMs")) f.delayKeyMs = ms(n.at("delayKeyMs"));
    if (n.has("delayAnswerMs")) f.delayAnswerMs = ms(n.at("delayAnswerMs"));
    if (n.has("splitPieces")) {
        // At least one piece: 0 fails with "expected an integer 1..4096".
        f.splitPieces = static_cast<int>(n.at("splitPieces").integer(1, kMaxPieces));
    }
    if (n.has("splitPauseMs")) f.splitPauseMs = ms(n.at("splitPauseMs"));
    if (n.has("splitKey")) f.splitKey = n.at("splitKey").boolean();
    if (n.has("keyFrame")) {
        // Takes fewer names than answerFrame: "oversize" and "replay" are refused here.
        f.keyFrame = n.at("keyFrame")
                         .choice<F::Frame>({{"normal", F::Frame::Normal},
                                            {"garbage", F::Frame::Garbage},
                                            {"tamper", F::Frame::Tamper}});
    }
    if (n.has("answerFrame")) {
        f.answerFrame = n.at("answerFrame")
                            .choice<F::Frame>({{"normal", F::Frame::Normal},
                                               {"oversize", F::Frame::Oversize},
                                               {"garbage", F::Frame::Garbage},
                                               {"tamper", F::Frame::Tamper},
                                               {"replay", F::Frame::Replay}});
    }
    if (n.has("wrongKey")) f.wrongKey = n.at("wrongKey").boolean();
    // 1 << 30 still fits an int, so the cast loses nothing.
    if (n.has("onRequest")) f.onRequest = static_cast<int>(n.at("onRequest").integer(0, 1 << 30));
    return f;
}

// *out is assigned only once faultOf has returned, so a refused value leaves it as it was.
// ConfigError does not derive from std::exception and needs its own catch. With source "fault",
// {"splitPieces": 0} gives "fault.splitPieces: expected an integer 1..4096".
bool parseFault(const nlohmann::json& j, const std::string& source, Fault* out,
                std::string* error) {
    try {
        *out = faultOf(ConfigNode(j, source));
        return true;
    } catch (const ConfigError& e) {
        *error = e.path + ": " + e.what;
    } catch (const std::exception& e) {
        *error = source + ": " + e.what();
    }
    return false;
}

}  // namespace qurolab
