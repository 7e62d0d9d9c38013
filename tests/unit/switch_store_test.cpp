// The switch list store: keys, replacement, delivery once, the 16 cut.
#include "selection/switch_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gateway i of a list tagged t: address "t-i", port 100*t + i.
zmq::SwitchInfoEntry entry(const std::string& cust, int type, int ip, int gateways, int tag) {
    // Value-initialised so the bytes past the copied customer number stay zero; the copy below
    // stops one byte short of CustNo, which keeps the terminator.
    zmq::SwitchInfoEntry e{};
    std::memcpy(e.CustNo, cust.data(), std::min<std::size_t>(cust.size(), sizeof(e.CustNo) - 1));
    e.SwitchType = type;
    e.IPType = ip;
    for (int i = 0; i < gateways; ++i) {
        zmq::SwitchInfo s{};
        std::string addr = std::to_string(tag) + "-" + std::to_string(i);
        // Copies no terminator: the zeroed s supplies it.
        std::memcpy(s.address, addr.c_str(), addr.size());
        s.port = 100 * tag + i;
        s.load = 7;
        e.SwitchInfos.push_back(s);
    }
    return e;
}

// One step of a case. {'T', "C", 2, 0, 16, 3, 0} takes for customer C, type 2, family 0, expects
// 16 gateways of list 3, and expects no entry left in the store.
struct Op {
    char kind;         // 'P' put, 'T' take
    const char* cust;  // null: a null customer number (takes only)
    int type, ip;
    int count;  // put: gateways in the list; take: the count expected
    int tag;    // the list put, or the list a take expects
    std::size_t entriesAfter;
};

TEST(SwitchStore, Keys) {
    // Op keeps only the c_str() pointers, so both strings must outlive the table.
    const std::string c63(63, 'k');
    const std::string c64 = c63 + "x";
    // The counts show what makes a key: a put for C with type 2 and family 1 over family 0 leaves
    // one entry, while type 3 adds a second. A take must still match the family, or it gets 0
    // gateways and removes nothing.
    struct Case {
        const char* name;
        std::vector<Op> ops;
    } cases[] = {
        {"take on an empty store", {{'T', "C", 2, 0, 0, 0, 0}}},
        {"put, take once",
         {{'P', "C", 2, 0, 5, 1, 1}, {'T', "C", 2, 0, 5, 1, 0}, {'T', "C", 2, 0, 0, 0, 0}}},
        {"no match leaves the store alone",
         {{'P', "C", 2, 0, 5, 1, 1},
          {'T', "D", 2, 0, 0, 0, 1},
          {'T', "C", 3, 0, 0, 0, 1},
          {'T', "C", 2, 1, 0, 0, 1},
          {'T', nullptr, 2, 0, 0, 0, 1},
          {'T', "C", 2, 0, 5, 1, 0}}},
        {"the other family replaces a waiting list",
         {{'P', "C", 2, 0, 3, 1, 1},
          {'P', "C", 2, 1, 4, 2, 1},
          {'T', "C", 2, 0, 0, 0, 1},
          {'T', "C", 2, 1, 4, 2, 0}}},
        {"gateway types are separate keys",
         {{'P', "C", 2, 0, 3, 1, 1},
          {'P', "C", 3, 0, 2, 2, 2},
          {'T', "C", 3, 0, 2, 2, 1},
          {'T', "C", 2, 0, 3, 1, 0}}},
        {"letter case counts",
         {{'P', "abc", 2, 0, 1, 1, 1}, {'T', "ABC", 2, 0, 0, 0, 1}, {'T', "abc", 2, 0, 1, 1, 0}}},
        {"16 of a longer list", {{'P', "C", 2, 0, 20, 3, 1}, {'T', "C", 2, 0, 16, 3, 0}}},
        {"exactly 16", {{'P', "C", 2, 0, 16, 3, 1}, {'T', "C", 2, 0, 16, 3, 0}}},
        {"an empty list is taken and removed",
         {{'P', "C", 2, 0, 0, 1, 1}, {'T', "C", 2, 0, 0, 0, 0}}},
        {"a 63-byte key is not a prefix of a longer number",
         {{'P', c63.c_str(), 2, 0, 1, 1, 1},
          {'T', c64.c_str(), 2, 0, 0, 0, 1},
          {'T', c63.c_str(), 2, 0, 1, 1, 0}}},
        {"oldest first among other keys",
         {{'P', "A", 2, 0, 1, 1, 1},
          {'P', "B", 2, 0, 1, 2, 2},
          {'P', "A", 2, 0, 2, 3, 2},
          {'T', "B", 2, 0, 1, 2, 1},
          {'T', "A", 2, 0, 2, 3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so entriesAfter counts from zero.
        zmq::SwitchInfoStore store;
        int step = 0;
        for (const Op& op : c.ops) {
            SCOPED_TRACE("step " + std::to_string(step++));
            if (op.kind == 'P') {
                store.putSwitchInfos(entry(op.cust, op.type, op.ip, op.count, op.tag));
            } else {
                SwitchList list;
                // The fill makes untouched bytes recognisable, and a take that finds nothing must
                // still write number as 0 to pass.
                std::memset(&list, 0x5A, sizeof(list));
                store.takeSwitchInfos({op.cust, op.type, op.ip}, &list);
                // Fatal on a mismatch, because the loop below would otherwise read entries the
                // take never filled.
                ASSERT_EQ(list.number, op.count);
                for (int i = 0; i < op.count; ++i) {
                    // The tag proves which list came back: list 3 cut from 20 gives "3-0" to
                    // "3-15", ports 300 to 315.
                    EXPECT_EQ(std::string(list.entry[i].addr),
                              std::to_string(op.tag) + "-" + std::to_string(i));
                    EXPECT_EQ(list.entry[i].port, 100 * op.tag + i);
                }
                // Entries past the count must keep the fill; addresses built by entry() start with
                // a digit, never 0x5A ('Z').
                for (int i = op.count; i < QURO_MAX_ADDRS; ++i) {
                    EXPECT_EQ(list.entry[i].addr[0], 0x5A) << "entry " << i << " was written";
                }
            }
            EXPECT_EQ(store.entryCount(), op.entriesAfter);
        }
    }
}

}  // namespace
