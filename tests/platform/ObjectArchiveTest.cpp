/*
 * Checks that keyed values survive the trip into an XML property list and back, and that archives
 * which cannot be written or read are refused with an error. A writer collects values into an
 * ArchivedObject, toXml and fromXml convert it, and a reader looks values up by key; sample()
 * supplies the object that several tests share. The later tests work on real files: readFile moves
 * a file it cannot decode aside, while writeFile replaces the old file as a whole and writes
 * through links, though not through a stranger's. Two of them depend on the machine and skip
 * themselves without root or without a tmpfs mount.
 */
#include "platform/ObjectArchive.h"
#include "platform/Color.h"
#include "platform/FontDescription.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "platform/SortCriterion.h"
#include "support/ScopedTmpfs.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Reads the raw bytes without going through the archive code under test. A file that cannot be
// opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QByteArray bytes;
    const int fd = plat::Path::open(path, O_RDONLY);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    // Both the end of the file (0) and a read error (-1) end the loop, so after an error the bytes
    // read so far are returned.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// Builds a new object on each call with the same entries in the same order. The round trip checks
// that order, and the file tests compare the number of entries, so a value added here is covered
// by them without further change.
plat::ArchivedObject sample()
{
    // Stored twice below, once inside the list and once directly under a key, so that nested
    // objects are covered in both places.
    plat::ObjectArchiveWriter inner(QStringLiteral("MivToolDef"));
    inner.encodeObject(QStringLiteral("name"), QStringLiteral("grep"));
    inner.encodeInt32(QStringLiteral("kind"), -3);

    plat::ObjectArchiveWriter root(QStringLiteral("Root"));
    root.encodeBool(QStringLiteral("yes"), true);
    root.encodeBool(QStringLiteral("no"), false);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int cannot
    // be written as one literal.
    root.encodeInt32(QStringLiteral("i32"), -2147483647 - 1);
    root.encodeInt64(QStringLiteral("i64"), std::numeric_limits<qint64>::min());
    // The value is 2147484161, just above the largest signed 32-bit number, so a path through a
    // signed 32-bit type would turn it negative.
    root.encodeObject(QStringLiteral("u64"), QVariant(quint64(0x80000000u | 0x0201u)));
    root.encodeDouble(QStringLiteral("real"), 12.5);
    // Covers a letter outside ASCII, the characters XML must escape, and a character that takes
    // two UTF-16 units.
    root.encodeObject(QStringLiteral("text"), QStringLiteral("caf\u00E9 <&> \U0001F600"));
    // An absent value still occupies its key: the reader must report the key as present and its
    // value as invalid.
    root.encodeObject(QStringLiteral("absent"), QVariant());
    root.encodeObject(QStringLiteral("nullString"), QString());
    // The length is given because the first byte is NUL, which would otherwise end the data at
    // once.
    root.encodeObject(QStringLiteral("data"), QByteArray("\0\1\2\xff", 4));
    // A whole number of seconds, since dates in an XML property list carry no fraction.
    root.encodeObject(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1796000000000, QTimeZone::utc()));
    // %E9 alone is not valid UTF-8, so the URL survives only if its percent-encoding is kept as it
    // is.
    root.encodeObject(QStringLiteral("url"), QUrl::fromEncoded("file:///tmp/caf%E9.txt"));
    root.encodeObject(QStringLiteral("rgba"), QVariant::fromValue(plat::Color::fromRgba(QColor(10, 20, 30, 40))));
    // A system colour is stored by its name, not by its channels, so it needs an entry apart from
    // the one above.
    root.encodeObject(QStringLiteral("system"),
                      QVariant::fromValue(plat::Color::fromSystem(plat::SystemColor::SystemRed)));
    root.encodeObject(QStringLiteral("font"),
                      QVariant::fromValue(plat::FontDescription{QStringLiteral("DejaVu Sans Mono"), 11.5}));
    root.encodeObject(QStringLiteral("sort"),
                      QVariant::fromValue(plat::SortCriterion{QStringLiteral("extenssion"), false,
                                                              plat::SortCriterion::Comparison::LocalizedStandard}));
    // The invalid last element must keep its place: the list has to come back with four elements,
    // not three.
    root.encodeObject(QStringLiteral("list"),
                      QVariantList{1, QStringLiteral("two"), QVariant::fromValue(inner.object()), QVariant()});
    // Stored keys that look like tags must come back as plain keys.
    root.encodeObject(QStringLiteral("map"), QVariantMap{{QStringLiteral("$class"), QStringLiteral("null")},
                                                         {QStringLiteral("$$x"), 1},
                                                         {QStringLiteral("plain"), QVariantMap{}}});
    // The XML keeps an object's class name under this very key, so an entry of the same name has
    // to be told apart from it and must not replace "Root".
    root.encodeObject(QStringLiteral("$class"), QStringLiteral("a key, not a tag"));
    root.encodeObject(QStringLiteral("tool"), inner.object());
    return root.object();
}

