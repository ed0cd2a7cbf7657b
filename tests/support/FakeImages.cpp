/*
 * Answers image requests with images that are given only a name, and records the requests. A test
 * provokes failures by removing a name from knownSymbols, which starts out full, or by clearing
 * hasGenericIcon.
 */
#include "FakeImages.h"

FakeImages::FakeImages()
    : knownSymbols(symbolsUsedByTheProgram())
{ }

QSet<QString> FakeImages::symbolsUsedByTheProgram()
{
    // A symbol missing from this set comes back absent from systemSymbol(), so one newly used by
    // the program has to be added here.
    return {
        QStringLiteral("wifi"),
        QStringLiteral("battery.100"),
        QStringLiteral("clock"),
        QStringLiteral("play.circle"),
        QStringLiteral("moon.fill"),
        QStringLiteral("speaker.wave.2"),
        QStringLiteral("dot.radiowaves.left.and.right"),
        QStringLiteral("rectangle.on.rectangle"),
        QStringLiteral("magnifyingglass"),
        QStringLiteral("waveform"),
        QStringLiteral("keyboard"),
        QStringLiteral("rectangle.3.group"),
        QStringLiteral("sun.max"),
        QStringLiteral("switch.2"),
        QStringLiteral("bell"),
        QStringLiteral("lock.shield"),
        QStringLiteral("line.3.horizontal"),
    };
}

std::optional<platform::Image> FakeImages::systemSymbol(const QString &name, const QString &accessibilityDescription)
{
    // Recorded before the lookup, so requests for unknown symbols are seen too.
    symbolRequests.append(SymbolRequest{name, accessibilityDescription});
    if (!knownSymbols.contains(name))
        return std::nullopt;
    platform::Image image;
    image.name = name;
    return image;
}

std::optional<platform::Image> FakeImages::genericApplicationIcon()
{
    if (!hasGenericIcon)
        return std::nullopt;
    platform::Image image;
    image.name = genericIconName;
    return image;
}

platform::Image FakeImages::emptyImage()
{
    ++emptyImageCount;
    return platform::Image{};
}
