/*
 * Stands in for the desktop's status bar by recording what the code under test asks for; nothing
 * is drawn. The bar hands out items and popovers through the platform interface and keeps its own
 * shared reference to each, so a test inspects the very object the code holds. Calls on those
 * objects mostly just write public fields, which a test reads back or sets beforehand. click()
 * goes the other way and runs the action the code stored.
 */
#pragma once

#include "platform/StatusBar.h"

#include <QList>
#include <QPointer>
#include <memory>

class FakeStatusItem : public platform::StatusItem {
public:
    double length = 0;
    QString autosaveName;
    bool button = true;
    // Tells setImage(std::nullopt) from no call at all, since image is empty in both cases.
    bool imageSet = false; // setImage was called
    std::optional<platform::Image> image;
    QString accessibilityLabel;
    std::function<void()> action;

    // What the desktop does on a click of the item.
    void click()
    {
        if (action)
            action();
    }

    void setAutosaveName(const QString &name) override { autosaveName = name; }
    bool hasButton() override { return button; }
    void setImage(const std::optional<platform::Image> &img) override
    {
        imageSet = true;
        image = img;
    }
    void setAction(std::function<void()> a) override { action = std::move(a); }
    void setAccessibilityLabel(const QString &label) override { accessibilityLabel = label; }
};
using FakeStatusItemPtr = std::shared_ptr<FakeStatusItem>;

class FakePopover : public platform::Popover {
public:
    // This and animates stay empty until their setter is called, so a test can tell a chosen value
    // from an untouched one.
    std::optional<platform::PopoverBehavior> behavior;
    std::optional<bool> animates;
    QPointer<QObject> contentView;
    // contentView alone can't show this: the QPointer is also null after a call with null or once
    // the view is deleted.
    bool contentViewSet = false;
    bool shown = false;
    bool keyWindow = false;
    int closeCount = 0;
    int makeKeyWindowCount = 0;
    struct ShowCall {
        platform::StatusItemRef relativeTo;
        platform::RectEdge edge;
    };
    QList<ShowCall> showCalls;

    void setBehavior(platform::PopoverBehavior b) override { behavior = b; }
    void setAnimates(bool a) override { animates = a; }
    void setContentView(QObject *rootView) override
    {
        contentView = rootView;
        contentViewSet = true;
    }
    bool hasContentView() override { return contentViewSet; }
    bool isShown() override { return shown; }
    void performClose() override
    {
        // Counts every request, also one made while the popover is already closed.
        ++closeCount;
        shown = false;
        keyWindow = false;
    }
    void show(const platform::StatusItemRef &relativeTo, platform::RectEdge edge) override
    {
        showCalls.append(ShowCall{relativeTo, edge});
        shown = true;
    }
    void makeKeyWindow() override
    {
        ++makeKeyWindowCount;
        keyWindow = true;
    }
};
using FakePopoverPtr = std::shared_ptr<FakePopover>;

class FakeStatusBar : public platform::StatusBar {
public:
    // Whether the items this bar makes have a button.
    bool itemsHaveButton = true;
    // These strong references keep released items and popovers alive, so the lists show everything
    // ever made, not what is still in use.
    QList<FakeStatusItemPtr> items;
    QList<FakePopoverPtr> popovers;

    FakeStatusItemPtr lastItem() const { return items.isEmpty() ? nullptr : items.last(); }
    FakePopoverPtr lastPopover() const { return popovers.isEmpty() ? nullptr : popovers.last(); }

    platform::StatusItemRef statusItem(double length) override
    {
        auto item = std::make_shared<FakeStatusItem>();
        item->length = length;
        // Copied when the item is made: changing itemsHaveButton later affects only items made
        // after that.
        item->button = itemsHaveButton;
        items.append(item);
        return item;
    }
    platform::PopoverRef makePopover() override
    {
        auto popover = std::make_shared<FakePopover>();
        popovers.append(popover);
        return popover;
    }
};