// Compares the decoded entries with the originals one by one, then reads single values through the
// reader, which is the way callers get at them.
TEST(ObjectArchiveTest, EveryKindOfValueRoundTrips)
{
    const plat::ArchivedObject root = sample();
    plat::Error error;
    const auto xml = plat::ObjectArchive::toXml(root, &error);
    ASSERT_TRUE(xml) << error.description().toStdString();
    const auto back = plat::ObjectArchive::fromXml(*xml, &error);
    ASSERT_TRUE(back) << error.description().toStdString();

    // Null QString and invalid QVariant are both the absent object.
    plat::ArchivedObject expected = root;
    // The two kinds of absence cannot be told apart after decoding, so the expectation is changed
    // to match and the original object is left alone.
    for (auto& entry : expected.entries) {
        if (entry.first == QLatin1String("nullString"))
            entry.second = QVariant();
    }
    // Stops the test on a difference in size, because the loop below indexes both lists with the
    // same position.
    ASSERT_EQ(back->entries.size(), expected.entries.size());
    for (qsizetype i = 0; i < expected.entries.size(); ++i) {
        EXPECT_EQ(back->entries[i].first, expected.entries[i].first) << "keys keep their order";
        const QVariant& a = back->entries[i].second;
        const QVariant& e = expected.entries[i].second;
        // An integer may come back in a variant of another integer type, so these are compared by
        // numeric value and not as variants.
        if (e.metaType().id() == QMetaType::Int || e.metaType().id() == QMetaType::ULongLong)
            EXPECT_EQ(plat::ObjectArchiveReader::unsignedValue(a), plat::ObjectArchiveReader::unsignedValue(e))
                << e.typeName();
        else if (e.metaType().id() == QMetaType::QVariantList)
            EXPECT_EQ(a.toList().size(), e.toList().size());
        else
            EXPECT_TRUE(a == e) << expected.entries[i].first.toStdString();
    }
    plat::ObjectArchiveReader reader(*back);
    EXPECT_EQ(reader.className(), QStringLiteral("Root"));
    EXPECT_TRUE(reader.decodeBool(QStringLiteral("yes")));
    EXPECT_EQ(reader.decodeInt32(QStringLiteral("i32")), -2147483647 - 1);
    EXPECT_EQ(reader.decodeInt64(QStringLiteral("i64")), std::numeric_limits<qint64>::min());
    // A key stored without a value and a key never stored both decode to nothing;
    // containsValueForKey is what separates them.
    EXPECT_TRUE(reader.containsValueForKey(QStringLiteral("absent")));
    EXPECT_FALSE(reader.decodeObject(QStringLiteral("absent")).isValid());
    EXPECT_FALSE(reader.containsValueForKey(QStringLiteral("missing")));
    EXPECT_EQ(reader.decodeObject(QStringLiteral("$class")).toString(), QStringLiteral("a key, not a tag"));
    const QVariantMap map = reader.decodeObject(QStringLiteral("map")).toMap();
    EXPECT_EQ(map.value(QStringLiteral("$class")).toString(), QStringLiteral("null"));
    EXPECT_EQ(map.value(QStringLiteral("$$x")).toLongLong(), 1);
    // The class name has to match: the same entry asked for as "Other" gives nothing.
    const auto tool = reader.decodeObjectOfClass(QStringLiteral("tool"), QStringLiteral("MivToolDef"));
    ASSERT_TRUE(tool);
    EXPECT_EQ(plat::ObjectArchiveReader(*tool).decodeInt32(QStringLiteral("kind")), -3);
    EXPECT_FALSE(reader.decodeObjectOfClass(QStringLiteral("tool"), QStringLiteral("Other")));
    const QVariantList list = reader.decodeObject(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 4);
    // Both came from the same inner object, so the copy in the list must equal the one under
    // "tool".
    EXPECT_EQ(list[2].value<plat::ArchivedObject>(), tool);
    EXPECT_FALSE(list[3].isValid());
}

