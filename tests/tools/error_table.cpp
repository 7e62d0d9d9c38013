// Prints the library's error list, one row a line, tab-separated: code in
// hex, code in decimal, constant name, UTF-8 text, GBK bytes in hex. The
// documentation's error table is generated from (and checked against) this
// output by check_error_table.sh.
#include <cstdio>
#include <cstring>

#include "zmquro.h"

int main() {
    struct Row {
        int code;
        const char* name;
        const char* utf8;
        const char* gbk;
    };
    static const Row kRows[] = {
#define ET_ROW(code, name, utf8, gbk) {code, #name, utf8, gbk},
        QURO_ERROR_LIST(ET_ROW)
#undef ET_ROW
    };
    for (const Row& r : kRows) {
        std::printf("0x%04X\t%d\t%s\t%s\t", static_cast<unsigned>(r.code), r.code, r.name, r.utf8);
        for (std::size_t i = 0; i < std::strlen(r.gbk); ++i) {
            std::printf("%s%02X", i == 0 ? "" : " ", static_cast<unsigned char>(r.gbk[i]));
        }
        std::printf("\n");
    }
    return 0;
}
