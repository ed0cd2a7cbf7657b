#pragma once

#include "platform/Image.h"

#include <QList>
#include <QSet>
#include <QString>

// Images are told apart by name: a symbol image is named after its symbol, the
// generic icon is genericIconName, an empty image has no name.
class FakeImages : public platform::Images {
public:
    static inline const QString genericIconName = QStringLiteral("generic-application-icon");

    FakeImages();

    // Every symbol name the program asks for, known unless a test removes one.
    static QSet<QString> symbolsUsedByTheProgram();
    QSet<QString> knownSymbols;
    bool hasGenericIcon = true;

    struct SymbolRequest {
        QString name;
        QString accessibilityDescription;
    };
    QList<SymbolRequest> symbolRequests;
    int emptyImageCount = 0;

    std::optional<platform::Image> systemSymbol(const QString &name, const QString &accessibilityDescription) override;
    std::optional<platform::Image> genericApplicationIcon() override;
    platform::Image emptyImage() override;
};
