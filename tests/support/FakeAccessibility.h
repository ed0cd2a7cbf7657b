#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// An element whose attributes a test writes directly; any AXValue may stand
// under any name, so a wrong-typed value (a QString under "AXPosition") is one assignment.
class FakeElement : public platform::Element {
public:
    explicit FakeElement(QString label = QString())
        : label(std::move(label))
    { }

    QString label; // for failure messages only
    QHash<QString, platform::AXValue> attributes;
    // An element that has gone answers no read.
    bool gone = false;

    void set(const QString &attribute, platform::AXValue value) { attributes.insert(attribute, std::move(value)); }
    void unset(const QString &attribute) { attributes.remove(attribute); }
};
using FakeElementPtr = std::shared_ptr<FakeElement>;

class FakeAccessibility : public platform::Accessibility {
public:
    bool trusted = true;
    int trustChecks = 0; // isProcessTrusted() calls
    int requestTrustCount = 0;

    // The element createApplication(pid) returns; a pid without one gets a fresh empty element.
    QHash<qint32, FakeElementPtr> applications;
    // Attributes none, like the platform's system-wide element.
    FakeElementPtr systemWide = std::make_shared<FakeElement>(QStringLiteral("system-wide"));

    // Scripted results of performAction by element and action; anything unscripted gives defaultActionResult.
    QHash<const platform::Element *, QHash<QString, bool>> actionResults;
    bool defaultActionResult = true;
    struct Performed {
        platform::ElementRef element;
        QString action;
    };
    QList<Performed> performed;

    // The handlers given to addItemsObserver(); notifyItemsChanged() calls each once.
    std::vector<std::function<void()>> itemsObservers;
    void notifyItemsChanged();

    // Every attribute read, in order; switch off where the volume of reads matters.
    bool recordReads = true;
    struct Read {
        platform::ElementRef element;
        QString attribute;
    };
    QList<Read> reads;

    // The registered application element of pid, made on first use.
    FakeElementPtr application(qint32 pid);
    // An item with its texts and frame; an absent field leaves the attribute unset.
    static FakeElementPtr makeItem(std::optional<QString> title, std::optional<platform::Rect> frame = std::nullopt,
        std::optional<QString> description = std::nullopt);
    // Gives pid's application element an extras bar holding `children`, the bar at `barPosition`
    // (absent: no "AXPosition" on the bar). Returns the bar.
    FakeElementPtr setBar(qint32 pid, const QList<FakeElementPtr> &children,
        std::optional<platform::Point> barPosition = platform::Point{});
    void setActionResult(const platform::ElementRef &element, const QString &action, bool result);
    // How many reads of `attribute` were made of `element`.
    int readCount(const platform::ElementRef &element, const QString &attribute) const;

    bool isProcessTrusted() override
    {
        ++trustChecks;
        return trusted;
    }
    void requestTrust() override { ++requestTrustCount; }
    platform::ElementRef createApplication(qint32 pid) override;
    platform::ElementRef createSystemWide() override { return systemWide; }
    std::optional<platform::AXValue> copyAttributeValue(
        const platform::ElementRef &element, const QString &attribute) override;
    bool performAction(const platform::ElementRef &element, const QString &action) override;
    void addItemsObserver(std::function<void()> handler) override { itemsObservers.push_back(std::move(handler)); }
};
