#include "LinuxProcess.h"

#include "HeapTrim.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "ProcessInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <functional>

namespace {

constexpr char lumarchNoteText[] = "org.lumarch.Lumarch";

// The display a DISPLAY value names, without the screen: ":1", ":1.0" and
// "unix:1.0" are one display; unset or empty names none.
QByteArray displayName(const std::optional<QByteArray> &display)
{
    if (!display || display->isEmpty())
        return {};
    QByteArray name = *display;
    if (name.startsWith("unix:"))
        name.remove(0, 4);
    const qsizetype colon = name.lastIndexOf(':');
    const qsizetype dot = name.indexOf('.', colon + 1);
    return dot > colon && colon >= 0 ? name.left(dot) : name;
}

bool readAt(int fd, void *buffer, size_t size, off_t offset)
{
    return ::pread(fd, buffer, size, offset) == ssize_t(size);
}

// Walks the notes of one PT_NOTE segment for ours.
bool hasLumarchNote(const QByteArray &notes)
{
    const auto align4 = [](quint64 n) { return (n + 3) & ~quint64(3); };
    quint64 at = 0;
    while (at + 12 <= quint64(notes.size())) {
        quint32 header[3];
        std::memcpy(header, notes.constData() + at, sizeof header);
        const quint64 name = at + 12;
        const quint64 desc = name + align4(header[0]);
        const quint64 next = desc + align4(header[1]);
        if (next > quint64(notes.size()) || next <= at)
            return false;
        if (header[2] == LinuxProcess::lumarchNoteType && header[0] == sizeof LinuxProcess::lumarchNoteName
            && header[1] == sizeof lumarchNoteText
            && std::memcmp(notes.constData() + name, LinuxProcess::lumarchNoteName, header[0]) == 0
            && std::memcmp(notes.constData() + desc, lumarchNoteText, header[1]) == 0)
            return true;
        at = next;
    }
    return false;
}

template <typename Ehdr, typename Phdr> bool elfHasLumarchNote(int fd)
{
    Ehdr eh{};
    if (!readAt(fd, &eh, sizeof eh, 0) || eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || eh.e_phnum > 256)
        return false;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Phdr ph{};
        if (!readAt(fd, &ph, sizeof ph, off_t(eh.e_phoff + quint64(i) * sizeof ph)))
            return false;
        // Our note is a few dozen bytes; a huge segment is not worth reading.
        if (ph.p_type != PT_NOTE || ph.p_filesz == 0 || ph.p_filesz > 64 * 1024)
            continue;
        QByteArray notes(qsizetype(ph.p_filesz), Qt::Uninitialized);
        if (readAt(fd, notes.data(), size_t(notes.size()), off_t(ph.p_offset)) && hasLumarchNote(notes))
            return true;
    }
    return false;
}

} // namespace

bool LinuxProcess::isLumarchExecutable(const QString &path)
{
    // Identity by content, not by name: any program may be called lumarch, and
    // a copy of Lumarch may be called anything. The note lies in the program
    // headers' PT_NOTE segments, which strip keeps.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool found = false;
    struct stat st{};
    unsigned char ident[EI_NIDENT];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAt(fd, ident, sizeof ident, 0)
        && std::memcmp(ident, ELFMAG, SELFMAG) == 0
        && ident[EI_DATA] == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB)) {
        if (ident[EI_CLASS] == ELFCLASS64)
            found = elfHasLumarchNote<Elf64_Ehdr, Elf64_Phdr>(fd);
        else if (ident[EI_CLASS] == ELFCLASS32)
            found = elfHasLumarchNote<Elf32_Ehdr, Elf32_Phdr>(fd);
    }
    ::close(fd);
    return found;
}

QList<qint32> LinuxProcess::lumarchInstances()
{
    QList<qint32> pids;
    // One Lumarch per desktop: the user's Lumarch in another X session
    // (another display) or another Wayland session has a panel of its own
    // and is left alone.
    const QByteArray ownDesktop = desktopOf([](const char *name) -> std::optional<QByteArray> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    });
    // Hundreds of processes may run the same few programs: each file's verdict
    // is kept by its identity, so a look reads each program's headers once.
    struct FileKey {
        dev_t device;
        ino_t inode;
        off_t size;
        time_t modified;
        long modifiedNs;
        bool operator==(const FileKey &) const = default;
    };
    static std::vector<std::pair<FileKey, bool>> verdicts;
    for (qint32 pid : ProcessInfo::allProcesses()) {
        // The kernel's link opens the very file the process runs, even one
        // replaced or deleted since (a rebuild under a running instance).
        const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
        struct stat st { };
        if (::stat(QFile::encodeName(exe).constData(), &st) != 0)
            continue;
        const FileKey key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        auto known = std::find_if(verdicts.begin(), verdicts.end(), [&](const auto &v) { return v.first == key; });
        if (known == verdicts.end()) {
            if (verdicts.size() >= 256)
                verdicts.clear();
            verdicts.emplace_back(key, isLumarchExecutable(exe));
            known = std::prev(verdicts.end());
        }
        // The program first: it costs one call for a program seen before, the
        // owner a read of the status file.
        if (!known->second || !ProcessInfo::isOwnedByCurrentUser(pid) || !ProcessInfo::isAlive(pid))
            continue;
        if (desktopOf([pid](const char *name) { return ProcessInfo::environmentValue(pid, name); }) != ownDesktop)
            continue;
        pids.append(pid);
    }
    return pids;
}

QByteArray LinuxProcess::desktopOf(const EnvironmentValue &value)
{
    // Every Wayland session has an empty DISPLAY: its socket tells one from
    // another, so one Lumarch in each is left alone by the others.
    if (const QByteArray x = displayName(value("DISPLAY")); !x.isEmpty())
        return "x11 " + x;
    const QByteArray wayland = value("WAYLAND_DISPLAY").value_or(QByteArray());
    if (wayland.isEmpty())
        return {};
    if (wayland.startsWith('/'))
        return "wayland " + wayland;
    return "wayland " + value("XDG_RUNTIME_DIR").value_or(QByteArray()) + '/' + wayland;
}

QString LinuxProcess::runningExecutable()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

LinuxProcess::LinuxProcess(QStringList arguments, std::function<bool()> isInstalled)
    : m_arguments(std::move(arguments))
    , m_isInstalled(std::move(isInstalled))
{ }

qint32 LinuxProcess::processIdentifier() { return qint32(::getpid()); }

QStringList LinuxProcess::arguments() { return m_arguments; }

std::optional<QString> LinuxProcess::bundleIdentifier()
{
    if (!m_isInstalled || !m_isInstalled())
        return std::nullopt;
    return QStringLiteral("org.lumarch.Lumarch");
}

void LinuxProcess::writeStandardOutput(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void LinuxProcess::releaseFreedMemory() { HeapTrim::soon(); }

void LinuxProcess::exit(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit, not exit(): the dumps end the process from inside the event loop,
    // with the application and the shared models still alive; running static
    // destructors under them would risk a crash after the work is done and
    // turn a clean status into a signal. Everything worth keeping is written
    // and flushed by then; the X server and the bus drop our windows and names.
    ::_exit(status);
}

QStringList LinuxProcess::argumentsFrom(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}
