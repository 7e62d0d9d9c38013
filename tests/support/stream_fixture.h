// The fixture of the tests that drive the connection stream itself, in
// process (programs linked with the library's core): the socket layer, the
// IPv6 functions and the run log, open in a fresh working directory.
#pragma once

#include <gtest/gtest.h>

#include "log/run_log.h"
#include "platform/platform.h"
#include "state/ipv6.h"
#include "support/workdir.h"

namespace testsupport {

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::netStartup();
        zmq::loadIpv6Api();
        zmq::runLog().openLog(1);
    }
    void TearDown() override {
        zmq::runLog().closeLog();
        plat::netCleanup();
    }
    ScopedWorkDir dir_;
};

}  // namespace testsupport
