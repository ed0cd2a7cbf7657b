/*
 * Stands in for the platform's accessibility tree with elements held in memory. A test builds
 * applications, bars and items with application(), setBar() and makeItem(); the code under test
 * then reaches them through createApplication() and copyAttributeValue(). Reads and actions are
 * logged as they come in, so a test can check afterwards what was asked as well as what was
 * answered.
 */
#include "FakeAccessibility.h"

FakeElementPtr FakeAccessibility::application(qint32 pid)
{
    auto it = applications.find(pid);
    if (it == applications.end())
        it = applications.insert(pid, std::make_shared<FakeElement>(QStringLiteral("app %1").arg(pid)));
    return it.value();
}

FakeElementPtr FakeAccessibility::makeItem(
    std::optional<QString> title, std::optional<platform::Rect> frame, std::optional<QString> description)
{
    // The label falls back from title to description to "item", so failure messages have a name
    // even for an item without texts.
    auto item = std::make_shared<FakeElement>(title.value_or(description.value_or(QStringLiteral("item"))));
    if (title)
        item->set(platform::Attribute::Title, *title);
    if (description)
        item->set(platform::Attribute::Description, *description);
    if (frame) {
        item->set(platform::Attribute::Position, platform::Point{frame->x, frame->y});
        item->set(platform::Attribute::Size, platform::Size{frame->width, frame->height});
    }
    return item;
}

FakeElementPtr FakeAccessibility::setBar(
    qint32 pid, const QList<FakeElementPtr> &children, std::optional<platform::Point> barPosition)
{
    auto bar = std::make_shared<FakeElement>(QStringLiteral("bar %1").arg(pid));
    // The children are copied into a platform::ElementList because a reader expects that type in
    // the attribute, not a list of FakeElementPtr.
    platform::ElementList list;
    list.reserve(children.size());
    for (const auto &child : children)
        list.append(child);
    bar->set(platform::Attribute::Children, list);
    if (barPosition)
        bar->set(platform::Attribute::Position, *barPosition);
    // This registers pid if it was unknown, and replaces a bar set earlier.
    application(pid)->set(platform::Attribute::ExtrasMenuBar, platform::ElementRef(bar));
    return bar;
}

void FakeAccessibility::setActionResult(const platform::ElementRef &element, const QString &action, bool result)
{
    // The key is a bare pointer that keeps nothing alive, so the test must hold the element for as
    // long as the scripted result matters.
    actionResults[element.get()].insert(action, result);
}

int FakeAccessibility::readCount(const platform::ElementRef &element, const QString &attribute) const
{
    int n = 0;
    for (const auto &read : reads) {
        // Elements match by identity: two with equal attributes are counted apart.
        if (read.element == element && read.attribute == attribute)
            ++n;
    }
    return n;
}

platform::ElementRef FakeAccessibility::createApplication(qint32 pid)
{
    const auto it = applications.constFind(pid);
    if (it != applications.constEnd())
        return it.value();
    // Not stored in applications, so repeated calls for such a pid return different elements.
    return std::make_shared<FakeElement>(QStringLiteral("app %1 (unregistered)").arg(pid));
}

std::optional<platform::AXValue> FakeAccessibility::copyAttributeValue(
    const platform::ElementRef &element, const QString &attribute)
{
    // Logged before the lookup, so reads that find nothing count too.
    if (recordReads)
        reads.append(Read{element, attribute});
    // The cast gives null for a null element or one of another class, and both then read as having
    // no value.
    const auto *fake = dynamic_cast<const FakeElement *>(element.get());
    if (!fake || fake->gone)
        return std::nullopt;
    const auto it = fake->attributes.constFind(attribute);
    if (it == fake->attributes.constEnd())
        return std::nullopt;
    return it.value();
}

void FakeAccessibility::notifyItemsChanged()
{
    // Copied: a handler may add another observer.
    const auto observers = itemsObservers;
    for (const auto &handler : observers)
        handler();
}

bool FakeAccessibility::performAction(const platform::ElementRef &element, const QString &action)
{
    // Logged whatever the result, so refused actions show up as well.
    performed.append(Performed{element, action});
    const auto byElement = actionResults.constFind(element.get());
    if (byElement != actionResults.constEnd()) {
        const auto byAction = byElement->constFind(action);
        if (byAction != byElement->constEnd())
            return byAction.value();
    }
    return defaultActionResult;
}
