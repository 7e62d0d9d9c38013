// The run log's messages, one list. Each row: the message's id, the width
// that cuts its text (a line is cut as a cleared buffer of that many bytes
// cuts it, width - 1 characters; 0 for a text without conversions, written
// as it stands) and the exact text, printf-style. The texts are what
// support staff and their tools read in zmqurolog.txt: they stay byte for
// byte as they are, odd spellings ("porta", "recv to", "answer1", "....")
// and trailing blanks included. A text that ends in "\n" is followed by an
// empty line.
//
// Conversions used: %d (an integer no wider than int, or an enumeration), %ld
// (long), %s (NUL-terminated text), %c (char; a NUL ends the message
// there). Every line is checked against its text when it is compiled:
// logLine<LogId::X>(...) checks its arguments, and a message chosen while
// running is named by a TypedLogId, which carries the argument types
// checked where the id is formed and takes only arguments of those types
// (logById). Each text's plan (run_log.h), made from the table when
// compiled, is what the writer follows. Reading lines back is
// log/line_reader.h.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "log/run_log.h"

// clang-format off
#define ZMQURO_LOG_MESSAGES(X) \
    /* The exported functions. */ \
    X(ApiQueryBegin, 0, "QURO_GetSwitchList() ... ...") \
    X(ApiQueryEnd, 0, "QURO_GetSwitchList() ... ... finish\n") \
    X(ApiRestoralBegin, 0, "QURO_RestoralContext() ... ...") \
    X(ApiRestoralEnd, 0, "QURO_RestoralContext() ... ... finish\n") \
    /* Start-up and shutdown. */ \
    X(InitBegin, 0, "InitInstance() ... ... start") \
    X(NetStartupFail, 0, "WSAStartup...fail:0x1001") \
    X(NetStartupDone, 0, "WSAStartup ... ... success") \
    X(Ipv6InitFail, 0, "IPV6 Init...fail") \
    X(CodecInitDone, 0, "MORV_Init ... ... success") \
    X(CodecInitFail, 0, "MORV_Init ... ... fail") \
    X(InitProxyType, 128, "ProxyInfo.type...%d") \
    X(InitProxyAddress, 128, "ProxyInfo.proxyAddress...%s:%d") \
    X(InitProxyUser, 128, "ProxyInfo.proxyUserName...%s") \
    X(InitPortalCount, 128, "PortalAddrs.number...%d") \
    X(InitPortal, 128, "PortalAddrs.addr[%d]...%s:%d, speed:%d, %d") \
    X(InitProducer, 128, "ProducerID...%c") \
    X(InitEnd, 0, "InitInstance() ... ... finish\n") \
    X(NetCleanupDone, 0, "WSACleanup .... ... success") \
    X(CodecCleanupDone, 0, "MORV_Cleanup ... ... success") \
    X(ExitEnd, 0, "ExitInstance ... ... finish\n") \
    /* The gateway-list query. */ \
    X(ArgCustNo, 128, "input Arg:CustNo...%s") \
    X(ArgSwitchType, 128, "input Arg:SwitchType...%d") \
    X(ArgOverTime, 128, "input Arg:OverTime...%d") \
    X(ArgIPType, 128, "input Arg:IPType...%d") \
    X(ArgQryType, 128, "input Arg:QryType...%d") \
    X(ArgNullSwitchList, 0, "out Arg:pSwitchList...NULL:0x1010") \
    X(StoreListTaken, 128, "get SwitchInfos from memory .. ... success! switch number: %d") \
    X(StoreListEntry, 128, "... ... switch%d: %s:%d") \
    X(QueryBegin, 0, "query switch list from portal ... ... ") \
    X(QueryFail, 128, "query switch list from portal .. ... fail: %d") \
    X(QueryDelivered, 128, "query switch list from portal ! switch number: %d") \
    X(QueryDeliveredEntry, 128, "... ... switch%d: %s:%d, %d") \
    X(CodeFileFound, 1024, "get system center code from local .. ... success! SystemCenterCode: %s") \
    X(CodeFileMissing, 0, "get system center code from local...not exist") \
    X(CodeQueryBegin, 0, "query system center code ... ...") \
    X(CodeQueryFail, 1024, "query system center code .. ... fail: %d") \
    X(CodeQueryDone, 1024, "query system center code .. ... success! SystemCenterCode: %s") \
    X(ListRequest, 1024, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) request : %s") \
    X(ListExchangeFail, 1024, "send or recv query switch ( systemCentercode: %s ) to portal ( %s:%d ) ... ...fail") \
    X(ListAnswer, 1024, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) answer : %s") \
    /* Portal connections. */ \
    X(PortalConnectBegin, 0, "connect portal ... ...") \
    X(PortalConnectFail, 0, "connect portal ... fail") \
    X(PortalConnected, 1024, "connect porta ( %s:%d ) ... ... success , %d") \
    X(PortalClosed, 1024, "close connect porta ( %s:%d ) ... ... success") \
    X(ParseFail, 0, "parse answer ... fail") \
    /* The centre-code resolution: the lookup and the gateway walk. */ \
    X(LookupRequest, 512, "query switch ( use for query system center code ) request : %s") \
    X(LookupExchangeFail, 0, "send or recv query switch ( use for query system center code ) from portal ... ... fail") \
    X(LookupAnswer, 512, "query switch ( use for query system center code ) answer : %s") \
    X(LookupNoGateway, 0, "query switch ( use for query system center code ) number is 0 ") \
    X(GatewayConnectBegin, 0, "connect switch ... ...") \
    X(GatewayConnectFail, 512, "connect switch ... ... fail %d") \
    X(GatewayConnected, 512, "connect switch ( %s:%d ) ... ... success, %d") \
    X(GatewayClosed, 512, "close connect switch ( %s:%d ) ... ... success") \
    X(LoginRequest, 512, "login switch ( %s:%d ) request : %s") \
    X(LoginExchangeFail, 512, "send or recv login switch ( %s:%d ) ... ...fail") \
    X(LoginAnswer, 512, "login switch ( %s:%d ) answer : %s") \
    X(LoginRefused, 512, "login switch ( %s:%d ) ... fail") \
    X(CodeRequest, 512, "query sys centerCode to switch ( %s:%d ) request : %s") \
    X(CodeExchangeFail, 512, "send or recv query sys centerCode to switch ( %s:%d ) ... ...fail %d") \
    X(CodeAnswer, 512, "query sys centerCode to switch ( %s:%d ) answer : %s") \
    X(CodeRefused, 512, "query sys centerCode to switch ( %s:%d %s-%s ) ... fail") \
    X(CodeFileWriteFail, 512, "write system center code file ( %s ) ... fail") \
    X(CodeUnusable, 512, "query sys centerCode to switch ( %s:%d ) answer holds no usable code") \
    X(RestoralBegin, 0, "restoral system center code ... ...") \
    X(RestoralEnd, 0, "restoral system center code ... ... finish") \
    /* The gateway answer. */ \
    X(AnswerRefused, 128, "parse answer ... fail, %d") \
    X(StrategyDone, 0, "strategy calculate ... ... finish ") \
    /* The connection stream: open, connect, key exchange, exchange. */ \
    X(OpenBegin, 0, "CSConnectStream::open begin ... ... ") \
    X(OpenSocketV6, 0, "CSConnectStream::open::socket, 1... ... ") \
    X(OpenDirect, 0, "CSConnectStream::connect_normal  ... ... ") \
    X(OpenKeyExchange, 0, "CSConnectStream::exchangeKey  ... ... ") \
    X(OpenEnd, 0, "CSConnectStream::open end  ... ... ") \
    X(ConnectToNonBlockingFail, 1024, "connect_normal::ioctlsocket failed with error:%ld") \
    X(ConnectPendingUnknown, 0, "connect_normal::getsockopt error") \
    X(ConnectPendingNone, 0, "connect_normal::getsockopt success 0") \
    X(ConnectPendingError, 1024, "connect_normal::connect getsockopt error:%d") \
    X(ConnectTimeout, 0, "connect_normal::connect socket timeout") \
    X(ConnectWaitError, 1024, "connect_normal::connect socket error %d") \
    X(ConnectToBlockingFail, 1024, "connect_normal::ioctlsocket failed with error:%ld, 2") \
    X(ConnectAttempt, 1024, "connect_normal::IP=%s:%d, %d, %d") \
    X(ConnectAttemptFail, 1024, "connect_normal failed: %s::%d, %d, %d, %d") \
    X(KeyEncodeFail, 1024, "exchangeKey::MORV_Encode failed:%d") \
    X(KeyToBlockingFail, 1024, "exchangeKey::ioctlsocket failed with error:%ld") \
    X(KeySendFail, 1024, "exchangeKey::send=%d, nRet=%d") \
    X(KeyRecvFail, 1024, "exchangeKey::recv=%d, nRet=%d") \
    X(KeyDecodeFail, 128, "MORV_Decode ... ... fail errorcode--%d") \
    X(RequestEncodeFail, 1024, "sendAndrecv::MORV_Encode failed:%d") \
    X(RequestToBlockingFail, 1024, "sendAndrecv::ioctlsocket failed with error:%ld, 2") \
    X(RequestSendFail, 1024, "sendAndrecv::send=%d, nRet=%d") \
    X(AnswerIncomplete, 1024, "sendAndrecv::answer incomplete after %d ms, %d bytes") \
    X(AnswerRecvFail, 1024, "sendAndrecv::recv=%d, nRet=%d") \
    X(AnswerTooLong, 1024, "sendAndrecv::recv=%d") \
    X(AnswerDecodeFail, 1024, "sendAndrecv::MORV_Decode=%d, %d") \
    /* Proxy dialogues. */ \
    X(ProxyConnected, 128, "connect to proxy machine ( %s:%d ) ... ... success") \
    X(ProxyConnectFail, 128, "can not connect to proxy machine ( %s:%d )") \
    X(ProxySendFail, 128, "send to proxy machine ( %s:%d ) ... ... fail") \
    X(ProxyRecvFail, 128, "recv to proxy machine ( %s:%d ) ... ... fail") \
    X(ProxyClosed, 128, "close connect to proxy machine ( %s:%d ) ... ... success") \
    X(Socks5MethodRefused, 128, "proxy machine ( %s:%d ) answer1 ... ... fail") \
    X(Socks5AuthSendFail, 128, "send to proxy machine ( %s:%d ) authreq ... ... fail") \
    X(Socks5AuthRecvFail, 128, "recv to proxy machine ( %s:%d ) authansw ... ... fail") \
    X(Socks5AuthRefused, 128, "proxy machine ( %s:%d ) user name or password error ... ... fail") \
    X(Socks5RequestSendFail, 128, "send to proxy machine ( %s:%d ) socks5req2 ... ... fail") \
    X(Socks5ReplyRecvFail, 128, "recv to proxy machine ( %s:%d ) socks5ans... ... fail") \
    X(HttpRequestSendFail, 128, "send to http proxy machine ( %s:%d ) req ... ... fail") \
    X(HttpReplyRecvFail, 128, "recv to http proxy machine ( %s:%d ) req... ... fail") \
    X(HttpAuthRefused, 128, "proxy machine ( %s:%d ) user name or password error... ... fail") \
    X(HttpForbidden, 128, "proxy machine ( %s:%d ) refused... ... ") \
    X(HttpTargetRefused, 128, "proxy machine ( %s:%d ) connect target machine fail ... ... ") \
    X(HttpClosed, 128, "close connect to http proxy machine ( %s:%d ) ... ... success") \
    /* Proxy dialogues: what the proxy answered for a target, and the   */ \
    /* credentials it refused earlier in the same exported call.        */ \
    X(Socks4TargetIPv6, 256, "proxy machine ( %s:%d ) socks4 can not carry ipv6 target ( %s:%d ) ... ... ") \
    X(Socks4TargetRefused, 256, "proxy machine ( %s:%d ) target ( %s:%d ) not reached, socks4 reply %d") \
    X(Socks5TargetRefused, 256, "proxy machine ( %s:%d ) target ( %s:%d ) not reached, socks5 reply %d") \
    X(HttpTargetStatus, 256, "proxy machine ( %s:%d ) target ( %s:%d ) not reached, http status %d") \
    X(ProxyCredentialsWithheld, 128, "proxy machine ( %s:%d ) refused the user name or password before, not sent again ... ... fail")
