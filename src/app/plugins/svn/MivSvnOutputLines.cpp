/*
 * Sorts svn's plain-text output into notification records by fixed English prefixes and column
 * letters. parseOutput splits the bytes into lines and gives them to parseLine, which first tries
 * the prefixes that hold whatever the command, then the forms of the one command that ran. A
 * matched line yields an action number, a translated word and, where it names one, the path cut
 * out of it; an unmatched line becomes kOtherAction with the whole line as its subject. No state
 * passes from one line to the next.
 */
#include "app/plugins/svn/MivSvnOutputLines.h"

#include "app/plugins/svn/MivSvnNotificationRecord.h"

#include <QCoreApplication>

namespace MivSvnOutputLines {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSvnOutputLines", text); }

ISvnNotificationPtr record(int action, const QString& line, const QString& word, const QString& subject)
{
    return std::make_shared<MivSvnNotificationRecord>(action, line, word, subject, subject);
}

// "Sending        /path": a word, blanks, the path.
bool splitWordLine(const QString& line, const QLatin1String& word, QString* rest)
{
    // The blank after the word is part of the match, so "Sendings x" is refused. The size test has
    // to come before line[word.size()], which would lie past the end for a line that is the word
    // alone.
    if (!line.startsWith(word) || line.size() <= word.size() || line[word.size()] != QLatin1Char(' '))
        return false;
    qsizetype i = word.size();
    while (i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    *rest = line.mid(i);
    // A word with nothing but blanks after it gives false, though *rest has then already been set
    // to the empty text.
    return !rest->isEmpty();
}

// Update and checkout: a column of letters (text, properties, lock, tree)
// and the path after blanks, "A    path", " U   path", "C    path".
ISvnNotificationPtr parseUpdateLine(const QString& line)
{
    // The shortest line that fits is "A    a": four columns, a blank at index 4 and one character
    // of path. The size test also covers the fixed indexes used below.
    if (line.size() < 6 || line[4] != QLatin1Char(' '))
        return nullptr;
    const QString columns = line.left(4);
    // One character outside the set turns the line down, which keeps ordinary sentences from being
    // read as a path; parseLine then records them as kOtherAction.
    for (QChar c : columns) {
        if (!QStringLiteral(" ADUCGERB").contains(c))
            return nullptr;
    }
    // Four blanks pass the letter test as well, so an indented line is turned down here.
    if (columns.trimmed().isEmpty())
        return nullptr;
    qsizetype i = 4;
    while (i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    const QString path = line.mid(i);
    if (path.isEmpty())
        return nullptr;
    const QChar text = columns[0];
    const QChar props = columns[1];
    // A conflict outranks the letters beside it: "CU   a" is Conflicted, not Updated. Only the
    // fourth column gives kTreeConflict; text and property conflicts share kUpdateUpdate and
    // differ from a plain update by their word.
    if (text == QLatin1Char('C') || props == QLatin1Char('C') || columns[3] == QLatin1Char('C'))
        return record(columns[3] == QLatin1Char('C') ? kTreeConflict : kUpdateUpdate, line, tr("Conflicted"), path);
    if (text == QLatin1Char('A'))
        return record(kUpdateAdd, line, tr("Added"), path);
    if (text == QLatin1Char('D'))
        return record(kUpdateDelete, line, tr("Deleted"), path);
    if (text == QLatin1Char('R'))
        return record(kUpdateReplace, line, tr("Replaced"), path);
    if (text == QLatin1Char('E'))
        return record(kUpdateAdd, line, tr("Existed"), path);
    // The text letters above win over the property column: "AG   a" is already Added, while "UG
    // a" gets here and is Merged.
    if (text == QLatin1Char('G') || props == QLatin1Char('G'))
        return record(kUpdateUpdate, line, tr("Merged"), path);
    return record(kUpdateUpdate, line, tr("Updated"), path);
}

// The text between the first pair of quotes ('path'), else the line.
QString quoted(const QString& line)
{
    // The closing quote is sought from the end, so an apostrophe inside the name survives: 'it's'
    // gives it's.
    const qsizetype open = line.indexOf(QLatin1Char('\''));
    const qsizetype close = line.lastIndexOf(QLatin1Char('\''));
    if (open < 0 || close <= open)
        return line;
    return line.mid(open + 1, close - open - 1);
}

} // namespace

ISvnNotificationPtr parseLine(Command command, const QString& line)
{
    if (line.trimmed().isEmpty())
        return nullptr;
    QString rest;
    if (line.startsWith(QLatin1String("Updated to revision ")) || line.startsWith(QLatin1String("At revision "))
        || line.startsWith(QLatin1String("Checked out revision "))
        || line.startsWith(QLatin1String("Committed revision "))
        || line.startsWith(QLatin1String("Updated external to revision "))
        || line.startsWith(QLatin1String("Checked out external at revision ")))
        return record(kUpdateCompleted, line, tr("Completed"), line);
    if (line.startsWith(QLatin1String("Updating '")))
        return record(kUpdateStarted, line, tr("Updating"), quoted(line));
    if (line.startsWith(QLatin1String("Fetching external item into '")))
        return record(kUpdateExternal, line, tr("External"), quoted(line));
    if (line.startsWith(QLatin1String("Skipped ")))
        return record(kSkip, line, tr("Skipped"), quoted(line));
    if (line.startsWith(QLatin1String("Restored '")))
        return record(kRestore, line, tr("Restored"), quoted(line));
    if (line.startsWith(QLatin1String("Reverted '")))
        return record(kRevert, line, tr("Reverted"), quoted(line));
    if (line.startsWith(QLatin1String("Failed to revert '")))
        return record(kFailedRevert, line, tr("Failed to revert"), quoted(line));
    if (line.startsWith(QLatin1String("Transmitting file data")))
        return record(kCommitPostfixTxdelta, line, tr("Transmitting"), QString());
    // The same letter means different actions by command: "D    a" is kDelete after a remove but
    // kUpdateDelete in an update. The command therefore decides which forms are tried.
    switch (command) {
    case Command::Commit:
        if (splitWordLine(line, QLatin1String("Sending"), &rest))
            return record(kCommitModified, line, tr("Modified"), rest);
        if (splitWordLine(line, QLatin1String("Adding"), &rest)) {
            // For "Adding  (bin)  a.png" rest is "(bin)  a.png"; the five characters of the marker
            // go, then the blanks behind it.
            if (rest.startsWith(QLatin1String("(bin)")))
                rest = rest.mid(5).trimmed();
            return record(kCommitAdded, line, tr("Added"), rest);
        }
        if (splitWordLine(line, QLatin1String("Deleting"), &rest))
            return record(kCommitDeleted, line, tr("Deleted"), rest);
        if (splitWordLine(line, QLatin1String("Replacing"), &rest))
            return record(kCommitReplaced, line, tr("Replaced"), rest);
        break;
    case Command::Add:
        // "A         path", "A  (bin)  path"
        if (line.startsWith(QLatin1String("A "))) {
            rest = line.mid(2).trimmed();
            if (rest.startsWith(QLatin1String("(bin)")))
                rest = rest.mid(5).trimmed();
            return record(kAdd, line, tr("Added"), rest);
        }
        break;
    case Command::Remove:
        if (line.startsWith(QLatin1String("D ")))
            return record(kDelete, line, tr("Deleted"), line.mid(2).trimmed());
        break;
    case Command::Lock:
        // In 'a' locked by user 'b'. the marker starts at index 2; taking off the opening quote
        // leaves length 1, the name a.
        if (line.endsWith(QLatin1String(".")) && line.contains(QLatin1String("' locked by user '")))
            return record(kLocked, line, tr("Locked"),
                          line.mid(1, line.indexOf(QLatin1String("' locked by user '")) - 1));
        break;
    case Command::Unlock:
        // Twelve is the opening quote plus the eleven characters of the ending, so a line of 13
        // characters leaves a name of one.
        if (line.startsWith(QLatin1Char('\'')) && line.endsWith(QLatin1String("' unlocked.")))
            return record(kUnlocked, line, tr("Unlocked"), line.mid(1, line.size() - 12));
        break;
    case Command::Update:
    case Command::Checkout:
        if (auto parsed = parseUpdateLine(line))
            return parsed;
        break;
    default:
        break;
    }
    return record(kOtherAction, line, QString(), line);
}

QList<ISvnNotificationPtr> parseOutput(Command command, const QByteArray& output)
{
    QList<ISvnNotificationPtr> result;
    const QString text = QString::fromUtf8(output);
    // The views point into text, which must stay alive and unchanged through the loop; parseLine
    // gets a copy of its own.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        QStringView trimmedEnd = line;
        if (trimmedEnd.endsWith(QLatin1Char('\r')))
            trimmedEnd.chop(1);
        // Blank lines, such as the empty piece after the last line break, give null and leave no
        // record.
        if (auto notification = parseLine(command, trimmedEnd.toString()))
            result.append(std::move(notification));
    }
    return result;
}

} // namespace MivSvnOutputLines