TEST(ObjectArchiveTest, RefusesWhatItCannotCarry)
{
    plat::ObjectArchiveWriter root(QStringLiteral("Root"));
    // A QPoint is a valid variant, but the archive has no form for it, so the whole object is
    // refused and the entry is not silently dropped.
    root.encodeObject(QStringLiteral("point"), QVariant(QPoint(1, 2)));
    plat::Error error;
    EXPECT_FALSE(plat::ObjectArchive::toXml(root.object(), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("MivFileErrorDomain"));

    // Wrapping an empty list kMaxDepth + 5 times gives kMaxDepth + 6 nested lists, beyond the
    // limit whichever way the levels are counted.
    QVariant deep = QVariantList{};
    for (int i = 0; i < plat::ObjectArchive::kMaxDepth + 5; ++i)
        deep = QVariantList{deep};
    plat::ObjectArchiveWriter tooDeep(QStringLiteral("Root"));
    tooDeep.encodeObject(QStringLiteral("deep"), deep);
    EXPECT_FALSE(plat::ObjectArchive::toXml(tooDeep.object(), &error));
}

// Every case must give both no object and the same error code, since that code marks a file as
// damaged and not as unreadable for some other reason.
TEST(ObjectArchiveTest, RejectsMalformedArchives)
{
    // Puts the body into an otherwise correct property list, so a case fails for its body and not
    // for its frame.
    const auto plist = [](const QByteArray& body) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") + body + "</plist>";
    };
    // All the arrays are closed again, so this is well-formed XML and the depth is the one thing
    // wrong with it.
    QByteArray deep;
    for (int i = 0; i < plat::ObjectArchive::kMaxDepth + 5; ++i)
        deep += "<array>";
    deep += "<true/>";
    for (int i = 0; i < plat::ObjectArchive::kMaxDepth + 5; ++i)
        deep += "</array>";
    // The first two are not property lists at all. The next three have a wrong root: no
    // dictionary, no class, or a class that is not a string. The rest are sound at the root and
    // fail further in: a url without its text, an unknown colour name, an unknown comparison and
    // too much nesting.
    const QByteArray cases[] = {
        "",
        "not xml at all",
        plist("<array/>"),
        plist("<dict><key>a</key><true/></dict>"), // no "$class" at the root
        plist("<dict><key>$class</key><integer>3</integer></dict>"),
        plist("<dict><key>$class</key><string>R</string><key>u</key><dict><key>$class</key><string>url</string></"
              "dict></dict>"),
        plist("<dict><key>$class</key><string>R</string><key>c</key><dict><key>$class</key><string>color</string>"
              "<key>system</key><string>noSuchColor</string></dict></dict>"),
        plist(
            "<dict><key>$class</key><string>R</string><key>s</key><dict><key>$class</key><string>sortDescriptor</string>"
            "<key>key</key><string>name</string><key>ascending</key><true/><key>comparison</key><string>odd</string></"
            "dict></dict>"),
        plist("<dict><key>$class</key><string>R</string><key>d</key>" + deep + "</dict>"),
    };
    for (const QByteArray& xml : cases) {
        // Declared inside the loop, so an error left from one case cannot satisfy the check of the
        // next.
        plat::Error error;
        EXPECT_FALSE(plat::ObjectArchive::fromXml(xml, &error)) << xml.left(200).toStdString();
        EXPECT_TRUE(error.is("MivFileErrorDomain", 259)) << error.description().toStdString();
    }
    // A NUL byte inside a string ends it; the library's plain string
    // getter would abort the program on it.
    {
        plat::Error nulError;
        // The explicit length carries the data past the NUL. It counts all 81 bytes from <dict> to
        // </dict>, of which the NUL is the 64th.
        const auto withNul = plat::ObjectArchive::fromXml(
            plist(QByteArray("<dict><key>$class</key><string>R</string><key>ab</key><string>x\0y</string></dict>", 81)),
            &nulError);
        ASSERT_TRUE(withNul) << nulError.description().toStdString();
        ASSERT_EQ(withNul->entries.size(), 1);
        EXPECT_EQ(withNul->entries[0].second.toString(), QStringLiteral("x")) << "the text ends at the NUL";
    }
    // Out-of-range colour channels are clamped rather than refused.
    plat::Error error;
    // Red 7 becomes 1 and green -1 becomes 0, which gives 255, 0, 0 in the check below. Blue is
    // written as an integer, so a channel may be either kind of number.
    const auto clamped = plat::ObjectArchive::fromXml(
        plist("<dict><key>$class</key><string>R</string><key>c</key><dict><key>$class</key><string>color</string>"
              "<key>red</key><real>7</real><key>green</key><real>-1</real><key>blue</key><integer>0</integer>"
              "<key>alpha</key><real>1</real></dict></dict>"),
        &error);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(plat::ObjectArchiveReader(*clamped).decodeObject(QStringLiteral("c")).value<plat::Color>().rgba(),
              QColor(255, 0, 0));
}

