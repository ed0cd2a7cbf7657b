// Carries Lumarch's ELF note and waits until it is ended.
#include "App/LumarchNote.h"

#include <unistd.h>

int main()
{
    for (;;)
        ::pause();
}
