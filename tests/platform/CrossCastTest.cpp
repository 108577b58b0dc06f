#include "platform/CrossCast.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Interfaces as virtual bases, as the items have them: a cast between them
// goes sideways through the complete object.
struct Named
{
    virtual ~Named() = default;
    virtual int name() const { return 1; }
};

struct Local
{
    virtual ~Local() = default;
    virtual int place() const { return 2; }
};

struct Linked
{
    virtual ~Linked() = default;
};

struct Item : virtual Named
{
    Item();
    // What a cast from this part of the object answered while only it was
    // made: the object was no Local then, whatever it became.
    bool localWhileMade = true;
};

struct LocalItem : Item, virtual Local
{
    int local = 3;
};

struct LinkedLocalItem : virtual Linked, LocalItem
{
    char padding[40] = {};
};

struct RemoteItem : Item, virtual Linked
{};

Item::Item() { localWhileMade = plat::crossCast<Local>(static_cast<Named*>(this)) != nullptr; }

} // namespace

// Each cast answers as dynamic_cast does, for objects of several types met
// in turn (more types than a thread keeps answers of), from either of two
// parts of the object, const or not, and null for none.
TEST(CrossCastTest, AnswersAsDynamicCastForEveryTypeAndPart)
{
    std::vector<std::unique_ptr<Item>> items;
    for (int round = 0; round < 3; ++round) {
        items.push_back(std::make_unique<Item>());
        items.push_back(std::make_unique<LocalItem>());
        items.push_back(std::make_unique<LinkedLocalItem>());
        items.push_back(std::make_unique<RemoteItem>());
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& item : items) {
            Named* named = item.get();
            const Named* constNamed = named;
            Item* part = item.get();
            EXPECT_EQ(plat::crossCast<Local>(named), dynamic_cast<Local*>(named));
            EXPECT_EQ(plat::crossCast<Linked>(named), dynamic_cast<Linked*>(named));
            EXPECT_EQ(plat::crossCast<const Local>(constNamed), dynamic_cast<const Local*>(constNamed));
            EXPECT_EQ(plat::crossCast<LocalItem>(named), dynamic_cast<LocalItem*>(named));
            EXPECT_EQ(plat::crossCast<Local>(part), dynamic_cast<Local*>(part));
            EXPECT_EQ(plat::crossCast<Linked>(part), dynamic_cast<Linked*>(part));
            if (Local* local = plat::crossCast<Local>(named))
                EXPECT_EQ(local->place(), 2);
        }
    }
    EXPECT_EQ(plat::crossCast<Local>(static_cast<Named*>(nullptr)), nullptr);
}

// An object under construction holds the vtable of the part being made: a
// cast then answers for that part alone, and the answer kept for it does
// not stand for the finished object.
TEST(CrossCastTest, APartUnderConstructionAnswersForItselfAlone)
{
    for (int round = 0; round < 2; ++round) {
        const LocalItem item;
        EXPECT_FALSE(item.localWhileMade);
        EXPECT_NE(plat::crossCast<const Local>(static_cast<const Named*>(&item)), nullptr);
        const LinkedLocalItem linked;
        EXPECT_FALSE(linked.localWhileMade);
        EXPECT_EQ(plat::crossCast<const Local>(static_cast<const Named*>(&linked)), static_cast<const Local*>(&linked));
    }
}
