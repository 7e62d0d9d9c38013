// What the lab's portals and gateways answer, what they record, and how
// they take hostile input: over real loopback connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "lab_test_util.h"
#include "support/frame_client.h"

namespace {

using qurolab::Target;
using testsupport::FrameClient;

// One expected field of an answer, counted from 0. labtest::field gives an empty string for a
// field that is not there, so a check for "" also passes on a record that is too short.
struct FieldCheck {
    std::size_t field;
    std::string value;
};

// Each centre in the scenario covers one way of giving an answer: from gateway entries, as a
// refusal, as a whole raw record, or from ready-made list and strategy texts. The lookup part
// answers by request type instead of by centre.
TEST(LabServe, PortalAnswersPerCentre) {
    auto lab = labtest::startLab(R"({
        "portals": [{
            "centers": {
                "01": {"gateways": [{"gateway": 0, "load": 40, "key": 2.5},
                                    {"tokens": ["fe80::1:900", "v6:1", "0#70#1", "0", "x"]}],
                       "strategy": [[100, 0.2], [500, 0.6]]},
                "02": {"gateways": [{"address": "10.0.0.2:7002"}], "count": 3},
                "09": {"refuse": {"code": "-1001", "text": "centre disabled"}},
                "RAW": {"answer": "A|9000|||Y|0|||||||||||1|{gw:1},b:1,0#2#0,0,|||1,0.5|"},
                "LIST": {"gateways": "{gw:1},x:1,0#5#0,0,", "count": -2, "strategy": "abc,,1,0.5"}
            },
            "lookup": {"6": {"gateways": [{"gateway": 1, "load": 1}]},
                       "8": {"gateways": [{"gateway": 0, "load": 2}]}}
        }],
        "gateways": [{}, {}]
    })");
    ASSERT_TRUE(lab);
    // The expected texts are built from the addresses the started lab reports, since the scenario
    // names its own gateways only by index.
    const std::string hp = lab->hostPort(Target::Portal, 0);
    const std::string gw0 = lab->hostPort(Target::Gateway, 0);
    const std::string gw1 = lab->hostPort(Target::Gateway, 1);
    // Type 2 is answered by the centre named in the request, types 6 and 8 with an empty centre by
    // the lookup entry of that type. Type 6 with centre "77" is refused although a lookup entry
    // for 6 exists, so a named centre is not passed over. Field 17 joins the gateways with commas:
    // load 40 and key 2.5 become "0#40#2.5", and a load or key left out becomes 0. An entry's own
    // text ends in a comma, which is why two commas stand before "fe80::1:900". Given tokens are
    // joined unchanged.
    struct Case {
        int type;
        std::string centre;
        std::vector<FieldCheck> checks;
    } cases[] = {
        {2,
         "01",
         {{0, "A"},
          {1, "9000"},
          {2, "801"},
          {3, "01"},
          {4, "Y"},
          {5, "0"},
          {16, "2"},
          {17, gw0 + ",lab:0,0#40#2.5,0,,fe80::1:900,v6:1,0#70#1,0,x"},
          {20, "100,0.2,500,0.6"}}},
        {2, "02", {{4, "Y"}, {16, "3"}, {17, "10.0.0.2:7002,lab:0,0#0#0,0,"}, {20, ""}}},
        {2, "09", {{4, "N"}, {5, "-1001"}, {6, "centre disabled"}, {16, "0"}, {17, ""}}},
        {6, "", {{4, "Y"}, {16, "1"}, {17, gw1 + ",lab:0,0#1#0,0,"}}},
        {8, "", {{4, "Y"}, {16, "1"}, {17, gw0 + ",lab:0,0#2#0,0,"}}},
        {2, "", {{4, "N"}, {5, "-1"}, {6, "unknown centre"}}},
        {6, "77", {{4, "N"}, {5, "-1"}, {6, "unknown centre"}}},
        {2, "RAW", {{4, "Y"}, {16, "1"}, {17, gw1 + ",b:1,0#2#0,0,"}, {20, "1,0.5"}}},
        {2, "LIST", {{16, "-2"}, {17, gw1 + ",x:1,0#5#0,0,"}, {20, "abc,,1,0.5"}}},
    };
    FrameClient c;  // one connection for all: requests 1, 2, 3, ...
    ASSERT_TRUE(c.connect(hp));
    ASSERT_TRUE(c.keyExchange());
    // The cases share one connection and its request numbering, so an answer that does not
    // complete ends the test instead of letting the later cases fail for the same reason.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.centre + " type " + std::to_string(k.type));
        FrameClient::Reply r = c.request(labtest::switchRequest("801", hp, k.type, k.centre));
        ASSERT_TRUE(r.complete) << "decoder " << r.decode;
        // The RAW record is the scenario's own text, so its length says nothing about how the
        // portal builds an answer. The others have 21 fields, refusals included, which also shows
        // that an empty field 17 or 20 is present and not cut off.
        if (k.centre != "RAW") {
            EXPECT_EQ(labtest::fields(r.text).size(), 21u) << r.text;
        }
        for (const auto& f : k.checks) {
            EXPECT_EQ(labtest::field(r.text, f.field), f.value) << "field " << f.field;
        }
    }
}

