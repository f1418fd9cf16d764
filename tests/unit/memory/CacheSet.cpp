/*
 * Checks a single set of 1024 lines under an LRU policy: insert, find and remove, and what happens
 * when the set is full or a tag repeats. SetUp must create the set first, then a policy bound to
 * that set, then hand the policy to the set. From then on the set owns the policy.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "core/engine/Config.h"
#include "core/logic/memory/CacheSet.h"
#include "core/logic/memory/policy/Policy-impl.h"
#include "memory/CacheLineTest.h"

using sim::logic::memory::CacheSet;
namespace policy = sim::logic::memory::policy;

class CacheSetTest : public ::testing::Test {
protected:
    using set_t = CacheSet<unsigned int, CacheLineTest>;

    void SetUp() override
    {
        cache_size_ = 1024;
        cache_set_ = std::make_unique<set_t>(cache_size_);
        config_.add_value("LRU", "type", "Global");
        policy_ = policy::Policy<set_t>::Create(cache_set_.get(), cache_size_, config_);
        // After the move policy_ is null and cache_set_ owns the policy, so releasing the set in
        // TearDown also releases it.
        cache_set_->reset_policy(std::move(policy_));
    }

    void TearDown() override { cache_set_.reset(); }

    std::uint64_t cache_size_ = 0;
    std::unique_ptr<set_t> cache_set_;
    sim::engine::Config config_;
    std::unique_ptr<policy::Policy<set_t>> policy_;
};

TEST_F(CacheSetTest, Insertion)
{
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(cache_set_->insert(i, CacheLineTest(true)));
    }
    for (unsigned int i = 0; i < 1024; ++i) {
        // Re-inserting a tag that the full set already holds returns false.
        ASSERT_FALSE(cache_set_->insert(i, CacheLineTest(false)));
    }
}

TEST_F(CacheSetTest, Lookup)
{
    std::set<unsigned int> drawn;
    for (int i = 0; i < 1024; ++i) {
        // A value drawn twice would hand the set a tag it already holds:
        // draw again so that 1024 distinct tags are inserted.
        unsigned int n = static_cast<unsigned int>(rand());
        while (drawn.count(n) != 0) {
            n = static_cast<unsigned int>(rand());
        }
        drawn.insert(n);
        ASSERT_TRUE(cache_set_->insert(n, CacheLineTest(true)));
    }
    for (auto v = drawn.begin(); v != drawn.end(); ++v) {
        ASSERT_TRUE(cache_set_->find(*v) != cache_set_->end());
    }
    // These probes continue the same sequence; each must be found exactly when it was one of the
    // inserted tags.
    for (int i = 0; i < 1024; ++i) {
        const unsigned int n = static_cast<unsigned int>(rand());
        if (drawn.count(n) != 0) {
            ASSERT_TRUE(cache_set_->find(n) != cache_set_->end());
        } else {
            ASSERT_TRUE(cache_set_->find(n) == cache_set_->end());
        }
    }
}

TEST_F(CacheSetTest, Removal)
{
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(cache_set_->insert(i, CacheLineTest(true)));
    }
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(cache_set_->find(i) != cache_set_->end());
    }
    for (unsigned int i = 0; i < 1024; ++i) {
        cache_set_->remove(i);
    }
    for (unsigned int i = 0; i < 1024; ++i) {
        // After remove, find returns end() for every tag, so no removed tag remains findable.
        ASSERT_TRUE(cache_set_->find(i) == cache_set_->end());
    }
}

TEST_F(CacheSetTest, Fill)
{
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(cache_set_->insert(i, CacheLineTest(true)));
    }
    for (unsigned int i = 0; i < 1024; ++i) {
        // Tags 1024 to 2047 are all new, yet insert fails: a full set refuses new tags rather than
        // replacing a line.
        ASSERT_FALSE(cache_set_->insert(i + cache_size_, CacheLineTest(true)));
    }
}
