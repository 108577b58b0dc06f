#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"

#include <QPointer>
#include <QUrl>

class MivNumericTextField;
class MivStepper;
class QComboBox;
class QLineEdit;
class QPushButton;

// The sheet that asks for the part size of a split: a number of units
// (bytes, KB, MB, GB) and the folder that receives the parts, which the
// user may change when it is local.
class MivSplittingConfigWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    static constexpr int kMaxParts = 999;

    // folder: the target folder; its file URL is the context when it is local.
    explicit MivSplittingConfigWindowController(const MivFileDataPtr& folder, QObject* parent = nullptr);

    QUrl context() const { return m_context; }
    void setContext(const QUrl& context);
    qint64 sizert() const { return m_sizert; }
    void setSizert(qint64 sizert);
    // A cleared number field keeps the number it had.
    void setNilValueForKey(const QString& key);
    qint64 dataSize() const { return m_dataSize; }
    void setDataSize(qint64 size) { m_dataSize = size; }
    // 0 bytes, 1 KB, 2 MB, 3 GB.
    int unit() const { return m_unit; }
    void setUnit(int unit);
    // The part size in bytes; 0 when it does not fit 64 bits.
    qint64 sizeValue() const { return sizeValueOf(m_sizert, m_unit); }
    // Whether the user chose another folder than the one given.
    bool folderChanged() const { return m_folderChanged; }

    static qint64 sizeValueOf(qint64 units, int unit);
    // The warning OK gives for these values (message and informative text);
    // empty when they are accepted.
    static std::pair<QString, QString> refusal(qint64 dataSize, qint64 sizeValue);

    bool validate() override;
    void selectPath();

    MivNumericTextField* bytesNumber() const;
    QComboBox* bytesFiled() const;
    QLineEdit* pathField() const;

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    void numberEdited();

    QUrl m_context;
    qint64 m_sizert = 1;
    qint64 m_dataSize = 0;
    int m_unit = 0;
    bool m_folderChanged = false;
    QPointer<MivNumericTextField> m_bytesNumber;
    QPointer<MivStepper> m_bytesStepper;
    QPointer<QComboBox> m_bytesFiled;
    QPointer<QLineEdit> m_pathField;
    QPointer<QPushButton> m_selectFolderButton;
};
