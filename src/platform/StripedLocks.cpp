#include "platform/StripedLocks.h"

#include <array>

namespace plat {

namespace {

struct alignas(64) RecursiveStripe
{
    RecursiveMutex mutex;
};

std::array<RecursiveStripe, StripedLocks::kStripeCount>& recursiveStripes()
{
    static std::array<RecursiveStripe, StripedLocks::kStripeCount> table;
    return table;
}

} // namespace

constinit StripedLocks::Stripe StripedLocks::s_stripes[StripedLocks::kStripeCount];

RecursiveMutex& StripedLocks::recursiveForAddress(const void* address)
{
    return recursiveStripes()[stripeIndex(address)].mutex;
}

} // namespace plat
