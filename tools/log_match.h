// The run log's messages that quro-query reads back, by id: which message a
// logged line is, and the values its format put in (the %s and %d parts, as
// text, in order).
//
// The messages are the library's own; this file holds their formats and
// the one matcher, so the rest of the tool names messages by id only.
#pragma once

#include <string>
#include <vector>

namespace quroquery {

// id, the caller's buffer size (a longer text is cut at size - 1
// characters), the exact format.
#define QQ_LOG_MESSAGES(X)                                                                        \
    X(QueryBegin, 128, "QURO_GetSwitchList() ... ...")                                            \
    X(RestoreBegin, 128, "QURO_RestoralContext() ... ...")                                        \
    X(PortalOrder, 128, "PortalAddrs.addr[%d]...%s:%d, speed:%d, %d")                             \
    X(CodeFromFile, 1024,                                                                         \
      "get system center code from local .. ... success! SystemCenterCode: %s")                   \
    X(CodeFileMissing, 128, "get system center code from local...not exist")                      \
    X(ResolveBegin, 128, "query system center code ... ...")                                      \
    X(ResolveFailed, 1024, "query system center code .. ... fail: %d")                            \
    X(Resolved, 1024, "query system center code .. ... success! SystemCenterCode: %s")            \
    X(RestoralBegin, 128, "restoral system center code ... ...")                                  \
    X(RestoralEnd, 128, "restoral system center code ... ... finish")                             \
    X(CodeFileUnwritable, 512, "write system center code file ( %s ) ... fail")                   \
    X(PortalConnectBegin, 128, "connect portal ... ...")                                          \
    X(PortalConnectFailed, 128, "connect portal ... fail")                                        \
    X(PortalConnected, 1024, "connect porta ( %s:%d ) ... ... success , %d")                      \
    X(LookupAnswer, 512, "query switch ( use for query system center code ) answer : %s")         \
    X(LookupExchangeFailed, 512,                                                                  \
      "send or recv query switch ( use for query system center code ) from portal ... ... fail")  \
    X(LookupEmpty, 128, "query switch ( use for query system center code ) number is 0 ")         \
    X(QueryRequest, 1024,                                                                         \
      "query switch ( systemCentercode: %s ) to portal ( %s:%d ) request : %s")                   \
    X(QueryAnswer, 1024, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) answer : %s") \
    X(QueryExchangeFailed, 1024,                                                                  \
      "send or recv query switch ( systemCentercode: %s ) to portal ( %s:%d ) ... ...fail")       \
    X(PortalClosed, 512, "close connect porta ( %s:%d ) ... ... success")                         \
    X(AnswerRefused, 128, "parse answer ... fail, %d")                                            \
    X(QueryFailed, 128, "query switch list from portal .. ... fail: %d")                          \
    X(QueryDelivered, 128, "query switch list from portal ! switch number: %d")                   \
    X(GatewayConnectBegin, 128, "connect switch ... ...")                                         \
    X(GatewayConnectFailed, 512, "connect switch ... ... fail %d")                                \
    X(GatewayConnected, 512, "connect switch ( %s:%d ) ... ... success, %d")                      \
    X(LoginAnswer, 512, "login switch ( %s:%d ) answer : %s")                                     \
    X(LoginExchangeFailed, 512, "send or recv login switch ( %s:%d ) ... ...fail")                \
    X(CenterCodeAnswer, 512, "query sys centerCode to switch ( %s:%d ) answer : %s")              \
    X(CenterCodeExchangeFailed, 512,                                                              \
      "send or recv query sys centerCode to switch ( %s:%d ) ... ...fail %d")                     \
    X(GatewayClosed, 512, "close connect switch ( %s:%d ) ... ... success")                       \
    X(ConnectAttempt, 1024, "connect_normal::IP=%s:%d, %d, %d")                                   \
    X(ConnectTimedOut, 1024, "connect_normal::connect socket timeout")                            \
    X(ConnectError, 1024, "connect_normal::connect getsockopt error:%d")                          \
    X(ConnectFailed, 1024, "connect_normal failed: %s::%d, %d, %d, %d")                           \
    X(KeySendFailed, 1024, "exchangeKey::send=%d, nRet=%d")                                       \
    X(KeyRecvFailed, 1024, "exchangeKey::recv=%d, nRet=%d")                                       \
    X(KeyDecodeFailed, 128, "MORV_Decode ... ... fail errorcode--%d")                             \
    X(RequestSendFailed, 1024, "sendAndrecv::send=%d, nRet=%d")                                   \
    X(RequestRecvFailed, 1024, "sendAndrecv::recv=%d, nRet=%d")                                   \
    X(RequestClosed, 1024, "sendAndrecv::recv=%d")                                                \
    X(AnswerIncomplete, 1024, "sendAndrecv::answer incomplete after %d ms, %d bytes")             \
    X(AnswerDecodeFailed, 1024, "sendAndrecv::MORV_Decode=%d, %d")                                \
    X(ProxyConnected, 128, "connect to proxy machine ( %s:%d ) ... ... success")                  \
    X(ProxyUnreachable, 128, "can not connect to proxy machine ( %s:%d )")                        \
    X(Socks5AuthRefused, 128, "proxy machine ( %s:%d ) user name or password error ... ... fail") \
    X(HttpAuthRefused, 128, "proxy machine ( %s:%d ) user name or password error... ... fail")    \
    X(HttpRefused, 128, "proxy machine ( %s:%d ) refused... ... ")                                \
    X(HttpTargetFailed, 128, "proxy machine ( %s:%d ) connect target machine fail ... ... ")      \
    X(Socks5MethodRefused, 128, "proxy machine ( %s:%d ) answer1 ... ... fail")

enum class LogId {
#define QQ_LOG_ID(id, width, format) id,
    QQ_LOG_MESSAGES(QQ_LOG_ID)
#undef QQ_LOG_ID
        Other,  // a line this tool does not read
};

struct LogMatch {
    LogId id = LogId::Other;
    std::vector<std::string> args;  // the values of the format's conversions
};

// Which message `message` (a line without its time and thread) is. A line
// cut at its buffer's size matches the start of its format; the values it
// lost are missing from `args`.
LogMatch matchLogLine(const std::string& message);

}  // namespace quroquery
