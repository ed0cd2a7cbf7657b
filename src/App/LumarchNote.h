#pragma once

// The mark other instances know this program by, whatever its file is called
// (LinuxProcess::isLumarchExecutable): an ELF note, name "Lumarch", type 1,
// text "org.lumarch.Lumarch". Included by one source file of the program and
// of the test helper that stands in for a running instance; never by the
// libraries the tests link, so a test binary never passes for an instance.
__asm__(".pushsection .note.lumarch, \"a\", @note\n"
        ".balign 4\n"
        ".long 8\n" // name size, with its NUL
        ".long 20\n" // text size, with its NUL
        ".long 1\n" // type
        ".asciz \"Lumarch\"\n"
        ".balign 4\n"
        ".asciz \"org.lumarch.Lumarch\"\n"
        ".balign 4\n"
        ".popsection\n");