// Follows one path through its states in order: no file, a good file, a damaged one, then a FIFO.
// Each step relies on what the step before left in the folder.
TEST(ObjectArchiveTest, FilesAreReplacedWholeAndPrivately)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.plist"));
    plat::Error error;
    // A missing file gives no object and no error, so callers must look at the error to tell a
    // first start from a failure.
    EXPECT_FALSE(plat::ObjectArchive::readFile(path, &error));
    EXPECT_TRUE(error.isNull()) << "no file is no error";

    ASSERT_TRUE(plat::ObjectArchive::writeFile(path, sample(), &error)) << error.description().toStdString();
    struct stat st
    {};
    ASSERT_EQ(::stat(plat::Path::toNative(path).constData(), &st), 0);
    // Readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto back = plat::ObjectArchive::readFile(path, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries.size(), sample().entries.size());
    // Hidden entries are listed as well, so a leftover temporary file with a leading dot would
    // show up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.plist")})
        << "no temporary file is left";

    // A file that does not decode is moved aside, not lost and not reused.
    const int fd = plat::Path::open(path, O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<plist>garbage", 14), 14);
    ::close(fd);
    EXPECT_FALSE(plat::ObjectArchive::readFile(path, &error));
    EXPECT_TRUE(error.is("MivFileErrorDomain", 259));
    // One name is left in the folder: the damaged file was renamed, not copied.
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("settings.plist.unreadable-")));
    EXPECT_EQ(readAll(folder.filePath(names[0])), QByteArray("<plist>garbage"));

    // A FIFO in its place neither hangs the reader nor is moved.
    ASSERT_EQ(::mkfifo(plat::Path::toNative(path).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and no writer ever comes
    // here, so a plain open would hang the test.
    EXPECT_FALSE(plat::ObjectArchive::readFile(path, &error));
    EXPECT_TRUE(error.is("MivFileErrorDomain", 259));
    struct stat fifo
    {};
    EXPECT_EQ(::lstat(plat::Path::toNative(path).constData(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

// What readFile could not use is kept aside and said where; nothing kept
// is ever replaced, and a link moves without its target.
TEST(ObjectArchiveTest, KeptCopiesAreNamedAndNeverReplaced)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.plist"));
    // An ASSERT that fails in here leaves the lambda only, and the test itself goes on.
    const auto write = [](const QString& to, const QByteArray& bytes) {
        const int fd = plat::Path::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };

    // Several in a row, most within one clock tick.
    QStringList kept;
    // Each round writes different bytes and needs a new name for them. readFile has moved the
    // previous file away, so the path is free again each time.
    for (int i = 0; i < 5; ++i) {
        write(path, "broken " + QByteArray::number(i));
        plat::Error error;
        QString keptAt;
        EXPECT_FALSE(plat::ObjectArchive::readFile(path, &error, &keptAt));
        EXPECT_FALSE(error.isNull());
        ASSERT_TRUE(keptAt.startsWith(path + QStringLiteral(".unreadable-"))) << keptAt.toStdString();
        EXPECT_FALSE(kept.contains(keptAt));
        kept.append(keptAt);
    }
    // Checked after all five rounds, because a later copy could have overwritten an earlier one.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(readAll(kept[i]), "broken " + QByteArray::number(i));
    EXPECT_FALSE(QFile::exists(path));

    const QString target = folder.filePath(QStringLiteral("elsewhere"));
    write(target, "not an archive");
    // The link text is relative, so the link still leads to its target after a rename within the
    // same folder.
    ASSERT_EQ(::symlink("elsewhere", plat::Path::toNative(path).constData()), 0);
    QString keptAt;
    EXPECT_FALSE(plat::ObjectArchive::readFile(path, nullptr, &keptAt));
    ASSERT_FALSE(keptAt.isEmpty());
    // The renamed entry is still a link to the same file, whose bytes stay as they were.
    EXPECT_EQ(QFile::symLinkTarget(keptAt), target);
    EXPECT_EQ(readAll(target), "not an archive");

    // A folder stays, and the caller hears that nothing was kept.
    ASSERT_TRUE(QDir().mkpath(path));
    plat::Error error;
    // keptAt still holds the name from the link above, so the check for null also shows that
    // readFile clears it when nothing was kept.
    EXPECT_FALSE(plat::ObjectArchive::readFile(path, &error, &keptAt));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(keptAt.isNull());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// A settings file that is a link is written where the link leads, and the
// link stays: one link or a chain, absolute or relative, to a file or to
// none yet. A loop or a link into a missing folder fails with the error
// and changes nothing.
TEST(ObjectArchiveTest, WritesGoThroughLinks)
{
    QTemporaryDir top;
    ASSERT_TRUE(QDir().mkpath(top.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QDir().mkpath(top.filePath(QStringLiteral("dotfiles"))));
    const QString link = top.filePath(QStringLiteral("config/settings.plist"));
    // The unlink may fail because nothing is there yet, which is why its result is ignored. The
    // text goes into the link unchanged, so relative links stay relative.
    const auto relink = [&](const QString& from, const QByteArray& text) {
        ::unlink(plat::Path::toNative(from).constData());
        ASSERT_EQ(::symlink(text.constData(), plat::Path::toNative(from).constData()), 0);
    };
    // Compares the text stored in the link, so a link rewritten to another spelling of the same
    // place would be noticed too.
    const auto isLinkTo = [](const QString& path, const QByteArray& text) {
        return plat::Path::readLink(path) == text;
    };
    // On failure it returns a bit outside the 07777 mask, a value no real mode can equal, so a
    // missing file fails the comparison.
    const auto mode = [](const QString& path) {
        struct stat info
        {};
        return ::stat(plat::Path::toNative(path).constData(), &info) == 0 ? info.st_mode & 07777 : 01000000u;
    };
    // Counts the entries that readFile gets back, which is enough to tell the sample from the old
    // content, as that does not decode.
    const auto written = [](const QString& path) {
        const auto back = plat::ObjectArchive::readFile(path, nullptr);
        return back && back->entries.size() == sample().entries.size();
    };

    struct Case
    {
        const char* what;
        // (link text) chain from the config folder's link onwards
        std::vector<std::pair<QString, QByteArray>> links;
        QString target;
        bool targetExists;
    };
    const QString dotfiles = top.filePath(QStringLiteral("dotfiles"));
    // A relative link counts from the folder it lies in. In the chain, settings.plist leads to
    // dotfiles/current, whose text "c.plist" then means dotfiles/c.plist and not config/c.plist.
    const Case cases[] = {
        {"relative", {{link, "../dotfiles/a.plist"}}, dotfiles + QStringLiteral("/a.plist"), true},
        {"absolute",
         {{link, plat::Path::toNative(dotfiles + QStringLiteral("/b.plist"))}},
         dotfiles + QStringLiteral("/b.plist"),
         true},
        {"a chain",
         {{link, plat::Path::toNative(dotfiles + QStringLiteral("/current"))},
          {dotfiles + QStringLiteral("/current"), "c.plist"}},
         dotfiles + QStringLiteral("/c.plist"),
         true},
        {"to no file yet", {{link, "../dotfiles/d.plist"}}, dotfiles + QStringLiteral("/d.plist"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [from, text] : c.links)
            relink(from, text);
        // The old file is readable by everyone (0644), so the check for 0600 below shows that the
        // new file does not take over the old permissions.
        if (c.targetExists) {
            QFile file(c.target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
            file.close();
            ASSERT_TRUE(
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // Cleaned before comparing, because following a relative link can leave a path such as
        // config/../dotfiles/a.plist.
        EXPECT_EQ(QDir::cleanPath(plat::ObjectArchive::placeOf(link, plat::FileAccess::Writing, nullptr)), c.target);
        plat::Error error;
        ASSERT_TRUE(plat::ObjectArchive::writeFile(link, sample(), &error)) << error.description().toStdString();
        for (const auto& [from, text] : c.links)
            EXPECT_TRUE(isLinkTo(from, text)) << from.toStdString();
        EXPECT_TRUE(written(c.target));
        EXPECT_EQ(mode(c.target), 0600u);
        // The link is the sole entry of its folder, so no temporary file was left beside it.
        EXPECT_EQ(QDir(top.filePath(QStringLiteral("config")))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("settings.plist")});
        // Empties the targets' folder for the next case. The link in the config folder stays until
        // relink replaces it.
        QDir(dotfiles).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dotfiles));
    }

    // Nowhere to write: nothing changes.
    relink(link, "../dotfiles/missing/e.plist");
    plat::Error error;
    // The folder the link leads into does not exist, and writeFile must fail there and not create
    // it.
    EXPECT_FALSE(plat::ObjectArchive::writeFile(link, sample(), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(isLinkTo(link, "../dotfiles/missing/e.plist"));
    // Together with the next line this makes a ring: settings.plist leads to loop, which leads
    // back to settings.plist.
    relink(link, "loop");
    relink(top.filePath(QStringLiteral("config/loop")), "settings.plist");
    // A null place means that there is nowhere to write. Passing no error pointer is allowed;
    // writeFile below reports the reason.
    EXPECT_TRUE(plat::ObjectArchive::placeOf(link, plat::FileAccess::Writing, nullptr).isNull());
    EXPECT_FALSE(plat::ObjectArchive::writeFile(link, sample(), &error));
    EXPECT_TRUE(error.is(plat::kPosixErrorDomain, ELOOP)) << error.description().toStdString();
    EXPECT_TRUE(isLinkTo(link, "loop"));
    EXPECT_TRUE(isLinkTo(top.filePath(QStringLiteral("config/loop")), "settings.plist"));
}

// A link another user put in a folder that is not theirs is never followed,
// as the kernel follows none in shared sticky folders when its protection
// is on: not at the file (a read refuses it and keeps it aside as damage,
// a write replaces it), not at the file's folder nor at the folder above it
// (neither read nor written through, and the error says so). The same link
// in that user's own folder is not followed either: their folder is on the
// way. The user's own link in a shared folder, to a folder of the user's,
// is followed. Root gives the links away.
TEST(ObjectArchiveTest, AStrangersLinkIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    // chown takes the bare number and looks up no account, so any id other than root's own would
    // do.
    constexpr uid_t kNobody = 65534;
    // The mode is set by chmod after the folder is made, because the umask would otherwise take
    // bits away from 0777.
    const auto makeFolder = [](const QString& path, mode_t mode, uid_t owner) {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), mode), 0);
        ASSERT_EQ(::chown(plat::Path::toNative(path).constData(), owner, owner), 0);
    };
    // lchown changes the owner of the link itself; chown would follow it and change what it leads
    // to.
    const auto makeLink = [](const QString& from, const QString& to, uid_t owner) {
        ASSERT_EQ(::symlink(plat::Path::toNative(to).constData(), plat::Path::toNative(from).constData()), 0);
        ASSERT_EQ(::lchown(plat::Path::toNative(from).constData(), owner, owner), 0);
    };
    const auto isLink = [](const QString& path) {
        struct stat info
        {};
        return ::lstat(plat::Path::toNative(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    // Every file under a folder with its bytes.
    const auto treeOf = [](const QString& root) {
        QMap<QString, QByteArray> files;
        // Hidden and System bring in dot files, special files and broken links, so that anything
        // new under the folder shows up in the comparison.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(root).relativeFilePath(path), readAll(path));
        }
        return files;
    };

    // Each case: the settings at <shared>/config/mivo/settings.plist, in a
    // sticky folder anyone may write, as /tmp; the other user's own folder
    // holds what their links lead to.
    enum class Link { File, Folder, FolderAbove };
    struct Case
    {
        const char* what;
        // Which part of the path is the link: the file itself, its folder mivo, or config above
        // that.
        Link at;
        // Owns the link and also the folders it leads into.
        uid_t owner;
        // The link is in a folder of the link's owner.
        bool inOwnersFolder;
        bool followed;
    };
    // The last two cases differ from the second in one respect each: who owns the link, and whose
    // folder it lies in. They show that both count towards the decision.
    const Case cases[] = {
        {"a stranger's link at the file", Link::File, kNobody, false, false},
        {"a stranger's link at the folder", Link::Folder, kNobody, false, false},
        {"a stranger's link at the folder above", Link::FolderAbove, kNobody, false, false},
        {"the user's own link in a shared folder", Link::Folder, 0, false, true},
        {"a link in its owner's folder", Link::Folder, kNobody, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir top;
        // What the link leads to is its owner's.
        const QString theirs = top.filePath(QStringLiteral("theirs"));
        const QString planted = theirs + QStringLiteral("/config/mivo/settings.plist");
        ASSERT_TRUE(QDir().mkpath(theirs + QStringLiteral("/config/mivo")));
        // A good archive is put there on purpose: a read that followed the link would succeed, and
        // the check on followed would catch it.
        ASSERT_TRUE(plat::ObjectArchive::writeFile(planted, sample(), nullptr));
        makeFolder(theirs + QStringLiteral("/config/mivo"), 0755, c.owner);
        makeFolder(theirs + QStringLiteral("/config"), 0755, c.owner);
        makeFolder(theirs, 0755, c.owner);
        const QString shared = top.filePath(QStringLiteral("shared"));
        // Sticky and writable by all, as root's folder in four cases and as the other user's in
        // the last.
        makeFolder(shared, 01777, c.inOwnersFolder ? kNobody : 0);
        const QString config = shared + QStringLiteral("/config");
        const QString folder = config + QStringLiteral("/mivo");
        const QString path = folder + QStringLiteral("/settings.plist");
        switch (c.at) {
        case Link::File:
            // The folder belongs to root and is private, so the owner of the link is the one thing
            // that speaks against it.
            makeFolder(folder, 0700, 0);
            makeLink(path, planted, c.owner);
            break;
        case Link::Folder:
            // In the last case config is an ordinary folder of the link's owner; otherwise it is a
            // second sticky folder of root's, with the link directly inside.
            makeFolder(config, c.inOwnersFolder ? 0755 : 01777, c.inOwnersFolder ? c.owner : 0);
            makeLink(folder, theirs + QStringLiteral("/config/mivo"), c.owner);
            break;
        case Link::FolderAbove:
            // config is the link itself, so mivo and the settings file are found only beyond it.
            makeLink(config, theirs + QStringLiteral("/config"), c.owner);
            break;
        }
        // Taken before the first read, so the comparison at the end covers both the read and the
        // write.
        const auto before = treeOf(theirs);

        plat::Error error;
        QString keptAt;
        const auto read = plat::ObjectArchive::readFile(path, &error, &keptAt);
        EXPECT_EQ(bool(read), c.followed) << error.description().toStdString();
        if (c.followed) {
            // The place is the file beyond the link, reached through the user's own link.
            EXPECT_EQ(plat::ObjectArchive::placeOf(path, plat::FileAccess::Reading, nullptr), planted);
            ASSERT_TRUE(plat::ObjectArchive::writeFile(path, sample(), &error)) << error.description().toStdString();
            // This write rightly changed the file behind the link, so the comparison at the end
            // does not apply.
            continue;
        }
        if (c.at == Link::File) {
            // A stranger's link at the file itself counts as damage: readFile moves it aside, and
            // the write then finds the name free and puts a regular file there.
            EXPECT_TRUE(plat::ObjectArchive::isDamage(error)) << error.description().toStdString();
            ASSERT_FALSE(keptAt.isNull()) << "the link is moved out of the way, not what it leads to";
            EXPECT_TRUE(isLink(keptAt));
            ASSERT_TRUE(plat::ObjectArchive::writeFile(path, sample(), &error)) << error.description().toStdString();
            EXPECT_FALSE(isLink(path)) << "the user's own file";
        } else {
            // With the link higher up, the error is about permission and not damage. Nothing may
            // be moved aside then, because the folder cannot be trusted to be the user's.
            EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileReadNoPermissionError))
                << error.description().toStdString();
            EXPECT_TRUE(keptAt.isNull());
            EXPECT_TRUE(plat::ObjectArchive::placeOf(path, plat::FileAccess::Writing, nullptr).isNull());
            // Writing is refused under its own error code, so a caller can tell which of the two
            // operations failed.
            EXPECT_FALSE(plat::ObjectArchive::writeFile(path, sample(), &error));
            EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileWriteNoPermissionError))
                << error.description().toStdString();
            EXPECT_TRUE(isLink(c.at == Link::Folder ? folder : config)) << "the link stays";
        }
        // Compares names and bytes, so a new file would be noticed as well as a changed one.
        EXPECT_EQ(treeOf(theirs), before) << "nothing written where the link leads";
    }
}

// Writes a small file, then one too large for the volume, and expects the small one to be still
// there byte for byte.
TEST(ObjectArchiveTest, AFullDiskKeepsThePreviousFile)
{
    QTemporaryDir folder;
    const QString mount = folder.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(mount));
    // Declared after the temporary folder and so destroyed before it, which ends the mount before
    // the folder is removed.
    mivtest::ScopedTmpfs tmpfsMount(mount);
    if (!tmpfsMount.mounted())
        GTEST_SKIP() << tmpfsMount.whyNot();

    const QString path = mount + QStringLiteral("/settings.plist");
    plat::Error error;
    ASSERT_TRUE(plat::ObjectArchive::writeFile(path, sample(), &error));
    const QByteArray before = readAll(path);

    plat::ObjectArchiveWriter big(QStringLiteral("Root"));
    // The volume must be smaller than this for the test to hold. XML property lists store data as
    // base64, so the 2 MiB grow to about 2.8 million characters.
    big.encodeObject(QStringLiteral("blob"), QByteArray(2 * 1024 * 1024, 'x'));
    EXPECT_FALSE(plat::ObjectArchive::writeFile(path, big.object(), &error));
    EXPECT_TRUE(error.is("MivFileErrorDomain", 640)) << error.description().toStdString();
    // This holds only if the new content is written elsewhere in full before it takes the place of
    // the old file.
    EXPECT_EQ(readAll(path), before);
    // The half-written file must be removed as well; left behind, it would go on filling the
    // volume.
    EXPECT_EQ(QDir(mount).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.plist")});
}

} // namespace
