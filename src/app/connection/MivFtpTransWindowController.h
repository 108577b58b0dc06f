#pragma once

#include "platform/Color.h"
#include "platform/NotificationToken.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

class MivContext;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace plat {
struct Notification;
}

// The network transfer log: every FTP conversation line posted as
// "ksFTPDebugEventNotification", coloured, in a window of its own. Lines
// are collected from the moment the controller exists, whether or not the
// window was ever shown; the window is made at the first showPanel.
//
// Producers (any thread that runs libcurl) only append under a lock and
// queue at most one refresh on the GUI thread; the GUI thread never waits
// for them. A refresh moves only the lines that came since the last one into
// the view, a slice at a time, so a long log costs nothing per new line and
// a flood of lines never holds the GUI thread for long.
class MivFtpTransWindowController : public QObject
{
    Q_OBJECT

public:
    // Installs the settings' factory for the log for as long as it lives and
    // owns the one controller the factory makes on first access.
    class Installation
    {
    public:
        Installation();
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

        MivFtpTransWindowController* controller() const { return m_controller.get(); }

    private:
        std::unique_ptr<MivFtpTransWindowController> m_controller;
    };

    // Where the window's frame is kept in the settings' general dictionary.
    static const QString kFrameKey;
    // Characters of one line shown at most; the rest is left out with a note.
    static constexpr qsizetype kLongestShownLine = 4096;

    explicit MivFtpTransWindowController(QObject* parent = nullptr);
    ~MivFtpTransWindowController() override;

    // GUI thread: makes the window when needed and brings it to the front.
    void showPanel();
    // Any thread: appends the notification's line.
    void handleDebugEvent(const plat::Notification& notification);
    // GUI thread: the window's Close (logging goes on) and Clear.
    void closeAction();
    void clearAction();
    // Any thread: queues a refresh of the view unless one is queued.
    void redisplay();

    // The window and its parts; null until the first showPanel.
    QWidget* window() const { return m_window; }
    QPlainTextEdit* textView() const { return m_textView; }
    QPushButton* clearButton() const { return m_clearButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    // The font of the lines, chosen when the window is made.
    QFont font() const { return m_font; }
    // GUI thread: everything logged since the start or the last clear, one
    // entry a line, as shown; lines not yet in the view included.
    QStringList lines() const;

    // A transcript line as the view shows it: its own line end dropped,
    // control characters, escape sequences and invisible format characters
    // written out (never acted on), cut after kLongestShownLine characters.
    static QString displayText(const QString& line);
    // The editor font of the settings (the fixed-pitch font when the family
    // is missing), at the editor font size or 11.
    static QFont transcriptFont(const MivContext* context);

private:
    struct Line
    {
        QString text;
        plat::SystemColor color = plat::SystemColor::ControlText;
    };
    class Collector;

    static void collect(const std::shared_ptr<Collector>& collector, const plat::Notification& notification);
    static void queueRefresh(const std::shared_ptr<Collector>& collector);
    void loadWindow();
    // The queued refresh, on the GUI thread.
    void appendNewLines();
    // Appends as many of the unshown lines as fit in one refresh's time.
    void appendSlice();
    void saveFrame() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<Collector> m_collector;
    plat::NotificationToken m_observer;

    // GUI thread only.
    QPointer<QWidget> m_window;
    QPlainTextEdit* m_textView = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QFont m_font;
    // Taken from the collector, not yet in the view (a refresh appends a
    // slice of them at a time).
    std::deque<Line> m_unshown;
    qsizetype m_shownLines = 0;
    // The next refresh while lines remain: a timer, so that it runs in a
    // later turn of the loop than the one before.
    QTimer m_nextSlice;
    // What appending one line has cost lately, its layout included.
    qint64 m_nsPerLine;
    // A refresh found the window hidden and left the lines for the next show.
    bool m_parked = false;
};
