#pragma once

#include <memory>

class MivServiceData;
class QWidget;

// A pane of the connection dialog: one protocol family's form. The dialog
// knows nothing of protocols beyond which pane serves which URL scheme.
class IMivConnectionDelegate
{
public:
    virtual ~IMivConnectionDelegate() = default;

    // A record built from the fields; null once the pane has told the user
    // that the definition is invalid.
    virtual std::shared_ptr<MivServiceData> serviceData() = 0;
    // Fills the fields from the values saved in the settings' store.
    virtual void loadState() = 0;
    // Saves the fields into that store (never a password).
    virtual void saveState() = 0;
    virtual QWidget* view() = 0;
    // The sheet ended with Connect.
    virtual void didConnect() {}
};
