#pragma once

#include "app/alerts/MivAlertResponder.h"

// The probe's answer to every alert, sheet and dialog the engine shows: one
// line "alert<TAB>MESSAGE" on standard output, then the dialog is dismissed
// as No or Cancel would (the last button, or a reject).
class ProbeAlerts final : public MivAlertResponder
{
public:
    void dialogShown(QDialog* dialog) override;
};
