// A scripted peer's fault written as the lab writes it, for tests
// (GoogleTest: a text that is no fault is a test failure).
#pragma once

#include <string>

#include "lab/fault.h"

namespace testsupport {

// A fault object as in a lab scenario's "fault" key, e.g.
// R"({"splitPieces": 3, "splitPauseMs": 30})"; a test failure when it is
// not one. A stall is a delay of qurolab::kMaxFaultDelayMs: the peer waits
// for the whole of any test.
qurolab::Fault faultFrom(const std::string& json);

}  // namespace testsupport
