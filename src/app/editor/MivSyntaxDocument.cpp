/*
 * Connects the syntax definition picked for a path with the colour controller, which is a child
 * object of the document. Choosing by path only stores the definition, so it has to come before
 * setView, which passes it on; setSyntaxDefinition passes it on at once.
 */
#include "app/editor/MivSyntaxDocument.h"

#include "app/editor/syntax/MivSyntaxColorController.h"
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"

#include "platform/Log.h"
#include <QPlainTextEdit>

MivSyntaxDocument::MivSyntaxDocument(QObject* parent)
    : QObject(parent)
    , m_colorController(new MivSyntaxColorController(this))
{
    m_colorController->setSelectionChangedHandler([this] { selectionChanged(); });
}

MivSyntaxDocument::~MivSyntaxDocument() = default;

void MivSyntaxDocument::chooseSyntaxDefinitionForPath(const QString& path)
{
    m_syntaxDefinition = MivSyntaxDefinitionSet::shared().definitionForPath(path);
    MIV_LOG_DEBUG(QStringLiteral("Syntax definition: %1")
                      .arg(m_syntaxDefinition ? m_syntaxDefinition->fileName() : QStringLiteral("(null)")));
}

void MivSyntaxDocument::setView(QPlainTextEdit* view)
{
    // The definition goes first, so the controller already has it when the view arrives.
    m_colorController->setSyntaxDefinition(m_syntaxDefinition);
    m_colorController->setView(view);
}

void MivSyntaxDocument::setSyntaxDefinition(std::shared_ptr<const MivSyntaxDefinition> definition)
{
    m_syntaxDefinition = std::move(definition);
    m_colorController->setSyntaxDefinition(m_syntaxDefinition);
}
