// The record helpers behind the lab's answers.
#include "lab/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// The third argument caps the number of fields, and the last one allowed keeps the rest with its
// separators: "a|b|c|d" with a cap of 2 gives "a" and "b|c|d".
TEST(LabRecords, SplitLikeTheLibraryReadsFields) {
    struct Case {
        std::string text;
        std::size_t max;
        V fields;
    } cases[] = {
        {"", 8, {}},
        {"A", 8, {"A"}},
        {"A||B", 8, {"A", "", "B"}},
        {"a|b|", 8, {"a", "b"}},  // a final separator opens no field
        {"|", 8, {""}},
        {"a|b|c|d", 2, {"a", "b|c|d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qurolab::splitFields(c.text, '|', c.max), c.fields);
    }
    // Joining ends each field with a separator, the last one too, which splitting does not count
    // as a further field, so a joined record splits back into the same fields.
    EXPECT_EQ(qurolab::joinRecord({"A", "", "B"}), "A||B|");
}

// An index counts from 0 into the list. A reference that is out of range, not a number, unclosed
// or too large for an integer stays in the text as written.
TEST(LabRecords, GatewayReferencesExpand) {
    const V gw = {"127.0.0.1:5000", "::1:5001"};
    struct Case {
        std::string in, out;
    } cases[] = {
        {"{gw:0}", "127.0.0.1:5000"}, {"x{gw:1},{gw:0}y", "x::1:5001,127.0.0.1:5000y"},
        {"{gw:2}", "{gw:2}"},         {"{gw:}{gw:a}", "{gw:}{gw:a}"},
        {"{gw:0", "{gw:0"},           {"{gw:99999999999999}", "{gw:99999999999999}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(qurolab::expandGatewayRefs(c.in, gw), c.out);
    }
}

}  // namespace