// Customer "777" has no entry and falls to "*", while gateway 1 has no customers at all and
// refuses the login. A refused login makes the centre request fail with -2, whatever the entry
// says about centres. Customer "805" gets both answers word for word from the scenario.
TEST(LabServe, GatewayLoginAndCentreCode) {
    auto lab = labtest::startLab(R"({"gateways": [{"customers": {
        "801": {"centerCode": "01"},
        "803": {"login": "refuse", "loginCode": "-7", "loginText": "account locked"},
        "804": {"centerError": {"code": "-3", "text": "no centre"}},
        "805": {"loginAnswer": "A|5001||Y|", "centerAnswer": "X|raw|"},
        "*": {"centerCode": "99"}
    }}, {}]})");
    ASSERT_TRUE(lab);
    struct Case {
        int gateway;
        std::string cust;
        std::vector<FieldCheck> login;
        std::vector<FieldCheck> centre;
    } cases[] = {
        {0,
         "801",
         {{0, "A"}, {1, "5001"}, {2, "801"}, {3, "Y"}},
         {{1, "5129"}, {3, "Y"}, {5, "01"}}},
        {0,
         "803",
         {{3, "N"}, {4, "-7"}, {5, "account locked"}},
         {{3, "N"}, {4, "-2"}, {5, "not logged in"}}},
        {0, "804", {{3, "Y"}}, {{3, "N"}, {4, "-3"}, {5, "no centre"}}},
        {0, "805", {{0, "A"}, {1, "5001"}, {3, "Y"}}, {{0, "X"}, {1, "raw"}}},
        {0, "777", {{3, "Y"}}, {{3, "Y"}, {5, "99"}}},
        {1,
         "801",
         {{3, "N"}, {4, "-1"}, {5, "unknown customer"}},
         {{3, "N"}, {4, "-2"}, {5, "not logged in"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cust + " at gateway " + std::to_string(k.gateway));
        // A new connection for each case keeps one customer's login from counting for the next.
        FrameClient c;
        ASSERT_TRUE(c.connect(lab->hostPort(Target::Gateway, k.gateway)));
        ASSERT_TRUE(c.keyExchange());
        FrameClient::Reply login = c.request(labtest::loginRequest(k.cust));
        ASSERT_TRUE(login.complete);
        for (const auto& f : k.login) EXPECT_EQ(labtest::field(login.text, f.field), f.value);
        FrameClient::Reply centre = c.request(labtest::centerRequest(k.cust));
        ASSERT_TRUE(centre.complete);
        for (const auto& f : k.centre) EXPECT_EQ(labtest::field(centre.text, f.field), f.value);
    }

    // The code is given only to the customer that logged in on the connection.
    FrameClient c;
    ASSERT_TRUE(c.connect(lab->hostPort(Target::Gateway, 0)));
    ASSERT_TRUE(c.keyExchange());
    // The order matters. Before a login "801" is refused; after it "777" is still refused,
    // although the "*" entry would give it a code. The last request shows that this refusal did
    // not end the login of "801".
    EXPECT_EQ(labtest::field(c.request(labtest::centerRequest("801")).text, 3), "N");
    EXPECT_EQ(labtest::field(c.request(labtest::loginRequest("801")).text, 3), "Y");
    EXPECT_EQ(labtest::field(c.request(labtest::centerRequest("777")).text, 3), "N");
    EXPECT_EQ(labtest::field(c.request(labtest::centerRequest("801")).text, 5), "01");
}

// Two connections to one portal share one list. Each request waits for its answer before the next
// is sent, so the arrival order is fixed as r1, r2, r3 although a, b and a send them.
TEST(LabServe, RecordsTheRequestsInArrivalOrder) {
    auto lab = labtest::startLab(
        R"({"portals": [{"centers": {"*": {}}}], "gateways": [{"customers": {"*": {"centerCode": "1"}}}]})");
    ASSERT_TRUE(lab);
    const std::string hp = lab->hostPort(Target::Portal, 0);
    FrameClient a, b;
    ASSERT_TRUE(a.connect(hp));
    ASSERT_TRUE(b.connect(hp));
    ASSERT_TRUE(a.keyExchange());
    ASSERT_TRUE(b.keyExchange());
    const std::string r1 = labtest::switchRequest("801", hp, 2, "01");
    const std::string r2 = labtest::switchRequest("802", hp, 8, "");
    // These bytes are not valid UTF-8, so the comparison below also shows that a request is
    // recorded byte for byte.
    const std::string r3 = std::string("R|9000|\xb0\xa1|") + hp + "|0|2|01|||1|";  // GBK bytes
    EXPECT_TRUE(a.request(r1).complete);
    EXPECT_TRUE(b.request(r2).complete);
    EXPECT_TRUE(a.request(r3).complete);

    FrameClient g;
    ASSERT_TRUE(g.connect(lab->hostPort(Target::Gateway, 0)));
    ASSERT_TRUE(g.keyExchange());
    EXPECT_TRUE(g.request(labtest::loginRequest("801")).complete);
    EXPECT_TRUE(g.request(labtest::centerRequest("801")).complete);

    std::vector<std::string> got;
    std::string error;
    // The lists hold the request texts only, without the key exchanges. Each call replaces what
    // `got` held: the gateway's list below is compared without the portal's three requests in
    // front.
    ASSERT_TRUE(lab->received(Target::Portal, 0, &got, &error));
    EXPECT_EQ(got, (std::vector<std::string>{r1, r2, r3}));
    ASSERT_TRUE(lab->received(Target::Gateway, 0, &got, &error));
    EXPECT_EQ(got, (std::vector<std::string>{labtest::loginRequest("801"),
                                             labtest::centerRequest("801")}));
    EXPECT_FALSE(lab->received(Target::Portal, 1, &got, &error));
    EXPECT_EQ(error, "no portal 1");

    lab->clearReceived();
    ASSERT_TRUE(lab->received(Target::Portal, 0, &got, &error));
    EXPECT_TRUE(got.empty());
}

// Hostile peers: bad frames close the connection, requests the lab does not
// understand get a refusal; the lab serves the next client either way.
TEST(LabServe, HostileInputIsRefusedOrClosed) {
    auto lab = labtest::startLab(R"({"portals": [{"centers": {"01": {"gateways": [
        {"address": "10.0.0.1:9"}]}}}], "gateways": [{}]})");
    ASSERT_TRUE(lab);
    const std::string hp = lab->hostPort(Target::Portal, 0);
    const std::string junk(5000, '\x5a');
    std::string helloNonce(24, '\0');
    std::memcpy(&helloNonce[0], "MV\x01\x01", 4);
    // Byte 20 lies behind the length in bytes 8 to 11, so the announced length stays 0 and only
    // the nonce is out of order.
    helloNonce[20] = 1;
    std::string hugeHeader(24, '\0');
    // The count 12 is given because the literal contains zero bytes, where a string copy would
    // stop. The length is big-endian: 0x13 * 256 + 0x88 = 4864 + 136 = 5000. No body follows, so
    // the lab has to act on the header alone.
    std::memcpy(&hugeHeader[0], "MV\x01\x03\x00\x00\x00\x01\x00\x00\x13\x88", 12);  // L = 5000

    // Bytes sent raw after connecting (and, with `keyed`, a key exchange).
    struct RawCase {
        const char* name;
        bool keyed;
        std::string bytes;
    } rawCases[] = {
        {"junk instead of the hello", false, std::string(24, '\x01')},
        {"a hello with a nonce", false, helloNonce},
        {"5000 bytes of junk", false, junk},
        {"a request header announcing 5000 bytes", true, hugeHeader},
        {"junk instead of a request", true, junk},
    };
    for (const auto& k : rawCases) {
        SCOPED_TRACE(k.name);
        FrameClient c;
        ASSERT_TRUE(c.connect(hp));
        if (k.keyed) {
            ASSERT_TRUE(c.keyExchange());
        }
        // The result of the send is not checked: the lab may close on the first bytes while the
        // rest of the junk is still on its way.
        c.sendRaw(k.bytes.data(), k.bytes.size());
        bool closed = false;
        // Asking for one byte is enough to wait for the end of the connection. A close with unread
        // input can reach the client as a reset, so both endings are accepted.
        c.receiveRaw(1, &closed);
        // Closed, or reset: a receive that only timed out saw the lab keep
        // the connection.
        EXPECT_TRUE(closed || (c.lastError() != 0 && !plat::isTimeoutError(c.lastError())));
    }

    {
        SCOPED_TRACE("request number 2 first");
        FrameClient c;
        ASSERT_TRUE(c.connect(hp));
        ASSERT_TRUE(c.keyExchange());
        // The second argument is the request number. The frame is properly encoded and only its
        // number is out of turn, as the first request after a key exchange carries 1.
        std::string frame = c.encode(labtest::switchRequest("801", hp, 2, "01"), 2);
        ASSERT_FALSE(frame.empty());
        c.sendRaw(frame.data(), frame.size());
        bool closed = false;
        // Stricter than the raw cases: the lab must send nothing and close in an orderly way, so a
        // reset fails here.
        EXPECT_TRUE(c.receiveRaw(1, &closed).empty());
        EXPECT_TRUE(closed);
    }

    // Texts in valid frames: refused in the answer, the connection stays.
    const std::string texts[] = {"",
                                 "hello",
                                 std::string(984, '|'),
                                 "R|9000",
                                 std::string("\x00\xff|R|", 5),
                                 "R|5001||5001||P_zmquro|801|"};
    // The six texts go over one connection per listener, so each complete answer also shows that
    // the refusal before it left the connection open. The text with a leading zero byte is built
    // with its length, 5, since it would otherwise be empty.
    for (Target t : {Target::Portal, Target::Gateway}) {
        FrameClient c;
        ASSERT_TRUE(c.connect(lab->hostPort(t, 0)));
        ASSERT_TRUE(c.keyExchange());
        for (const auto& text : texts) {
            SCOPED_TRACE(std::string(qurolab::targetName(t)) + ": " + text.substr(0, 20));
            FrameClient::Reply r = c.request(text);
            ASSERT_TRUE(r.complete) << "decoder " << r.decode;
            // The Y or N stands in field 4 of a portal's answer and in field 3 of a gateway's.
            EXPECT_EQ(labtest::field(r.text, t == Target::Portal ? 4 : 3), "N") << r.text;
        }
    }

    // After all of the above, a new client must still get a normal answer from the same portal.
    FrameClient c;
    ASSERT_TRUE(c.connect(hp));
    ASSERT_TRUE(c.keyExchange());
    FrameClient::Reply r = c.request(labtest::switchRequest("801", hp, 2, "01"));
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(labtest::field(r.text, 4), "Y");
}

