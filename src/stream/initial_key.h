// The initial key text of the key exchange: a build setting
// (ZMQURO_INITIAL_ANSWER_KEY) that a deployment's portals must share. It is
// handed to the encoding library only, never written to the run log.
#pragma once

namespace zmq {

const char* initialAnswerKey();

}  // namespace zmq
