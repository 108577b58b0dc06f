#include "FileData/Transfer/MivTransferRing.h"
#include "support/RandomBytes.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <future>
#include <thread>

namespace {

using Reason = MivTransferRing::StopReason;

// The producer puts the data in random pieces; answers how much went in
// before the transfer ended (every byte when nothing stopped it).
qint64 putAll(MivTransferRing& ring, const QByteArray& data, quint32 seed, qint64 maxPiece)
{
    QRandomGenerator random(seed);
    qint64 offset = 0;
    while (offset < data.size()) {
        const qint64 piece = std::min<qint64>(data.size() - offset, 1 + random.bounded(qint64(maxPiece)));
        const qint64 taken = ring.put(data.constData() + offset, piece);
        if (taken < 0)
            return offset;
        EXPECT_GT(taken, 0);
        EXPECT_LE(taken, piece);
        offset += taken;
    }
    ring.finishPutting();
    return offset;
}

// The consumer takes in random sizes until the end; answers what it got and
// whether the end was a clean one (0) rather than a stop (-1).
std::pair<QByteArray, bool> takeAll(MivTransferRing& ring, quint32 seed, qint64 maxTake)
{
    QRandomGenerator random(seed);
    QByteArray received;
    for (;;) {
        QByteArray buffer(1 + random.bounded(qint64(maxTake)), Qt::Uninitialized);
        const qint64 got = ring.take(buffer.data(), buffer.size());
        if (got <= 0)
            return {received, got == 0};
        received.append(buffer.constData(), got);
    }
}

TEST(MivTransferRingTest, EveryByteArrivesInOrderWhateverTheSizesOnEitherSide)
{
    struct Case
    {
        qint64 maxPiece, maxTake, size;
    };
    // Pieces smaller and larger than the takes, pieces larger than the ring
    // (put in parts), and single bytes.
    const Case cases[] = {{100, 5000, 400000},
                          {70000, 999, 400000},
                          {3 * MivTransferRing::kCapacity, 40000, 2000000},
                          {1, 1, 3000},
                          {32768, 32768, 1000000}};
    quint32 seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxPiece);
        const QByteArray data = mivtest::randomBytes(c.size, seed);
        MivTransferRing ring;
        auto consumer = std::async(std::launch::async, [&] { return takeAll(ring, seed + 1, c.maxTake); });
        EXPECT_EQ(putAll(ring, data, seed, c.maxPiece), data.size());
        const auto [received, clean] = mivtest::getBounded(consumer);
        EXPECT_TRUE(clean);
        EXPECT_TRUE(received == data);
        seed += 2;
    }
}

TEST(MivTransferRingTest, EveryWaitEndsWhenTheTransferStops)
{
    // Each side waits where a transfer would leave it waiting for ever if
    // the other side went away: the producer at a full ring, the consumer at
    // an empty one, the worker for the pump's verdict.
    enum class Waiter { Producer, Consumer, Verdict };
    const QByteArray full(MivTransferRing::kCapacity, 'x');
    for (const Waiter waiter : {Waiter::Producer, Waiter::Consumer, Waiter::Verdict}) {
        for (const Reason reason : {Reason::Cancelled, Reason::Abandoned, Reason::ConnectionClosed, Reason::Failed}) {
            MivTransferRing ring;
            if (waiter == Waiter::Producer) {
                ASSERT_EQ(ring.put(full.constData(), full.size()), full.size());
            }
            char bytes[4] = {1, 2, 3, 4};
            auto wait = std::async(std::launch::async, [&]() -> qint64 {
                switch (waiter) {
                case Waiter::Producer:
                    return ring.put(bytes, 4);
                case Waiter::Consumer:
                    return ring.take(bytes, 4);
                case Waiter::Verdict:
                    return ring.waitUntilPuttingEnds() ? 1 : -1;
                }
                return 0;
            });
            ring.stop(reason);
            EXPECT_EQ(wait.get(), -1) << int(waiter) << " " << int(reason);
            EXPECT_EQ(ring.stopReason(), reason);
            ring.stop(Reason::Failed);
            EXPECT_EQ(ring.stopReason(), reason) << "the first reason is kept";
        }
    }
}

TEST(MivTransferRingTest, WhatTheProducerFinishedIsDeliveredWhatItAbandonedIsNot)
{
    char into[16];
    {
        // A cancel that comes after the producer finished (the pump had
        // handed over every byte) does not turn the end into a failure.
        MivTransferRing ring;
        ASSERT_EQ(ring.put("hello", 5), 5);
        ring.finishPutting();
        ring.stop(Reason::Cancelled);
        EXPECT_EQ(ring.take(into, 16), 5);
        EXPECT_EQ(QByteArray(into, 5), QByteArrayLiteral("hello"));
        EXPECT_EQ(ring.take(into, 16), 0);
        EXPECT_TRUE(ring.waitUntilPuttingEnds());
        EXPECT_EQ(ring.put("x", 1), -1) << "nothing goes in after the end";
    }
    {
        // Bytes of a transfer that stopped before its end are no file.
        MivTransferRing ring;
        ASSERT_EQ(ring.put("hello", 5), 5);
        ring.stop(Reason::Cancelled);
        EXPECT_EQ(ring.take(into, 16), -1);
        EXPECT_FALSE(ring.waitUntilPuttingEnds());
    }
    {
        // The consumer went away: the producer does not wait for it.
        MivTransferRing ring;
        ring.finishTaking();
        EXPECT_EQ(ring.put("abc", 3), -1);
        EXPECT_FALSE(ring.puttingEnded());
    }
    {
        // Without a worker a close never waits; empty calls move nothing.
        MivTransferRing ring;
        ring.waitForWorker();
        EXPECT_EQ(ring.put("abc", 0), 0);
        EXPECT_EQ(ring.take(into, 0), 0);
    }
}

TEST(MivTransferRingTest, StopsAtRandomMomentsNeverHangAndDeliverOnlyWhatWentIn)
{
    const QByteArray data = mivtest::randomBytes(1000000, 11);
    for (quint32 round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        MivTransferRing ring;
        auto consumer = std::async(std::launch::async, [&] { return takeAll(ring, round + 100, 30000); });
        auto stopper = std::async(std::launch::async, [&] {
            const int spins = int(QRandomGenerator(round).bounded(3000));
            for (int i = 0; i < spins; ++i)
                std::this_thread::yield();
            ring.stop(round % 2 ? Reason::Cancelled : Reason::ConnectionClosed);
        });
        const qint64 put = putAll(ring, data, round, 50000);
        mivtest::getBounded(stopper);
        const auto [received, clean] = mivtest::getBounded(consumer);
        // The consumer never gets a byte that did not go in, nor one out of
        // order; a clean end means the whole data.
        EXPECT_LE(received.size(), put);
        EXPECT_TRUE(received == data.left(received.size()));
        if (clean) {
            EXPECT_EQ(received.size(), data.size());
        }
    }
}

} // namespace
