/*
 * Wraps an ICU collator that is configured once in the constructor and afterwards used through a
 * clone for each thread. Names can be compared directly or turned into byte keys whose bytewise
 * order matches the collator's.
 */
#include "platform/Collator.h"
#include "platform/NoDestructor.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace plat {

namespace {
// Clones are looked up by this number, not by address: a new collator may get the address of a
// destroyed one, and must not pick up a clone left over from it.
std::atomic<quint64> g_nextCollatorId{1};
}

struct Collator::Impl
{
    std::unique_ptr<icu::Collator> prototype;
    quint64 id = 0;

    // ICU documents compare() on a shared collator as safe, but a clone per
    // thread costs little and keeps us independent of that promise.
    icu::Collator& forThisThread() const
    {
        thread_local std::unordered_map<quint64, std::unique_ptr<icu::Collator>> clones;
        auto& clone = clones[id];
        if (!clone)
            clone.reset(prototype->clone());
        return *clone;
    }
};

Collator::Collator(const Options& options) : d(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    d->prototype.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !d->prototype) {
        // ICU calls return at once when handed a failed status, so it is cleared before trying the
        // root locale.
        status = U_ZERO_ERROR;
        d->prototype.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    switch (options.strength) {
    case Strength::Primary:
        d->prototype->setStrength(icu::Collator::PRIMARY);
        break;
    case Strength::Secondary:
        d->prototype->setStrength(icu::Collator::SECONDARY);
        break;
    case Strength::Tertiary:
        d->prototype->setStrength(icu::Collator::TERTIARY);
        break;
    }
    // Case is a tertiary difference, so stopping at the secondary level makes "a" equal "A" while
    // "a" and "á" still differ. The weaker strengths ignore case already.
    if (options.caseInsensitive && options.strength == Strength::Tertiary)
        d->prototype->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    // With numeric on, "file2" sorts before "file10".
    d->prototype->setAttribute(UCOL_NUMERIC_COLLATION, options.numeric ? UCOL_ON : UCOL_OFF, status);
    // Clones copy the prototype's settings, so all of them must be made before the first
    // comparison.
    d->id = g_nextCollatorId++;
}

Collator::~Collator() = default;

int Collator::compare(const QString& a, const QString& b) const
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = d->forThisThread().compare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                                                               reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), status);
    if (U_FAILURE(status))
        return a.compare(b);
    // ICU's results are -1, 0 and 1, the signs a caller of compare() expects.
    return int(result);
}

QByteArray Collator::sortKey(const QString& text) const
{
    icu::Collator& collator = d->forThisThread();
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    // Most names fit the first guess; ICU answers the size it needs otherwise.
    QByteArray key(std::max<qsizetype>(32, text.size() * 3 + 8), Qt::Uninitialized);
    int32_t needed = collator.getSortKey(chars, length, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // The answer counts the whole key with its NUL, even when it did not fit. A name of 20
    // characters starts with 68 bytes; if ICU asks for 80, the second call has exactly that.
    if (needed > key.size()) {
        key.resize(needed);
        needed = collator.getSortKey(chars, length, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // The key ends with a NUL that takes no part in the order.
    key.resize(needed > 0 ? needed - 1 : 0);
    return key;
}

qsizetype Collator::sortKey(QStringView text, std::vector<uchar>& buffer) const
{
    icu::Collator& collator = d->forThisThread();
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    // The buffer only grows, so one reused for many names soon stops allocating. Only the returned
    // number of bytes belongs to the key; what follows may be left from an earlier one.
    if (buffer.size() < std::size_t(text.size() * 3 + 8))
        buffer.resize(std::size_t(text.size() * 3 + 8));
    int32_t needed = collator.getSortKey(chars, length, buffer.data(), int32_t(buffer.size()));
    if (needed > int32_t(buffer.size())) {
        buffer.resize(std::size_t(needed));
        needed = collator.getSortKey(chars, length, buffer.data(), int32_t(buffer.size()));
    }
    // Without the closing NUL, as sortKey(const QString&) answers.
    return needed > 0 ? needed - 1 : 0;
}

const Collator& Collator::localizedStandard()
{
    // Built on first use, so the default locale of that moment stays in force. The constructor
    // lowers the strength to secondary here: case is ignored, accents count.
    static const NoDestructor<Collator> instance(Options{Strength::Tertiary, true, true});
    return *instance;
}

const Collator& Collator::caseAndDiacriticInsensitive()
{
    // Primary strength compares base letters only, so "É" equals "e".
    static const NoDestructor<Collator> instance(Options{Strength::Primary, true, false});
    return *instance;
}

} // namespace plat
