/*
 * Checks that an error keeps the underlying error attached to it, and how null errors and error
 * out-parameters behave.
 */
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorTest, UnderlyingChainKeepsWhatWasStored)
{
    const plat::Error posix(plat::kPosixErrorDomain, 13, QStringLiteral("Permission denied"));
    const plat::Error cocoa = plat::Error(plat::kFileErrorDomain, 257, QStringLiteral("No permission"))
                                  .withUnderlyingError(posix);
    ASSERT_TRUE(cocoa.underlyingError().has_value());
    EXPECT_EQ(*cocoa.underlyingError(), posix);
    EXPECT_TRUE(cocoa.is(plat::kFileErrorDomain, 257));
    EXPECT_FALSE(posix.underlyingError().has_value());

    QVariantMap info;
    // The key holds a string instead of an error, so the lookup has to answer with nothing.
    info.insert(QLatin1String(plat::kUnderlyingErrorKey), QStringLiteral("not an error"));
    EXPECT_FALSE(plat::Error(plat::kFileErrorDomain, 1, info).underlyingError().has_value());
}

TEST(ErrorTest, NullAndOutParameter)
{
    plat::Error out(plat::kPosixErrorDomain, 2);
    EXPECT_FALSE(plat::Error().operator bool());
    plat::Error::clear(&out);
    EXPECT_TRUE(out.isNull());
    // Callers may pass null when they do not want the error; getting past this call is the whole
    // check.
    plat::Error::assign(nullptr, plat::Error(plat::kPosixErrorDomain, 2));
}

} // namespace
