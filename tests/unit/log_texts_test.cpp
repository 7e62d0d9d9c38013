// The run log's texts are a contract with the people and the tools that
// read zmqurolog.txt. This list holds every message's id, cut width and
// exact text once more, written out by hand from the texts those readers
// were given, apart from src/log/messages.h: changing a text, a width or an
// id takes an edit there and one here. A message added to the table needs
// its row here (the failure names it), one removed loses its row.
//
// Width: a line is cut as a cleared buffer of that many bytes cuts it
// (width - 1 characters); 0 for a text without conversions.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "log/messages.h"

namespace {

struct PinnedText {
    const char* id;
    std::size_t width;
    const char* text;
};

// clang-format off
const PinnedText kPinned[] = {
    // The exported functions.
    {"ApiQueryBegin", 0, "QURO_GetSwitchList() ... ..."},
    {"ApiQueryEnd", 0, "QURO_GetSwitchList() ... ... finish\n"},
    {"ApiRestoralBegin", 0, "QURO_RestoralContext() ... ..."},
    {"ApiRestoralEnd", 0, "QURO_RestoralContext() ... ... finish\n"},
    // Start-up and shutdown; the values in lines of 128 bytes.
    {"InitBegin", 0, "InitInstance() ... ... start"},
    {"NetStartupFail", 0, "WSAStartup...fail:0x1001"},
    {"NetStartupDone", 0, "WSAStartup ... ... success"},
    {"Ipv6InitFail", 0, "IPV6 Init...fail"},
    {"CodecInitDone", 0, "MORV_Init ... ... success"},
    {"CodecInitFail", 0, "MORV_Init ... ... fail"},
    {"InitProxyType", 128, "ProxyInfo.type...%d"},
    {"InitProxyAddress", 128, "ProxyInfo.proxyAddress...%s:%d"},
    {"InitProxyUser", 128, "ProxyInfo.proxyUserName...%s"},
    {"InitPortalCount", 128, "PortalAddrs.number...%d"},
    {"InitPortal", 128, "PortalAddrs.addr[%d]...%s:%d, speed:%d, %d"},
    {"InitProducer", 128, "ProducerID...%c"},
    {"InitEnd", 0, "InitInstance() ... ... finish\n"},
    {"NetCleanupDone", 0, "WSACleanup .... ... success"},
    {"CodecCleanupDone", 0, "MORV_Cleanup ... ... success"},
    {"ExitEnd", 0, "ExitInstance ... ... finish\n"},
    // The gateway-list query: its arguments and results in lines of 128
    // bytes, its conversation with the portal in lines of 1024.
    {"ArgCustNo", 128, "input Arg:CustNo...%s"},
    {"ArgSwitchType", 128, "input Arg:SwitchType...%d"},
    {"ArgOverTime", 128, "input Arg:OverTime...%d"},
    {"ArgIPType", 128, "input Arg:IPType...%d"},
    {"ArgQryType", 128, "input Arg:QryType...%d"},
    {"ArgNullSwitchList", 0, "out Arg:pSwitchList...NULL:0x1010"},
    {"StoreListTaken", 128, "get SwitchInfos from memory .. ... success! switch number: %d"},
    {"StoreListEntry", 128, "... ... switch%d: %s:%d"},
    {"QueryBegin", 0, "query switch list from portal ... ... "},
    {"QueryFail", 128, "query switch list from portal .. ... fail: %d"},
    {"QueryDelivered", 128, "query switch list from portal ! switch number: %d"},
    {"QueryDeliveredEntry", 128, "... ... switch%d: %s:%d, %d"},
    {"CodeFileFound", 1024, "get system center code from local .. ... success! SystemCenterCode: %s"},
    {"CodeFileMissing", 0, "get system center code from local...not exist"},
    {"CodeQueryBegin", 0, "query system center code ... ..."},
    {"CodeQueryFail", 1024, "query system center code .. ... fail: %d"},
    {"CodeQueryDone", 1024, "query system center code .. ... success! SystemCenterCode: %s"},
    {"ListRequest", 1024, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) request : %s"},
    {"ListExchangeFail", 1024, "send or recv query switch ( systemCentercode: %s ) to portal ( %s:%d ) ... ...fail"},
    {"ListAnswer", 1024, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) answer : %s"},
    // Portal connections, the gateway-list query's and the centre-code
    // lookup's (one width for both: no address reaches 511 characters).
    {"PortalConnectBegin", 0, "connect portal ... ..."},
    {"PortalConnectFail", 0, "connect portal ... fail"},
    {"PortalConnected", 1024, "connect porta ( %s:%d ) ... ... success , %d"},
    {"PortalClosed", 1024, "close connect porta ( %s:%d ) ... ... success"},
    {"ParseFail", 0, "parse answer ... fail"},
    // The centre-code resolution, in lines of 512 bytes.
    {"LookupRequest", 512, "query switch ( use for query system center code ) request : %s"},
    {"LookupExchangeFail", 0, "send or recv query switch ( use for query system center code ) from portal ... ... fail"},
    {"LookupAnswer", 512, "query switch ( use for query system center code ) answer : %s"},
    {"LookupNoGateway", 0, "query switch ( use for query system center code ) number is 0 "},
    {"GatewayConnectBegin", 0, "connect switch ... ..."},
    {"GatewayConnectFail", 512, "connect switch ... ... fail %d"},
    {"GatewayConnected", 512, "connect switch ( %s:%d ) ... ... success, %d"},
    {"GatewayClosed", 512, "close connect switch ( %s:%d ) ... ... success"},
    {"LoginRequest", 512, "login switch ( %s:%d ) request : %s"},
    {"LoginExchangeFail", 512, "send or recv login switch ( %s:%d ) ... ...fail"},
    {"LoginAnswer", 512, "login switch ( %s:%d ) answer : %s"},
    {"LoginRefused", 512, "login switch ( %s:%d ) ... fail"},
    {"CodeRequest", 512, "query sys centerCode to switch ( %s:%d ) request : %s"},
    {"CodeExchangeFail", 512, "send or recv query sys centerCode to switch ( %s:%d ) ... ...fail %d"},
    {"CodeAnswer", 512, "query sys centerCode to switch ( %s:%d ) answer : %s"},
    {"CodeRefused", 512, "query sys centerCode to switch ( %s:%d %s-%s ) ... fail"},
    // This library's own lines (docs/decisions.md).
    {"CodeFileWriteFail", 512, "write system center code file ( %s ) ... fail"},
    {"CodeUnusable", 512, "query sys centerCode to switch ( %s:%d ) answer holds no usable code"},
    {"RestoralBegin", 0, "restoral system center code ... ..."},
    {"RestoralEnd", 0, "restoral system center code ... ... finish"},
    // The gateway answer.
    {"AnswerRefused", 128, "parse answer ... fail, %d"},
    {"StrategyDone", 0, "strategy calculate ... ... finish "},
    // The connection stream: open, connect (lines of 1024 bytes), key
    // exchange and exchange (1024, the decoder's key failure 128).
    {"OpenBegin", 0, "CSConnectStream::open begin ... ... "},
    {"OpenSocketV6", 0, "CSConnectStream::open::socket, 1... ... "},
    {"OpenDirect", 0, "CSConnectStream::connect_normal  ... ... "},
    {"OpenKeyExchange", 0, "CSConnectStream::exchangeKey  ... ... "},
    {"OpenEnd", 0, "CSConnectStream::open end  ... ... "},
    {"ConnectToNonBlockingFail", 1024, "connect_normal::ioctlsocket failed with error:%ld"},
    {"ConnectPendingUnknown", 0, "connect_normal::getsockopt error"},
    {"ConnectPendingNone", 0, "connect_normal::getsockopt success 0"},
    {"ConnectPendingError", 1024, "connect_normal::connect getsockopt error:%d"},
    {"ConnectTimeout", 0, "connect_normal::connect socket timeout"},
    {"ConnectWaitError", 1024, "connect_normal::connect socket error %d"},
    {"ConnectToBlockingFail", 1024, "connect_normal::ioctlsocket failed with error:%ld, 2"},
    {"ConnectAttempt", 1024, "connect_normal::IP=%s:%d, %d, %d"},
    {"ConnectAttemptFail", 1024, "connect_normal failed: %s::%d, %d, %d, %d"},
    {"KeyEncodeFail", 1024, "exchangeKey::MORV_Encode failed:%d"},
    {"KeyToBlockingFail", 1024, "exchangeKey::ioctlsocket failed with error:%ld"},
    {"KeySendFail", 1024, "exchangeKey::send=%d, nRet=%d"},
    {"KeyRecvFail", 1024, "exchangeKey::recv=%d, nRet=%d"},
    {"KeyDecodeFail", 128, "MORV_Decode ... ... fail errorcode--%d"},
    {"RequestEncodeFail", 1024, "sendAndrecv::MORV_Encode failed:%d"},
    {"RequestToBlockingFail", 1024, "sendAndrecv::ioctlsocket failed with error:%ld, 2"},
    {"RequestSendFail", 1024, "sendAndrecv::send=%d, nRet=%d"},
    {"AnswerIncomplete", 1024, "sendAndrecv::answer incomplete after %d ms, %d bytes"},  // docs/decisions.md
    {"AnswerRecvFail", 1024, "sendAndrecv::recv=%d, nRet=%d"},
    {"AnswerTooLong", 1024, "sendAndrecv::recv=%d"},
    {"AnswerDecodeFail", 1024, "sendAndrecv::MORV_Decode=%d, %d"},
    // Proxy dialogues, in lines of 128 bytes.
    {"ProxyConnected", 128, "connect to proxy machine ( %s:%d ) ... ... success"},
    {"ProxyConnectFail", 128, "can not connect to proxy machine ( %s:%d )"},
    {"ProxySendFail", 128, "send to proxy machine ( %s:%d ) ... ... fail"},
    {"ProxyRecvFail", 128, "recv to proxy machine ( %s:%d ) ... ... fail"},
    {"ProxyClosed", 128, "close connect to proxy machine ( %s:%d ) ... ... success"},
    {"Socks5MethodRefused", 128, "proxy machine ( %s:%d ) answer1 ... ... fail"},
    {"Socks5AuthSendFail", 128, "send to proxy machine ( %s:%d ) authreq ... ... fail"},
    {"Socks5AuthRecvFail", 128, "recv to proxy machine ( %s:%d ) authansw ... ... fail"},
    {"Socks5AuthRefused", 128, "proxy machine ( %s:%d ) user name or password error ... ... fail"},
    {"Socks5RequestSendFail", 128, "send to proxy machine ( %s:%d ) socks5req2 ... ... fail"},
    {"Socks5ReplyRecvFail", 128, "recv to proxy machine ( %s:%d ) socks5ans... ... fail"},
    {"HttpRequestSendFail", 128, "send to http proxy machine ( %s:%d ) req ... ... fail"},
    {"HttpReplyRecvFail", 128, "recv to http proxy machine ( %s:%d ) req... ... fail"},
    {"HttpAuthRefused", 128, "proxy machine ( %s:%d ) user name or password error... ... fail"},
    {"HttpForbidden", 128, "proxy machine ( %s:%d ) refused... ... "},
    {"HttpTargetRefused", 128, "proxy machine ( %s:%d ) connect target machine fail ... ... "},
    {"HttpClosed", 128, "close connect to http proxy machine ( %s:%d ) ... ... success"},
    // What a proxy answered for a target, and credentials it refused
    // earlier in the same call.
    {"Socks4TargetIPv6", 256, "proxy machine ( %s:%d ) socks4 can not carry ipv6 target ( %s:%d ) ... ... "},
    {"Socks4TargetRefused", 256, "proxy machine ( %s:%d ) target ( %s:%d ) not reached, socks4 reply %d"},
    {"Socks5TargetRefused", 256, "proxy machine ( %s:%d ) target ( %s:%d ) not reached, socks5 reply %d"},
    {"HttpTargetStatus", 256, "proxy machine ( %s:%d ) target ( %s:%d ) not reached, http status %d"},
    {"ProxyCredentialsWithheld", 128, "proxy machine ( %s:%d ) refused the user name or password before, not sent again ... ... fail"},
};
// clang-format on

// A text as a failure message shows it: its line feed and its blanks at
// the end visible.
std::string shown(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

TEST(LogTexts, EveryMessageMatchesItsPinnedIdWidthAndText) {
    std::map<std::string, const PinnedText*> pinned;
    for (const PinnedText& p : kPinned) {
        EXPECT_TRUE(pinned.emplace(p.id, &p).second) << "two rows for " << p.id;
    }
    std::map<std::string, bool> inTable;
    for (const zmq::LogMessage& m : zmq::kLogMessages) {
        inTable[m.name] = true;
        const auto row = pinned.find(m.name);
        if (row == pinned.end()) {
            ADD_FAILURE() << "message " << m.name << " (" << shown(m.text)
                          << ") has no row in tests/unit/log_texts_test.cpp: add its id, width "
                             "and text there";
            continue;
        }
        EXPECT_EQ(m.width, row->second->width) << "the cut width of " << m.name;
        EXPECT_EQ(shown(m.text), shown(row->second->text)) << "the text of " << m.name;
    }
    for (const PinnedText& p : kPinned) {
        EXPECT_TRUE(inTable.count(p.id) != 0)
            << "the row " << p.id << " names no message of src/log/messages.h";
    }
}

}  // namespace