// clang-format on

namespace zmq {

enum class LogId : int {
#define ZMQURO_LOG_ID(id, width, text) id,
    ZMQURO_LOG_MESSAGES(ZMQURO_LOG_ID)
#undef ZMQURO_LOG_ID
};

struct LogMessage {
    const char* name;   // the id's name, "ConnectAttempt"
    std::size_t width;  // 0: written as it stands
    const char* text;
};

inline constexpr LogMessage kLogMessages[] = {
#define ZMQURO_LOG_ROW(id, width, text) {#id, width, text},
    ZMQURO_LOG_MESSAGES(ZMQURO_LOG_ROW)
#undef ZMQURO_LOG_ROW
};

inline constexpr std::size_t kLogMessageCount = sizeof(kLogMessages) / sizeof(kLogMessages[0]);

constexpr const LogMessage& logMessage(LogId id) { return kLogMessages[static_cast<int>(id)]; }

// A message's text as a string, for tests and tools (the NUL-free,
// unformatted text of the table).
inline std::string logText(LogId id) { return logMessage(id).text; }

namespace logcheck {

// The conversion letter an argument of type T may fill: 'c' for char, 'l'
// for long, 's' for texts (char pointers and arrays), 'd' for the other
// integers no wider than int and for enumerations; '?' for none.
template <typename T>
constexpr char kindOf() {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, char>)
        return 'c';
    else if constexpr (std::is_same_v<U, long>)
        return 'l';
    else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        return 's';
    else if constexpr (std::is_integral_v<U> && sizeof(U) <= sizeof(int))
        return 'd';
    else if constexpr (std::is_enum_v<U>)
        return 'd';
    else
        return '?';
}

// The first conversion at or after `p` (its '%'; "%%" is none), or null.
constexpr const char* nextConversion(const char* p) {
    for (; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if (p[1] != '%') return p;
        ++p;
    }
    return nullptr;
}

constexpr int conversionCount(const char* text) {
    int n = 0;
    for (const char* p = nextConversion(text); p != nullptr; p = nextConversion(p + 1)) ++n;
    return n;
}

// Conversion `index` of `text` as a kindOf letter; '?' for one this table
// does not use, or none.
constexpr char conversionKind(const char* text, int index) {
    const char* p = nextConversion(text);
    for (; p != nullptr && index > 0; --index) p = nextConversion(p + 1);
    if (p == nullptr) return '?';
    if (p[1] == 'd' || p[1] == 's' || p[1] == 'c') return p[1];
    if (p[1] == 'l' && p[2] == 'd') return 'l';
    return '?';
}

template <typename... Args>
constexpr bool argumentsFit(const char* text) {
    constexpr char kinds[] = {kindOf<Args>()..., '\0'};
    if (conversionCount(text) != static_cast<int>(sizeof...(Args))) return false;
    for (int i = 0; i < static_cast<int>(sizeof...(Args)); ++i) {
        if (conversionKind(text, i) != kinds[i]) return false;
    }
    return true;
}

}  // namespace logcheck

