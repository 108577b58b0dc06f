#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "FileData/MivFileDataTypes.h"

#include <functional>

class QLineEdit;

// The go-to-folder sheet: a path field that starts on the given folder. On
// OK the typed path ("~" is the home folder) is resolved on a worker; an
// existing, readable folder goes to the opener, anything else is an error
// and nothing is opened. GUI thread.
class MivGoToPathWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    using Opener = std::function<void(const MivFileDataPtr& folder)>;

    explicit MivGoToPathWindowController(const QString& startPath, QObject* parent = nullptr);
    ~MivGoToPathWindowController() override;

    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Shows the sheet on the window and returns at once.
    void performOnSheetForWindow(QWidget* window);
    QLineEdit* pathField() const { return m_pathField; }

    // An empty path keeps the sheet open.
    bool validate() override;
    void processResult(int response) override;

    // The typed path as a local path: "~" and "~/…" start at the home folder.
    static QString expandedPath(const QString& text);

Q_SIGNALS:
    // The typed path was resolved: opened or refused (the error was shown).
    void resolved(bool opened);

protected:
    void loadWindow(QWidget* window) override;

private:
    QString m_startPath;
    Opener m_opener;
    QLineEdit* m_pathField = nullptr;
};
