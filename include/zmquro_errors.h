/* zmquro: the library's error codes, one list.
 *
 * Each row: code, constant name, text in UTF-8 (for documentation and tools),
 * text in GBK (code page 936), which is what QURO_GetErrorDescribe returns.
 * The constants of zmquro.h, the description table and the documentation's
 * table are all generated from this list, so they cannot drift apart.
 *
 * Codes that share a text are distinct codes on purpose: they tell which
 * stage failed (key exchange or request exchange, portal or gateway).
 * QURO_ERR_INVALID_ARGUMENT (0x101A) is this library's addition: null records,
 * null or unusable customer numbers. */
#ifndef ZMQURO_ERRORS_H
#define ZMQURO_ERRORS_H

#define QURO_ERROR_LIST(X) \
    X(0x0000, QURO_OK, "成功", "\xb3\xc9\xb9\xa6") \
    X(0x1001, QURO_ERR_WSASTARTUP, "[WSAStartup]失败", "[WSAStartup]\xca\xa7\xb0\xdc") \
    X(0x1002, QURO_ERR_MORV_INIT, "[MORV_Init]失败", "[MORV_Init]\xca\xa7\xb0\xdc") \
    X(0x1003, QURO_ERR_SOCKET, "创建socket失败", "\xb4\xb4\xbd\xa8socket\xca\xa7\xb0\xdc") \
    X(0x1004, QURO_ERR_PROXY_TYPE, "未知代理类型", "\xce\xb4\xd6\xaa\xb4\xfa\xc0\xed\xc0\xe0\xd0\xcd") \
    X(0x1005, QURO_ERR_KX_ENCODE, "MORVEncode 失败", "MORVEncode \xca\xa7\xb0\xdc") \
    X(0x1006, QURO_ERR_KX_SEND, "发送数据失败", "\xb7\xa2\xcb\xcd\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc") \
    X(0x1007, QURO_ERR_KX_RECV, "接收数据失败", "\xbd\xd3\xca\xd5\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc") \
    X(0x1008, QURO_ERR_KX_DECODE, "MORVDecode 失败", "MORVDecode \xca\xa7\xb0\xdc") \
    X(0x1009, QURO_ERR_REQ_ENCODE, "MORVEncode 失败", "MORVEncode \xca\xa7\xb0\xdc") \
    X(0x100A, QURO_ERR_REQ_SEND, "发送数据失败", "\xb7\xa2\xcb\xcd\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc") \
    X(0x100B, QURO_ERR_REQ_RECV, "接收数据失败", "\xbd\xd3\xca\xd5\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc") \
    X(0x100C, QURO_ERR_REQ_DECODE, "MORVDecode 失败", "MORVDecode \xca\xa7\xb0\xdc") \
    X(0x100D, QURO_ERR_ANSWER_TOO_LONG, "接收数据超长", "\xbd\xd3\xca\xd5\xca\xfd\xbe\xdd\xb3\xac\xb3\xa4") \
    X(0x100E, QURO_ERR_CONNECT, "连接服务器失败", "\xc1\xac\xbd\xd3\xb7\xfe\xce\xf1\xc6\xf7\xca\xa7\xb0\xdc") \
    X(0x100F, QURO_ERR_CENTER_CODE, "查询客户所属交易中心失败", "\xb2\xe9\xd1\xaf\xbf\xcd\xbb\xa7\xcb\xf9\xca\xf4\xbd\xbb\xd2\xd7\xd6\xd0\xd0\xc4\xca\xa7\xb0\xdc") \
    X(0x1010, QURO_ERR_NULL_SWITCHLIST, "指针[pSwitchList]为空", "\xd6\xb8\xd5\xeb[pSwitchList]\xce\xaa\xbf\xd5") \
    X(0x1011, QURO_ERR_PORTAL_REFUSED, "查询网关失败", "\xb2\xe9\xd1\xaf\xcd\xf8\xb9\xd8\xca\xa7\xb0\xdc") \
    X(0x1012, QURO_ERR_CENTER_DISABLED, "客户所属交易中心暂被禁用", "\xbf\xcd\xbb\xa7\xcb\xf9\xca\xf4\xbd\xbb\xd2\xd7\xd6\xd0\xd0\xc4\xd4\xdd\xb1\xbb\xbd\xfb\xd3\xc3") \
    X(0x1013, QURO_ERR_LOGIN_REFUSED, "查询客户所属交易中心失败", "\xb2\xe9\xd1\xaf\xbf\xcd\xbb\xa7\xcb\xf9\xca\xf4\xbd\xbb\xd2\xd7\xd6\xd0\xd0\xc4\xca\xa7\xb0\xdc") \
    X(0x1014, QURO_ERR_NO_CENTER_CODE, "查询客户所属交易中心失败", "\xb2\xe9\xd1\xaf\xbf\xcd\xbb\xa7\xcb\xf9\xca\xf4\xbd\xbb\xd2\xd7\xd6\xd0\xd0\xc4\xca\xa7\xb0\xdc") \
    X(0x1015, QURO_ERR_NO_LOOKUP_GATEWAY, "查询系统交易中心号失败", "\xb2\xe9\xd1\xaf\xcf\xb5\xcd\xb3\xbd\xbb\xd2\xd7\xd6\xd0\xd0\xc4\xba\xc5\xca\xa7\xb0\xdc") \
    X(0x1016, QURO_ERR_PROXY_CONNECT, "连接代理服务器失败", "\xc1\xac\xbd\xd3\xb4\xfa\xc0\xed\xb7\xfe\xce\xf1\xc6\xf7\xca\xa7\xb0\xdc") \
    X(0x1017, QURO_ERR_PROXY_DIALOGUE, "连接服务器失败", "\xc1\xac\xbd\xd3\xb7\xfe\xce\xf1\xc6\xf7\xca\xa7\xb0\xdc") \
    X(0x1018, QURO_ERR_NOT_STARTED, "该模块已经退出", "\xb8\xc3\xc4\xa3\xbf\xe9\xd2\xd1\xbe\xad\xcd\xcb\xb3\xf6") \
    X(0x1019, QURO_ERR_NO_GATEWAYS, "没有获取到网关可用列表", "\xc3\xbb\xd3\xd0\xbb\xf1\xc8\xa1\xb5\xbd\xcd\xf8\xb9\xd8\xbf\xc9\xd3\xc3\xc1\xd0\xb1\xed") \
    X(0x101A, QURO_ERR_INVALID_ARGUMENT, "参数错误", "\xb2\xce\xca\xfd\xb4\xed\xce\xf3")

#endif /* ZMQURO_ERRORS_H */