// Every message's plan, by id: the one road a line takes into the file.
inline constexpr LogPlan kLogPlans[] = {
#define ZMQURO_LOG_PLAN(id, width, text) makeLogPlan(text, width),
    ZMQURO_LOG_MESSAGES(ZMQURO_LOG_PLAN)
#undef ZMQURO_LOG_PLAN
};

constexpr const LogPlan& logPlan(LogId id) { return kLogPlans[static_cast<int>(id)]; }

// A text written as it stands has no conversions to cut or fill.
constexpr bool widthsFit() {
    for (const LogMessage& m : kLogMessages) {
        if (m.width == 0 && logcheck::conversionCount(m.text) != 0) return false;
    }
    return true;
}
static_assert(widthsFit(), "a text with conversions needs its width");

// An argument as writePlanned takes it: texts as they are, the integers
// that fill a %d as an int (as printf reads them), a char or long as it is.
template <typename T>
LogValue logValue(T v) {
    LogValue value{};
    if constexpr (logcheck::kindOf<T>() == 's')
        value.s = v;
    else if constexpr (logcheck::kindOf<T>() == 'd')
        value.n = static_cast<int>(v);
    else
        value.n = v;
    return value;
}

// The line of `plan` with `args`, while the log is on; the values are
// gathered only then.
template <typename... Args>
void writeLogLine(const LogPlan& plan, Args... args) {
    RunLog& log = runLog();
    if (!log.isOn()) return;
    if constexpr (sizeof...(Args) == 0) {
        log.writePlanned(plan, nullptr);
    } else {
        const LogValue values[] = {logValue(args)...};
        log.writePlanned(plan, values);
    }
}

