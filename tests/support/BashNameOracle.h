#pragma once

#include "platform/Path.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace mivtest {

// Asks the real /bin/bash what it does with a value where it reads a word
// as a variable's name, an array element, an assignment or arithmetic. The
// value goes to bash as an argument, never as script text, and the script
// hands it to every builtin and expansion that takes a name or an
// assignment, and to arithmetic, with the value as a whole word, after a
// name ("x$1"), without its extension ("${1%.*}") and split into words: the
// ways a tool's text may pass a name on. A value carries the marker command
// (kMarker, a function of the script, written as "$(mark)" or "`mark`");
// the answer lists the places where bash ran it. Shared by the tests and
// the fuzz target: header only.
class BashNameOracle
{
public:
    static constexpr const char* kMarker = "mark";

    // Folder: an empty folder of the caller's; each value gets a folder in
    // it, where bash runs.
    explicit BashNameOracle(QString folder)
        : m_folder(std::move(folder))
    {
    }

    // For each value, the places where bash ran the marker ("shape ::
    // form"); empty when it ran nothing anywhere. The values are asked all
    // at once, each of its own shell.
    std::vector<QStringList> placesThatRun(const QStringList& values) const
    {
        const QString text = script();
        std::vector<std::shared_ptr<plat::Process>> shells;
        for (qsizetype index = 0; index < values.size(); ++index) {
            const QString folder = m_folder + u'/' + QString::number(index);
            QDir().mkpath(folder);
            QFile::remove(folder + QStringLiteral("/ran"));
            auto shell = std::make_shared<plat::Process>(
                QStringLiteral("/bin/bash"),
                QStringList{QStringLiteral("-c"), text, QStringLiteral("oracle"), values.at(index)});
            shell->setWorkingDirectory(folder);
            shell->setOutputMode(plat::Process::OutputMode::Discard);
            shells.push_back(shell->start() ? shell : nullptr);
        }
        std::vector<QStringList> places;
        for (qsizetype index = 0; index < values.size(); ++index) {
            QStringList ran;
            if (!shells[std::size_t(index)]) {
                ran << QStringLiteral("(bash did not start)");
            } else {
                shells[std::size_t(index)]->waitForExit();
                QFile file(m_folder + u'/' + QString::number(index) + QStringLiteral("/ran"));
                if (file.open(QIODevice::ReadOnly)) {
                    for (const QByteArray& line : file.readAll().split('\n')) {
                        const QString place = describe(QString::fromUtf8(line));
                        if (!line.isEmpty() && !ran.contains(place))
                            ran << place;
                    }
                }
            }
            places.push_back(ran);
        }
        return places;
    }

private:
    struct Shape
    {
        const char* loop;
        const char* word;
    };
    // How the value reaches the builtin: whole, after a name, without its
    // extension, and split at blanks (globbing is off).
    static constexpr Shape kShapes[] = {
        {"", "mivo_w=$1"},
        {"", "mivo_w=x$1"},
        {"", "mivo_w=${1%.*}"},
        {"for mivo_w in $1", ""},
        {"for mivo_w in ${1%.*}", ""},
    };
    // Each group runs in a subshell of its own per shape, so what
    // one form declares (a readonly, a nameref, an associative array) does
    // not keep the next from running; a form whose expansion error would
    // end the shell has a subshell of its own. mivo_array makes the name
    // the word begins with an array, as bash's own arrays are.
    static constexpr const char* kGroups[][24] = {
        {"test -v \"$mivo_w\"",
         "[ -v \"$mivo_w\" ]",
         "[[ -v $mivo_w ]]",
         "( echo \"${!mivo_w}\" )",
         "printf -v \"$mivo_w\" %s 1",
         "read -r \"$mivo_w\" <<< 1",
         "read -ra \"$mivo_w\" <<< 1",
         "mapfile -t \"$mivo_w\" < /dev/null",
         "getopts a \"$mivo_w\"",
         "test \"$mivo_w\" -eq 1",
         "printf %d \"$mivo_w\"",
         "(( mivo_w ))",
         "( declare -i mivo_n; mivo_n=$mivo_w )",
         "( : $(( $mivo_w )) )",
         "let mivo_w",
         "( mivo_x=(1); (( mivo_x[mivo_w] )) )",
         "( declare -i \"mivo_n=$mivo_w\" )",
         "( mivo_x=(1); echo \"${mivo_x:mivo_w}\" )",
         "( [[ $mivo_w -eq 0 ]] )",
         "mivo_local",
         "mivo_local -a",
         "mivo_local -A",
         "mivo_local -i",
         "mivo_local -n"},
        {"mivo_array; declare \"$mivo_w\"", "mivo_array; unset \"$mivo_w\"", "mivo_array; unset -v \"$mivo_w\"",
         "declare \"$mivo_w\"", "declare -a \"$mivo_w\"", "typeset -a \"$mivo_w\"", "declare -i \"$mivo_w\"",
         "declare -g \"$mivo_w\"", "export -a \"$mivo_w\"", "export \"$mivo_w\"", "unset \"$mivo_w\""},
        {"declare -A \"$mivo_w\"", "typeset -A \"$mivo_w\""},
        {"readonly -a \"$mivo_w\"", "readonly \"$mivo_w\""},
        {"declare -n \"$mivo_w\"", "declare -n mivo_r=\"$mivo_w\"; echo \"$mivo_r\"",
         "declare -n \"mivo_r=$mivo_w\"; echo \"$mivo_r\"", "declare -n mivo_q=\"$mivo_w\"; mivo_q=1"},
    };

    static QString script()
    {
        QString text = QStringLiteral(
            "set -f\n"
            "mark() { printf '%s\\n' \"$mivo_form\" >> ./ran; }\n"
            "mivo_local() { local \"$@\" \"$mivo_w\"; }\n"
            "mivo_array() { local p=${mivo_w%%[=+[]*}; [[ $p =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] && eval \"$p=()\"; }\n");
        for (std::size_t shape = 0; shape < std::size(kShapes); ++shape) {
            for (std::size_t group = 0; group < std::size(kGroups); ++group) {
                QString forms;
                for (std::size_t form = 0; form < std::size(kGroups[group]) && kGroups[group][form]; ++form) {
                    // One line each: an expansion error ends its line only.
                    forms += QStringLiteral("mivo_form=%1.%2.%3; %4\n")
                                 .arg(shape)
                                 .arg(group)
                                 .arg(form)
                                 .arg(QLatin1String(kGroups[group][form]));
                }
                if (*kShapes[shape].loop)
                    forms = QLatin1String(kShapes[shape].loop) + QStringLiteral("; do\n") + forms
                            + QStringLiteral("done\n");
                else
                    forms = QLatin1String(kShapes[shape].word) + u'\n' + forms;
                text += QStringLiteral("(\n") + forms + QStringLiteral(")\n");
            }
        }
        return text;
    }

    static QString describe(const QString& form)
    {
        const QStringList parts = form.split(u'.');
        if (parts.size() != 3)
            return form;
        const Shape& shape = kShapes[parts.at(0).toUInt() % std::size(kShapes)];
        const auto& group = kGroups[parts.at(1).toUInt() % std::size(kGroups)];
        const std::size_t index = parts.at(2).toUInt() % std::size(group);
        return QLatin1String(*shape.loop ? shape.loop : shape.word) + QStringLiteral(" :: ")
               + QLatin1String(group[index] ? group[index] : "?");
    }

    QString m_folder;
};

} // namespace mivtest
