#include "Objects.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qk::test {
namespace {

using Access = SharedSection::Access;

TEST(SharedSection, StartsAsZerosAndLivesAsLongAsAnyObjectHoldsIt)
{
    const std::string name = ownName("../lifetime");
    for (const auto security : {SharedSection::Security::standard, SharedSection::Security::currentUser}) {
        SharedSection reader = SharedSection::open(name);
        EXPECT_EQ(reader.failure(), SharedSection::Failure::missing);
        EXPECT_EQ(reader.systemError(), 2U) << "no such file, on both systems";
        EXPECT_TRUE(reader.map(Access::read).empty());
        {
            SharedSection creator = SharedSection::create(name, security);
            EXPECT_FALSE(creator.existed());
            const auto view = creator.map(Access::write);
            ASSERT_EQ(view.size(), 1024U * 1024U);
            EXPECT_TRUE(std::all_of(view.begin(), view.end(), [](BYTE byte) { return byte == 0; }));
            view.back() = 0xA5;
            creator.flush();
            reader = SharedSection::open(name);
        }
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader.map(Access::read).back(), 0xA5);

        SharedSection writer = SharedSection::create(name, security);
        EXPECT_TRUE(writer.existed());
        writer.map(Access::read);
        writer.map(Access::write).back() = 0x5A;
        EXPECT_EQ(reader.map(Access::read).back(), 0x5A);
    }
}

TEST(SharedSection, IsSharedWithAnotherProcessAndGoneWhenThatIsKilled)
{
    const std::string name = ownName("killed");
    ChildProcess holder{kHolder, {name}};
    ASSERT_EQ(holder.hear(), "holding");
    {
        SharedSection shared = SharedSection::open(name + " section");
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared.map(Access::read)[0], 1);
    }

    holder.kill();
    EXPECT_FALSE(SharedSection::open(name + " section"));
    SharedSection again = sectionNamed(name + " section");
    EXPECT_FALSE(again.existed());
    EXPECT_EQ(again.map(Access::read)[0], 0);
}

}  // namespace
}  // namespace qk::test