// The checked form every call site with a fixed message uses:
// logLine<LogId::ConnectAttempt>(addr, port, ipType, v6).
template <LogId id, typename... Args>
void logLine(Args... args) {
    static_assert(logcheck::argumentsFit<Args...>(logMessage(id).text),
                  "the arguments do not fit the message's conversions");
    writeLogLine(logPlan(id), args...);
}

// A message id that carries the types of its arguments, for a line whose
// message is chosen while running (a step's failure line, the close line
// of a dialogue, a stage's send lines): a table of these holds what each
// line takes. Formed only where the message is named, by
// TypedLogId<...>::of<LogId::X>(), which does not compile when the types
// do not fit X's text; logById then takes arguments of exactly these
// types, so a line that cannot be written is never formed.
template <typename... Args>
class TypedLogId {
public:
    template <LogId id>
    static constexpr TypedLogId of() {
        static_assert(logcheck::argumentsFit<Args...>(logMessage(id).text),
                      "the argument types do not fit the message's conversions");
        return TypedLogId(id);
    }
    constexpr LogId id() const { return id_; }

private:
    constexpr explicit TypedLogId(LogId id) : id_(id) {}
    LogId id_;
};

// The line of a typed id with its arguments, the same road as logLine:
// logById(ProxyLine::of<LogId::ProxyClosed>(), host, port). Arguments of
// other types than the id's (a long for an int, a char* for a const
// char*) do not compile.
template <typename... Args>
void logById(TypedLogId<Args...> id, Args... args) {
    writeLogLine(logPlan(id.id()), args...);
}

}  // namespace zmq
