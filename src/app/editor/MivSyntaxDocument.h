#pragma once

#include <QObject>
#include <QString>

#include <memory>

class MivSyntaxColorController;
class MivSyntaxDefinition;
class QPlainTextEdit;

// The base of the viewer's document: the syntax definition chosen for the
// document's file and the colouring controller that keeps its view coloured
// by it. GUI thread.
class MivSyntaxDocument : public QObject
{
    Q_OBJECT

public:
    explicit MivSyntaxDocument(QObject* parent = nullptr);
    ~MivSyntaxDocument() override;

    // Chooses the definition for the file's suffix from the program's
    // definitions; none when no definition takes the suffix.
    void chooseSyntaxDefinitionForPath(const QString& path);
    // Hands the view to the colouring, which colours the whole text.
    void setView(QPlainTextEdit* view);
    void setSyntaxDefinition(std::shared_ptr<const MivSyntaxDefinition> definition);
    std::shared_ptr<const MivSyntaxDefinition> syntaxDefinition() const { return m_syntaxDefinition; }
    MivSyntaxColorController* syntaxColorController() const { return m_colorController; }

    // The selection of the view changed (outside colouring).
    virtual void selectionChanged() {}

private:
    std::shared_ptr<const MivSyntaxDefinition> m_syntaxDefinition;
    MivSyntaxColorController* m_colorController = nullptr;
};
