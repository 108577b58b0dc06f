#include "app/archives/MivGzipPipe.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// Many blocks of text, so the pipe compresses more than it holds at once.
QByteArray someText(qsizetype size)
{
    std::mt19937_64 random(7);
    static const char* const words[] = {"entry ", "archive ", "folder ", "the ", "bytes\n", "a "};
    QByteArray text;
    while (text.size() < size)
        text += words[random() % 6];
    text.truncate(size);
    return text;
}

QByteArray gunzip(const QByteArray& compressed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return QByteArray();
    QByteArray out;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block.data());
        stream.avail_out = uInt(block.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(block.constData(), block.size() - qsizetype(stream.avail_out));
    }
    inflateEnd(&stream);
    // Only a whole stream, its trailer checked, counts.
    return result == Z_STREAM_END && stream.avail_in == 0 ? out : QByteArray("not a whole gzip stream");
}

} // namespace

// What goes in, in writes of any size, comes out as one gzip stream of the
// same bytes, in order, once finish() answered; an empty stream is one too.
TEST(GzipPipe, HandsTheSinkOneGzipStreamOfTheBytesInOrder)
{
    const QByteArray text = someText(3 * 1024 * 1024 + 17);
    for (const qsizetype piece : {qsizetype(7), qsizetype(10240), qsizetype(1024 * 1024)}) {
        SCOPED_TRACE(piece);
        QByteArray compressed;
        MivGzipPipe pipe(6, [&compressed](const char* bytes, qint64 count, plat::Error*) {
            compressed.append(bytes, qsizetype(count));
            return true;
        });
        plat::Error error;
        for (qsizetype at = 0; at < text.size(); at += piece)
            ASSERT_TRUE(pipe.write(text.constData() + at, std::min(piece, text.size() - at), &error));
        ASSERT_TRUE(pipe.finish(&error));
        EXPECT_LT(compressed.size(), text.size() / 2);
        EXPECT_TRUE(gunzip(compressed) == text);
    }
    QByteArray compressed;
    MivGzipPipe empty(6, [&compressed](const char* bytes, qint64 count, plat::Error*) {
        compressed.append(bytes, qsizetype(count));
        return true;
    });
    plat::Error error;
    ASSERT_TRUE(empty.finish(&error));
    EXPECT_TRUE(gunzip(compressed).isEmpty());
}

// A sink that fails (a full disk) stops the pipe: the writes after it and
// finish() answer its error, nothing more reaches it, and the pipe goes
// without waiting for ever.
TEST(GzipPipe, ASinkThatFailsStopsThePipeWithItsError)
{
    const QByteArray text = someText(8 * 1024 * 1024);
    int calls = 0;
    int callsAfterFailure = 0;
    bool failed = false;
    MivGzipPipe pipe(1, [&](const char*, qint64, plat::Error* error) {
        if (failed)
            ++callsAfterFailure;
        if (++calls < 3)
            return true;
        failed = true;
        plat::Error::assign(error, plat::Error(QStringLiteral("test"), 28, QStringLiteral("the disk is full")));
        return false;
    });
    plat::Error error;
    bool written = true;
    for (qsizetype at = 0; written && at < text.size(); at += 65536)
        written = pipe.write(text.constData() + at, 65536, &error);
    plat::Error finished;
    EXPECT_FALSE(pipe.finish(&finished));
    EXPECT_EQ(finished.localizedDescription(), QStringLiteral("the disk is full"));
    if (!written) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("the disk is full"));
    }
    EXPECT_EQ(callsAfterFailure, 0);
}
