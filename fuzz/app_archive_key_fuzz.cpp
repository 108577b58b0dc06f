// Archive path keys: the root key of any archive path splits back into
// that path with no inner part; a key with an inner path gives the inner
// path back after the first "!/"; any text either splits or is refused,
// and what a split gives builds the same root again.
//
// Input: "PREFIX\nARCHIVE PATH\nINNER".

#include "FuzzSupport.h"

#include "app/archives/MivArchivePathKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    QString prefix = QString::fromLatin1(input.part()).remove(QLatin1Char(':'));
    if (prefix.isEmpty())
        prefix = QStringLiteral("zip");
    const QString archive = fuzz::text(input.part());
    const QString inner = fuzz::text(input.rest());

    const QString root = MivArchivePathKey::rootKey(prefix, archive);
    const auto split = MivArchivePathKey::parse(prefix, root);
    FUZZ_CHECK(split.has_value(), fuzz::show(root));
    FUZZ_CHECK(split->archive == archive, fuzz::show(archive), fuzz::show(root), fuzz::show(split->archive));
    FUZZ_CHECK(split->inner == QLatin1String("/"), fuzz::show(root), fuzz::show(split->inner));
    FUZZ_CHECK(MivArchivePathKey::claims(prefix, root) == archive.startsWith(QLatin1Char('/')), fuzz::show(root));

    const QString entry = root + inner;
    const auto entrySplit = MivArchivePathKey::parse(prefix, entry);
    FUZZ_CHECK(entrySplit.has_value(), fuzz::show(entry));
    FUZZ_CHECK(entrySplit->archive == archive, fuzz::show(entry));
    FUZZ_CHECK(entrySplit->inner == QLatin1Char('/') + inner, fuzz::show(entry), fuzz::show(entrySplit->inner));

    // Any text: refused, or split into parts that build its root again.
    const QString any = fuzz::text(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const auto anySplit = MivArchivePathKey::parse(prefix, any)) {
        const QString again = MivArchivePathKey::rootKey(prefix, anySplit->archive);
        const auto reparsed = MivArchivePathKey::parse(prefix, again);
        FUZZ_CHECK(reparsed && reparsed->archive == anySplit->archive, fuzz::show(any), fuzz::show(again));
    }
    return 0;
}
