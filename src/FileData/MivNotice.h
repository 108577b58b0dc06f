#pragma once

#include "FileData/MivErrorPresenter.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

// An error of the program's domain that informs rather than reports a
// failure (what an unpacking left out of an archive, the rest unpacked):
// shown by the same presenter, with the information icon.
class MivNotice
{
public:
    MivNotice() = delete;

    static plat::Error make(qint64 code, const QString& message)
    {
        const plat::Error error = MivErrorPresenter::makeFileOperationErrorWithCode(code, message);
        QVariantMap info = error.userInfo();
        info.insert(QLatin1String(kKey), true);
        return plat::Error(error.domain(), error.code(), info);
    }
    static bool isNotice(const plat::Error& error) { return error.userInfo().value(QLatin1String(kKey)).toBool(); }

private:
    static constexpr const char* kKey = "MivNotice";
};