// The lab is built by hand here because labtest::startLab reports a failed start as a test
// failure, while a machine without an IPv6 loopback should only skip this test. A scenario that
// does not parse is still a failure.
TEST(LabServe, ListensOnIPv6Loopback) {
    qurolab::Config config;
    std::string error;
    ASSERT_TRUE(qurolab::parseConfigText(
        R"({"portals": [{"address": "::1", "centers": {"01": {"gateways": [{"gateway": 0}]}}}],
            "gateways": [{"address": "::1"}]})",
        "test", &config, &error))
        << error;
    qurolab::Lab lab(std::move(config));
    if (!lab.start(&error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
    const std::string hp = lab.hostPort(Target::Portal, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The address is written without brackets, and the port follows the last colon.
    EXPECT_EQ(hp.rfind("::1:", 0), 0u);
    FrameClient c;
    ASSERT_TRUE(c.connect(hp));
    ASSERT_TRUE(c.keyExchange());
    FrameClient::Reply r = c.request(labtest::switchRequest("801", hp, 2, "01"));
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(labtest::field(r.text, 17), lab.hostPort(Target::Gateway, 0) + ",lab:0,0#0#0,0,");
}

// Stopping the lab ends its connections, also one waiting in a fault's
// delay, and does not wait for them.
TEST(LabServe, StopsWithConnectionsOpen) {
    auto lab = labtest::startLab(
        R"({"portals": [{"centers": {"*": {}}, "fault": {"delayAnswerMs": 20000}}]})");
    ASSERT_TRUE(lab);
    const std::string hp = lab->hostPort(Target::Portal, 0);
    // Three states at the stop: `waiting` has a request sent and unanswered, `idle` has sent
    // nothing, and `fresh` has sent its hello without reading the answer.
    FrameClient waiting, idle, fresh;
    ASSERT_TRUE(waiting.connect(hp, 5000));
    ASSERT_TRUE(waiting.keyExchange());
    // Encoded and sent by hand, since request() would also wait for the answer, which the fault
    // holds back for 20 seconds.
    std::string frame = waiting.encode(labtest::switchRequest("801", hp, 2, "01"), 1);
    ASSERT_TRUE(waiting.sendRaw(frame.data(), frame.size()));
    ASSERT_TRUE(idle.connect(hp, 5000));
    ASSERT_TRUE(fresh.connect(hp, 5000));
    ASSERT_TRUE(fresh.sendHello());
    auto t0 = std::chrono::steady_clock::now();
    // Destroying the lab stops it. The limit of 2 seconds is far below the 20-second delay, so a
    // stop that sat out the delay would fail. `hp` is a copy and stays valid for the connect at
    // the end.
    lab.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Ended, by an orderly close or (a connection not yet accepted) a reset;
    // not left to run into the receive time-out.
    for (FrameClient* c : {&waiting, &idle, &fresh}) {
        bool closed = false;
        // The size is far more than a key answer, so that answer alone does not satisfy the
        // receive, and it goes on to the end of the connection.
        std::string got = c->receiveRaw(16384, &closed);  // fresh may have its key answer
        // This client read its key answer before the stop, so a byte arriving now could only
        // belong to the answer that was being delayed.
        if (c == &waiting) {
            EXPECT_TRUE(got.empty());
        }
        EXPECT_TRUE(closed || (c->lastError() != 0 && !plat::isTimeoutError(c->lastError())))
            << "error " << c->lastError();
    }
    // The listener must be gone as well, not just its connections.
    FrameClient after;
    EXPECT_FALSE(after.connect(hp, 1000));
}

}  // namespace
