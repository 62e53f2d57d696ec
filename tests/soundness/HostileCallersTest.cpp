// Null pointers, empty texts and short buffers for every export. Tracing is on, and the address sanitizer is
// the judge of what is read and written.

#include "soundness/Tour.h"

#include <fstream>
#include <set>

namespace qk::test {
namespace {

using HostileCallers = Tour;

std::set<std::string> exportedNames()
{
    std::set<std::string> names;
    std::ifstream definitions{QK_DEF_FILE};
    for (std::string word; definitions >> word;) {
        if (const auto at = word.find('@'); at != std::string::npos)
            names.insert(word.substr(0, at));
    }
    return names;
}

/// Whether a success says that it has filled more than there was.
bool claimsTooMuch(const Call& call, const Variation& variation, const Outcome& outcome)
{
    // This one leaves the comparison to its caller.
    if (call.name == "QK_i2d_RSAPrivateKey" || !call.isPointer(variation.place))
        return false;
    return outcome.result == ERROR_SUCCESS && outcome.numbers[variation.place] > variation.newLength;
}

TEST_F(HostileCallers, TheTourVisitsEveryExport)
{
    std::set<std::string> visited;
    for (const Call& call : calls)
        visited.insert(call.name);
    EXPECT_THAT(visited, testing::ContainerEq(exportedNames()));
}

TEST_F(HostileCallers, GetTheirCodeAndTouchNothingBeyondTheirBuffers)
{
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        prepare(call);
        const Outcome valid = call.make();
        EXPECT_EQ(valid.result, call.result);

        for (const Variation& variation : variationsOf(call, valid)) {
            SCOPED_TRACE(testing::Message{} << "parameter " << variation.place + 1);
            prepare(call);
            const Outcome outcome = call.make(variation);
            if (variation.kind == Variation::null) {
                EXPECT_EQ(outcome.result, call.arguments[variation.place].resultWhenNull) << "when null";
            } else if (variation.kind == Variation::length) {
                EXPECT_FALSE(claimsTooMuch(call, variation, outcome))
                    << "with " << variation.newLength << " bytes";
            }
        }
    }
}

TEST_F(HostileCallers, TouchNothingBeyondTheirBuffersWithTheAlternativeCommandForms)
{
    useAlternativeCommandForms();
    for (const Call& call : calls) {
        prepare(call);
        for (const Variation& variation : variationsOf(call, call.make())) {
            if (variation.kind == Variation::length) {
                prepare(call);
                EXPECT_FALSE(claimsTooMuch(call, variation, call.make(variation))) << call.name;
            }
        }
    }
}

}  // namespace
}  // namespace qk::test
